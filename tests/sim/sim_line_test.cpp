// What the modem of `medrana --simulated` tells the host unasked or after a
// restart, through the real serial code (HCmd, IRec and HTx on a pseudo-
// terminal): packets from the line in the form of its chip generation, the
// RF remotes its peers report, and the network-layer enable word that
// follows "NL Manager Enabled" once the modem starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/rxrecord.h"
#include "link/txsettings.h"
#include "sim/sim_rf.h"
#include "sim/sim_rx.h"
#include "sim/sim_workbench.h"
#include "support/sim_link.h"

namespace {

using sim::Generation;

constexpr uint32_t kReadMs = 7000;
constexpr uint32_t kTrafficMs = 20;   // the peers' rounds, on a scaled clock
constexpr int kBoundMs = 60000;       // only keeps a broken build from hanging

// Polls `done` until it holds.
bool WaitFor(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What a host window keeps of a received packet.
struct Seen {
  uint8_t packetType, modulation, plCheck;
  uint16_t originator, port, size;
  std::vector<uint8_t> payload;
};

// The simulated run's modem on the serial line, with the host's link objects
// and every received packet kept in order.
class Line {
 public:
  explicit Line(Generation generation, uint32_t trailerFlag = 0)
      : bench_({generation, kTrafficMs, 400}), link_(bench_.Modem()), chip_(static_cast<uint8_t>(generation)),
        trailer_(trailerFlag) {}
  ~Line() {
    // The command layer's threads stop before the receiver they deliver to goes.
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }

  ::testing::AssertionResult Open() {
    if (!link_.Ok()) return ::testing::AssertionFailure() << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &chip_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &chip_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &chip_);
    irec_->SetSpareHook(this, [](void* ctx, const RxPacketRecord* r) {
      auto* self = static_cast<Line*>(ctx);
      std::lock_guard guard(self->mutex_);
      self->seen_.push_back({r->packetType, r->modulation, r->plCheck, r->originator, r->port, r->payloadSize,
                             std::vector<uint8_t>(r->payload, r->payload + r->payloadSize)});
      self->changed_.notify_all();
    });
    return ::testing::AssertionSuccess();
  }

  // Waits until `done` holds for the packets seen so far; a copy of them.
  std::vector<Seen> WaitSeen(const std::function<bool(const std::vector<Seen>&)>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return done(seen_); });
    return seen_;
  }

  sim::SimWorkbench& bench() { return bench_; }
  HCmd& cmd() { return *hcmd_; }
  IRec& rec() { return *irec_; }
  HTx& tx() { return *htx_; }

 private:
  sim::SimWorkbench bench_;
  SimLink link_;
  uint8_t chip_;
  uint32_t trailer_;
  uint32_t send_rx_ack_ = 0;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

const char* GenerationName(Generation g) {
  return g == Generation::Kavel ? "Kavel" : g == Generation::Mirot ? "Mirot" : "Novar";
}

// ---- Packets from the line

// The modulation codes the received-packet view has a name for.
std::set<uint8_t> NamedCodes(Generation g) {
  std::set<uint8_t> codes;
  switch (g) {
    case Generation::Kavel: return {251, 252, 254};                          // ERM, RM, SM
    case Generation::Mirot: for (uint8_t c = 0; c <= 22; ++c) codes.insert(c); codes.insert(24); return codes;
    case Generation::Novar: for (uint8_t c = 0; c <= 20; ++c) codes.insert(c); return codes;
  }
  return codes;
}

struct FormCase {
  const char* name;
  Generation generation;
  bool qualityBytes;  // the modem runs with "Rx Quality Bytes" (Mirot: flag 1034), the host knows it
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class PacketsFromTheLine : public ::testing::TestWithParam<FormCase> {};

// The peers' test packets reach the host in the form of the modem's
// generation: on Mirot with the packet-type bit of the Mirot format (and,
// with the quality flag, the 17 quality bytes after the test pattern, so that
// the pattern still checks), each with a modulation code the generation
// names, several codes over a run.
TEST_P(PacketsFromTheLine, ComeInTheFormOfTheModemsGeneration) {
  const FormCase& c = GetParam();
  Line line(c.generation, c.qualityBytes ? 1 : 0);
  ASSERT_TRUE(line.Open());
  line.rec().EnableTimestamps();  // the pattern follows the send time: checked only with it
  if (c.qualityBytes) {
    const uint16_t on = 1;
    ASSERT_TRUE(line.cmd().SetParam(6, sim::kMirotQualityFlag, &on, 1, 0, 1));
  }
  ASSERT_EQ(line.cmd().GoOnline(), HCmd::kOnlineDone);
  constexpr std::size_t kPackets = 8;
  const auto fromPeers = [](const std::vector<Seen>& seen) {
    std::vector<Seen> out;
    for (const Seen& s : seen) {
      if (s.port == 0 && !s.payload.empty() && s.payload[0] == '$') out.push_back(s);
    }
    return out;
  };
  const std::vector<Seen> packets =
      fromPeers(line.WaitSeen([&](const std::vector<Seen>& seen) { return fromPeers(seen).size() >= kPackets; }));
  ASSERT_GE(packets.size(), kPackets);
  const std::set<uint8_t> named = NamedCodes(c.generation);
  std::set<uint8_t> codes;
  for (const Seen& s : packets) {
    SCOPED_TRACE(testing::Message() << "from node " << s.originator);
    EXPECT_EQ(s.packetType & kPacketKindMirotFormat, c.generation == Generation::Mirot ? kPacketKindMirotFormat : 0);
    EXPECT_EQ(s.packetType & kPacketKindMask, 2) << "addressed to the modem";
    EXPECT_TRUE(named.count(s.modulation) != 0) << "modulation code " << int{s.modulation};
    codes.insert(s.modulation);
    EXPECT_EQ(s.plCheck, kPlOk);
  }
  EXPECT_GT(codes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Generations, PacketsFromTheLine,
                         ::testing::Values(FormCase{"Kavel", Generation::Kavel, false},
                                           FormCase{"Mirot", Generation::Mirot, false},
                                           FormCase{"MirotWithQualityBytes", Generation::Mirot, true},
                                           FormCase{"Novar", Generation::Novar, false}),
                         [](const ::testing::TestParamInfo<FormCase>& p) { return std::string(p.param.name); });

// ---- RF remotes

bool IsReport(const Seen& s) { return s.port == sim::kRfPort && s.size >= 8 && s.payload[1] == sim::kRfReport; }

// RF indications (port 2) whose payload byte 1 is `marker` (4 a report, 2
// a response) among the frames the modem sent from `from` on, as its log
// has them (Mirot: the plain layout, port at frame byte 25, the payload from
// 26). The log takes a frame as it is sent, not as the host reads it.
std::size_t RfLogged(const std::vector<sim::LoggedFrame>& log, std::size_t from, uint8_t marker) {
  constexpr uint8_t kRx = hostframe::CommandByte(sim::kRxIndicationType, sim::kRxIndicationOp);
  std::size_t n = 0;
  for (std::size_t i = from; i < log.size(); ++i) {
    const auto& b = log[i].bytes;
    if (log[i].direction == sim::Direction::ModemToHost && b.size() > 28 && b[4] == kRx && b[25] == sim::kRfPort &&
        b[27] == marker) {
      ++n;
    }
  }
  return n;
}

// Each peer reports its RF remote unasked, round after round, until the host
// acknowledges the report as the RF window does; from then on it is quiet
// about it. A command reaches the remote, which answers its value; in
// periodic mode the remote sends its value, one more each round, until Stop.
TEST(RfRemotes, PeersReportThemUntilAcknowledgedAndTheyAnswerCommands) {
  Line line(Generation::Mirot);
  ASSERT_TRUE(line.Open());
  ASSERT_EQ(line.cmd().GoOnline(), HCmd::kOnlineDone);
  const auto send = [&](uint16_t node, const std::vector<uint8_t>& payload) {
    TxSettings profile;
    profile.SetDestinationId(node);
    profile.SetAddressing(kAddrIntraUnicast);
    profile.SetService(1);
    profile.SetPriority(1);
    profile.SetGain(7);
    profile.SetHops(8);
    profile.SetPort(sim::kRfPort);
    ASSERT_TRUE(profile.SetPayload(payload));
    uint8_t status = 0;
    EXPECT_EQ(line.tx().SendPacket(profile, &status, nullptr, HTx::kNoNumber), 0u);
  };
  sim::SimRfNetwork& rf = line.bench().RfNetwork();
  const uint16_t peers[] = {sim::SimWorkbench::kPeers[0], sim::SimWorkbench::kPeers[1]};

  // Two rounds of reports from each peer, nobody acknowledging.
  const auto reportsFrom = [&](const std::vector<Seen>& seen, uint16_t peer) {
    return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return IsReport(s) && s.originator == peer; });
  };
  std::vector<Seen> seen = line.WaitSeen([&](const std::vector<Seen>& s) {
    return reportsFrom(s, peers[0]) >= 2 && reportsFrom(s, peers[1]) >= 2;
  });
  ASSERT_GE(reportsFrom(seen, peers[1]), 2);
  for (const uint16_t peer : peers) {
    const auto report = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return IsReport(s) && s.originator == peer; });
    EXPECT_EQ(report->payload[2], 0) << "valid";
    EXPECT_EQ(report->packetType & kPacketKindMirotFormat, kPacketKindMirotFormat);
    std::vector<uint8_t> ack(report->payload.begin(), report->payload.begin() + 8);
    ack[1] = 5;
    send(peer, ack);
  }
  sim::SimRfRemote remote;
  ASSERT_TRUE(WaitFor([&] {
    for (const uint16_t peer : peers) {
      const uint8_t linkId = peer == peers[0] ? 1 : 2;
      if (!rf.GetRemote(peer, linkId, remote) || !remote.acknowledged) return false;
    }
    return true;
  }));
  // Three rounds after the acknowledgements no report went out.
  const auto quietForThreeRounds = [&](uint8_t marker) {
    // A round that gathered its packets before has sent them once the next
    // packet is counted.
    const uint32_t rounds = line.bench().TrafficSent();
    EXPECT_TRUE(WaitFor([&] { return line.bench().TrafficSent() >= rounds + 1; }));
    const std::size_t logged = line.bench().Modem().Log().size();
    EXPECT_TRUE(WaitFor([&] { return line.bench().TrafficSent() >= rounds + 4; }));
    return RfLogged(line.bench().Modem().Log(), logged, marker);
  };
  EXPECT_EQ(quietForThreeRounds(sim::kRfReport), 0u);

  // The remote behind peer 3 (link 2, value 17): Poll, Start Periodic, Stop Periodic.
  const auto responses = [&](const std::vector<Seen>& s) {
    std::vector<uint16_t> values;
    for (const Seen& r : s) {
      if (r.port == sim::kRfPort && r.originator == peers[1] && r.size >= 4 && r.payload[0] == 2 &&
          r.payload[1] == sim::kRfCommandMarker) {
        values.push_back(static_cast<uint16_t>(r.payload[2] << 8 | r.payload[3]));
      }
    }
    return values;
  };
  send(peers[1], {2, 2, 0});
  seen = line.WaitSeen([&](const std::vector<Seen>& s) { return !responses(s).empty(); });
  ASSERT_EQ(responses(seen), (std::vector<uint16_t>{17}));
  send(peers[1], {2, 2, 2});
  seen = line.WaitSeen([&](const std::vector<Seen>& s) { return responses(s).size() >= 6; });
  std::vector<uint16_t> periodic = responses(seen);
  ASSERT_GE(periodic.size(), 6u);
  // The Start's own answer (17) and, one a round, 18, 19, ...
  periodic.erase(periodic.begin());
  const auto answer = std::find(periodic.begin(), periodic.end(), 17);
  ASSERT_NE(answer, periodic.end()) << "Start Periodic answered";
  periodic.erase(answer);
  for (std::size_t i = 0; i < periodic.size(); ++i) EXPECT_EQ(periodic[i], 18 + i) << i;
  send(peers[1], {2, 2, 3});
  ASSERT_TRUE(rf.GetRemote(peers[1], 2, remote));
  EXPECT_FALSE(remote.periodic);
  // The Stop's answer: the value the last round sent, once more.
  const auto stopped = [&](const std::vector<Seen>& s) {
    const std::vector<uint16_t> values = responses(s);
    return std::count(values.begin(), values.end(), remote.value) >= 2;
  };
  ASSERT_TRUE(stopped(line.WaitSeen(stopped)));
  EXPECT_EQ(quietForThreeRounds(sim::kRfCommandMarker), 0u) << "no value after Stop Periodic";
}

// ---- The base station

// The modem is the base station of its network wherever the network layer
// says so: its operation mode (table 6 word 49) is Base, its station state
// (table 7 word 0) is the base's, it is its own network concentrator (word
// 33) at distance 0 (word 34) without a parent (word 32), the neighbour
// record names its serial number as the base's; and its S/N table and its
// node-information table list the same nodes: entry i of the S/N table (i =
// 1 .. the network size, word 91) is node id i's serial number, in the
// serial-number length the network layer runs with (table 4 word 47, word
// 58's low byte). Table 6 holds the whole network-layer block (words
// 104..187) that the ZVL console reads in one piece.
// The simulated run's modem of the test's generation, quiet (no traffic),
// with the host's command layer on its line.
class QuietModem : public ::testing::TestWithParam<Generation> {
 protected:
  void SetUp() override { ASSERT_TRUE(link_.Ok()) << link_.Error(); }
  // One word, read in one try.
  uint16_t Read(uint8_t table, uint16_t index) {
    uint16_t v = 0xEEEE;
    EXPECT_EQ(hcmd_.GetParam(table, index, &v, 1, kReadMs, 0, 1), 1) << int{table} << "/" << index;
    return v;
  }

  sim::SimWorkbench bench_{{GetParam(), 0, 400}};
  SimLink link_{bench_.Modem()};
  uint32_t send_rx_ack_ = 0;
  const uint8_t chip_ = static_cast<uint8_t>(GetParam());
  HCmd hcmd_{&link_.port(), &send_rx_ack_, &chip_};
};

class BaseStation : public QuietModem {};

TEST_P(BaseStation, EveryTableOfTheNetworkLayerSaysTheSame) {
  uint16_t block[84] = {};
  EXPECT_EQ(hcmd_.GetParam(6, 104, block, 84, kReadMs, 0, 1), 84) << "the network-layer block";
  const uint16_t own = Read(2, 82);
  EXPECT_EQ(Read(6, 49), 3) << "operation mode Base";
  EXPECT_EQ(Read(7, 0) & 0xFF, 0) << "station state: base";
  EXPECT_EQ(Read(6, 33), own) << "network concentrator";
  EXPECT_EQ(Read(6, 34) & 0xFF, 0) << "distance";
  EXPECT_EQ(Read(6, 32), 0) << "parent";
  std::vector<uint8_t> serial(16);
  ASSERT_EQ(hcmd_.GetParam(5, 0, serial.data(), 1, kReadMs, 0, 1), 16);
  uint8_t record[60] = {};
  ASSERT_TRUE(hcmd_.ReadNnd(record, sizeof record));
  EXPECT_EQ(std::vector<uint8_t>(record + 2, record + 18), serial) << "the neighbour record's base";

  const uint16_t length = Read(4, 47);
  EXPECT_EQ(length, Read(6, 58) & 0xFF);
  ASSERT_GT(length, 0);
  const uint16_t nodes = Read(6, 91);
  ASSERT_EQ(nodes, 1 + std::size(sim::SimWorkbench::kPeers)) << "the modem and its peers";
  std::set<uint16_t> listed;
  for (uint16_t index = 0; index < nodes; ++index) {
    SCOPED_TRACE(index);
    uint16_t id = 0, parent = 0;
    std::vector<uint8_t> nodeSerial(16), entry(16);
    uint8_t state = 0, age = 0;
    ASSERT_TRUE(hcmd_.QueryNode(0, index, &id, &parent, nodeSerial.data(), &state, nullptr));
    EXPECT_NE(state, 0) << "valid";
    listed.insert(id);
    ASSERT_TRUE(hcmd_.ReadSnEntry(id, entry.data(), length, &age));
    EXPECT_TRUE(std::equal(entry.begin(), entry.begin() + length, nodeSerial.begin())) << "node id " << id;
    if (id == own) {
      EXPECT_EQ(nodeSerial, serial);
    }
  }
  EXPECT_EQ(listed, (std::set<uint16_t>{own, sim::SimWorkbench::kPeers[0], sim::SimWorkbench::kPeers[1]}));
}

INSTANTIATE_TEST_SUITE_P(Generations, BaseStation,
                         ::testing::Values(Generation::Kavel, Generation::Mirot, Generation::Novar),
                         [](const ::testing::TestParamInfo<Generation>& p) { return std::string(GenerationName(p.param)); });

// ---- The network-layer enable word

class NetLayerEnableWord : public QuietModem {};

// Table 3 word 8 says what the modem runs with: "NL Manager Enabled" (table
// 6 flag 512) from the start, and a write of the flag after the restart (or
// reset) that follows it, not before.
TEST_P(NetLayerEnableWord, FollowsNlManagerEnabledFromTheStartAndAfterTheRestart) {
  EXPECT_EQ(Read(6, sim::kNetLayerManagerFlag), 1);
  EXPECT_EQ(Read(sim::kNetLayerEnableTable, sim::kNetLayerEnableIndex), 1) << "from the start";
  for (const bool byReset : {false, true}) {
    SCOPED_TRACE(byReset ? "reset" : "restart");
    const uint16_t flag = Read(6, sim::kNetLayerManagerFlag) == 0 ? 1 : 0;
    ASSERT_TRUE(hcmd_.SetParam(6, sim::kNetLayerManagerFlag, &flag, 1, 0, 1));
    EXPECT_EQ(Read(sim::kNetLayerEnableTable, sim::kNetLayerEnableIndex), flag == 0 ? 1 : 0) << "before";
    if (byReset) {
      ASSERT_EQ(hcmd_.Reset(), 0);
    } else {
      ASSERT_NE(hcmd_.Restart(), HCmd::kRestartNoReply);
    }
    EXPECT_EQ(Read(sim::kNetLayerEnableTable, sim::kNetLayerEnableIndex), flag) << "after";
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, NetLayerEnableWord,
                         ::testing::Values(Generation::Kavel, Generation::Mirot, Generation::Novar),
                         [](const ::testing::TestParamInfo<Generation>& p) { return std::string(GenerationName(p.param)); });

}  // namespace
