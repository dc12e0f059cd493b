// ZvlParamTransfer: moves the network-layer parameter block between the
// local modem and the console, and runs the console's service requests
// (default configuration, the base station's S/N table, the neighbour-
// network record).
//
// Reader pass (one thread, started by Start): on a read request, refresh the
// title when asked, then read in this order, each only when every earlier
// read returned its full count (GetParam, 7000 ms, up to 5 tries):
//   table 6 index 0 x 104, 104 x 84, 256 x 16, 512 x 16, 1024 x 16, table 7 index 0 x 14.
// Requests that arrive during a pass are absorbed by it; one made once its
// end is reported (also from the sink's OnReadDone) gives a new pass. The
// status line reads kReadingText while a pass runs, then kReadDoneText, or a
// failure text when any range was not read whole.
// Writer pass (one thread): refresh the title, probe the write end E (the
// largest E <= 188 such that indexes 105..E answer a one-word read), then
// write table 6: 56 x 1, 35 x 21, 57 x 38, 104 x (E - 104), 256 x 16,
// 512 x 16, 1024 x 16 (SetParam, up to 5 tries), stopping at the first
// failure; when all are written commit (ParamsCommit 4). A request during a
// pass gives exactly one further pass.
// The S/N table and the neighbour-network record are read on a thread of
// their own each; a request while one of them runs is dropped.
//
// Locks: pass_lock_ keeps a read pass and a write pass apart; block_mutex_
// guards every access of the block; tables_mutex_ the published S/N table
// and record. The sink is called on this object's threads, never under
// block_mutex_.
//
// Lifetime: Stop (also the destructor) asks every thread to end and joins
// it; a thread inside a host command ends after that command's current try.
// The HCmd must outlive Stop.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netlayer/zvlparams.h"
#include "platform/jos.h"
#include "ui/dialogworker.h"

class HCmd;

// What the transfer reports; called on its threads.
class ZvlTransferSink {
 public:
  virtual void OnStatusLine(const std::string& text) = 0;
  virtual void RefreshTitle() = 0;
  // A read pass ended; complete = every range read whole.
  virtual void OnReadDone(bool complete) = 0;
  // A write pass ended; ok = written and committed.
  virtual void OnWriteDone(bool ok) = 0;
  virtual void OnSnTableDone(bool complete) = 0;
  // A neighbour-network reply came (the record holds the newest good one).
  virtual void OnNndDone() = 0;

 protected:
  ~ZvlTransferSink() = default;
};

// The base station's S/N table as one read left it. Entry i (1..count) is
// entries[i - 1]: the serial bytes as the modem sent them (least significant
// first; the first serialLength of the 16 are filled) and the byte after them.
struct SnTable {
  struct Entry {
    std::array<uint8_t, 16> serial{};
    uint8_t age = 0;
  };
  uint16_t count = 0;
  uint8_t serialLength = 0;  // bytes, at most 16
  std::vector<Entry> entries;
};

// The neighbour-network record (reply of type 5 op 1), 60 bytes:
//   0 u16 own net id; 2 base serial (16 bytes, LSB first); 18 not shown;
//   20 ten entries of u16 net id, u8 distance, u8 age.
using NndRecord = std::array<uint8_t, 60>;

class ZvlParamTransfer {
 public:
  static constexpr uint32_t kReadMs = 7000;
  static constexpr uint8_t kTries = 5;
  static constexpr uint16_t kFirstProbe = 104;
  static constexpr uint16_t kMaxWriteEnd = 188;
  static constexpr uint8_t kCommitSelector = 4;
  static constexpr const char* kReadingText = "Reading Parameters...";
  static constexpr const char* kReadDoneText = "Done Reading Parameters...";
  static constexpr const char* kReadErrorText = "Error Reading Parameters";
  static constexpr const char* kReadNotConnectedText = "Error Reading Parameters: not connected";

  // `jobs` (may be null): where each read and write pass counts as a
  // dialog's job on the link while it runs (ui/dialogworker.h).
  ZvlParamTransfer(HCmd& cmd, ZvlTransferSink& sink, ui::DialogJobs* jobs = nullptr);
  ~ZvlParamTransfer();
  ZvlParamTransfer(const ZvlParamTransfer&) = delete;
  ZvlParamTransfer& operator=(const ZvlParamTransfer&) = delete;

  void Start();
  void Stop();

  void RequestRead(bool refreshTitleFirst = false);
  // Returns the number of the write pass that serves this request (passes
  // count from 1; a request during a pass is served by the next one).
  uint64_t RequestWrite();
  // The number of the write pass that started last; read from OnWriteDone it
  // is the pass that just ended.
  uint64_t WritePassNumber() const;

  ZvlParamBlock Block() const;
  template <typename Fn>
  void EditBlock(Fn&& fn) {
    std::lock_guard guard(block_mutex_);
    fn(block_);
  }
  // The write end of the last write pass (104 before any).
  uint16_t WriteEnd() const;

  // Loads and commits the predefined parameters (caller's thread). False
  // after a status line saying why.
  bool DefaultConfiguration();

  // Starts reading the S/N table; false when a read is already running.
  bool RequestSnTable();
  bool ClearSnTable();  // type 5 op 2
  std::shared_ptr<const SnTable> CurrentSnTable() const;

  bool RequestNnd();
  bool ClearNnd();  // type 5 op 0; "Can't Clear NND Table" on failure
  NndRecord CurrentNnd() const;

 private:
  void ReaderLoop(std::stop_token stop);
  void WriterLoop(std::stop_token stop);
  bool ReadPass(std::stop_token stop);
  bool WritePass(std::stop_token stop);
  uint16_t ProbeWriteEnd(std::stop_token stop);
  void ReadSnTable(std::stop_token stop);
  void ReadNnd();
  // Starts a service read on `thread` unless one is still running.
  bool StartService(jos_thread_c& thread, std::atomic<bool>& done, jos_thread_c::Entry entry, const char* name);
  // GetParam with up to kTries tries (one request: it holds the parameter
  // byte through them); the thread's stop ends them.
  int ReadWords(std::stop_token stop, uint8_t table, uint16_t index, uint16_t* out, uint16_t count);
  bool WriteWords(std::stop_token stop, uint16_t index, const uint16_t* words, uint16_t count);

  // A pass counted as a dialog's job while it lives (none without `jobs`).
  std::optional<ui::DialogJobs::Running> Job() const {
    return jobs_ != nullptr ? std::optional<ui::DialogJobs::Running>(std::in_place, *jobs_) : std::nullopt;
  }

  HCmd& cmd_;
  ZvlTransferSink& sink_;
  ui::DialogJobs* const jobs_;

  mutable std::mutex block_mutex_;
  ZvlParamBlock block_;
  uint16_t write_end_ = kFirstProbe;

  std::mutex pass_lock_;
  mutable std::mutex trigger_mutex_;
  std::condition_variable_any trigger_;
  bool read_requested_ = false;
  bool read_title_ = false;
  bool write_requested_ = false;
  uint64_t write_passes_ = 0;  // write passes started

  mutable std::mutex tables_mutex_;
  std::shared_ptr<const SnTable> sn_table_;
  NndRecord nnd_{};

  std::mutex service_mutex_;  // starting and stopping the two service threads
  bool stopped_ = false;
  std::atomic<bool> sn_done_{true}, nnd_done_{true};  // the service thread has finished its work
  jos_thread_c sn_thread_;
  jos_thread_c nnd_thread_;
  jos_thread_c reader_;
  jos_thread_c writer_;
};
