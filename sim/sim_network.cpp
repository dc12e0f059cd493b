// The download network behind the simulated modem; see sim_network.h.
#include "sim/sim_network.h"

#include <algorithm>

#include "link/hostframe.h"
#include "link/lebytes.h"

namespace sim {

namespace {

// Remote handlers are registered under a start byte and a command byte. Node commands use this
// start byte and agent commands the next one.
constexpr uint8_t kCaStart = 0xCA;
constexpr uint8_t kCbStart = 0xCB;
// Each version takes three bytes: software at 0 to 2, update at 6 to 8.
constexpr std::size_t kSoftwareAt = 0;  // bytes of the versions reply
constexpr std::size_t kUpdateAt = 6;
constexpr uint16_t kNodeTableCapacity = 2048;
constexpr uint16_t kModemNode = 1;  // the attached modem
// Route-table commands (type 3) and the selector of the source-routing table.
constexpr uint8_t kRouteAdd = 2, kRouteRead = 3, kRouteRemove = 4, kRouteSize = 5, kRouteErase = 6;
constexpr uint8_t kSourceRouting = 1;

// Agent ops, the fixed bytes before their son list, and the results.
constexpr uint8_t kAgentErase = 1;
constexpr uint8_t kAgentUpload = 2;
constexpr uint8_t kAgentSwap = 3;
constexpr std::size_t AgentFixedBytes(uint8_t op) { return op == kAgentUpload ? 10 : 6; }
constexpr uint8_t kSonDone = 1;
constexpr uint8_t kSonSilent = 2;      // erase, upload: no response
constexpr uint8_t kSonSwapSilent = 0;  // swap: no response
constexpr uint8_t kNotFinalized = 3;   // first reply to an upload without a finalized image

// A son answers its parent unless it is set to a fault that hits every
// command or the step's own one (erase 2/4, chunk write 2/6, swap 2/9).
bool Answers(const RemoteNodeState* son, uint8_t op) {
  if (son == nullptr) return false;
  // Without a fault the son answers; a fault with no faultCommand silences it for every step. Past
  // this line only a fault aimed at one command is left.
  if (son->fault == RemoteFault::None || !son->faultCommand) return son->fault == RemoteFault::None;
  // A fault aimed at command 2/6 silences the son during an upload, while erase and swap compare
  // against 2/4 and 2/9 and still get an answer.
  const uint8_t step = hostframe::CommandByte(2, op == kAgentErase ? 4 : op == kAgentUpload ? 6 : 9);
  return *son->faultCommand != step;
}

}  // namespace

// The id fills the two low bytes, so different ids give different serials; the other bytes are a
// fixed pattern. Id 0x0102 gives 02 01 33 44 and so on.
NodeSerial SimDownloadNetwork::SerialOf(uint16_t id) {
  NodeSerial s{};
  for (uint8_t i = 2; i < s.size(); ++i) s[i] = static_cast<uint8_t>(0x11 * (i + 1));
  s[0] = static_cast<uint8_t>(id);
  s[1] = static_cast<uint8_t>(id >> 8);
  return s;
}

std::shared_ptr<SimDownloadNetwork> SimDownloadNetwork::Attach(SimModem& modem,
                                                               const NodeSerial& modemSerial,
                                                               uint16_t serialLength, uint32_t seed) {
  using hostframe::CommandByte;
  auto net = std::shared_ptr<SimDownloadNetwork>(new SimDownloadNetwork);
  // A plain pointer without ownership: the modem must still exist whenever WithVersions is called.
  net->modem_ = &modem;
  // The generator in Lost never leaves zero, and a zero draw lies below every positive rate, so a
  // zero seed would lose every chunk of a lossy node.
  net->random_ = seed == 0 ? 1 : seed;
  net->remote_ = AttachRemoteNetwork(modem);
  net->remote_->AddAttachedNode(kModemNode);
  modem.WithState([&](SimState& s) {
    s.tables.Write(5, ParamTables::kWriteGuard, modemSerial);
    s.tables.Set(6, 58, serialLength);
    s.tables.Set(6, 91, 2046);
    s.tables.Set(6, 95, 0);
    return 0;
  });
  // The handlers hold only weak references and so do not keep the network alive. Once its last
  // owner lets go, lock() gives null and they answer status 0.
  std::weak_ptr<SimDownloadNetwork> weak = net;

  // The source-routing table is the node table; table routing (selector 0)
  // stays with the handlers attached before.
  for (const uint8_t op : {kRouteAdd, kRouteRead, kRouteRemove, kRouteSize, kRouteErase}) {
    // Fetched per command before it is replaced, because requests with another selector, or with
    // no payload, still go to it.
    const SimHandler before = modem.GetHandler(CommandByte(3, op));
    modem.SetHandler(CommandByte(3, op), [weak, before, op](SimCall& call) {
      const auto p = call.request.payload;
      if (p.empty() || p[0] != kSourceRouting) return before ? before(call) : SimReply::Status(0);
      auto n = weak.lock();
      return n ? n->SourceRoute(op, p) : SimReply::Status(0);
    });
  }
  // Looks up one node by table position (selector 0), station id (1) or serial number (2). The
  // mutex stays held until the reply is built, since found points into table_. When entries share
  // an id or serial, the last one is returned.
  modem.SetHandler(CommandByte(3, 9), [weak](SimCall& call) {
    auto n = weak.lock();
    const auto p = call.request.payload;
    if (!n || p.empty()) return SimReply::Status(0);
    std::lock_guard guard(n->mutex_);
    const NodeSerial own = SerialNumberOf(call.state);  // the modem's own: its table 5
    // Node 1's serial is taken from the modem at each request, so a later change of table 5 shows
    // here, both in the search and in the reply; the copy stored in the entry is not used.
    const auto serialOf = [&own](const Entry& e) -> const NodeSerial& { return e.id == kModemNode ? own : e.serial; };
    const Entry* found = nullptr;
    if (p[0] == 0 && p.size() == 3 && le::Get16(p, 1) < n->table_.size()) {
      found = &n->table_[le::Get16(p, 1)];
    } else if (p[0] == 1 && p.size() == 3) {
      for (const Entry& e : n->table_) {
        if (e.id == le::Get16(p, 1)) found = &e;
      }
    } else if (p[0] == 2 && p.size() == 17) {
      for (const Entry& e : n->table_) {
        if (std::ranges::equal(p.subspan(1), serialOf(e))) found = &e;
      }
    }
    // Wrong lengths, unknown selectors and positions past the end also arrive here with found
    // still null.
    if (found == nullptr) return SimReply::Status(2);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, found->id);
    le::Append16(reply.data, found->parent);
    const NodeSerial& serial = serialOf(*found);
    reply.data.insert(reply.data.end(), serial.begin(), serial.end());
    reply.data.push_back(found->age);
    return reply;
  });

  // Node 1's local forms.
  modem.SetHandler(CommandByte(2, 6), [weak](SimCall& call) {
    auto n = weak.lock();
    // The false marks a write over the local link, which is exempt from the loss rate.
    return n ? n->WriteChunk(1, call.request.payload, false) : SimReply::Status(0);
  });
  modem.SetHandler(CommandByte(2, 7), [weak](SimCall& call) {
    auto n = weak.lock();
    return n ? n->ReadMap(1, call.request.payload) : SimReply::Status(0);
  });
  modem.SetHandler(CommandByte(2, 8), [weak](SimCall& call) {
    auto n = weak.lock();
    if (!n) return SimReply::Status(0);
    // Status 0 stands if WithNode does not run the callback.
    SimReply reply = SimReply::Status(0);
    // Finalize takes mutex_ inside the WithNode callback, the same nesting as in the remote
    // handlers. Keep that order: do not call WithNode while holding mutex_.
    n->remote_->WithNode(1, [&](RemoteNodeState& node) {
      reply = n->Finalize(1, call.request.payload, &node);
    });
    return reply;
  });

  // The remote forms of every node.
  SimRemoteNetwork& remote = *net->remote_;
  // One handler serves every remote node; call.node says which one was addressed, and its id
  // selects the update area.
  remote.SetHandler(kCaStart, CommandByte(2, 4), [weak](RemoteCall& call) {
    auto n = weak.lock();
    return n ? n->Erase(call.node.id) : SimReply::Status(0);
  });
  remote.SetHandler(kCaStart, CommandByte(2, 6), [weak](RemoteCall& call) {
    auto n = weak.lock();
    return n ? n->WriteChunk(call.node.id, call.request.payload, true) : SimReply::Status(0);
  });
  remote.SetHandler(kCaStart, CommandByte(2, 7), [weak](RemoteCall& call) {
    auto n = weak.lock();
    return n ? n->ReadMap(call.node.id, call.request.payload) : SimReply::Status(0);
  });
  remote.SetHandler(kCaStart, CommandByte(2, 8), [weak](RemoteCall& call) {
    auto n = weak.lock();
    return n ? n->Finalize(call.node.id, call.request.payload, &call.node) : SimReply::Status(0);
  });
  for (const uint8_t op : {kAgentErase, kAgentUpload, kAgentSwap}) {
    remote.SetHandler(kCbStart, CommandByte(0, op), [weak, op](RemoteCall& call) {
      auto n = weak.lock();
      return n ? n->Agent(call, op) : SimReply::Status(0);
    });
  }
  remote.SetHandler(kCaStart, CommandByte(2, 9), [weak](RemoteCall& call) {
    auto n = weak.lock();
    if (!n) return SimReply::Status(0);
    {
      std::lock_guard guard(n->mutex_);
      ++n->areas_[call.node.id].swaps;
    }
    uint8_t* v = call.node.modem.versions;
    // The update version becomes the running one and also stays in its own slot: software 1.2.3
    // with update 1.3.0 ends as 1.3.0 in both.
    std::copy(v + kUpdateAt, v + kUpdateAt + 3, v + kSoftwareAt);
    return SimReply::Status(1);
  });
  {
    std::lock_guard guard(net->mutex_);
    net->table_.push_back({kModemNode, 0, modemSerial, 1});  // its serial: table 5 when asked
  }
  return net;
}

// Makes the node both reachable and listed. AddTableEntry alone lists a station without creating a
// remote node for it.
void SimDownloadNetwork::AddNode(uint16_t id, uint16_t parent, const NodeSerial& serial) {
  remote_->AddNode(id, serial);
  AddTableEntry(id, parent, serial, 1);
}

void SimDownloadNetwork::AddTableEntry(uint16_t id, uint16_t parent, const NodeSerial& serial,
                                       uint8_t age) {
  std::lock_guard guard(mutex_);
  table_.push_back({id, parent, serial, age});
}

std::vector<std::pair<uint16_t, uint16_t>> SimDownloadNetwork::TableEntries() {
  std::lock_guard guard(mutex_);
  std::vector<std::pair<uint16_t, uint16_t>> entries;
  for (const Entry& e : table_) entries.emplace_back(e.id, e.parent);
  return entries;
}

// Serves the node table for the host. The sizes checked below include the selector in p[0], so an
// add is 5 bytes: 01 05 00 01 00 puts station 5 under parent 1.
SimReply SimDownloadNetwork::SourceRoute(uint8_t op, std::span<const uint8_t> p) {
  std::lock_guard guard(mutex_);
  const auto byStation = [&](uint16_t station) {
    return std::find_if(table_.begin(), table_.end(), [&](const Entry& e) { return e.id == station; });
  };
  switch (op) {
    case kRouteAdd: {
      if (p.size() != 5 || le::Get16(p, 1) == 0 || le::Get16(p, 3) == 0) return SimReply::Status(0);
      const uint16_t station = le::Get16(p, 1), parent = le::Get16(p, 3);
      // A known station keeps its serial and position and gets the new parent with age 0. This is
      // tested before the capacity, so a full table still accepts parent changes.
      if (const auto it = byStation(station); it != table_.end()) {
        it->parent = parent;
        it->age = 0;
      } else if (table_.size() < kNodeTableCapacity) {
        // The request carries no serial number, so a new station gets the one derived from its id.
        table_.push_back({station, parent, SerialOf(station), 0});
      } else {
        return SimReply::Status(0);
      }
      return SimReply::Status(1);
    }
    case kRouteRead: {
      if (p.size() != 3 || le::Get16(p, 1) >= table_.size()) return SimReply::Status(0);
      // Positions count from 0 here, unlike station ids, for which the add command refuses 0.
      const Entry& e = table_[le::Get16(p, 1)];
      SimReply reply{true, 1, {kSourceRouting}};
      le::Append16(reply.data, e.id);
      le::Append16(reply.data, e.parent);
      reply.data.push_back(e.age);
      return reply;
    }
    case kRouteRemove: {
      if (p.size() != 3) return SimReply::Status(0);
      const auto it = byStation(le::Get16(p, 1));
      if (it == table_.end()) return SimReply::Status(0);
      // Later entries move down by one, so a host that removes while walking by position must
      // allow for the shift.
      table_.erase(it);
      return SimReply::Status(1);
    }
    case kRouteSize: {
      if (p.size() != 1) return SimReply::Status(0);
      SimReply reply = SimReply::Status(1);
      le::Append16(reply.data, kNodeTableCapacity);
      le::Append16(reply.data, static_cast<uint16_t>(table_.size()));
      return reply;
    }
    case kRouteErase:
      if (p.size() != 1) return SimReply::Status(0);
      // Drops node 1's entry too. The remote nodes and their update areas stay, so only the
      // listing is lost.
      table_.clear();
      return SimReply::Status(1);
    default:
      return SimReply::Status(0);
  }
}

// A node's versions, under the modem's lock (node 1's are the modem's own).
void SimDownloadNetwork::WithVersions(uint16_t id, const std::function<void(uint8_t* versions)>& fn) {
  modem_->WithState([&](SimState&) {
    remote_->WithNode(id, [&](RemoteNodeState& node) { fn(node.modem.versions); });
  });
}

void SimDownloadNetwork::SetVersions(uint16_t id, std::array<uint8_t, 3> software,
                                     std::array<uint8_t, 3> update) {
  WithVersions(id, [&](uint8_t* v) {
    std::copy(software.begin(), software.end(), v + kSoftwareAt);
    std::copy(update.begin(), update.end(), v + kUpdateAt);
  });
}

std::array<uint8_t, 3> SimDownloadNetwork::Software(uint16_t id) {
  // Remains all zeros if the node's versions are not reached.
  std::array<uint8_t, 3> v{};
  WithVersions(id, [&](uint8_t* versions) { std::copy_n(versions + kSoftwareAt, 3, v.begin()); });
  return v;
}

std::array<uint8_t, 3> SimDownloadNetwork::Update(uint16_t id) {
  std::array<uint8_t, 3> v{};
  WithVersions(id, [&](uint8_t* versions) { std::copy_n(versions + kUpdateAt, 3, v.begin()); });
  return v;
}

void SimDownloadNetwork::SetLossRate(uint16_t id, double rate) {
  std::lock_guard guard(mutex_);
  // Creates the settings when the id has none yet, so a rate may be set before the node is added.
  // The rate is a fraction: 0.25 loses about one chunk write in four.
  knobs_[id].lossRate = rate;
}

// ReadMap reports this chunk as present even when it was not stored. A host that relies on the map
// then leaves it out, and Finalize judges what is really there.
void SimDownloadNetwork::SetPhantomChunk(uint16_t id, uint16_t chunk) {
  std::lock_guard guard(mutex_);
  knobs_[id].phantom = chunk;
}

void SimDownloadNetwork::SetFault(uint16_t id, RemoteFault fault) {
  remote_->WithNode(id, [&](RemoteNodeState& node) { node.fault = fault; });
}

void SimDownloadNetwork::SetAnswerDelay(uint16_t id, uint32_t ms) {
  remote_->WithNode(id, [&](RemoteNodeState& node) { node.answerDelayMs = ms; });
}

UpdateArea SimDownloadNetwork::Area(uint16_t id) {
  std::lock_guard guard(mutex_);
  // Returns a snapshot; later commands do not change the caller's copy.
  return areas_[id];
}

// Called with mutex_ held.
bool SimDownloadNetwork::Lost(uint16_t id) {
  const double rate = knobs_[id].lossRate;
  // Leaves before the generator advances, so traffic to lossless nodes does not shift the loss
  // pattern of the others.
  if (rate <= 0) return false;
  // One xorshift sequence serves all nodes. The same seed with the same order of writes loses the
  // same chunks, which makes a test run repeatable.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return static_cast<double>(random_ % 1000000) < rate * 1000000.0;
}

SimReply SimDownloadNetwork::Erase(uint16_t id) {
  std::lock_guard guard(mutex_);
  UpdateArea& area = areas_[id];
  // Only the image goes: the counters keep running and the node's version bytes are untouched.
  area.chunks.clear();
  area.finalized.reset();
  ++area.erases;
  return SimReply::Status(1);
}

// The payload is a u16 chunk number, an acknowledge flag, one byte that is not read, then the
// data. A chunk written twice keeps the later data.
SimReply SimDownloadNetwork::WriteChunk(uint16_t id, std::span<const uint8_t> p, bool remote) {
  if (p.size() < 4) return SimReply::Status(0);
  const uint16_t chunk = le::Get16(p, 0);
  const bool ack = p[2] != 0;
  std::lock_guard guard(mutex_);
  UpdateArea& area = areas_[id];
  ++area.chunkWrites;
  // Decided before anything is stored, so a lost chunk leaves a gap in the map. It still counts in
  // chunkWrites.
  if (remote && Lost(id)) {
    ++area.chunksLost;
    return SimReply::Silent();
  }
  std::array<uint8_t, UpdateArea::kChunkBytes> bytes{};
  // Short data is padded with zeros and longer data is cut to kChunkBytes. The padding also enters
  // the sum in Finalize.
  std::copy_n(p.begin() + 4, std::min<std::size_t>(p.size() - 4, bytes.size()), bytes.begin());
  area.chunks[chunk] = bytes;
  // The chunk is already stored at this point; without the flag the host can learn that only from
  // ReadMap.
  if (!ack) return SimReply::Silent();
  return SimReply{true, 1, {p[0], p[1]}};
}

SimReply SimDownloadNetwork::ReadMap(uint16_t id, std::span<const uint8_t> p) {
  if (p.size() != 4 || le::Get16(p, 2) < le::Get16(p, 0)) return SimReply::Status(0);
  const uint16_t first = le::Get16(p, 0);
  const uint16_t end = le::Get16(p, 2);
  // The range excludes end, and bits run from the lowest up. For first 8 and end 18, ten chunks
  // need (10 + 7) / 8 = 2 bytes, and chunk 17 is bit 1 of byte 1. Equal bounds give an empty map.
  SimReply reply{true, 1, std::vector<uint8_t>((end - first + 7) / 8, 0)};
  std::lock_guard guard(mutex_);
  UpdateArea& area = areas_[id];
  ++area.mapReads;
  const uint16_t phantom = knobs_[id].phantom;
  for (uint32_t c = first; c < end; ++c) {
    if (area.chunks.count(static_cast<uint16_t>(c)) != 0 || c == phantom) {
      reply.data[(c - first) / 8] = static_cast<uint8_t>(reply.data[(c - first) / 8] | (1u << ((c - first) % 8)));
    }
  }
  return reply;
}

SimReply SimDownloadNetwork::Finalize(uint16_t id, std::span<const uint8_t> p, RemoteNodeState* node) {
  if (p.size() != 9) return SimReply::Status(0);
  std::lock_guard guard(mutex_);
  UpdateArea& area = areas_[id];
  ++area.finalizes;
  // Chunk numbers are distinct keys in ascending order, so the highest plus one equals the count
  // only when none is missing. Chunks 0, 1 and 3 give 4 against 3 and fail.
  bool whole = !area.chunks.empty() && area.chunks.rbegin()->first + 1u == area.chunks.size();
  uint8_t sum = 0;
  for (const auto& [chunk, bytes] : area.chunks) {
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  }
  // The sum is kept to 8 bits, so a total of 0x1FE must match 0xFE in p[3]. A failure keeps the
  // chunks, and the host can fill the gaps and try again.
  if (!whole || sum != p[3]) {
    ++area.finalizeFailures;
    return SimReply::Status(0);
  }
  area.finalized = std::array<uint8_t, 3>{p[0], p[1], p[2]};
  if (node != nullptr) std::copy_n(p.begin(), 3, node->modem.versions + kUpdateAt);
  return SimReply::Status(1);
}

// Runs under the remote network's lock (its handler).
SimReply SimDownloadNetwork::Agent(RemoteCall& call, uint8_t op) {
  RemoteNodeState& parent = call.node;
  const auto p = std::span<const uint8_t>(call.request.payload);
  const std::size_t fixed = AgentFixedBytes(op);
  if (p.size() < fixed) return SimReply::Status(0);
  std::vector<uint16_t> sons;
  // Son ids are u16 values after the fixed part: a 10-byte erase request names two sons, at bytes
  // 6 and 8. A leftover odd byte is ignored.
  for (std::size_t i = fixed; i + 1 < p.size(); i += 2) sons.push_back(le::Get16(p, i));

  std::lock_guard guard(mutex_);
  std::optional<std::array<uint8_t, 3>> image;
  if (op == kAgentUpload) {
    // Checked before any son or the agent state changes, so a parent without a finalized image
    // refuses the whole upload.
    image = areas_[parent.id].finalized;
    if (!image) return SimReply::Status(kNotFinalized);
  }
  parent.agentState = op;
  std::vector<uint8_t> results;
  for (const uint16_t id : sons) {
    // Sons are found through the call's own lookup because the remote network's lock is already
    // held. An id that is not found counts as a silent son.
    RemoteNodeState* son = call.nodeById ? call.nodeById(id) : nullptr;
    if (!Answers(son, op)) {
      // The code for silence depends on the step: 0 for a swap, 2 for erase and upload. The loop
      // goes on, so results has one byte per son in request order.
      results.push_back(op == kAgentSwap ? kSonSwapSilent : kSonSilent);
      continue;
    }
    UpdateArea& area = areas_[id];
    switch (op) {
      case kAgentErase:
        area.chunks.clear();
        area.finalized.reset();
        ++area.erases;
        break;
      case kAgentUpload:
        // The son receives the parent's whole image in one step, without the loss rate or the
        // checksum test. The parent's area exists already from the lookup of its image.
        area.chunks = areas_[parent.id].chunks;
        area.finalized = image;
        ++area.finalizes;
        std::copy(image->begin(), image->end(), son->modem.versions + kUpdateAt);
        break;
      // This is the swap, as Attach registers only the three agent ops.
      default: {
        ++area.swaps;
        uint8_t* v = son->modem.versions;
        std::copy(v + kUpdateAt, v + kUpdateAt + 3, v + kSoftwareAt);
        break;
      }
    }
    results.push_back(kSonDone);
  }
  if (parent.sendReports) {
    call.report = true;
    // An empty son list still reports one byte, kSonDone, so the report is never empty.
    call.reportData = results.empty() ? std::vector<uint8_t>{kSonDone} : results;
  }
  // The direct reply carries the status set on the parent node; what happened to the sons appears
  // only in the report.
  return SimReply::Status(parent.agentFirstStatus);
}

}  // namespace sim
