// A small powerline network behind the simulated modem for the remote
// firmware download: the modem's node table (type 3 ops 5 and 9) describes
// the tree, every node (the attached modem as node 1 included) has its own
// versions (node 1's are the modem's: the versions command gives them too)
// and an update area that answers the download steps.
//
// The node table is the modem's source-routing table: the route-table
// commands with selector 1 read and change it, and its size query counts it
// (selector 0, table routing, stays with the handlers attached before):
//
//   command  request (selector 1)        reply
//   3/2 add  1, u16 station, u16 parent  1: the station's entry changed, or a
//                                        new one (age 0, serial made from the
//                                        id; no node answers for it); 0 for a
//                                        zero id or a full table
//   3/3 read 1, u16 index                1; 1, u16 station, u16 parent, age; 0
//                                        past the table
//   3/4 del  1, u16 station              1 when removed, else 0
//   3/5 size 1                           1; u16 capacity 2048, u16 entries
//   3/6 erase 1                          1 (the table emptied)
//
//
//   command (0xCA)  request                          reply status, data
//   2/4 erase       flag, version (3), u16 ids       1 (area emptied)
//   2/6 chunk       u16 chunk, ack, build, 64 bytes  stored; answered only when
//                                                    ack is set: 1, u16 chunk
//   2/7 chunk map   u16 first, u16 end               1; one bit per chunk
//   2/8 finalize    version (3), sum, 5 bytes        1 when no chunk below the
//                                                    highest is missing and the
//                                                    bytes sum to `sum`; the
//                                                    Update version becomes
//                                                    `version`. 0 otherwise
//   2/9 swap        u32                              1; Software := Update
//
// Every node is also a remote-download agent for its sons (0xCB, type 0),
// as a parent serves them over the powerline; the first reply is the
// node's first status (2), and a son result report (status 1, one byte per
// son, in request order) follows:
//
//   command (0xCB)  request                          per son
//   0/1 erase       flag, version (3), retries (2),  the son's area emptied: 1;
//                   u16 sons                         2 when it does not answer
//   0/2 upload      u32 delay, u16 chunk size, u16   the parent's finalized area
//                   chunks per sector, retries (2),  copied and finalized: 1, the
//                   u16 sons                         son's Update version becomes
//                                                    the image's; 2 when it does
//                                                    not answer. A parent without
//                                                    a finalized image answers 3
//                                                    (not finalized), no report
//   0/3 swap        u32 delay, 0, retry, u16 sons    Software := Update: 1; 0
//                                                    when it does not answer
//
// A son that does not answer: no node behind its id, or one set to a fault
// (sim::RemoteFault) for every command or for the step's own (erase 2/4,
// chunk write 2/6, swap 2/9).
//
// Node 1 answers the local forms (HCmd type 2 ops 6, 7, 8) from the same
// area, and its remote forms through the remote network (addressed by id 1
// or by the modem's serial number).
//
// Fault knobs per node (besides sim::RemoteFault of the remote network):
// a chunk-loss rate (chunk writes dropped, from a seeded generator, so runs
// repeat), a chunk the map claims although it never arrived (finalize then
// finds it missing), and an answer delay (late answers).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/sim_remote.h"
#include "sim/simmodem.h"

namespace sim {

using NodeSerial = std::array<uint8_t, 16>;

// One node's update area and what was done to it.
struct UpdateArea {
  static constexpr uint16_t kChunkBytes = 64;
  std::map<uint16_t, std::array<uint8_t, kChunkBytes>> chunks;
  uint32_t erases = 0;
  uint32_t chunkWrites = 0;  // chunk frames that reached the node, lost ones included
  uint32_t chunksLost = 0;
  uint32_t mapReads = 0;
  uint32_t finalizes = 0;
  uint32_t finalizeFailures = 0;
  uint32_t swaps = 0;
  std::optional<std::array<uint8_t, 3>> finalized;  // the version of the last finalize that took
};

class SimDownloadNetwork {
 public:
  static constexpr uint16_t kNoChunk = 0xFFFF;

  // Node 1 is the attached modem itself (SimRemoteNetwork::AddAttachedNode):
  // it answers from the modem's own tables and versions, and its serial
  // number is the modem's table 5, which gets `modemSerial`; its table 6
  // words 58 (serial length), 91 (node-id limit) and 95 (band) get
  // `serialLength`, 2046 and 0.
  static std::shared_ptr<SimDownloadNetwork> Attach(SimModem& modem, const NodeSerial& modemSerial,
                                                    uint16_t serialLength = 16, uint32_t seed = 1);

  // A node of the tree below `parent`, with an age of 1; it answers by id
  // and by serial number.
  void AddNode(uint16_t id, uint16_t parent, const NodeSerial& serial);
  // A node-table entry alone (no node answers for it), e.g. age 0.
  void AddTableEntry(uint16_t id, uint16_t parent, const NodeSerial& serial, uint8_t age);
  // The node table's entries: id and parent, in table order.
  std::vector<std::pair<uint16_t, uint16_t>> TableEntries();
  // Software (bytes 0-2) and Update (bytes 6-8) versions of a node.
  void SetVersions(uint16_t id, std::array<uint8_t, 3> software, std::array<uint8_t, 3> update);
  std::array<uint8_t, 3> Software(uint16_t id);
  std::array<uint8_t, 3> Update(uint16_t id);

  void SetLossRate(uint16_t id, double rate);     // 0..1 of the chunk writes lost
  void SetPhantomChunk(uint16_t id, uint16_t chunk);  // the map claims it; never stored
  void SetFault(uint16_t id, RemoteFault fault);
  void SetAnswerDelay(uint16_t id, uint32_t ms);

  UpdateArea Area(uint16_t id);
  SimRemoteNetwork& remote() { return *remote_; }
  static NodeSerial SerialOf(uint16_t id);  // a serial number made from the id

 private:
  struct NodeKnobs {
    double lossRate = 0;
    uint16_t phantom = kNoChunk;
  };
  struct Entry {
    uint16_t id, parent;
    NodeSerial serial;
    uint8_t age;
  };

  SimReply Erase(uint16_t id);
  SimReply WriteChunk(uint16_t id, std::span<const uint8_t> p, bool remote);
  SimReply ReadMap(uint16_t id, std::span<const uint8_t> p);
  SimReply Finalize(uint16_t id, std::span<const uint8_t> p, RemoteNodeState* node);
  SimReply Agent(RemoteCall& call, uint8_t op);
  // The route-table commands of selector 1 (see above); `op` 2, 3, 4 or 6.
  SimReply SourceRoute(uint8_t op, std::span<const uint8_t> p);
  bool Lost(uint16_t id);
  // Runs `fn` on node `id`'s 17 version bytes under the modem's lock and the
  // network's.
  void WithVersions(uint16_t id, const std::function<void(uint8_t* versions)>& fn);

  SimModem* modem_ = nullptr;
  std::shared_ptr<SimRemoteNetwork> remote_;
  std::mutex mutex_;  // taken under the modem's and the remote network's locks
  std::vector<Entry> table_;
  std::map<uint16_t, UpdateArea> areas_;
  std::map<uint16_t, NodeKnobs> knobs_;
  uint32_t random_ = 1;
};

}  // namespace sim
