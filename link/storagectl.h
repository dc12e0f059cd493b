// StorageCtl: operations on the local modem's EEPROM storage. Erasing a
// range with a fill value, writing an application image with its checksum
// header, writing a range of a loaded file, writing typed bytes, verifying an
// application image and reading a range into a file each run as a job on a
// thread of their own and report progress, busy state, a log text and a
// message through hooks. Descriptor reads and writes are synchronous. The
// memory and descriptor commands are the command layer's (HCmd::WriteMemory,
// ReadMemory, WriteDescriptor, ReadDescriptor); each counts as done when its
// result is CmdStatus::Done.
//
// Application image as written to the EEPROM at the start address:
//   offset  size  field
//   0       2     checksum (ImageChecksum), little-endian
//   2       2     image length, bytes, little-endian
//   4       n     the image bytes
//
// One job at a time: a starter called while a job runs does nothing and
// reports nothing. A starter that is refused for its arguments shows a
// message and starts nothing. Every job takes a snapshot of its parameters
// and a reference to its image when it starts, so a load or a starter call
// on the caller's thread never changes what a running job works on.
//
// Threads: starters, loads and descriptor calls run on the caller's thread;
// progress, busy, log and message hooks of a job run on the job's thread.
// Hooks take (context, function) and are called only while the function is
// set; they run under the hook lock, so once a setter returns the old hook
// no longer runs. A hook must not call a setter or a starter, nor wait for
// the thread that calls the starters (post to it instead): a job is idle
// again before its closing hooks run, and the next starter joins its thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/jos.h"

class HCmd;

// Job states (GetState).
enum StorageJob : uint32_t {
  kStorageIdle = 0,
  kStorageWriteRange = 1,
  kStorageWriteImage = 3,
  kStorageRead = 4,
  kStorageVerify = 5,
  kStorageErase = 7,
  kStorageWriteBytes = 8,
};

// A message for the user; the owner shows it as a box with this icon.
enum class StorageIcon : uint8_t { Information, Error };

using StorageLogHook = void (*)(void* ctx, const char* text);
// total and left are in units of the job's chunks or blocks.
using StorageProgressHook = void (*)(void* ctx, uint32_t total, uint32_t left);
using StorageBusyHook = void (*)(void* ctx, uint32_t on);
using StorageMessageHook = void (*)(void* ctx, const char* text, const char* caption,
                                    StorageIcon icon);

class StorageCtl {
 public:
  static constexpr uint32_t kChunk = 64;            // bytes per erase and read command
  static constexpr uint32_t kMaxBlockSize = 1900;   // bytes per write command
  static constexpr uint32_t kTypedBlockSize = 64;   // bytes per command of typed bytes
  static constexpr uint32_t kMaxImageLength = 0xFFFF;  // the header's length field
  static constexpr uint32_t kMaxReadLength = 16u << 20;  // bytes of one read job
  static constexpr uint8_t kDescriptorCount = 9;
  static constexpr std::size_t kHeaderSize = 4;     // checksum and length
  // Starting value of the image checksum; the modem's application loader
  // checks images with the same value.
  static constexpr uint32_t kChecksumStart = 0x1D0C2B7Au;
  static constexpr uint8_t kFillZero = 1;           // fill choice 1: 0x00, other: 0xFF

  // `cmd` (may be null: every job then fails) must outlive the object.
  StorageCtl(HCmd* cmd, void* logCtx, StorageLogHook log);
  // Asks a running job to stop after its current command and joins it.
  ~StorageCtl();
  StorageCtl(const StorageCtl&) = delete;
  StorageCtl& operator=(const StorageCtl&) = delete;

  // ----- Jobs (each returns true when its job started) -----
  // Erases `size` bytes from `address` with 0x00 (fill 1) or 0xFF.
  bool Erase(uint32_t address, uint32_t size, uint32_t fill);
  // Writes the loaded image with its checksum header at `address`. Refused
  // with a message: a block size of 0 or above 1900, an image longer than
  // 65535 bytes (its length field).
  bool StartWriteImage(uint32_t address, uint32_t blockSize);
  // Writes the first `length` bytes of the loaded file at `address`.
  // Refused with a message: a bad block size, a length above the file size.
  bool StartWriteRange(uint32_t address, uint32_t length, uint32_t blockSize);
  // Writes `length` typed bytes at `address`, 64 bytes per command; they
  // replace the loaded image.
  bool StartWriteHex(uint32_t address, uint32_t length, const uint8_t* bytes);
  // Compares the image header and image at `address` with the loaded image.
  // Refused with a message: an image longer than 65535 bytes.
  bool StartVerify(uint32_t address);
  // Reads `length` bytes at `address` into the file set by SetReadFile.
  // Refused with "Wrong File Size": a length above 16 MiB.
  bool StartRead(uint32_t address, uint32_t length);
  // The destination of the next read: text (each byte "%02x ", CR LF after
  // every 32nd byte but the last) when `text` is non-zero, else binary.
  void SetReadFile(const std::string& path, uint32_t text);

  uint32_t GetState() const { return state_.load(); }

  // ----- Loading (caller's thread) -----
  // Loads the first `size` bytes of a binary file; true when all were read.
  bool LoadBinImage(const std::string& path, uint32_t size);
  // Loads an Intel HEX file (link/imageloader.h); `length` (may be null)
  // gets the image length, 0 on failure.
  bool LoadHexImage(const std::string& path, uint32_t* length);
  // Why the last load failed ("<file>:<line>: <reason>"); empty after a
  // successful one. Also sent to the log hook.
  std::string GetLoadError() const;
  // The length to write and the size of the loaded file (0: nothing loaded).
  uint32_t GetLength() const;
  uint32_t GetFileSize() const;
  std::string GetFileName() const;

  // ----- Descriptors (caller's thread) -----
  // Index 9 or above, a running job or a failed command: false and the
  // message "Descriptor Read Error".
  bool ReadDescriptor(uint8_t index, uint16_t* imageSize, uint16_t* stackSize,
                      uint32_t* eepromAddress, uint32_t* ramAddress);
  bool WriteDescriptor(uint8_t index, uint16_t imageSize, uint16_t stackSize,
                       uint32_t eepromAddress, uint32_t ramAddress);

  // The image checksum: x := kChecksumStart, sum := 0; for each 16-bit
  // little-endian word w: sum += w XOR x, x := (x * 1103515245 + 12345) mod
  // 2^31; an odd last byte b adds b XOR x. The low 16 bits of sum.
  static uint16_t ImageChecksum(const uint8_t* bytes, uint32_t length);

  // ----- Hooks (context, function) -----
  void SetMessageHook(void* ctx, StorageMessageHook fn);
  void SetAplProgressHook(void* ctx, StorageProgressHook fn);
  void SetWriteProgressHook(void* ctx, StorageProgressHook fn);
  void SetReadProgressHook(void* ctx, StorageProgressHook fn);
  void SetBinProgressHook(void* ctx, StorageProgressHook fn);
  void SetEraseProgressHook(void* ctx, StorageProgressHook fn);
  void SetBusyHook1(void* ctx, StorageBusyHook fn);
  void SetBusyHook2(void* ctx, StorageBusyHook fn);
  void SetBusyHook3(void* ctx, StorageBusyHook fn);
  void SetBusyHook4(void* ctx, StorageBusyHook fn);

 private:
  template <typename Fn>
  struct Slot {
    void* ctx = nullptr;
    Fn fn = nullptr;
  };
  enum ProgressSlot : uint8_t { kApl, kWrite, kRead, kBin, kErase, kProgressSlots };
  static constexpr std::size_t kBusySlots = 4;
  using Image = std::shared_ptr<const std::vector<uint8_t>>;

  // What a job works on, fixed when it starts.
  struct Job {
    StorageJob state = kStorageIdle;
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t blockSize = 0;
    uint32_t fill = 0;
    Image image;
    std::string readFile;
    bool text = false;
  };

  bool Start(Job job);
  void Run(std::stop_token stop, const Job& job);
  void RunErase(std::stop_token stop, const Job& job);
  void RunWrite(std::stop_token stop, const Job& job);
  void RunVerify(std::stop_token stop, const Job& job);
  void RunRead(std::stop_token stop, const Job& job);
  bool ReadRange(std::stop_token stop, uint32_t address, uint8_t* out, uint32_t length,
                 ProgressSlot progress);
  static ProgressSlot ProgressOf(StorageJob state);
  bool CheckBlockSize(uint32_t blockSize);
  // Puts the loaded image and its length into `job`; false, after the
  // message, when the image is too big to write or verify.
  bool TakeLoadedImage(Job& job);

  void Progress(ProgressSlot slot, uint32_t total, uint32_t left);
  void Busy(uint32_t on, std::size_t slots = kBusySlots);
  void Log(const std::string& text);
  void Message(const char* text, const char* caption, StorageIcon icon);
  void SetLoaded(Image image, uint32_t length, const std::string& path, const std::string& error);

  HCmd* const cmd_;
  std::atomic<uint32_t> state_{kStorageIdle};

  // Loaded image and file settings, under data_lock_.
  mutable std::mutex data_lock_;
  Image image_;
  uint32_t length_ = 0;
  uint32_t file_size_ = 0;
  std::string file_name_;
  bool text_ = false;
  std::string load_error_;
  // Last erase request (kept also while a job runs).
  uint32_t erase_address_ = 0, erase_size_ = 0, erase_fill_ = 0;

  std::mutex hook_lock_;
  Slot<StorageLogHook> log_hook_;
  Slot<StorageMessageHook> message_hook_;
  Slot<StorageProgressHook> progress_[kProgressSlots];
  Slot<StorageBusyHook> busy_[kBusySlots];

  std::mutex start_lock_;  // starters one at a time
  // Declared last: joined before anything above goes away.
  jos_thread_c job_thread_;
};
