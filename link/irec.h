// IRec: the reception engine. It listens to the command layer's received-
// packet indications and turns each into an RxPacketRecord: the listener's
// values, the reception time, the optional time stamp at the payload's start,
// the packet number (N packed-BCD bytes) and the PL-test check. Each record
// goes into a ring of the newest 400, counts into the reception statistics,
// may add its packet number to the reception time-stamp table (1000 entries)
// and its payload to the capture area (1 MiB), and is handed to the hooks of
// the windows and tools that watch the receive side.
//
// Order of work per packet, all on the command layer's indication thread:
//   fill -> PL check -> ring (under the ring lock) -> statistics ->
//   remote-command hook -> statistics hook, source-statistics hook ->
//   capture -> reader notifications (1) -> port-1 hook (port 1 only) ->
//   data-log, spare, noise, demo and RF hooks.
//
// Readers. Two readers (0 and 1) walk the ring newest first: BeginRead takes
// the newest record's place and the number available, NextRecord hands out
// one record after the other. Each record is copied under the ring lock into
// the reader's own buffer, so a reader never sees a record half written by
// the indication thread; a reader slower than 400 new packets meets records
// newer than the ones it counted. One thread at a time uses a reader.
//
// Hooks take (context, function); a slot is called only while both are set,
// and a null function empties it. Every slot has its own lock and the hook
// runs under it, so once a setter returns the old hook is no longer running.
// Packet hooks get the current record, which the next packet overwrites: a
// hook copies what it keeps. The statistics hooks get the live blocks, which
// stay unchanged during the call. A hook must not call a hook setter,
// Clear, FreezeStatistics, ResumeStatistics or the statistics settings (they
// wait for locks the hook's caller holds); the readers may be used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/rxindication.h"
#include "link/rxrecord.h"
#include "link/rxstats.h"
#include "platform/shared.h"

class HCmd;

// A packet hook: the record just stored (valid during the call).
using RxPacketHook = void (*)(void* ctx, const RxPacketRecord* record);
// The overall statistics block (valid during the call).
using RxMainStatsHook = void (*)(void* ctx, const RxStatBlock* overall);
// The per-source statistics (valid during the call).
using RxSourceStatsHook = void (*)(void* ctx, const RxSourceTable* sources);
// A reader notification: kRxEventRecord or kRxEventCleared.
using RxReaderHook = void (*)(void* ctx, uint8_t event);

inline constexpr uint8_t kRxEventCleared = 0;  // the ring was emptied
inline constexpr uint8_t kRxEventRecord = 1;   // a new record was stored

// Texts of the save commands; the caller's dialogs show them.
inline constexpr const char* kCaptureFileFilter = "All Files (*.*)|*.*||";
inline constexpr const char* kCaptureSavedFormat = "File Saved\nFile Size: %lu";  // the length
inline constexpr const char* kRxStatsFileName = "*._rx";
inline constexpr const char* kRxStatsFileFilter = "Rx Timestamp Statistics (*._rx)|*._rx||";
inline constexpr const char* kRxStatsSavedText = "Statistics Saved";
inline constexpr const char* kSaveSuccessCaption = "Success";

// Result of a save to a file.
enum class RxSaveResult : uint8_t {
  kSaved,         // every byte written
  kNotCapturing,  // capture is off: nothing to save, no file touched
  kCannotCreate,  // the file could not be created: nothing written
  kWriteFailed,   // the file was created but not completely written
};

class IRec {
 public:
  static constexpr std::size_t kRingSize = 400;  // records
  static constexpr std::size_t kReaders = 2;
  static constexpr std::size_t kTimestampEntries = 1000;  // records of the ._rx table
  // 20000 bytes
  static constexpr std::size_t kRxStatsFileSize = kTimestampEntries * kRxTimestampRecordSize;
  static constexpr std::size_t kCaptureSize = 1048576;  // bytes
  static constexpr uint8_t kDefaultCounterDigits = 1;   // N after construction

  // Local time when a record is filled. Injected by tests; the default reads
  // the system's local time.
  using Clock = std::function<RxTime()>;
  static RxTime LocalTime() { return LocalCalendarTime(); }

  // Registers with `hcmd` as a data listener (a null `hcmd` leaves the engine
  // fed only through OnDataIndication). `chipTrailer` (non-zero: Mirot-format
  // PL-test packets end in a 17-byte trailer) and `chipGeneration` are the
  // owner's values, read per packet; either may be null (then 0). The
  // command layer offers no way to take a listener back: the owner destroys
  // the command layer before the engine (as the shut-down order does).
  IRec(HCmd* hcmd, const uint32_t* chipTrailer, const uint8_t* chipGeneration,
       Clock clock = LocalTime);
  ~IRec();
  IRec(const IRec&) = delete;
  IRec& operator=(const IRec&) = delete;

  // The command layer's DataListener: one received packet (the values of
  // link/rxindication.h in their listener order). `ctx` is the IRec.
  static void OnDataIndication(void* ctx, uint32_t zero, uint8_t packetType, uint8_t modulation,
                               uint8_t signalQuality, uint8_t service, uint8_t priority, uint8_t cw,
                               uint16_t netId, uint16_t source, uint16_t destination,
                               uint16_t originator, uint16_t finalDestination, uint8_t header12,
                               uint8_t header13, uint16_t port, uint16_t payloadLength,
                               const uint8_t* payload, const uint8_t* serial, uint8_t serialPresent,
                               uint32_t managementFlag, uint32_t toneMap);

  // ----- Readers (0 or 1; any other reader reads nothing) -----
  // Starts a walk from the newest record; returns how many can be read (0 to 400).
  uint32_t BeginRead(uint32_t reader);
  // The next record, newest first, copied into the reader's own buffer (valid
  // until that reader's next call); null once the count is used up.
  const RxPacketRecord* NextRecord(uint32_t reader);

  // Empties the ring, the statistics (and unfreezes them), the time-stamp
  // table's index and the capture; record numbers restart at 1. Then the
  // statistics hook gets the cleared block and both reader notifications 0.
  void Clear();

  // ----- Flags -----
  void EnableTimestamps() { parse_stamps_ = true; }
  void DisableTimestamps() { parse_stamps_ = false; }
  void EnableCapture() { capture_ = true; }
  void DisableCapture() { capture_ = false; }
  bool IsCaptureEnabled() const { return capture_; }
  void EnablePacketNumbers() { packet_numbers_ = true; }
  void DisablePacketNumbers() { packet_numbers_ = false; }
  bool IsPacketNumbersEnabled() const { return packet_numbers_; }
  // N, the BCD bytes of the packet number.
  uint8_t GetPacketCounterDigits() const { return counter_digits_; }
  void SetPacketCounterDigits(uint8_t digits) { counter_digits_ = digits; }

  // ----- Statistics -----
  // W, the statistics window (1 to 100; other values are clamped).
  uint8_t GetCurrentPacketsCount() const;
  void SetCurrentPacketsCount(uint8_t window);
  // Freezes the statistics; `packets` and `bits` get the overall counts.
  void FreezeStatistics(uint32_t& packets, uint32_t& bits);
  void ResumeStatistics();
  // The Novar PHY configuration behind the PHY rate.
  void SetChipKind(uint8_t bandwidthClass, uint8_t rateClass);

  // ----- Files -----
  // Writes the captured bytes to `path` (only while capture is on); on
  // kSaved `length` is the number written. The captured data stay.
  RxSaveResult SaveCapturedData(const std::string& path, uint32_t& length);
  // Writes the 1000 time-stamp records (20000 bytes, little-endian) to `path`.
  RxSaveResult SaveTimestampStats(const std::string& path);

  // Indications refused by the engine itself (a payload above 1900 bytes or
  // a missing payload); the command layer counts those it drops.
  uint32_t GetDroppedCount() const { return dropped_; }

  // ----- Hooks (ctx, fn) -----
  void SetRemoteCmdHook(void* ctx, RxPacketHook fn);
  void SetMainStatsHook(void* ctx, RxMainStatsHook fn);
  // Also calls the hook once, at once, with the current source table.
  void SetRxStatHook(void* ctx, RxSourceStatsHook fn);
  void SetMainPacketHook(void* ctx, RxReaderHook fn);  // reader 0
  void SetReaderHook1(void* ctx, RxReaderHook fn);     // reader 1
  void SetZvlConfigHook(void* ctx, RxPacketHook fn);   // port 1 only
  void SetDataLogHook(void* ctx, RxPacketHook fn);
  void SetSpareHook(void* ctx, RxPacketHook fn);
  void SetNoiseHook(void* ctx, RxPacketHook fn);
  void SetDemoHook(void* ctx, RxPacketHook fn);
  void SetRfHook(void* ctx, RxPacketHook fn);

 private:
  template <typename Fn>
  struct Slot {
    std::mutex lock;
    void* ctx = nullptr;
    Fn fn = nullptr;

    void Set(void* c, Fn f) {
      std::lock_guard guard(lock);
      ctx = c;
      fn = f;
    }
    template <typename... Args>
    void Call(Args... args) {
      std::lock_guard guard(lock);
      if (ctx != nullptr && fn != nullptr) fn(ctx, args...);
    }
  };

  struct Reader {
    int32_t newest = -1;     // ring index of the newest record at BeginRead
    uint32_t read = 0;       // records handed out
    uint32_t available = 0;  // records counted at BeginRead
    std::unique_ptr<RxPacketRecord> copy = std::make_unique<RxPacketRecord>();
  };

  void Take(const RxIndication& indication);
  void StoreAndDispatch(const RxStamp& stamp, uint8_t digits, bool numbered);
  void NoteTimestamp(uint32_t number, const RxTime& time);
  void Capture(const RxStamp& stamp, uint8_t digits, bool packetNumbers);
  uint8_t ChipGeneration() const { return chip_generation_ != nullptr ? LoadShared(*chip_generation_) : 0; }
  bool ChipTrailer() const { return chip_trailer_ != nullptr && LoadShared(*chip_trailer_) != 0; }

  HCmd* const hcmd_;
  const uint32_t* const chip_trailer_;
  const uint8_t* const chip_generation_;
  const Clock clock_;

  std::atomic<bool> parse_stamps_{false};
  std::atomic<bool> packet_numbers_{true};
  std::atomic<bool> capture_{false};
  std::atomic<uint8_t> counter_digits_{kDefaultCounterDigits};
  std::atomic<uint32_t> dropped_{0};

  // The record being filled; only the indication thread touches it.
  std::unique_ptr<RxPacketRecord> current_ = std::make_unique<RxPacketRecord>();

  // The ring, its write position, the record counter, the readers and the
  // time-stamp table: under ring_lock_.
  std::mutex ring_lock_;
  std::unique_ptr<RxPacketRecord[]> ring_;
  std::size_t write_index_ = 0;
  bool wrapped_ = false;
  uint32_t serial_counter_ = 1;
  Reader readers_[kReaders];
  std::unique_ptr<RxTimestampRecord[]> timestamps_;
  std::size_t timestamp_index_ = 0;

  // Statistics and the statistics hook, under stats_lock_ (taken before
  // ring_lock_ and capture_lock_ when Clear needs them together).
  mutable std::mutex stats_lock_;
  RxStatistics stats_;

  // The capture area, under capture_lock_.
  std::mutex capture_lock_;
  std::unique_ptr<uint8_t[]> capture_area_;
  std::size_t capture_length_ = 0;

  Slot<RxPacketHook> remote_cmd_hook_;
  Slot<RxMainStatsHook> main_stats_hook_;
  Slot<RxSourceStatsHook> rx_stat_hook_;
  Slot<RxReaderHook> reader_hooks_[kReaders];
  Slot<RxPacketHook> zvl_config_hook_;
  Slot<RxPacketHook> data_log_hook_;
  Slot<RxPacketHook> spare_hook_;
  Slot<RxPacketHook> noise_hook_;
  Slot<RxPacketHook> demo_hook_;
  Slot<RxPacketHook> rf_hook_;
};
