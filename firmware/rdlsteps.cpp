// The remote download's per-node steps (version read, erase, write, swap),
// the per-node sequence and the Start and Get Status operations.
#include "firmware/rdlengine.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "platform/strprintf.h"

namespace firmware {

namespace {

// Updates nodes one at a time: it erases a node, writes the image sector by sector, swaps to the
// new software and reads the version back. RunStart sets up the link and passes nodes to
// DownloadToNode, which runs the steps the chosen stage asks for and files a failed node in a Not
// Completed list. RunGetStatus reads versions without changing a node. The erase, map, write, swap
// and version commands go out under command_lock_, while the version records and tree tips change
// under state_mutex_. Abort and skip are polled between commands, so a command already sent runs
// to its end.
constexpr uint8_t kConfigType = 2;
constexpr uint8_t kVersionsOp = 5;
constexpr uint32_t kVersionBytes = 12;  // Software, Application, Update, BSP

// The caller must make sure that three bytes can be read at p; there is no length to check here.
Version3 Triple(const uint8_t* p) { return {p[0], p[1], p[2]}; }

}  // namespace

// Asks up to Attempts() times for the versions and returns at the first usable reply. False means
// either no usable reply or a node that is not up to date, so SwapNode treats both as a failed
// swap. An old version is not asked for again.
bool RemoteDownload::ReadNodeVersion(uint16_t node, bool toTree) {
  if (remote_ == nullptr) return false;
  const int tries = Attempts();
  Serial16 serial{};
  const bool addressed = AddressOf(node, serial);
  // A null address tells the link calls that no serial address was found for this node.
  const uint8_t* address = addressed ? serial.data() : nullptr;
  for (int t = 0; t < tries; ++t) {
    CmdResult reply;
    bool answered = false;
    {
      // The lock covers just the exchange and is released before state_mutex_ is taken, so the two
      // are not held together here.
      std::lock_guard lock(command_lock_);
      answered = remote_->SendAndWait(kConfigType, kVersionsOp, 0, nullptr, &reply, node,
                                      remote_->GetTimeouts().versionsMs, address);
    }
    // A reply too short for the four versions counts as no reply.
    if (!answered || reply.length < kVersionBytes) continue;
    RemoteNodeRecord record;
    std::string tip;
    bool current = false;
    {
      std::lock_guard guard(state_mutex_);
      // An id beyond the table shares slot 0, which keeps the index in range.
      RemoteNodeRecord& r = records_[node < kRdlMaxNodes ? node : 0];
      // The triples sit at offsets 0, 3, 6 and 9 and fill the 12 bytes tested above. For example,
      // bytes 1 2 3 at offset 0 and again at offset 6 give software and update both 1.2.3.
      r.software = Triple(reply.data);
      r.application = Triple(reply.data + 3);
      r.update = Triple(reply.data + 6);
      r.bsp = Triple(reply.data + 9);
      r.status = reply.status;
      tip = FormatNodeTip(node, r);
      // Up to date means that software and update agree and, if an image is loaded, that the
      // software is also that image's version. With 1.2.3 in both but an image of 1.2.4, the
      // result is false.
      current = r.software == r.update && (!image_.Loaded() || r.software == image_.version);
      if (toTree && node < kRdlMaxNodes && item_of_[node] >= 0) tree_.items[item_of_[node]].tip = tip;
      // Copied out so that logging and the observer call below run without state_mutex_.
      record = r;
    }
    ShowLog(
        StrPrintf("Get Version %u version %u.%u.%u", node, record.software[0], record.software[1], record.software[2]));
    if (toTree) {
      observer_.RdlTreeChanged();
    } else {
      Show(tip);
    }
    return current;
  }
  ShowLog(StrPrintf("Can't Get Version %u", node));
  return false;
}

bool RemoteDownload::EraseNode(uint16_t node) {
  const RdlSettings s = Settings();
  // The serial number applies only to node 0, the id that RunStart passes for a peer chosen by
  // serial.
  const bool bySerial = s.bySerial && node == 0;
  const std::string who = NodeText(node);
  const Version3 version = Image().version;
  ShowLog("Erasing " + who);
  for (int a = 0; a < Attempts() && !abort_.load(); ++a) {
    std::lock_guard lock(command_lock_);
    if (remote_ != nullptr &&
        remote_->RdlErase(node, version.data(), 1, bySerial ? s.serial.data() : nullptr, 0, nullptr)) {
      ShowLog(who + " was Successfully Erased");
      Pause(kAfterStepMs);
      return true;
    }
    ShowLog("No Response From " + who + " after erase command");
  }
  return false;
}

// For each sector, reads the node's map of received chunks, sends the missing ones and reads the
// map again on the next attempt. Only chunks the map lacks are sent, so a node that already holds
// part of the image is resumed. Once every sector is whole, the version and checksum are sent to
// finish the write. Node 1 is reached through cmd_, other nodes through remote_.
bool RemoteDownload::WriteImageToNode(uint16_t node) {
  const RdlImage image = Image();
  if (!image.Loaded() || remote_ == nullptr || cmd_ == nullptr) return false;
  const RdlSettings s = Settings();
  const bool bySerial = s.bySerial && node == 0;
  const uint8_t hops = Record(node).hops;
  const uint16_t pause = ChunkPauseMs(BandFactor(), s.load, hops, node == 0 || bySerial);
  const int attempts = Attempts();
  Serial16 serial{};
  const bool addressed = AddressOf(node, serial);
  const uint8_t* address = addressed ? serial.data() : nullptr;
  const std::string who = NodeText(node);
  const uint16_t sectors = image.Sectors();

  for (uint16_t sector = 0; sector < sectors; ++sector) {
    const auto first = static_cast<uint16_t>(sector * kRdlChunksPerSector);
    // The map is requested for a full sector, but only the first n bits are examined, as the last
    // sector may hold fewer chunks.
    const auto end = static_cast<uint16_t>(first + kRdlChunksPerSector);
    const uint16_t n = image.ChunksInSector(sector);
    bool done = false;
    for (int a = 0; a < attempts && !done; ++a) {
      std::array<uint8_t, kRdlMapBytes> map{};
      bool mapped = false;
      {
        std::lock_guard lock(command_lock_);
        mapped = node == 1 ? cmd_->RdlReadChunk(map.data(), kRdlMapBytes, end, first)
                           : remote_->RdlReadChunkMap(map.data(), kRdlMapBytes, node, end, first, address);
      }
      // A failed map read uses up one attempt.
      if (!mapped) continue;
      if (Cancelled()) return false;
      bool whole = true;
      for (uint16_t j = 0; j < n && whole; ++j) whole = IsChunkDone(map, j);
      if (whole) {
        // This is the one place where a sector is accepted: chunks just written count only after a
        // later map read shows them.
        done = true;
        break;
      }
      for (uint16_t j = 0; j < n; ++j) {
        if (!IsChunkDone(map, j)) {
          // The map is indexed within the sector, the image across all sectors: chunk j = 3 of
          // sector 2 is image chunk 2 * kRdlChunksPerSector + 3.
          const uint32_t k = first + j;
          {
            std::lock_guard lock(command_lock_);
            if (node == 1) {
              cmd_->RdlWriteChunk(image.Chunk(k), kRdlChunkBytes, static_cast<uint16_t>(k), image.version[2], 1);
            } else {
              remote_->RdlWriteChunk(image.Chunk(k), kRdlChunkBytes, static_cast<uint16_t>(k), node,
                                     image.version[2], 0, address);
            }
          }
          // The wait comes after the lock is released, so other commands can use the link between
          // chunks.
          if (node != 1) Pause(pause);
          if (Cancelled()) return false;
        }
        if (bySerial) {
          Show("Writing Sector " + std::to_string(sector + 1) + "/" + std::to_string(sectors) + ", S/N: " + who +
               ", Chunk " + std::to_string(j + 1) + "/" + std::to_string(n));
        } else {
          Show(StrPrintf("Writing Sector %u/%u,ID: %u, Chunk %u/%u", sector + 1u, sectors, node, j + 1u, n));
        }
      }
    }
    if (!done) {
      ShowLog("Failed Writing Sector " + std::to_string(sector + 1) + "/" + std::to_string(sectors) + ", " + who);
      ShowLog("Operation write " + who + " failed");
      return false;
    }
  }
  ShowLog(bySerial ? "Uploading " + who + " Successfull" : "Uploading " + who + " Successful");

  // Only the finishing command is repeated here; the sectors are not written again.
  for (int a = 0; a < attempts; ++a) {
    std::lock_guard lock(command_lock_);
    const bool finalized = node == 1 ? cmd_->RdlCommand8(image.version.data(), image.sum)
                                     : remote_->RdlFinalize(node, image.version.data(), image.sum, address);
    if (finalized) {
      ShowLog("Flash Write Success " + who);
      return true;
    }
    ShowLog("Flash Map Verify Failed " + who);
  }
  return false;
}

// Tells whether the write must stop. A skip is taken here so that it ends this node only, while
// the abort flag is left as it is for the callers' own checks.
bool RemoteDownload::Cancelled() {
  if (!abort_.load() && !skip_.load()) return false;
  ShowLog("Operation Canceled");
  TakeSkip();
  return true;
}

// Sends the swap until it is accepted, waits for the node to restart, then confirms by reading the
// version in unicast and peer-to-peer modes. In the other modes an accepted swap counts as success
// without a read.
bool RemoteDownload::SwapNode(uint16_t node) {
  const RdlSettings s = Settings();
  const bool bySerial = s.bySerial && node == 0;
  const std::string who = NodeText(node);
  bool swapped = false;
  for (int a = 1; a <= Attempts() && !swapped; ++a) {
    if (TakeSkip()) {
      ShowLog(StrPrintf("%u was Swap Skiped", node));
      return false;
    }
    if (abort_.load()) {
      ShowLog("Swap was Canceled");
      continue;
    }
    ShowLog(StrPrintf("Swapping %u, Attempt #: %u", node, static_cast<unsigned>(a)));
    std::lock_guard lock(command_lock_);
    if (remote_ != nullptr && remote_->RdlSwap(node, kSwapValue, bySerial ? s.serial.data() : nullptr)) {
      ShowLog(who + " was Successfully Reseted");
      swapped = true;
    } else {
      ShowLog(StrPrintf("Can't swap %u", node));
      Pause(kAfterStepMs);
    }
  }
  if (!swapped) return false;
  // The wait is cut into kRestartWaits short pauses so that an abort or skip is noticed between
  // them, not after the whole restart time.
  for (uint32_t w = 0; w < kRestartWaits; ++w) {
    if (abort_.load() || skip_.load()) {
      TakeSkip();
      return false;
    }
    Pause(kRestartWaitMs);
  }
  switch (s.mode) {
    case RdlMode::Unicast:
      return ReadNodeVersion(node, true);
    case RdlMode::PeerToPeer:
      if (remote_ != nullptr) {
        // The version read must go out with the peer's own gain and priority.
        remote_->SetGain(s.gain);
        remote_->SetPriority(s.priority);
      }
      return ReadNodeVersion(node, false);
    default:
      return true;
  }
}

// Runs erase, upload and swap as the stage asks. A failed step holds back the later ones, so a
// node is filed under the first step that failed.
void RemoteDownload::DownloadToNode(uint16_t node) {
  const RdlStage stage = Settings().stage;
  bool failed = false;
  if (StageErases(stage)) {
    if (EraseNode(node)) {
      SetNodeColour(node, RdlColour::Erased);
    } else {
      AddToList(RdlList::Erase, node);
      failed = true;
    }
  }
  // The steps add 1, 7 and 2, making 10 per node even when a step is left out or fails. Three
  // devices therefore fill the range of 30 set in RunStart.
  AddProgress(1);
  if (StageUploads(stage) && !failed) {
    SetNodeColour(node, RdlColour::Uploading);
    if (WriteImageToNode(node)) {
      SetNodeColour(node, RdlColour::Uploaded);
    } else {
      AddToList(RdlList::Upload, node);
      failed = true;
    }
  }
  AddProgress(7);
  if (StageSwaps(stage) && !failed) {
    SetNodeColour(node, RdlColour::Swapping);
    if (SwapNode(node)) {
      SetNodeColour(node, RdlColour::Finished);
    } else {
      AddToList(RdlList::Swap, node);
    }
  }
  AddProgress(2);
}

// Clears the flags and lists of the last run before anything else, so that old failures are not
// counted by ShowEnd.
void RemoteDownload::RunStart() {
  ClearFlags();
  ClearNotCompletedLists();
  SetRange(0);
  const RdlSettings s = Settings();
  if (remote_ != nullptr) {
    remote_->SetGain(7);
    remote_->SetPriority(1);
    remote_->SetEncrypted(s.encrypted ? 1 : 0);
  }
  StartLog();
  switch (s.mode) {
    case RdlMode::Unicast: {
      RdlSettings unicast = s;
      // Written back to the shared settings because the steps call Settings() themselves; changing
      // the local copy alone would not reach them.
      unicast.bySerial = false;
      SetSettings(unicast);
      const std::vector<uint16_t> devices = List(RdlList::Device);
      SetRange(10 * static_cast<int>(devices.size()));
      for (uint16_t node : devices) {
        if (abort_.load()) {
          SetProgress(0);
          return;
        }
        DownloadToNode(node);
      }
      break;
    }
    case RdlMode::PeerToPeer:
      SetRange(10);
      if (remote_ != nullptr) {
        remote_->SetGain(s.gain);
        remote_->SetPriority(s.priority);
        // The peer is addressed with a hop count of 1, and 7 is put back after the download so
        // that the limit does not carry over to later commands.
        remote_->SetHops(1);
      }
      DownloadToNode(s.bySerial ? 0 : s.peerNode);
      if (remote_ != nullptr) remote_->SetHops(7);
      break;
    default:
      // A stopped Embedded Manager run keeps its "Process Stopped".
      if (RunTreeModes(s) && !abort_.load()) return;
      break;
  }
  ShowEnd();
}

// "Finished", or, when nodes were left in the Not Completed lists, how many,
// so that a run that updated nothing does not read as a success.
void RemoteDownload::ShowEnd() {
  // Abort is tested first, so an aborted run shows no count of nodes left.
  if (abort_.load()) {
    Show("Operation Aborted");
    return;
  }
  const std::size_t left = NotCompletedCount();
  Show(left == 0 ? std::string("Finished") : StrPrintf("Finished - %zu node(s) not completed", left));
}

// Reads versions as the mode requires; a selectedNode of 0 means that no node is chosen, and
// nothing is read for it in unicast or multicast.
void RemoteDownload::RunGetStatus(uint16_t selectedNode) {
  // An earlier abort must not end this run at once, but during shutdown the flag has to stay set.
  if (!stopping_.load()) abort_.store(false);
  const RdlSettings s = Settings();
  if (remote_ != nullptr) {
    remote_->SetGain(7);
    remote_->SetPriority(1);
    remote_->SetEncrypted(s.encrypted ? 1 : 0);
  }
  switch (s.mode) {
    case RdlMode::Unicast:
    case RdlMode::Multicast:
      if (selectedNode != 0) ReadNodeVersion(selectedNode, true);
      break;
    case RdlMode::Network: {
      LoadTopology();
      BuildNodeOrder();
      const std::vector<uint16_t> order = Order();
      // Progress runs from 0 to size - 1, so four nodes give a range of 3; an empty order gives 0
      // instead of -1.
      SetRange(order.empty() ? 0 : static_cast<int>(order.size()) - 1);
      ReadNodeVersion(1, true);
      for (std::size_t k = 0; k < order.size(); ++k) {
        if (abort_.load()) {
          SetProgress(0);
          return;
        }
        SetProgress(static_cast<int>(k));
        // Walks the order backwards: with four entries, k = 0 reads order[3] and k = 3 reads
        // order[0].
        ReadNodeVersion(order[order.size() - 1 - k], true);
      }
      Show("Get Status Network Done");
      break;
    }
    case RdlMode::PeerToPeer:
      if (remote_ != nullptr) {
        remote_->SetGain(s.gain);
        remote_->SetPriority(s.priority);
      }
      ReadNodeVersion(s.bySerial ? 0 : s.peerNode, false);
      break;
    case RdlMode::EmbeddedManager:
      break;
  }
}

}  // namespace firmware
