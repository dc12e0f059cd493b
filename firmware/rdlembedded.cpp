// The Embedded Manager mode: the attached modem runs a download manager of
// its own. The host hands it the image in blocks of 128 bytes, names the
// nodes and starts their download, then has them activate the image; the
// modem reports progress by indications and answers status requests.
//
//   type 2 op  payload                                   when
//   17         none                                      opens a transfer; stops a run
//   15         u16 block, u16 last block, version (3),   each block of the image; the
//              128 image bytes (the last one padded      modem indicates 1 after the last
//              with zeros)
//   16         network load, image sum, u16 node ids     start the download; the modem
//                                                        indicates 2 when it is done
//   20         image sum, u16 node ids                   activate; indication 0 when done
//   19         none                                      status record: state, one byte,
//                                                        u16 node id, retries left, one byte
//   18         (from the modem) two bytes                the progress indication; byte 1
//                                                        tells which step ended
//
// An indication counts only when it arrives after the command it answers:
// the held one is cleared before each command, and a wait that sees none
// fails the step. Indications carry no request number, so one may come late
// (the opening's, a step's of an earlier run): an indication whose byte 1
// names the end of another step (0 opened or activated, 1 transferred,
// 2 downloaded) cannot answer the step awaited; it is dropped, logged, and
// the wait goes on to its end. Any other byte answers the step: the
// expected one as done, the rest as failed. Every wait that ends without
// the step done says why in the status line and the log.
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "firmware/rdlengine.h"
#include "link/hcmd.h"
#include "link/lebytes.h"
#include "platform/strprintf.h"

namespace firmware {

namespace {

constexpr uint32_t kOpenWaitMs = 30000;
constexpr uint32_t kTransferWaits = 500;
constexpr uint32_t kTransferWaitMs = 100;
constexpr uint32_t kStartWaits = 500;
constexpr uint32_t kStartWaitMs = 30000;
constexpr uint32_t kActivateWaits = 5000;
constexpr uint32_t kActivateWaitMs = 100;

// Byte 1 of the indication that ends each step.
constexpr uint8_t kTransferred = 1;
constexpr uint8_t kDownloaded = 2;
constexpr uint8_t kActivated = 0;

constexpr uint8_t kErasingState = 3;
constexpr uint16_t kIndicationAt = 5;  // payload offset in a frame handed to the hook

}  // namespace

void RemoteDownload::OnIndication(void* ctx, const uint8_t* frame, uint16_t count) {
  auto* self = static_cast<RemoteDownload*>(ctx);
  if (frame == nullptr || count < kIndicationAt + 2) return;  // no two payload bytes: not an indication of ours
  std::lock_guard guard(self->wake_mutex_);
  self->indication_ = {frame[kIndicationAt], frame[kIndicationAt + 1]};
  self->indicated_ = true;
  self->wake_.notify_all();
}

void RemoteDownload::ClearIndication() {
  std::lock_guard guard(wake_mutex_);
  indicated_ = false;
}

bool RemoteDownload::WaitIndication(uint32_t ms, std::optional<uint8_t> step) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0 * timing_.waitScale));
  std::unique_lock lock(wake_mutex_);
  for (;;) {
    wake_.wait_until(lock, until, [this] { return indicated_ || abort_.load() || skip_.load(); });
    if (!indicated_ || !step || !EndsAnotherStep(indication_[1], *step)) return indicated_;
    const uint8_t dropped = indication_[1];
    indicated_ = false;
    lock.unlock();
    LogLine(StrPrintf("Download manager indication %u of another step dropped", dropped));
    lock.lock();
  }
}

bool RemoteDownload::EndsAnotherStep(uint8_t result, uint8_t expected) {
  return result != expected && (result == kTransferred || result == kDownloaded || result == kActivated);
}

uint8_t RemoteDownload::IndicationResult() {
  std::lock_guard guard(wake_mutex_);
  return indication_[1];
}

bool RemoteDownload::AwaitIndication(uint32_t waits, uint32_t waitMs, uint8_t expected,
                                     const std::function<bool()>& quiet) {
  bool indicated = false;
  for (uint32_t w = 0; w < waits && !indicated; ++w) {
    indicated = WaitIndication(waitMs, expected);
    if (!indicated && !quiet()) return false;
  }
  const uint8_t result = IndicationResult();
  ClearIndication();
  if (!indicated) {
    const uint64_t seconds = (uint64_t{waits} * waitMs + 999) / 1000;
    ShowLog(StrPrintf("No indication from the download manager within %u s", static_cast<unsigned>(seconds)));
    return false;
  }
  if (result != expected) {
    ShowLog(StrPrintf("The download manager ended the step with result %u", result));
    return false;
  }
  return true;
}

bool RemoteDownload::PollManager(
    RdlColour colour, const std::function<std::string(uint8_t state, uint16_t node, uint8_t retries)>& text) {
  // Room for any reply. The record: state, then data bytes 0-3 (node id in
  // bytes 1-2, retries left in byte 3); a reply without them is a failed
  // poll, its missing bytes are never read as a node or a count.
  constexpr uint32_t kUsedDataBytes = 4;
  std::vector<uint8_t> record(CmdResult::kMaxData + 1);
  uint32_t came = 0;
  if (!cmd_->RdlGetStatus(record, &came) || came < kUsedDataBytes) return false;
  const uint16_t node = le::Get16(record.data() + 2);
  SetNodeColour(node, colour);
  if (Cancelled()) return false;
  ShowLog(text(record[0], node, record[4]));
  return true;
}

bool RemoteDownload::EmbeddedTransfer() {
  const RdlImage image = Image();
  if (!image.Loaded()) return false;
  ClearIndication();
  bool ok = cmd_->RdlCommand17();
  WaitIndication(kOpenWaitMs, std::nullopt);  // the modem's answer to the opening tells nothing we use
  ClearIndication();
  SetNodeColour(1, RdlColour::Erased);
  SetNodeColour(1, RdlColour::Uploading);

  const uint32_t last = image.length / kEmbeddedBlockBytes;
  for (uint32_t i = 0; i <= last && ok; ++i) {
    const std::span<const uint8_t> block(image.buffer.data() + i * kEmbeddedBlockBytes, kEmbeddedBlockBytes);
    ok = cmd_->RdlCommand15({.data = block,
                             .index = static_cast<uint16_t>(i),
                             .lastIndex = static_cast<uint16_t>(last),
                             .version = image.version});
    if (Cancelled()) {
      ok = false;
    } else {
      ShowLog(StrPrintf("Transfer image - %d percent complete", static_cast<int>((i + 1) * 100 / (last + 1))));
    }
  }
  AddProgress(1);
  if (!ok) return false;

  return AwaitIndication(kTransferWaits, kTransferWaitMs, kTransferred, [this] { return !Cancelled(); });
}

bool RemoteDownload::EmbeddedStart() {
  const RdlImage image = Image();
  const std::vector<uint16_t> devices = List(RdlList::Device);
  SetNodeColour(1, RdlColour::Uploaded);
  AddProgress(2);
  ClearIndication();
  const auto load = static_cast<uint8_t>(Settings().load);
  const bool sent = cmd_->RdlCommand16(devices.data(), static_cast<uint16_t>(devices.size()), image.sum, load);
  ShowLog("Erasing nodes...");
  if (!sent) return false;
  AddProgress(1);

  return AwaitIndication(kStartWaits, kStartWaitMs, kDownloaded, [this] {
    return PollManager(RdlColour::Uploading, [](uint8_t state, uint16_t node, uint8_t retries) {
      return StrPrintf(state == kErasingState ? "Erasing - node ID :%d - retries left : %d"
                                              : "Uploading - node ID :%d - retries left : %d",
                       node, retries);
    });
  });
}

bool RemoteDownload::EmbeddedActivate() {
  const RdlImage image = Image();
  const std::vector<uint16_t> devices = List(RdlList::Device);
  AddProgress(5);
  ClearIndication();
  const bool sent = cmd_->RdlCommand20(devices.data(), static_cast<uint16_t>(devices.size()), image.sum);
  AddProgress(1);
  if (!sent) return false;

  return AwaitIndication(kActivateWaits, kActivateWaitMs, kActivated, [this] {
    return PollManager(RdlColour::Swapping,
                       [](uint8_t, uint16_t node, uint8_t) { return StrPrintf("Activating - node ID :%d ", node); });
  });
}

bool RemoteDownload::RunEmbeddedManager() {
  ClearFlags();
  const RdlSettings s = Settings();
  AddProgress(1);
  bool ok = cmd_ != nullptr;
  if (ok && EmbeddedTransfers(s.stage)) ok = EmbeddedTransfer();
  if (ok && EmbeddedStarts(s.stage)) ok = EmbeddedStart();
  if (EmbeddedActivates(s.stage)) {
    if (ok) {
      ok = EmbeddedActivate();
    } else {
      AddProgress(1);
    }
    if (ok && !abort_.load()) {
      ShowLog("Awaiting firmware swap recovery - this might take a few minutes...");
      if (!RecoveryWait()) return false;
    }
    // A listed node that does not run the new image fails the run.
    const std::vector<uint16_t> wrong = CheckVersions();
    const std::vector<uint16_t> devices = List(RdlList::Device);
    for (uint16_t node : wrong) {
      if (std::find(devices.begin(), devices.end(), node) != devices.end()) ok = false;
    }
  }
  if (!ok || abort_.load()) {
    if (cmd_ != nullptr) cmd_->RdlCommand17();
    ShowLog("Process Stopped");
    return false;
  }
  AddProgress(2);
  ShowLog("Process Finished");
  return true;
}

}  // namespace firmware
