// The attached modem's download manager; see sim_dlmanager.h.
#include "sim/sim_dlmanager.h"

#include <numeric>

#include "link/hostframe.h"
#include "link/lebytes.h"

namespace sim {

namespace {

constexpr uint8_t kIndicationClass = 2;
constexpr uint8_t kConfigType = 2;
constexpr uint8_t kIndicationOp = 18;
// With the 128 image bytes a block payload is therefore exactly 135 bytes.
constexpr std::size_t kBlockHead = 7;  // u16 block, u16 last, version (3)

constexpr uint8_t kIdle = 0;
constexpr uint8_t kErasing = 3;
constexpr uint8_t kUploading = 4;
constexpr uint8_t kActivating = 5;

constexpr uint8_t kTransferOpened = 0;
constexpr uint8_t kDownloaded = 2;
constexpr uint8_t kBadSum = 3;
constexpr uint8_t kActivated = 0;
constexpr uint8_t kRetries = 5;

}  // namespace

std::shared_ptr<SimDownloadManager> SimDownloadManager::Attach(SimModem& modem,
                                                               std::shared_ptr<SimDownloadNetwork> network) {
  using hostframe::CommandByte;
  auto manager = std::shared_ptr<SimDownloadManager>(new SimDownloadManager);
  manager->network_ = std::move(network);
  // The handlers hold only a weak pointer, so the caller must keep the returned one. Once it is
  // gone, the five ops answer status 0.
  std::weak_ptr<SimDownloadManager> weak = manager;
  // Wraps a member function as a handler that locks the weak pointer for the length of one call.
  // Status takes no SimCall, so op 19 gets its own lambda below.
  const auto on = [weak](SimReply (SimDownloadManager::*fn)(SimCall&)) {
    return [weak, fn](SimCall& call) {
      auto m = weak.lock();
      return m ? ((*m).*fn)(call) : SimReply::Status(0);
    };
  };
  modem.SetHandler(CommandByte(kConfigType, 17), on(&SimDownloadManager::Open));
  modem.SetHandler(CommandByte(kConfigType, 15), on(&SimDownloadManager::Block));
  modem.SetHandler(CommandByte(kConfigType, 16), on(&SimDownloadManager::StartDownload));
  modem.SetHandler(CommandByte(kConfigType, 20), on(&SimDownloadManager::Activate));
  modem.SetHandler(CommandByte(kConfigType, 19), [weak](SimCall&) {
    auto m = weak.lock();
    return m ? m->Status() : SimReply::Status(0);
  });
  return manager;
}

void SimDownloadManager::SetTransferResult(uint8_t result) {
  std::lock_guard guard(mutex_);
  transfer_result_ = result;
}

void SimDownloadManager::SetSilent(bool silent) {
  std::lock_guard guard(mutex_);
  silent_ = silent;
}

void SimDownloadManager::SetNodeMs(uint32_t ms) {
  std::lock_guard guard(mutex_);
  node_ms_ = ms;
}

void SimDownloadManager::SetIndicationDelay(uint32_t ms) {
  std::lock_guard guard(mutex_);
  indication_delay_ms_ = ms;
}

void SimDownloadManager::RefuseSwap(uint16_t node) {
  std::lock_guard guard(mutex_);
  refusing_.insert(node);
}

ManagerRecord SimDownloadManager::Record() {
  std::lock_guard guard(mutex_);
  return record_;
}

void SimDownloadManager::Indicate(SimCall& call, uint8_t result, uint32_t delayMs) {
  // Called with mutex_ held, since it reads silent_ and the extra delay. That delay is added to
  // the caller's: 61 ms with an indication delay of 100 goes out after 161.
  if (!silent_) call.Emit(kIndicationClass, kConfigType, kIndicationOp, {0, result}, delayMs + indication_delay_ms_);
}

std::vector<uint16_t> SimDownloadManager::Ids(std::span<const uint8_t> bytes) {
  std::vector<uint16_t> ids;
  // A trailing odd byte is ignored: five bytes give two ids.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) ids.push_back(le::Get16(bytes, i));
  return ids;
}

SimReply SimDownloadManager::Open(SimCall& call) {
  std::lock_guard guard(mutex_);
  ++record_.opens;
  // Only the image, the held set and the running job start afresh. The counters and the lists in
  // the record go on growing over all transfers.
  record_.image.clear();
  held_.clear();
  job_ = {};
  Indicate(call, kTransferOpened, 1);
  return SimReply::Status(1);
}

SimReply SimDownloadManager::Block(SimCall& call) {
  const auto p = call.request.payload;
  std::lock_guard guard(mutex_);
  // Logged before the checks, so refused payloads appear here but not in `blocks`.
  record_.blockPayloads.push_back(p.size());
  if (p.size() != kBlockHead + kBlockBytes) return SimReply::Status(0);
  const uint16_t index = le::Get16(p, 0);
  const uint16_t last = le::Get16(p, 2);
  if (index > last) return SimReply::Status(0);
  record_.blocks.push_back(index);
  std::copy_n(p.begin() + 4, 3, version_.begin());
  // The index alone places a block, so blocks may come in any order and a repeated one overwrites
  // itself. Block 3 goes to offset 384 and grows the image to 512 bytes; a gap before it stays
  // zero until filled.
  const std::size_t at = static_cast<std::size_t>(index) * kBlockBytes;
  if (record_.image.size() < at + kBlockBytes) record_.image.resize(at + kBlockBytes);
  std::copy(p.begin() + kBlockHead, p.end(), record_.image.begin() + static_cast<std::ptrdiff_t>(at));
  held_.insert(index);
  // The set counts a repeated block once. With last = 3 the indication needs four different
  // indexes and goes out on the arrival of block 3 itself; a missing block that comes after it
  // triggers nothing until block 3 is sent again. The sum last + 1u is wider than 16 bits, so last
  // = 65535 does not wrap to 0.
  if (index == last && held_.size() == last + 1u) Indicate(call, transfer_result_, 1);
  return SimReply::Status(1);
}

SimReply SimDownloadManager::StartDownload(SimCall& call) {
  const auto p = call.request.payload;
  std::lock_guard guard(mutex_);
  record_.starts.emplace_back(p.begin(), p.end());
  if (p.size() < 2 || p.size() % 2 != 0) return SimReply::Status(0);
  // The sum is taken modulo 256 over the whole image: bytes F0 and 20 add up to 10.
  const uint8_t sum = std::accumulate(record_.image.begin(), record_.image.end(), uint8_t{0},
                                      [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); });
  // The start time is all the progress kept; Status works out the current node from it. A new job
  // replaces one still running.
  job_ = {kUploading, Ids(p.subspan(2)), std::chrono::steady_clock::now()};
  // The nodes' versions change at once, not as each node's time passes. Software is passed back
  // unchanged, as the new image runs only after activation.
  for (uint16_t id : job_.nodes) {
    network_->SetVersions(id, network_->Software(id), version_);
  }
  // Three nodes at 20 ms each give 61 ms; the extra millisecond puts the indication after the last
  // node's time.
  Indicate(call, sum == p[1] ? kDownloaded : kBadSum, node_ms_ * static_cast<uint32_t>(job_.nodes.size()) + 1);
  return SimReply::Status(1);
}

SimReply SimDownloadManager::Activate(SimCall& call) {
  const auto p = call.request.payload;
  std::lock_guard guard(mutex_);
  record_.activations.emplace_back(p.begin(), p.end());
  // One sum byte plus two bytes per node makes every valid length odd.
  if (p.empty() || p.size() % 2 != 1) return SimReply::Status(0);
  job_ = {kActivating, Ids(p.subspan(1)), std::chrono::steady_clock::now()};
  for (uint16_t id : job_.nodes) {
    // A refusing node keeps its Software version but still takes its time, and the indication is
    // the same. The host can tell only by asking for versions.
    if (!refusing_.contains(id)) network_->SetVersions(id, network_->Update(id), network_->Update(id));
  }
  Indicate(call, kActivated, node_ms_ * static_cast<uint32_t>(job_.nodes.size()) + 1);
  return SimReply::Status(1);
}

SimReply SimDownloadManager::Status() {
  std::lock_guard guard(mutex_);
  ++record_.statusRequests;
  SimReply reply = SimReply::Status(kIdle);
  uint16_t node = 0;
  // The test for zero also guards the division below; with no node time a job is reported idle at
  // once.
  if (!job_.nodes.empty() && node_ms_ > 0) {
    const auto elapsed = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - job_.start)
                                                   .count());
    // With 20 ms per node, 45 ms elapsed gives k = 2, the third node, 5 ms into its time and so
    // erasing; at 50 ms it is uploading. Once k reaches the node count, the state is idle and the
    // node 0.
    const uint64_t k = elapsed / node_ms_;
    if (k < job_.nodes.size()) {
      node = job_.nodes[k];
      reply.status = job_.busyState;
      // A download erases a node in the first half of its time.
      if (job_.busyState == kUploading && elapsed % node_ms_ < node_ms_ / 2) reply.status = kErasing;
    }
  }
  reply.data = {0};
  le::Append16(reply.data, node);
  reply.data.push_back(kRetries);
  reply.data.push_back(0);
  return reply;
}

}  // namespace sim
