// The simulated modem through the real serial code (HCmd on a
// pseudo-terminal): the modem of `medrana --simulated` is one modem, and a
// fault can hit the reads of one parameter only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_startup.h"
#include "sim/sim_workbench.h"
#include "support/sim_link.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Generation;

constexpr uint32_t kReadMs = 7000;  // a read answered comes back at once
constexpr uint32_t kEveryGenerationsRate = 115200;  // bit/s
constexpr uint16_t kModemNode = 1;  // the modem itself, as a node of the line
constexpr uint8_t kQueryById = 1;   // node table query key

Bytes Word(uint32_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

// ---- One modem

// The host's ways to the modem: its command layer, and remote commands
// through the line (node 1, the modem itself, answers them).
struct Host {
  HCmd& cmd;
  RemoteHCmd& remote;
};

// One address of a value the modem holds: how the host reads it and, when
// it can, writes it.
struct Place {
  const char* name;
  std::function<std::optional<Bytes>(Host&)> read;  // nullopt: the read failed
  std::function<bool(Host&, const Bytes&)> write;   // empty: read only
};

Place WordAt(const char* name, uint8_t table, uint16_t index, bool multiPhy = false) {
  return {name,
          [=](Host& h) -> std::optional<Bytes> {
            h.cmd.SetMultiPhy(multiPhy ? 1 : 0);
            uint16_t v = 0;
            const int16_t n = h.cmd.GetParam(table, index, &v, 1, kReadMs, 0, 1);
            h.cmd.SetMultiPhy(0);
            if (n != 1) return std::nullopt;
            return Word(v);
          },
          [=](Host& h, const Bytes& value) {
            h.cmd.SetMultiPhy(multiPhy ? 1 : 0);
            const uint16_t v = static_cast<uint16_t>(value[0] | value[1] << 8);
            const bool ok = h.cmd.SetParam(table, index, &v, 1, 0, 1);
            h.cmd.SetMultiPhy(0);
            return ok;
          }};
}

// The same word of node 1 through the line: a remote command that the modem
// itself answers.
Place RemoteWordAt(const char* name, uint8_t table, uint16_t index) {
  return {name,
          [=](Host& h) -> std::optional<Bytes> {
            uint16_t v = 0;
            if (h.remote.GetParam(table, index, &v, 1, kModemNode) != 1) return std::nullopt;
            return Word(v);
          },
          [=](Host& h, const Bytes& value) {
            const uint16_t v = static_cast<uint16_t>(value[0] | value[1] << 8);
            return h.remote.SetParam(table, index, &v, 1, kModemNode, kReadMs);
          }};
}

// The legacy network/node query and address command: the network id (0) or
// the node id (1); the address command keeps the other one.
Place LegacyAddress(std::size_t which) {
  const auto query = [](Host& h) -> std::optional<std::array<uint16_t, 2>> {
    std::array<uint16_t, 2> ids{};
    if (!h.cmd.GetNetNode(&ids[0], &ids[1])) return std::nullopt;
    return ids;
  };
  return {"legacy network/node query and address command",
          [=](Host& h) -> std::optional<Bytes> {
            const auto ids = query(h);
            if (!ids) return std::nullopt;
            return Word((*ids)[which]);
          },
          [=](Host& h, const Bytes& value) {
            auto ids = query(h);
            if (!ids) return false;
            (*ids)[which] = static_cast<uint16_t>(value[0] | value[1] << 8);
            return h.cmd.SetAddress((*ids)[0], (*ids)[1]) == CmdStatus::Done;
          }};
}

// The legacy repeats command (write only): repeats (0) or retries (1); the
// other keeps its table-2 value.
Place LegacyRepeats(std::size_t which) {
  return {"legacy repeats command", nullptr, [=](Host& h, const Bytes& value) {
            uint16_t words[2] = {};
            if (h.cmd.GetParam(2, 84, words, 2, kReadMs, 0, 1) != 2) return false;
            words[which] = value[0];
            return h.cmd.SetRepeats(static_cast<uint8_t>(words[0]), static_cast<uint8_t>(words[1])) == CmdStatus::Done;
          }};
}

// The neighbour-network record (type 5 op 1): `size` bytes from `at`.
Place NeighbourRecord(const char* name, std::size_t at, std::size_t size) {
  return {name,
          [=](Host& h) -> std::optional<Bytes> {
            uint8_t record[60] = {};
            if (!h.cmd.ReadNnd(record, sizeof record)) return std::nullopt;
            return Bytes(record + at, record + at + size);
          },
          nullptr};
}

// The receive type mask (bit k: "Mine", "Other Device", ... table 6 flags
// 263 + k), read as one byte.
Place RxTypeFlags() {
  return {"table 6 flags 263..268",
          [](Host& h) -> std::optional<Bytes> {
            uint16_t flags[6] = {};
            if (h.cmd.GetParam(6, 263, flags, 6, kReadMs, 0, 1) != 6) return std::nullopt;
            uint8_t mask = 0;
            for (int k = 0; k < 6; ++k) mask = static_cast<uint8_t>(mask | (flags[k] != 0 ? 1 << k : 0));
            return Bytes{mask};
          },
          [](Host& h, const Bytes& value) {
            uint16_t flags[6] = {};
            for (int k = 0; k < 6; ++k) flags[k] = (value[0] >> k) & 1u;
            return h.cmd.SetParam(6, 263, flags, 6, 0, 1);
          }};
}

// The Novar band: table 13 index 20 (low byte 1: the CA band) as the band
// word it stands for (2 CENELEC, 0 FCC); a write keeps its other bits.
Place NovarBandItem() {
  return {"table 13 index 20",
          [](Host& h) -> std::optional<Bytes> {
            uint32_t v = 0;
            if (h.cmd.GetParam(13, sim::kNovarBandIndex, &v, 1, kReadMs, 0, 1) != 1) return std::nullopt;
            return Word((v & 0xFF) == 1 ? 2 : 0);
          },
          [](Host& h, const Bytes& value) {
            uint32_t v = 0;
            if (h.cmd.GetParam(13, sim::kNovarBandIndex, &v, 1, kReadMs, 0, 1) != 1) return false;
            v = (v & ~0xFFu) | (value[0] == 2 ? 1u : 0u);
            return h.cmd.SetParam(13, sim::kNovarBandIndex, &v, 1, 0, 1);
          }};
}

struct SharedValue {
  const char* name;
  std::vector<Place> places;
  Bytes (*written)(std::size_t k);  // the value the kth write sends, never the one before it (null: none)
  bool (*holds)(Generation g);      // whether the generation's modem has every place
};

bool Every(Generation) { return true; }
bool NovarOnly(Generation g) { return g == Generation::Novar; }

std::vector<SharedValue> SharedValues() {
  return {
      {"network id",
       {WordAt("table 2 index 81", 2, 81), WordAt("table 6 word 24 (Network ID)", 6, 24), LegacyAddress(0),
        NeighbourRecord("neighbour-network record, own net id", 0, 2),
        RemoteWordAt("node 1 through the line, table 2 index 81", 2, 81)},
       [](std::size_t k) { return Word(100 + k); },
       Every},
      {"node id",
       {WordAt("table 2 index 82", 2, 82), WordAt("table 6 word 25 (Node ID)", 6, 25), LegacyAddress(1)},
       [](std::size_t k) { return Word(200 + k); },
       Every},
      {"repeats",
       {WordAt("table 2 index 84", 2, 84), WordAt("table 6 word 28 (Unack Repeats)", 6, 28), LegacyRepeats(0)},
       [](std::size_t k) { return Word(5 + k); },
       Every},
      {"retries",
       {WordAt("table 2 index 85", 2, 85), WordAt("table 6 word 29 (Ack Retries)", 6, 29), LegacyRepeats(1)},
       [](std::size_t k) { return Word(9 + k); },
       Every},
      {"receive type",
       {RxTypeFlags(),
        {"legacy receive type command", nullptr,
         [](Host& h, const Bytes& value) { return h.cmd.SetRxType(value[0]) == CmdStatus::Done; }}},
       [](std::size_t k) { return Bytes{static_cast<uint8_t>((0x12 + 0x13 * k) & 0x3F)}; },
       Every},
      {"serial number",
       {{"table 5",
         [](Host& h) -> std::optional<Bytes> {
           Bytes serial(16);
           if (h.cmd.GetParam(5, 0, serial.data(), 1, kReadMs, 0, 1) != 16) return std::nullopt;
           return serial;
         },
         [](Host& h, const Bytes& value) { return h.cmd.SetParam(5, 0, value.data(), 1, 0, 1); }},
        NeighbourRecord("neighbour-network record, base station serial", 2, 16),
        {"node table entry of node 1",
         [](Host& h) -> std::optional<Bytes> {
           uint16_t id = kModemNode;
           Bytes serial(16);
           if (!h.cmd.QueryNode(kQueryById, 0, &id, nullptr, serial.data(), nullptr, nullptr)) return std::nullopt;
           return serial;
         },
         nullptr}},
       [](std::size_t k) {
         Bytes serial(16);
         for (std::size_t i = 0; i < serial.size(); ++i) serial[i] = static_cast<uint8_t>(0xA0 + 16 * k + i);
         return serial;
       },
       Every},
      {"table 17 item 3",
       {WordAt("table 17 index 3 (MultiPHY)", 17, 3, true), WordAt("table 6 word 143", 6, 143)},
       [](std::size_t k) { return Word(0x1700 + k); },
       Every},
      {"table 18 item 1",
       {WordAt("table 18 index 1 (MultiPHY)", 18, 1, true), WordAt("table 6 word 161", 6, 161)},
       [](std::size_t k) { return Word(0x1800 + k); },
       Every},
      {"versions",
       {{"versions command",
         [](Host& h) -> std::optional<Bytes> {
           Bytes v(14);  // protocol, application, uploaded, boot-strap (3 each), stack (2)
           if (!h.cmd.GetVersions(&v[0], &v[3], &v[6], &v[9], &v[12], nullptr)) return std::nullopt;
           return v;
         },
         nullptr},
        {"node 1's versions command through the line",
         [](Host& h) -> std::optional<Bytes> {
           Bytes v(14);
           if (!h.remote.GetVersions(kModemNode, &v[0], &v[3], &v[6], &v[9], &v[12], nullptr, nullptr)) {
             return std::nullopt;
           }
           return v;
         },
         nullptr}},
       nullptr,
       Every},
      {"band",
       {WordAt("table 6 word 95", 6, sim::kBandWord), NovarBandItem(),
        {"band command (2, band)", nullptr,
         [](Host& h, const Bytes& value) { return h.cmd.ParamControl(2, value[0]) == CmdStatus::Done; }}},
       [](std::size_t k) { return Word(k % 2 == 0 ? 2 : 0); },  // CENELEC, FCC, CENELEC
       NovarOnly},
  };
}

struct GenerationCase {
  const char* name;
  Generation generation;
};
void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }

// The simulated run's modem, reached as the run reaches it: through the
// serial port, at a rate the modem of every generation runs at. It also
// answers the legacy commands, as the oldest modems do, so that their
// places are read too.
class OneModem : public ::testing::TestWithParam<GenerationCase> {
 protected:
  OneModem()
      : bench_({GetParam().generation, 0, 400}),
        link_(bench_.Modem(), kEveryGenerationsRate),
        chip_(static_cast<uint8_t>(GetParam().generation)) {
    sim::MakeLegacyModem(bench_.Modem());
  }
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &chip_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &chip_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &chip_);
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), nullptr, irec_.get(), htx_.get());
  }
  void TearDown() override {
    remote_.reset();
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }

  sim::SimWorkbench bench_;
  SimLink link_;
  uint32_t send_rx_ack_ = 0;
  uint32_t trailer_ = 0;
  uint8_t chip_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
};

// Every value the modem holds at two addresses reads the same at each, and
// a write at any of them is read back at all the others.
TEST_P(OneModem, EveryValueReadsTheSameAtEachOfItsPlacesAlsoAfterAWrite) {
  Host h{*hcmd_, *remote_};
  for (const SharedValue& value : SharedValues()) {
    if (!value.holds(GetParam().generation)) continue;
    SCOPED_TRACE(value.name);
    const auto readAll = [&](const Bytes& expected) {
      for (const Place& place : value.places) {
        if (!place.read) continue;
        SCOPED_TRACE(place.name);
        const std::optional<Bytes> got = place.read(h);
        ASSERT_TRUE(got.has_value()) << "read failed";
        EXPECT_EQ(*got, expected);
      }
    };
    const std::optional<Bytes> first = value.places.front().read(h);
    ASSERT_TRUE(first.has_value()) << value.places.front().name;
    readAll(*first);
    std::size_t k = 0;
    for (const Place& place : value.places) {
      if (!place.write) continue;
      SCOPED_TRACE(std::string("written at ") + place.name);
      const Bytes written = value.written(k++);
      ASSERT_TRUE(place.write(h, written));
      readAll(written);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, OneModem,
                         ::testing::Values(GenerationCase{"Kavel", Generation::Kavel},
                                           GenerationCase{"Mirot", Generation::Mirot},
                                           GenerationCase{"Novar", Generation::Novar}),
                         [](const ::testing::TestParamInfo<GenerationCase>& p) { return std::string(p.param.name); });

// ---- The UART rate word

// The modem's UART runs at the rate of the line the host opened: its "UART
// Rate" word (table 6 word 5) and the word's factory value (table 8) say
// that rate in the unit the configuration pages read (tens of bit/s on
// Kavel, hundreds on the others), and follow the line when the host opens
// it again at another rate. A rate the word cannot say (921600 on Kavel) is
// one the modem does not run at: it answers nothing there.
struct LineCase {
  const char* name;
  Generation generation;
  // The word at each rate, in the order the host opens the line; 0: the
  // modem is silent at that rate.
  std::vector<std::pair<uint32_t, uint16_t>> lines;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class UartRateWord : public ::testing::TestWithParam<LineCase> {};

TEST_P(UartRateWord, SaysTheRateOfTheLineTheHostOpened) {
  const LineCase& c = GetParam();
  sim::SimWorkbench bench({c.generation, 0, 400});
  for (const auto& [rate, word] : c.lines) {
    SCOPED_TRACE(rate);
    SimLink link(bench.Modem(), rate);
    ASSERT_TRUE(link.Ok()) << link.Error();
    uint32_t sendRxAck = 0;
    const auto chip = static_cast<uint8_t>(c.generation);
    HCmd h(&link.port(), &sendRxAck, &chip);
    uint16_t got = 0;
    if (word == 0) {
      h.SetTestTimeoutDivisor(100, 0x42);  // the silent read waits on a scaled clock
      EXPECT_EQ(h.GetParam(6, 5, &got, 1, kReadMs, 0, 1), 0);
      EXPECT_EQ(bench.Modem().RequestCount(), 0u) << "the modem heard nothing";
      continue;
    }
    for (const uint8_t table : {6, 8}) {
      SCOPED_TRACE(table == 6 ? "table 6 (the modem's)" : "table 8 (its factory value)");
      ASSERT_EQ(h.GetParam(table, 5, &got, 1, kReadMs, 0, 1), 1);
      EXPECT_EQ(got, word);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UartRateWord,
    ::testing::Values(LineCase{"KavelInTens", Generation::Kavel, {{115200, 11520}, {460800, 46080}, {576000, 57600}}},
                      LineCase{"KavelNotAt921600", Generation::Kavel, {{921600, 0}, {115200, 11520}}},
                      LineCase{"MirotInHundreds", Generation::Mirot, {{921600, 9216}, {115200, 1152}}},
                      LineCase{"NovarInHundreds", Generation::Novar, {{115200, 1152}, {921600, 9216}}}),
    [](const ::testing::TestParamInfo<LineCase>& c) { return std::string(c.param.name); });

// ---- The Novar clock (table 16, index 0: eight BCD bytes, seconds first)

// Set, the clock runs on from the time set: read a minute later, on the wall
// clock the modem runs on, it is a minute on (across the year's end here).
// A record that is no time stands as written.
TEST(NovarClock, RunsOnFromTheTimeSet) {
  std::atomic<int> ahead{0};
  sim::WorkbenchOptions options{Generation::Novar, 0, 400};
  options.clock = [&ahead] { return std::chrono::system_clock::now() + std::chrono::seconds(ahead.load()); };
  sim::SimWorkbench bench(options);
  SimLink link(bench.Modem());
  ASSERT_TRUE(link.Ok()) << link.Error();
  uint32_t sendRxAck = 0;
  const uint8_t chip = 2;
  HCmd h(&link.port(), &sendRxAck, &chip);
  const auto setThenReadAMinuteLater = [&](std::array<uint8_t, 8> record) {
    EXPECT_TRUE(h.SetParam(16, 0, record.data(), 4, 0, 1));
    ahead += 60;
    std::array<uint8_t, 8> read{};
    EXPECT_EQ(h.GetParam(16, 0, read.data(), 4, kReadMs, 0, 1), 4);
    return read;
  };
  // Sunday 31/12/2028 23:59:58, then Monday 01/01/2029 00:00:58.
  EXPECT_EQ(setThenReadAMinuteLater({0x58, 0x59, 0x23, 0x00, 0x31, 0x12, 0x28, 0}),
            (std::array<uint8_t, 8>{0x58, 0x00, 0x00, 0x01, 0x01, 0x01, 0x29, 0}));
  const std::array<uint8_t, 8> noTime{0x0A, 0x05, 0x13, 0x04, 0x24, 0x12, 0x26, 0};
  EXPECT_EQ(setThenReadAMinuteLater(noTime), noTime);
}

// ---- A fault on one parameter's reads

// NoReply on the reads of table 2 index 81 alone: that read times out, on
// every try; a read of index 82, the same command byte, is answered before
// and after it, and so is the network id at its other address.
TEST(SimFaultOnTheLine, NoReplyOnOneParametersReadsLeavesTheOtherReadsAnswered) {
  sim::SimModem modem(sim::SimOptions{Generation::Mirot});
  SimLink link(modem);
  ASSERT_TRUE(link.Ok()) << link.Error();
  uint32_t sendRxAck = 0;
  const uint8_t chip = 1;
  HCmd h(&link.port(), &sendRxAck, &chip);
  modem.WithState([](sim::SimState& s) {
    s.tables.Set(2, 81, 17);
    return s.tables.Set(2, 82, 9);
  });
  const Bytes prefix = {2, 81, 0};
  modem.SetFault({sim::FaultMode::NoReply, 0, uint8_t{0x42}, 200, 0, prefix});

  uint16_t v = 0;
  ASSERT_EQ(h.GetParam(2, 82, &v, 1, kReadMs, 0, 1), 1);
  EXPECT_EQ(v, 9);

  modem.ClearLog();
  h.SetTestTimeoutDivisor(100, 0x42);  // the silent read waits on a scaled clock
  v = 0xEEEE;
  EXPECT_EQ(h.GetParam(2, 81, &v, 1, kReadMs, 0, 5), 0);
  EXPECT_EQ(v, 0xEEEE) << "a read that timed out leaves the buffer as it was";
  std::size_t silentTries = 0;
  for (const sim::LoggedFrame& f : modem.Log()) {
    if (f.direction != sim::Direction::HostToModem || f.bytes.size() < 5 + prefix.size() || f.bytes[4] != 0x42) continue;
    if (std::equal(prefix.begin(), prefix.end(), f.bytes.begin() + 5)) ++silentTries;
    else ADD_FAILURE() << "another read went out during the silent one";
  }
  EXPECT_EQ(silentTries, 5u) << "every try reached the modem";
  h.SetTestTimeoutDivisor(1);

  ASSERT_EQ(h.GetParam(2, 82, &v, 1, kReadMs, 0, 1), 1);
  EXPECT_EQ(v, 9);
  ASSERT_EQ(h.GetParam(6, 24, &v, 1, kReadMs, 0, 1), 1);
  EXPECT_EQ(v, 17);
}

}  // namespace
