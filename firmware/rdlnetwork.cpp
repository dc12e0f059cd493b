// The download modes that work over the whole tree: Network (the attached
// modem written by the host, every other node by its parent in parts of 30
// sons), Multicast and the retry of the Not Completed lists.
//
// Son reports carry no part or request number. A part that was sent again
// may bring a report for each send: the first answers it, and the others are
// owed. Before the next request of that operation to that parent the owed
// reports are drained: the parent's agent is asked for its state, and once
// it says idle it has sent every report it had, so those still owed were
// lost and are given up; while it works, the host waits for them one report
// wait at a time. A cycle and a quarter after the last send (the horizon)
// they are given up in any case. A report with more results than the part
// has sons is never taken for it.
#include <algorithm>
#include <chrono>

#include "firmware/rdlengine.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "platform/strprintf.h"

namespace firmware {

namespace {

constexpr std::size_t kPartSons = 30;
constexpr uint32_t kSwapStepMs = 10000;
constexpr uint32_t kReportSliceMs = 50;  // a report wait looks at the abort flag this often
constexpr int kNotInTree = 4096;

const char* ReplyText(ParentOp op, const CmdResult& reply, bool received) {
  if (!received) return "Time Out";
  switch (reply.status) {
    case 0: return "Error";
    case 1: return "Busy";
    case 2: return "Accepted";
    case 3: return op == ParentOp::Upload ? "Local firmware not finalized" : "Reserved";
    case 4: return "No memory";
    case 5: return "Parameters error";
    default: return "Time Out";
  }
}

const char* ResultText(ParentOp op, uint8_t result) {
  switch (op) {
    case ParentOp::Erase: {
      static const char* t[] = {"Cannot erase", "Erase OK", "No Response"};
      return result < 3 ? t[result] : "Unknown";
    }
    case ParentOp::Upload: {
      static const char* t[] = {"Cannot upload", "Upload OK", "No Response", "Upload error", "Cannot finalize"};
      return result < 5 ? t[result] : "Unknown";
    }
    case ParentOp::Swap:
      if (result == 0) return "No Response";
      if (result == 1) return "Sucessfuly swapped";
      if (result == 4) return "Cannot swap";
      return "Unknown";
  }
  return "Unknown";
}

RdlList ListOf(ParentOp op) {
  return op == ParentOp::Erase ? RdlList::Erase : op == ParentOp::Upload ? RdlList::Upload : RdlList::Swap;
}

}  // namespace

// ----- Mode dispatch -----

// True when the run stopped with its own closing text.
bool RemoteDownload::RunTreeModes(const RdlSettings& s) {
  switch (s.mode) {
    case RdlMode::Network:
    case RdlMode::EmbeddedManager:
      SetRange(15);
      if (topology_used_) {
        Show("Loading Topology");
        LoadTopology();
        BuildNodeOrder();
      }
      topology_used_ = true;
      if (s.mode == RdlMode::EmbeddedManager) return !RunEmbeddedManager();
      RunNetworkDownload();
      return false;
    case RdlMode::Multicast: {
      const RdlList first = StageErases(s.stage) ? RdlList::Erase : StageUploads(s.stage) ? RdlList::Upload
                                                                                          : RdlList::Swap;
      for (uint16_t id : List(RdlList::Device)) AddToList(first, id);
      RetryNotCompleted();
      return false;
    }
    default:
      return false;
  }
}

// ----- Network download -----

void RemoteDownload::RunNetworkDownload() {
  ClearFlags();
  const RdlSettings s = Settings();
  AddProgress(1);
  if (StageErases(s.stage) && s.stage != RdlStage::Upload) {
    EraseBase();
    EraseAllThroughParents();
  }
  AddProgress(2);
  PruneErased();
  if (StageUploads(s.stage)) {
    SetNodeColour(1, RdlColour::Uploading);
    if (WriteImageToNode(1)) {
      SetNodeColour(1, RdlColour::Uploaded);
    } else {
      Abort();
    }
    UploadAllThroughParents();
  }
  AddProgress(7);
  PruneUploaded();
  if (StageSwaps(s.stage)) {
    SwapAllThroughParents();
    if (!s.swapBaseDisable) {
      SetNodeColour(1, RdlColour::Swapping);
      SwapBase();
    }
    if (!abort_.load() && !RecoveryWait()) return;
    CheckVersions();
  }
  AddProgress(2);
}

void RemoteDownload::EraseBase() {
  ShowLog("Erasing Base Device");
  Serial16 own{};
  AddressOf(1, own);
  const Version3 version = Image().version;
  std::lock_guard lock(command_lock_);
  if (remote_ != nullptr && remote_->RdlErase(1, version.data(), 1, own.data(), 0, nullptr)) {
    Show("Base was Successfully Erased");
    SetNodeColour(1, RdlColour::Erased);
    LogLine("Base was Successfully Erased");
    Pause(kAfterStepMs);
  } else {
    ShowLog("No Response From base erase");
    Abort();
  }
}

void RemoteDownload::SwapBase() {
  if (abort_.load()) {
    ShowLog("Swap base was canceled");
    return;
  }
  ShowLog("Swapping base device, attempt #: 1");
  Serial16 own{};
  AddressOf(1, own);
  std::lock_guard lock(command_lock_);
  if (remote_ != nullptr && remote_->RdlSwap(1, kSwapValue, own.data())) {
    Show("Base was successfully reseted");
    SetNodeColour(1, RdlColour::Swapping);
    LogLine("Base was successfully reseted");
  } else {
    ShowLog("Can't swap base");
  }
  Pause(kAfterStepMs);
}

// A parent whose serial number the node table does not give is not served:
// its sons go to the stage's Not Completed list.
bool RemoteDownload::ParentAddress(uint16_t parent, Serial16& serial, ParentOp op) {
  if (AddressOf(parent, serial)) return true;
  ShowLog(StrPrintf("Can't find parent %u in the node table", parent));
  const std::vector<uint16_t> sons = Record(parent).sons;
  for (uint16_t son : sons) AddToList(ListOf(op), son);
  return false;
}

void RemoteDownload::EraseAllThroughParents() {
  for (uint16_t parent : Parents()) {
    Serial16 address{};
    if (abort_.load()) return;
    if (!ParentAddress(parent, address, ParentOp::Erase)) continue;
    ThroughParent(ParentOp::Erase, parent, 0, 0, address);
  }
}

void RemoteDownload::UploadAllThroughParents() {
  for (uint16_t parent : Parents()) {
    Serial16 address{};
    if (!ParentAddress(parent, address, ParentOp::Upload)) continue;
    if (abort_.load()) {
      AbortParent(parent, address);
      return;
    }
    ThroughParent(ParentOp::Upload, parent, 0, 0, address);
  }
}

void RemoteDownload::SwapAllThroughParents() {
  const std::vector<uint16_t> parents = Parents();
  for (std::size_t k = parents.size(); k-- > 0;) {
    Serial16 address{};
    if (abort_.load()) return;
    if (!ParentAddress(parents[k], address, ParentOp::Swap)) continue;
    ThroughParent(ParentOp::Swap, parents[k], 0, static_cast<uint32_t>(k + 2) * kSwapStepMs, address);
  }
}

// Only the parent's own report of the operation asked for answers it, and
// not one it still owes for an earlier request. A report with more results
// than the part has sons is not this part's: a parent reports one result per
// son. The wait lasts its length on the clock, in slices that look at the
// abort flag: a slice that an indication ends early, or that a busy host
// wakes from late, neither shortens nor stretches it (counting whole slices
// made a loaded host resend a part well after its cycle).
bool RemoteDownload::WaitReport(uint32_t ms, ParentOp op, uint16_t parent, const Serial16& address,
                                std::size_t sons, CmdResult& report) {
  if (remote_ == nullptr) return false;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(ms * timing_.waitScale));
  while (!abort_.load()) {
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    // The last look, at the end of the wait, takes a report already in.
    const auto slice = static_cast<uint16_t>(std::clamp<int64_t>(left, 1, kReportSliceMs));
    if (remote_->WaitIndicationFrom(&report, slice, parent, address.data())) {
      if ((report.command & 31) == static_cast<uint32_t>(op)) {
        const bool owed = TakeOwedReport(op, parent);
        if (!owed && report.length <= sons) return true;
        LogLine(StrPrintf("Report of an earlier request from parent id %u dropped", parent));
      }
    }
    if (left <= 0) break;
  }
  return false;
}

void RemoteDownload::OweReports(ParentOp op, uint16_t parent, int sends, std::chrono::steady_clock::time_point until) {
  if (sends <= 1) return;
  std::lock_guard guard(owed_mutex_);
  for (OwedReports& o : owed_) {
    if (o.op == op && o.parent == parent) {
      o.count += sends - 1;
      o.until = std::max(o.until, until);
      return;
    }
  }
  owed_.push_back({op, parent, sends - 1, until});
}

int RemoteDownload::OwedCount(ParentOp op, uint16_t parent, std::chrono::steady_clock::time_point& until) {
  std::lock_guard guard(owed_mutex_);
  std::erase_if(owed_, [](const OwedReports& o) { return o.count <= 0; });
  for (const OwedReports& o : owed_) {
    if (o.op != op || o.parent != parent) continue;
    until = o.until;
    return o.count;
  }
  return 0;
}

int RemoteDownload::ForgetOwedReports(ParentOp op, uint16_t parent) {
  std::lock_guard guard(owed_mutex_);
  int forgotten = 0;
  std::erase_if(owed_, [&](const OwedReports& o) {
    if (o.op != op || o.parent != parent) return false;
    forgotten += o.count;
    return true;
  });
  return forgotten;
}

bool RemoteDownload::DropOwedReport(ParentOp op, uint16_t parent, const Serial16& address, uint16_t ms) {
  CmdResult report;
  if (!remote_->WaitIndicationFrom(&report, ms, parent, address.data())) return false;
  if ((report.command & 31) != static_cast<uint32_t>(op) || !TakeOwedReport(op, parent)) return false;
  LogLine(StrPrintf("Report of an earlier request from parent id %u dropped", parent));
  return true;
}

void RemoteDownload::WaitOutOwedReports(ParentOp op, uint16_t parent, const Serial16& address,
                                        uint32_t reportWaitMs) {
  bool shown = false;
  for (;;) {
    auto until = std::chrono::steady_clock::now();
    const int owed = OwedCount(op, parent, until);
    if (owed <= 0 || abort_.load() || skip_.load() || remote_ == nullptr) return;
    if (std::chrono::steady_clock::now() >= until) {
      ForgetOwedReports(op, parent);
      ShowLog(StrPrintf("%d report(s) of earlier requests from parent id %u never came: going on", owed, parent));
      return;
    }
    if (!shown) {
      Show(StrPrintf("Waiting for %d report(s) of earlier requests from parent id %u", owed, parent));
      shown = true;
    }
    bool idle = false;
    {
      std::lock_guard lock(command_lock_);
      CmdResult state;
      idle = remote_->RequestAgent4(parent, &state, address.data()) && state.status == 0;
    }
    // A report that came before the agent's answer is one of those owed.
    DropOwedReport(op, parent, address, 0);
    if (idle) {
      const int lost = ForgetOwedReports(op, parent);
      if (lost > 0) {
        ShowLog(StrPrintf("Parent id %u is idle: %d report(s) of earlier requests lost", parent, lost));
      }
      return;
    }
    // The agent works (or did not answer): one report wait, then ask again.
    const auto end = std::min(until, std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(static_cast<int64_t>(
                                             std::max(1.0, reportWaitMs * timing_.waitScale))));
    while (!abort_.load() && !skip_.load()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || OwedCount(op, parent, until) <= 0) break;
      DropOwedReport(op, parent, address, static_cast<uint16_t>(std::clamp<int64_t>(left, 1, kReportSliceMs)));
    }
  }
}

bool RemoteDownload::TakeOwedReport(ParentOp op, uint16_t parent) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard guard(owed_mutex_);
  std::erase_if(owed_, [now](const OwedReports& o) { return o.count <= 0 || now >= o.until; });
  for (OwedReports& o : owed_) {
    if (o.op != op || o.parent != parent) continue;
    --o.count;
    return true;
  }
  return false;
}

bool RemoteDownload::SendPart(ParentOp op, uint16_t parent, const std::vector<uint16_t>& part, uint32_t delayMs,
                              const uint8_t* address, int& attempts, bool resend) {
  const RdlSettings s = Settings();
  const auto r = static_cast<uint8_t>(Attempts());
  const auto count = static_cast<uint16_t>(part.size());
  while (attempts < r && !abort_.load()) {
    std::lock_guard lock(command_lock_);
    // A report held from before this request never answers it.
    CmdResult stale;
    if (remote_ != nullptr) remote_->WaitIndication(&stale, 0);
    CmdResult reply;
    reply.command = 0;
    bool accepted = false;
    if (remote_ != nullptr) {
      const Version3 version = Image().version;
      switch (op) {
        case ParentOp::Erase:
          accepted = remote_->EraseParent(parent, version.data(), 0, count, part.data(), r, r, &reply, address);
          break;
        case ParentOp::Upload: {
          const auto delay = static_cast<uint32_t>(NetworkLoadMs(s.load) *
                                                   (s.load == NetworkLoad::None ? 1.0 : BandFactor()));
          accepted = remote_->UploadParent(parent, delay, kRdlChunkBytes, kRdlChunksPerSector, count, part.data(),
                                           r, r, &reply, address);
          break;
        }
        case ParentOp::Swap:
          accepted = remote_->SwapParent(parent, delayMs, count, part.data(), r, &reply, address);
          break;
      }
    }
    const char* text = ReplyText(op, reply, reply.command != 0);
    if (accepted) {
      const char* message = nullptr;
      if (op == ParentOp::Erase) message = resend ? "Recieved erase parent command parent id %u"
                                                  : "Recieved erase from parent command, parent id %u";
      if (op == ParentOp::Upload) message = resend ? "Received upload from parent command, parent id %u "
                                                   : "Received upload parent command, parent id %u ";
      if (op == ParentOp::Swap) message = resend ? "Received swap parent command, parent id %u "
                                                 : "Received swap parent Command, parent id %u ";
      Show(StrPrintf(message, parent));
      if (op != ParentOp::Erase) {
        for (uint16_t son : part)
          SetNodeColour(son, op == ParentOp::Upload ? RdlColour::Uploading : RdlColour::Swapping);
      }
      LogLine(StrPrintf(message, parent));
      return true;
    }
    if (op == ParentOp::Erase) {
      ShowLog(resend ? StrPrintf("No Response From %u After Erase Parent command :  Retry %u", parent, attempts + 1u)
                     : StrPrintf("No response from parent id  %u, after erase parent command : retry %u status %s",
                                 parent, attempts + 1u, text));
    } else if (op == ParentOp::Upload) {
      ShowLog(StrPrintf("No response from parent id %u after upload parent command : status %s ", parent, text));
    } else {
      ShowLog(StrPrintf(resend ? "No response from id %u after swap parent command : status %s"
                               : "No response from %u after swap parent command : status %s",
                        parent, text));
    }
    ++attempts;
  }
  return false;
}

void RemoteDownload::FileRest(ParentOp op, const std::vector<uint16_t>& sons, std::size_t from, bool single) {
  if (single) return;
  for (std::size_t i = from; i < sons.size(); ++i) AddToList(ListOf(op), sons[i]);
}

// An agent state reply (status = state):
//   state  data bytes  meaning
//   0      -           idle
//   1      0, 1        erased stations, retries left
//   2      0-4         chunks sent (u16), retries left, chunks to upload (u16)
//   other  0, 1        swapped stations, retries left
bool RemoteDownload::ShowParentStatus(const CmdResult& reply, uint16_t node) {
  const uint32_t needed = reply.status == 0 ? 0 : reply.status == 2 ? 5 : 2;
  if (reply.length < needed) return false;
  const uint8_t* d = reply.data;
  switch (reply.status) {
    case 0:
      ShowLog(StrPrintf("Device %u idle", node));
      break;
    case 1:
      ShowLog(StrPrintf("%u erase, number of erased stations: %u, retries left: %u", node, d[0], d[1]));
      break;
    case 2:
      ShowLog(StrPrintf("%u upload, chunks sent: %u, retries left: %u, chunks to upload %u", node,
                        static_cast<unsigned>(d[0] | d[1] << 8), d[2], static_cast<unsigned>(d[3] | d[4] << 8)));
      break;
    default:
      ShowLog(StrPrintf("%u swap, number of swapped: %u, retries left: %u", node, d[0], d[1]));
      break;
  }
  return true;
}

bool RemoteDownload::ThroughParent(ParentOp op, uint16_t parent, uint16_t son, uint32_t delayMs,
                                   const Serial16& address) {
  const int r = Attempts();
  const bool single = son != 0;
  const std::vector<uint16_t> sons = single ? std::vector<uint16_t>{son} : Record(parent).sons;
  const double band = BandFactor();
  const uint32_t waitMs = op == ParentOp::Erase    ? static_cast<uint32_t>(15000 * band)
                          : op == ParentOp::Upload ? static_cast<uint32_t>(30000 * band)
                                                   : 15000;
  const int waits = op == ParentOp::Upload ? 30 : 6;
  // How long after the last send of a part the reports of its other sends
  // may still come: a cycle and a quarter, so that the report to a send
  // given up comes up to its own cycle once more plus a quarter late.
  const auto owedFor = std::chrono::milliseconds(
      static_cast<int64_t>(waitMs * timing_.waitScale * waits * 5 / 4));
  if (op == ParentOp::Swap && (abort_.load() || skip_.load())) {
    TakeSkip();
    return false;
  }
  int attempts = 0;
  bool idle = false, success = false;
  for (std::size_t first = 0, k = 0; first < sons.size(); first += kPartSons, ++k) {
    const std::vector<uint16_t> part(
        sons.begin() + static_cast<std::ptrdiff_t>(first),
        sons.begin() + static_cast<std::ptrdiff_t>(std::min(sons.size(), first + kPartSons)));
    const auto partNo = static_cast<int>(k);
    if (op == ParentOp::Erase) ShowLog(StrPrintf("Erasing device childs, parent id %u part %d", parent, partNo));
    if (op == ParentOp::Upload) {
      ShowLog(StrPrintf("Uploading device childs parent id %u, part %d,,retry %u,", parent, partNo, son + 1u));
    }
    if (op == ParentOp::Swap) ShowLog(StrPrintf("Swapping device children, parent id %u part %d ", parent, partNo));
    // A report still owed for an earlier request would answer this one.
    WaitOutOwedReports(op, parent, address, waitMs);
    if (!SendPart(op, parent, part, delayMs, address.data(), attempts, false)) {
      FileRest(op, sons, first, single);
      return false;
    }
    int sends = 1;  // requests of this part the parent took
    auto lastSend = std::chrono::steady_clock::now();
    for (int cycles = 0;;) {
      attempts = 0;
      bool reported = false;
      for (int w = 0; w < waits && !reported; ++w) {
        if (abort_.load() || skip_.load()) {
          const bool skipped = TakeSkip();
          if (op == ParentOp::Upload) {
            AbortParent(parent, address);
            FileRest(op, sons, first, single);
          } else if (skipped) {
            FileRest(op, sons, first, single);
          }
          return false;
        }
        CmdResult report;
        bool got = false;
        {
          std::unique_lock<std::mutex> lock(command_lock_, std::defer_lock);
          if (op != ParentOp::Erase) lock.lock();
          got = WaitReport(waitMs, op, parent, address, part.size(), report);
        }
        if (got) {
          // The other sends of this part may still bring their reports.
          OweReports(op, parent, sends, lastSend + owedFor);
          if (op == ParentOp::Erase) {
            ShowLog(StrPrintf("Erase from parent: second response from paranet id %u, retry %d, length %u", parent,
                              static_cast<unsigned>(cycles), static_cast<unsigned>(part.size())));
          } else {
            ShowLog(StrPrintf(op == ParentOp::Upload ? "Upload parent second response from parent id %u, retry %d"
                                                     : "Swap parent second response from parent id %u, retry %d",
                              parent, static_cast<unsigned>(cycles + 1)));
          }
          for (std::size_t j = 0; j < part.size(); ++j) {
            // A report too short for every son counts the missing ones as not answered.
            const uint8_t result = j < report.length ? report.data[j] : 2;
            if (result == 1) {
              if (op == ParentOp::Erase) SetNodeColour(part[j], RdlColour::Erased);
              if (op == ParentOp::Upload) {
                SetNodeColour(part[j], RdlColour::Uploaded);
                success = true;
              }
              continue;
            }
            const char* format = op == ParentOp::Erase    ? "Invalid erase parent status son index %d status %s "
                                 : op == ParentOp::Upload ? "Invalid upload parent status son id %d, status %s "
                                                          : "Invalid swap parent status, son id %d Status %s ";
            ShowLog(StrPrintf(format, static_cast<int>(j), ResultText(op, result)));
            if (!single) AddToList(ListOf(op), part[j]);
          }
          reported = true;
          break;
        }
        if (op == ParentOp::Erase) continue;
        std::lock_guard lock(command_lock_);
        CmdResult state;
        // A reply too short for its state is a failure, like no reply.
        if (remote_ != nullptr && remote_->RequestAgent4(parent, &state, address.data()) &&
            ShowParentStatus(state, parent)) {
          if (op == ParentOp::Upload && state.status == 0) {
            if (idle) break;
            idle = true;
          }
        } else if (op == ParentOp::Swap) {
          ShowLog(StrPrintf("Can't get status from %u", parent));
        } else {
          LogLine(StrPrintf("Can't get status from %u", parent));
        }
      }
      if (reported) break;
      ++cycles;
      if (op == ParentOp::Erase) LogLine(StrPrintf("Erase parent response retry %u", cycles + 1u));
      if (op == ParentOp::Upload) ShowLog(StrPrintf("Upload parent response retry %u", cycles + 1u));
      if (op == ParentOp::Swap) ShowLog(StrPrintf("Swap Parent Response Retry %u", static_cast<unsigned>(cycles)));
      if (cycles >= r || !SendPart(op, parent, part, delayMs, address.data(), attempts, true)) {
        // Every send of this part may still bring its report.
        OweReports(op, parent, sends + 1, lastSend + owedFor);
        FileRest(op, sons, first, single);
        return false;
      }
      ++sends;
      lastSend = std::chrono::steady_clock::now();
    }
  }
  return op == ParentOp::Upload ? success : true;
}

void RemoteDownload::AbortParent(uint16_t parent, const Serial16& address) {
  std::string text;
  for (int a = 0; a < 5; ++a) {
    std::lock_guard lock(command_lock_);
    if (remote_ != nullptr && remote_->Abort(parent, address.data())) {
      text = StrPrintf("Abort %u", parent);
      break;
    }
    text = StrPrintf("Can't abort %u", parent);
  }
  ShowLog(text);
}

bool RemoteDownload::RecoveryWait() {
  for (uint32_t w = 0; w < kRecoveryWaits; ++w) {
    if (abort_.load()) return false;
    AddProgress(1);
    Pause(kRecoveryWaitMs);
  }
  return true;
}

std::vector<uint16_t> RemoteDownload::CheckVersions() {
  std::vector<uint16_t> wrong;
  const std::vector<uint16_t> order = Order();
  for (std::size_t k = order.size(); k-- > 0;) {
    const uint16_t node = order[k];
    if (!ReadNodeVersion(node, true)) {
      // What the node should run: the image's version (its own Update
      // version only when no image is loaded).
      Version3 expected = Record(node).update;
      {
        std::lock_guard guard(state_mutex_);
        if (image_.Loaded()) expected = image_.version;
      }
      const std::string text =
          StrPrintf("Wrong version id = %u should Be %u.%u.%u", node, expected[0], expected[1], expected[2]);
      Show(text);
      if (node != 1 && !IsNotCompleted(node)) AddToList(RdlList::Swap, node);
      LogLine(text);
      wrong.push_back(node);
    } else if (node == 1 || !IsNotCompleted(node)) {
      SetNodeColour(node, RdlColour::Finished);
    }
  }
  return wrong;
}

void RemoteDownload::Prune(RdlList list) {
  const std::vector<uint16_t> failed = List(list);
  std::lock_guard guard(state_mutex_);
  for (uint16_t id : failed) {
    auto p = std::find(parents_.begin(), parents_.end(), id);
    if (p != parents_.end()) parents_.erase(p);
    if (id >= kRdlMaxNodes) continue;
    auto& sons = records_[records_[id].parent].sons;
    auto s = std::find(sons.begin(), sons.end(), id);
    if (s != sons.end()) sons.erase(s);
  }
}

int RemoteDownload::TreeOrderOf(uint16_t node) const {
  std::lock_guard guard(state_mutex_);
  const auto it = std::find(order_.begin(), order_.end(), node);
  return it == order_.end() ? kNotInTree : static_cast<int>(it - order_.begin());
}

void RemoteDownload::SortByTreeOrder(RdlList list, bool reverse) {
  std::vector<uint16_t> ids = List(list);
  std::stable_sort(ids.begin(), ids.end(), [this, reverse](uint16_t a, uint16_t b) {
    return reverse ? TreeOrderOf(a) > TreeOrderOf(b) : TreeOrderOf(a) < TreeOrderOf(b);
  });
  SetList(list, std::move(ids));
}

// ----- Retry (and Multicast) -----

void RemoteDownload::RetryNotCompleted() {
  const RdlSettings s = Settings();
  const int total = 4 * static_cast<int>(List(RdlList::Erase).size()) +
                    3 * static_cast<int>(List(RdlList::Upload).size()) +
                    2 * static_cast<int>(List(RdlList::Swap).size());
  ClearFlags();
  {
    RdlSettings plain = s;
    plain.bySerial = false;
    SetSettings(plain);
  }
  if (remote_ != nullptr) {
    remote_->SetGain(7);
    remote_->SetPriority(1);
  }
  SetRange(total);
  if (StageErases(s.stage) && s.stage != RdlStage::Upload) {
    for (std::size_t i = 0; i < List(RdlList::Erase).size() && !abort_.load();) {
      const uint16_t node = List(RdlList::Erase)[i];
      if (EraseNode(node)) {
        if (s.stage == RdlStage::Full || s.stage == RdlStage::EraseUpload) AddToList(RdlList::Upload, node);
        RemoveFromList(RdlList::Erase, i);
        SetNodeColour(node, RdlColour::Erased);
      } else {
        ++i;
      }
      AddProgress(1);
    }
  }
  const bool throughParents = s.mode == RdlMode::Network || s.mode == RdlMode::Multicast;
  if (StageUploads(s.stage)) {
    SortByTreeOrder(RdlList::Upload, false);
    for (std::size_t i = 0; i < List(RdlList::Upload).size() && !abort_.load();) {
      const std::vector<uint16_t> listed = List(RdlList::Upload);
      const uint16_t node = listed[i];
      SetNodeColour(node, RdlColour::Uploading);
      bool done = false;
      if (throughParents && node != 1) {
        const uint16_t parent = Record(node).parent;
        if (std::find(listed.begin(), listed.end(), parent) == listed.end()) {
          Serial16 address{};
          if (AddressOf(parent, address)) done = ThroughParent(ParentOp::Upload, parent, node, 0, address);
        }
      } else {
        done = WriteImageToNode(node);
      }
      if (done) {
        if (s.stage == RdlStage::Full || s.stage == RdlStage::UploadSwap) AddToList(RdlList::Swap, node);
        RemoveFromList(RdlList::Upload, i);
        SetNodeColour(node, RdlColour::Uploaded);
      } else {
        ++i;
      }
      AddProgress(1);
    }
  }
  // An abort ends the walk before the next node; once it is set, no swap
  // starts.
  if (StageSwaps(s.stage) && !abort_.load()) {
    SortByTreeOrder(RdlList::Swap, true);
    for (uint16_t node : List(RdlList::Swap)) {
      if (abort_.load()) break;
      SetNodeColour(node, RdlColour::Swapping);
      if (node == 1) {
        SwapBase();  // the base has no parent to swap it
      } else {
        const uint16_t parent = Record(node).parent;
        Serial16 address{};
        if (AddressOf(parent, address)) ThroughParent(ParentOp::Swap, parent, node, kSwapStepMs, address);
      }
      AddProgress(1);
    }
    for (uint32_t w = 0; w < kRestartWaits; ++w) {
      if (abort_.load()) return;
      Pause(kRestartWaitMs);
    }
    for (std::size_t i = 0; i < List(RdlList::Swap).size();) {
      const uint16_t node = List(RdlList::Swap)[i];
      if (ReadNodeVersion(node, true)) {
        RemoveFromList(RdlList::Swap, i);
        SetNodeColour(node, RdlColour::Finished);
      } else {
        ++i;
      }
      AddProgress(1);
    }
  }
  Show(abort_.load() ? "Operation Aborted" : "Retry Process Finished");
  SetProgress(total);
}

}  // namespace firmware
