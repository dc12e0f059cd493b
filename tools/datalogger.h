// DataLogger: records every received packet into the packet log and the
// PL-test side file while recording.
//
// Road: the reception engine's data-logger hook calls OnPacket on its own
// thread; OnPacket counts the packet and, while recording, formats the record
// (datalog::FormatRecord) under the logger's lock and hands the text to the
// writer thread, so that a slow disk never holds reception. The writer writes
// in order and flushes; Stop hands it the side file's closing line, waits for
// it to drain and closes both files.
//
// Rules:
//   1. A record is queued whole or not at all: Start, Stop and the hook take
//      the same lock, so every record in the log is exactly two lines.
//   2. A write error, or more than kMaxPending bytes waiting for the disk,
//      ends the recording; the observer hears why, once.
//   3. Counters: received counts every packet delivered, saved every packet
//      queued for the log; saved numbers the records and survives Stop and
//      Start (Clear resets it).
//
// Threads: OnPacket from the hook thread; everything else from the GUI
// thread. Observer calls come from the hook thread (counters) and the writer
// thread (errors); an observer posts them to the GUI thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "link/rxrecord.h"
#include "platform/filereplace.h"
#include "tools/datalog_format.h"

namespace datalog {

inline constexpr const char* kFolder = "PLCDataLogger";
inline constexpr const char* kSideFileName = "SizeResults.txt";

class DataLogger {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void CountersChanged(uint32_t received, uint32_t saved) = 0;
    // The recording ended by itself (write error, disk too slow).
    virtual void RecordingFailed(const std::string& why) = 0;
  };
  // The main window's values read at each packet (any may be null).
  struct Inputs {
    const uint32_t* trailerFlag = nullptr;
    const uint8_t* chipGeneration = nullptr;
    const int* userLevel = nullptr;
  };

  static constexpr std::size_t kMaxPending = 64u << 20;  // bytes waiting for the disk

  explicit DataLogger(Observer* observer = nullptr) : observer_(observer) {}
  ~DataLogger();
  DataLogger(const DataLogger&) = delete;
  DataLogger& operator=(const DataLogger&) = delete;

  void SetInputs(const Inputs& inputs);
  void SetHexView(bool hex);

  // Creates `folder` (an existing one is fine) and opens <folder>/Packets<suffix>.txt
  // and <folder>/SizeResults.txt, truncating both, then writes the header.
  // False with `error` set when a file cannot be opened; nothing starts.
  bool Start(const std::string& folder, const std::string& suffix, std::string& error);
  // Writes the side file's closing line, drains the writer and closes both
  // files. Nothing happens when not recording.
  void Stop();
  // Counters 0 and the PL-test tracking restarted; open files stay open.
  void Clear();

  // The hook (reception thread).
  void OnPacket(const RxPacketRecord& record);

  bool Recording() const;
  uint32_t Received() const;
  uint32_t Saved() const;
  static std::string PacketLogPath(const std::string& folder, const std::string& suffix);

 private:
  struct Chunk {
    std::string log;
    std::string side;
  };
  void WriterLoop(GrowingFile& log, GrowingFile& side);
  void FailLocked(const std::string& why);

  Observer* observer_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  Inputs inputs_;
  bool hex_view_ = true;
  bool recording_ = false;
  bool closing_ = false;
  uint32_t received_ = 0;
  uint32_t saved_ = 0;
  PlTestTracker tracker_;
  std::deque<Chunk> pending_;
  std::size_t pending_bytes_ = 0;
  std::thread writer_;
};

}  // namespace datalog
