// The local firmware upload through the boot-strap program: the flash map,
// the hello watch and the upload flow that the "Load ROM" dialog runs on its
// worker.
//
// Upload flow, one state after the other (each wait ends early on stop):
//   Settle     the boot-strap program was just heard; wait settleMs
//   Erase      every sector of the area, in order (7500 ms each); a refused
//              or unanswered erase ends with "Error"
//   Write      128-byte blocks from the area's base, 5 tries of 1000 ms each;
//              a block that fails ends with "Error"
//   Verify     the image read back in 128-byte reads and compared; a
//              difference or a failed read (no reply, or fewer bytes than
//              asked) ends with "Error - verify failed" and nothing is reset
//   Restart    hellos are no longer answered (the modem then starts its new
//              program); when the boot-strap program takes the reset command
//              it is reset and the restart hello is awaited restartWaitMs;
//              a stop here ends as completed without the restart heard
// Every wait is multiplied by the channel's time-out factor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

class HBSPCmd;

namespace firmware {

inline constexpr uint32_t kBlockBytes = 128;

// One row of the flash map: where a firmware part of a chip goes.
struct FlashArea {
  const char* chip;     // text of the chip list
  int part;             // index in the part list: 0 "Stack", 1 "PHY", 2 "BSP"
  uint32_t base;        // flash address of the image's first byte (without bit 31)
  uint8_t first, last;  // sectors erased before writing
  uint8_t lastLarge;    // last sector for images of largeFrom bytes or more
  uint32_t largeFrom;   // bytes; 0: no larger range
  uint32_t capacity;    // bytes the area holds
};

inline constexpr FlashArea kFlashMap[] = {
    {"Kavel", 0, 0x8000, 1, 7, 7, 0, 0x38000},
    {"Mirot", 0, 0xC0000, 0, 2, 2, 0, 0x30000},
    {"Novar", 0, 0x10000, 1, 4, 4, 0, 0x40000},
    {"Novar", 1, 0x50000, 5, 6, 7, 0x20000, 0x30000},
    {"Novar", 2, 0x0, 0, 0, 0, 0, 0x10000},
};

inline constexpr const char* kChipNames[] = {"Kavel", "Mirot", "Novar"};
inline constexpr const char* kPartNames[] = {"Stack", "PHY", "BSP"};
inline constexpr int kPartBsp = 2;

struct FlashPlan {
  uint32_t base = 0;
  uint8_t first = 0, last = 0;
  int Sectors() const { return last - first + 1; }
};

// The plan for an image of `size` bytes of `part` on `chip`; false with the
// status text in `error` when the map has no such row ("Error - unknown FW
// type", with a trailing blank when the chip is none of the three), when
// the image is empty or larger than its area.
bool PlanFlash(const std::string& chip, int part, uint32_t size, FlashPlan& plan, std::string& error);

// Counts the boot-strap program's hellos; Notify runs on the port's reader
// thread and never blocks for long.
class HelloWatch {
 public:
  void Notify();
  uint64_t Count() const;
  // Waits up to `ms` for a hello after the first `seen`; false on time-out or stop.
  bool WaitBeyond(uint64_t seen, uint32_t ms, std::stop_token stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  uint64_t count_ = 0;
};

class UploadObserver {
 public:
  virtual void UploadStatus(const std::string& text) = 0;
  virtual void UploadProgress(int percent) = 0;

 protected:
  virtual ~UploadObserver() = default;
};

enum class UploadOutcome : uint8_t {
  Completed,          // written, verified, and the restarting modem was heard
  CompletedNoRestart,  // written and verified; the modem must be reset by hand
  Failed,             // an erase, write or verify failed: "Restart" repeats
  Refused,            // nothing was sent (unknown part, empty or oversize image)
  Cancelled,          // stopped by the dialog
};

struct UploadTimes {
  uint32_t settleMs = 2000;        // after the hello, before the first erase
  uint32_t restartWaitMs = 10000;  // for the hello of the restarting modem
  uint32_t firstHelloMs = 30000;   // after Start, for the first hello
};

struct UploadJob {
  std::string chip;
  int part = 0;
  std::span<const uint8_t> image;  // the file's bytes
  bool bspResetUsable = false;
  UploadTimes times;
};

// Runs the upload flow (see above). Answering hellos is switched off for the
// restart and on again at the end.
UploadOutcome RunUpload(HBSPCmd& bsp, const UploadJob& job, const HelloWatch& hellos,
                        UploadObserver& observer, std::stop_token stop);

}  // namespace firmware
