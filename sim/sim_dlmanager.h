// The attached modem's embedded download manager, on a download network
// (sim/sim_network.h): the host hands it an image block by block, and the
// manager brings it to the nodes it is given. Indications are type 2 op 18
// frames with two payload bytes {0, result}.
//
//   command  request                             reply, and what follows
//   0x51     none (op 17)                        1; the blocks held are dropped;
//                                                indication {0, 0}
//   0x4F     u16 block, u16 last, version (3),   1, or 0 for another length or a
//            128 image bytes (op 15)             block beyond the last; after the
//                                                last block, with every block
//                                                held: indication {0, transferResult}
//   0x50     load, sum, u16 node ids (op 16)     1, or 0 for an odd length; the
//                                                nodes are erased then uploaded one
//                                                after the other, nodeMs each; then
//                                                indication {0, 2}, or {0, 3} when
//                                                the sum is not the image's. Every
//                                                node's Update version becomes the
//                                                image's
//   0x54     sum, u16 node ids (op 20)           1, or 0 for an even length; the
//                                                nodes swap one after the other
//                                                (nodeMs each), then indication
//                                                {0, 0}; Software := Update on
//                                                every node but those set to refuse
//   0x53     none (op 19)                        status = state (0 idle, 3 erasing,
//                                                4 uploading, 5 activating); data
//                                                0, u16 node, retries left, 0
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "sim/sim_network.h"

namespace sim {

// What the manager was sent.
struct ManagerRecord {
  uint32_t opens = 0;                           // op 17
  std::vector<uint16_t> blocks;                 // op 15 block indexes, in order
  std::vector<std::size_t> blockPayloads;       // op 15 payload lengths
  std::vector<std::vector<uint8_t>> starts;     // op 16 payloads
  std::vector<std::vector<uint8_t>> activations;  // op 20 payloads
  uint32_t statusRequests = 0;                  // op 19
  std::vector<uint8_t> image;                   // the blocks held, in order
};

class SimDownloadManager {
 public:
  static constexpr std::size_t kBlockBytes = 128;

  // Takes over the modem's ops 15, 16, 17, 19 and 20.
  static std::shared_ptr<SimDownloadManager> Attach(SimModem& modem,
                                                    std::shared_ptr<SimDownloadNetwork> network);

  // Result byte of the indication after the transfer (1 when good).
  void SetTransferResult(uint8_t result);
  // No indication at all: every wait of the host times out.
  void SetSilent(bool silent);
  // How long each node takes in the download and in the activation.
  void SetNodeMs(uint32_t ms);
  // Every indication goes out `ms` later than it would (a slow manager:
  // the opening's indication then comes during the transfer).
  void SetIndicationDelay(uint32_t ms);
  // The node keeps its old image when told to activate.
  void RefuseSwap(uint16_t node);

  ManagerRecord Record();

 private:
  struct Job {
    uint8_t busyState = 0;  // 3 then 4 per node (download), 5 (activation)
    std::vector<uint16_t> nodes;
    std::chrono::steady_clock::time_point start;
  };

  SimReply Open(SimCall& call);
  SimReply Block(SimCall& call);
  SimReply StartDownload(SimCall& call);
  SimReply Activate(SimCall& call);
  SimReply Status();
  void Indicate(SimCall& call, uint8_t result, uint32_t delayMs);
  static std::vector<uint16_t> Ids(std::span<const uint8_t> bytes);

  std::shared_ptr<SimDownloadNetwork> network_;
  std::mutex mutex_;  // taken under the modem's lock
  ManagerRecord record_;
  std::set<uint16_t> held_;  // blocks of the transfer opened last
  std::array<uint8_t, 3> version_{};
  uint8_t transfer_result_ = 1;
  bool silent_ = false;
  uint32_t node_ms_ = 20;
  uint32_t indication_delay_ms_ = 0;
  std::set<uint16_t> refusing_;
  Job job_;
};

}  // namespace sim
