/*
 * Writes a firmware image into the modem's flash and proves it by reading it back. PlanFlash turns
 * chip, part and size into a base address and a sector range, and refuses what the map does not
 * hold before anything is sent. One Upload object per run then erases, writes, verifies and
 * restarts over the command channel, each step starting only when the one before succeeded.
 * HelloWatch links two threads: the reader thread counts hellos, and the upload waits for the
 * count to grow after the reset.
 */
#include "firmware/localupload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/hbspcmd.h"
#include "platform/jos.h"

namespace firmware {

namespace {

bool KnownChip(const std::string& chip) {
  return std::any_of(std::begin(kChipNames), std::end(kChipNames), [&](const char* c) { return chip == c; });
}

std::string Format(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

bool PlanFlash(const std::string& chip, int part, uint32_t size, FlashPlan& plan, std::string& error) {
  if (!KnownChip(chip)) {
    error = "Error - unknown FW type ";
    return false;
  }
  const auto row = std::find_if(std::begin(kFlashMap), std::end(kFlashMap),
                                [&](const FlashArea& a) { return chip == a.chip && part == a.part; });
  if (row == std::end(kFlashMap)) {
    error = "Error - unknown FW type";
    return false;
  }
  if (size == 0) {
    error = "Error - empty image";
    return false;
  }
  // An image of exactly the capacity still fits. The plan is filled in only after every check, so
  // a refusal leaves it untouched.
  if (size > row->capacity) {
    error = "Error - image larger than its flash area";
    return false;
  }
  plan.base = row->base;
  plan.first = row->first;
  // Novar part 1 erases sectors 5 to 6 below 0x20000 bytes and 5 to 7 from that size on.
  plan.last = (row->largeFrom != 0 && size >= row->largeFrom) ? row->lastLarge : row->last;
  return true;
}

void HelloWatch::Notify() {
  {
    // The count changes under the mutex, so a waiter cannot miss it between its test and its
    // sleep. The lock is released before the notify so that the woken thread need not wait for it.
    std::lock_guard guard(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

uint64_t HelloWatch::Count() const {
  std::lock_guard guard(mutex_);
  return count_;
}

bool HelloWatch::WaitBeyond(uint64_t seen, uint32_t ms, std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  // The result is the condition itself: a hello counted before the call returns true at once, even
  // when stop is already requested.
  return changed_.wait_for(lock, stop, std::chrono::milliseconds(ms), [&] { return count_ > seen; });
}

namespace {

class Upload {
 public:
  Upload(HBSPCmd& bsp, const UploadJob& job, const HelloWatch& hellos, UploadObserver& observer,
         std::stop_token stop)
      : bsp_(bsp), job_(job), hellos_(hellos), observer_(observer), stop_(stop) {}

  UploadOutcome Run() {
    std::string error;
    if (!PlanFlash(job_.chip, job_.part, static_cast<uint32_t>(job_.image.size()), plan_, error)) {
      observer_.UploadStatus(error);
      return UploadOutcome::Refused;
    }
    // The last block is padded with the erased value.
    blocks_ = static_cast<int>((job_.image.size() + kBlockBytes - 1) / kBlockBytes);
    padded_.assign(static_cast<std::size_t>(blocks_) * kBlockBytes, 0xFF);
    std::memcpy(padded_.data(), job_.image.data(), job_.image.size());

    if (!jos_sleep(job_.times.settleMs * bsp_.GetTimeoutFactor(), stop_)) return UploadOutcome::Cancelled;
    UploadOutcome outcome = UploadOutcome::Completed;
    // The first step that fails ends the chain, having set the outcome through Fail.
    if (!Erase(outcome) || !Write(outcome) || !Verify(outcome)) return outcome;
    return Restart();
  }

 private:
  // Returns false so that a step can return it directly. A stop also makes the channel's calls
  // fail, so the token is asked first; a cancelled run shows no error status.
  bool Fail(UploadOutcome& outcome, const char* status) {
    outcome = stop_.stop_requested() ? UploadOutcome::Cancelled : UploadOutcome::Failed;
    if (outcome == UploadOutcome::Failed) observer_.UploadStatus(status);
    return false;
  }

  bool Erase(UploadOutcome& outcome) {
    const int count = plan_.Sectors();
    for (int s = plan_.first; s <= plan_.last; ++s) {
      const int done = s - plan_.first + 1;
      observer_.UploadStatus(Format("Erasing Sector %d/%d", done, count));
      if (!bsp_.EraseSector(static_cast<uint8_t>(s), stop_)) return Fail(outcome, "Error");
      observer_.UploadProgress(done * 100 / count);
    }
    return true;
  }

  bool Write(UploadOutcome& outcome) {
    observer_.UploadProgress(0);
    for (int i = 0; i < blocks_; ++i) {
      // Block 2 of a Mirot image goes to 0xC0000 + 0x100, sent as 0x800C0100 with the flash bit
      // set.
      const uint32_t address = (plan_.base + static_cast<uint32_t>(i) * kBlockBytes) | HBSPCmd::kFlashBit;
      if (!bsp_.WriteMemory(address, padded_.data() + i * kBlockBytes, kBlockBytes, 5, stop_)) {
        return Fail(outcome, "Error");
      }
      observer_.UploadStatus(Format("Writing Block %d/%d", i + 1, blocks_));
      observer_.UploadProgress((i + 1) * 100 / blocks_);
    }
    return true;
  }

  bool Verify(UploadOutcome& outcome) {
    observer_.UploadProgress(0);
    const std::size_t size = job_.image.size();
    for (int i = 0; i < blocks_; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * kBlockBytes;
      // Compares against the image, not the padded copy: for 200 bytes the second read asks for
      // 72.
      const auto count = static_cast<uint8_t>(std::min<std::size_t>(kBlockBytes, size - at));
      const uint32_t address = (plan_.base + static_cast<uint32_t>(at)) | HBSPCmd::kFlashBit;
      observer_.UploadStatus(Format("Verifying Block %d/%d", i + 1, blocks_));
      // A fresh buffer per block, and only the bytes that came are compared:
      // an earlier block's bytes can never pass for this one.
      uint8_t back[kBlockBytes] = {};
      uint8_t got = 0;
      const bool read = bsp_.ReadMemory(address, back, count, stop_, &got);
      if (!read || std::memcmp(back, job_.image.data() + at, got) != 0) {
        return Fail(outcome, "Error - verify failed");
      }
      observer_.UploadProgress((i + 1) * 100 / blocks_);
    }
    return true;
  }

  UploadOutcome Restart() {
    observer_.UploadStatus("Please Wait... ");
    // Unanswered, the restarting boot-strap program starts the new firmware.
    bsp_.SetAnswerHello(false);
    const bool novar = job_.chip == "Novar";
    bool restarted = false;
    if (job_.bspResetUsable || novar) {
      // Taken before the reset, so a hello that arrives while Reset is still waiting for its reply
      // counts.
      const uint64_t seen = hellos_.Count();
      // The reply is not examined; only a new hello proves the restart.
      bsp_.Reset(stop_);
      restarted = hellos_.WaitBeyond(seen, job_.times.restartWaitMs * bsp_.GetTimeoutFactor(), stop_);
    }
    // Switched back on whether or not a hello came, so the channel answers hellos again after this
    // run.
    bsp_.SetAnswerHello(true);
    // Written and verified: a stop (Quit, the loss of the port) during the
    // restart leaves the new image in place, unheard.
    if (restarted) {
      observer_.UploadStatus("Upload Completed Successfully");
      return UploadOutcome::Completed;
    }
    observer_.UploadStatus("Upload Completed - Close the Dialog and Reset");
    return UploadOutcome::CompletedNoRestart;
  }

  HBSPCmd& bsp_;
  // Held by reference, as are the channel, watch and observer: the caller's objects must outlive
  // the run.
  const UploadJob& job_;
  const HelloWatch& hellos_;
  UploadObserver& observer_;
  std::stop_token stop_;
  FlashPlan plan_;
  int blocks_ = 0;
  std::vector<uint8_t> padded_;
};

}  // namespace

UploadOutcome RunUpload(HBSPCmd& bsp, const UploadJob& job, const HelloWatch& hellos, UploadObserver& observer,
                        std::stop_token stop) {
  return Upload(bsp, job, hellos, observer, stop).Run();
}

}  // namespace firmware
