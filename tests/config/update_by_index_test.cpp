// Update-by-index against the simulated modem and a remote node behind it:
// reads and writes of each item width, local and remote, the refusals of
// numbers that do not fit, and what "Save and Exit" commits.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cfg_sim_fixture.h"
#include "config/dlgupdateparambyidx.h"
#include "link/hostframe.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_catalogue.h"
#include "sim/sim_remote.h"
#include "support/typed_attacks.h"

namespace {

using R = sim::ParamRequest;
constexpr uint16_t kNode = 5;

class ByIndexTest : public CfgSimFixture {
 protected:
  explicit ByIndexTest(uint32_t baud = 115200) : CfgSimFixture(sim::Generation::Novar, baud) {}
  void SetUp() override {
    CfgSimFixture::SetUp();
    remote_network_ = sim::AttachRemoteNetwork(modem());
    remote_network_->AddNode(kNode, {0x50, 0x05}, sim::Generation::Novar);
    irec_ = std::make_unique<IRec>(hcmd(), &trailer_, &generation_);
    htx_ = std::make_unique<HTx>(hcmd(), nullptr, &generation_);
    RemoteHCmdTimeouts t;
    t.getParamMs = 2000;
    remote_ = std::make_unique<RemoteHCmd>(hcmd(), nullptr, irec_.get(), htx_.get(), t);
  }
  // The reception engine outlives the command layer that hands it packets.
  void TearDown() override {
    remote_.reset();
    htx_.reset();
    CfgSimFixture::TearDown();
    irec_.reset();
  }

  // Sets or gets an item of the local modem (`remote` false) or of the node.
  void Store(bool remote, uint8_t table, uint16_t index, uint32_t value) {
    if (remote) {
      remote_network_->WithNode(kNode, [&](sim::RemoteNodeState& n) { n.modem.tables.Set(table, index, value); });
    } else {
      modem().WithState([&](sim::SimState& s) { s.tables.Set(table, index, value); });
    }
  }
  uint32_t Stored(bool remote, uint8_t table, uint16_t index) {
    uint32_t v = 0;
    if (remote) {
      remote_network_->WithNode(kNode, [&](sim::RemoteNodeState& n) { v = n.modem.tables.Get(table, index); });
    } else {
      v = modem().WithState([&](sim::SimState& s) { return s.tables.Get(table, index); });
    }
    return v;
  }
  // Frames the node received (parameter commands and others).
  std::size_t NodeFrames() { return remote_network_->Received(kNode).size(); }

  // Runs the dialog with `script`, which ends it or leaves it to the close box.
  // The script starts once the read of the opening has ended.
  int Run(const std::function<void(ui::Form&)>& script) {
    CDlgUpdateParamByIdx dlg(ui_);
    dlg_ = &dlg;
    ui_.ScriptModal("Update Parameter By Index", [&](ui::Form& f) {
      EXPECT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
      script(f);
      if (!f.Ended()) f.UserCloses();
    });
    const int result = dlg.DoModal(hcmd(), remote_.get());
    dlg_ = nullptr;
    return result;
  }
  // A click, and the wait for its command on the dialog's worker.
  void Click(ui::Form& f, const char* button) {
    f.UserClicks(button);
    ASSERT_TRUE(RunUntil([&] { return !dlg_->Busy(); }));
  }
  static void Address(ui::Form& f, bool remote, const std::string& table, const std::string& index) {
    f.UserTypes("table", table);
    f.UserTypes("index", index);
    if (remote) {
      f.UserChecks("remote", true);
      f.UserTypes("node", std::to_string(kNode));
    }
  }

  uint8_t generation_ = 2;
  uint32_t trailer_ = 0;
  std::shared_ptr<sim::SimRemoteNetwork> remote_network_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
  CDlgUpdateParamByIdx* dlg_ = nullptr;
};

// ---- Each item width, local and remote.
struct WidthCase {
  const char* name;
  uint8_t table;
  uint16_t index;
  uint32_t stored;     // what a read finds
  std::string shown;   // and shows
  std::string typed;   // what a write types
  uint32_t written;    // and stores
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class ByIndexWidthTest : public ByIndexTest, public ::testing::WithParamInterface<std::tuple<WidthCase, bool>> {
 protected:
  const WidthCase& Case() const { return std::get<0>(GetParam()); }
  bool Remote() const { return std::get<1>(GetParam()); }
};

std::optional<uint16_t> NodeOf(bool remote) { return remote ? std::optional<uint16_t>(kNode) : std::nullopt; }

TEST_P(ByIndexWidthTest, ReadShowsTheWholeItem) {
  const WidthCase& c = Case();
  Store(Remote(), c.table, c.index, c.stored);
  Run([&](ui::Form& f) {
    Address(f, Remote(), std::to_string(c.table), std::to_string(c.index));
    Click(f, "read");
    EXPECT_EQ(f.Text("status"), bypidx::ReadDone(c.table, c.index, NodeOf(Remote())));
    EXPECT_EQ(f.Text("value"), c.shown);
  });
}

// Read, then Set without touching the value: what was read goes back, in
// the form the dialog itself showed it.
TEST_P(ByIndexWidthTest, ReadThenSetWritesBackWhatWasRead) {
  const WidthCase& c = Case();
  Store(Remote(), c.table, c.index, c.stored);
  Run([&](ui::Form& f) {
    Address(f, Remote(), std::to_string(c.table), std::to_string(c.index));
    Click(f, "read");
    ASSERT_EQ(f.Text("value"), c.shown);
    Store(Remote(), c.table, c.index, c.written);
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), bypidx::kDone);
  });
  EXPECT_EQ(Stored(Remote(), c.table, c.index), c.stored);
}

TEST_P(ByIndexWidthTest, SetWritesTheWholeItem) {
  const WidthCase& c = Case();
  const uint32_t otherSide = Stored(!Remote(), c.table, c.index);
  Run([&](ui::Form& f) {
    Address(f, Remote(), std::to_string(c.table), std::to_string(c.index));
    f.UserTypes("value", c.typed);
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), bypidx::kDone);
  });
  EXPECT_EQ(Stored(Remote(), c.table, c.index), c.written);
  EXPECT_EQ(Stored(!Remote(), c.table, c.index), otherSide) << "written to the other side";
}

const WidthCase kWidths[] = {
    {"Word", 6, 24, 1023, "1023 (dec: 1023, hex: 3ff)", "70", 70},
    {"WordTop", 6, 30, 65535, "65535 (dec: -1, hex: ffff)", "65535", 65535},
    {"Table13", 13, 3, 0xFFFFFFFF, "4294967295 (dec: -1, hex: ffffffff)", "4294967295", 0xFFFFFFFF},
    {"Table14", 14, 2, 0x3FC00000, "1.500000", "1.5", 0x3FC00000},
    {"Table14Negative", 14, 0, 0xC0200000, "-2.500000", "-2.5", 0xC0200000},
    {"Table15", 15, 1, 7, "7 (dec: 7, hex: 7)", "9", 9},
};
INSTANTIATE_TEST_SUITE_P(Widths, ByIndexWidthTest,
                         ::testing::Combine(::testing::ValuesIn(kWidths), ::testing::Bool()),
                         [](const auto& tested) {
                           return std::string(std::get<0>(tested.param).name) +
                                  (std::get<1>(tested.param) ? "Remote" : "Local");
                         });

// ---- Typed numbers that do not fit: refused with nothing sent.
struct RefusalCase {
  const char* name;
  const char* table;
  const char* index;
  const char* value;
  bool remote;
  const char* node;
  const char* status;  // null: the status stays as it was
  bool address;        // the address is refused: "Read" too sends nothing
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ByIndexRefusalTest : public ByIndexTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ByIndexRefusalTest, SendsNothing) {
  const RefusalCase& c = GetParam();
  Run([&](ui::Form& f) {
    f.UserTypes("table", c.table);
    f.UserTypes("index", c.index);
    f.UserTypes("value", c.value);
    if (c.remote) {
      f.UserChecks("remote", true);
      f.UserTypes("node", c.node);
    }
    f.SetText("status", "before");
    modem().ClearLog();
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), c.status != nullptr ? c.status : "before");
    if (c.address) {
      Click(f, "read");
      EXPECT_EQ(f.Text("status"), c.status != nullptr ? c.status : "before");
    }
  });
  EXPECT_EQ(sim::ParamRequests(modem()), std::vector<R>{});
  EXPECT_EQ(NodeFrames(), 0u);
}

constexpr const char* kWordValue = "Value must be 0 to 65535";
const RefusalCase kRefusals[] = {
    {"WordAbove16Bits", "6", "24", "70000", false, nullptr, kWordValue, false},
    {"Table13Above32Bits", "13", "0", "4294967296", false, nullptr, "Value must be 0 to 4294967295", false},
    {"FloatBeyondSingle", "14", "0", "1e39", false, nullptr, "Value must be a single float", false},
    {"FloatLetters", "14", "0", "one", false, nullptr, "Value must be a single float", false},
    {"FloatEmpty", "14", "0", "", false, nullptr, "Value must be a single float", false},
    {"NegativeWord", "6", "24", "-1", false, nullptr, kWordValue, false},
    {"Letters", "6", "24", "abc", false, nullptr, kWordValue, false},
    {"ValueEmpty", "6", "24", "", false, nullptr, kWordValue, false},
    {"ValueTrailingText", "6", "24", "12x", false, nullptr, kWordValue, false},
    {"TableAbove255", "262", "24", "1", false, nullptr, bypidx::kTableRange, true},
    {"TableOnePastTop", "256", "24", "1", false, nullptr, bypidx::kTableRange, true},
    {"TableLetters", "zz", "24", "1", false, nullptr, bypidx::kTableRange, true},
    {"TableEmpty", "", "24", "1", false, nullptr, bypidx::kTableRange, true},
    {"IndexAbove16Bits", "6", "65560", "1", false, nullptr, bypidx::kIndexRange, true},
    {"IndexOnePastTop", "6", "65536", "1", false, nullptr, bypidx::kIndexRange, true},
    {"IndexNotANumber", "6", "2x", "1", false, nullptr, bypidx::kIndexRange, true},
    {"IndexEmpty", "6", "", "1", false, nullptr, bypidx::kIndexRange, true},
    {"SerialTable", "5", "0", "1", false, nullptr, bypidx::kSerialTable, true},
    {"NodeZero", "6", "24", "1", true, "0", bypidx::kNodeRange, true},
    {"NodeAbove16Bits", "6", "24", "1", true, "65541", bypidx::kNodeRange, true},
    {"NodeOnePastTop", "6", "24", "1", true, "65536", bypidx::kNodeRange, true},
    {"NodeEmpty", "6", "24", "1", true, "", bypidx::kNodeRange, true},
    {"NodeLetters", "6", "24", "1", true, "n5", bypidx::kNodeRange, true},
    {"RemoteWordAbove16Bits", "6", "24", "70000", true, "5", kWordValue, false},
    // The form a read shows is taken only whole, and only for its own kind of item.
    {"ShownFormAbove16Bits", "6", "24", "70000 (dec: 4464, hex: 1170)", false, nullptr, kWordValue, false},
    {"ShownFormCut", "6", "24", "7 (dec: 7", false, nullptr, kWordValue, false},
    {"ShownFormNoHex", "6", "24", "7 (dec: 7)", false, nullptr, kWordValue, false},
    {"ShownFormBadDec", "6", "24", "7 (dec: x, hex: 7)", false, nullptr, kWordValue, false},
    {"ShownFormBadHex", "6", "24", "7 (dec: 7, hex: 7g)", false, nullptr, kWordValue, false},
    {"ShownFormTrailingText", "6", "24", "7 (dec: 7, hex: 7) more", false, nullptr, kWordValue, false},
    {"ShownFormNoNumber", "6", "24", " (dec: 7, hex: 7)", false, nullptr, kWordValue, false},
    {"ShownFormNegative", "6", "24", "-1 (dec: -1, hex: ffff)", false, nullptr, kWordValue, false},
    {"ShownWordFormForAFloat", "14", "0", "7 (dec: 7, hex: 7)", false, nullptr, "Value must be a single float",
     false},
};
INSTANTIATE_TEST_SUITE_P(Boxes, ByIndexRefusalTest, ::testing::ValuesIn(kRefusals));

// Every attack on each field, one field at a time in one opened dialog: the
// field's refusal in the status line, nothing to the modem or the node; the
// ends of the value are stored exactly.
TEST_F(ByIndexTest, EveryTextAFieldCannotHoldSendsNothing) {
  struct Field {
    const char* control;
    const char* table;  // the address the others hold
    bool remote;
    std::vector<std::string> attacks;
    std::string refusal;
    bool address;  // "Read" is refused too
  };
  auto with = [](std::vector<std::string> v, std::initializer_list<const char*> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const Field fields[] = {
      {"table", "6", false, with(typed_attacks::NotUnsigned(), {"256"}), bypidx::kTableRange, true},
      {"index", "6", false, with(typed_attacks::NotUnsigned(), {"65536"}), bypidx::kIndexRange, true},
      {"node", "6", true, with(typed_attacks::NotUnsigned(), {"0", "65536"}), bypidx::kNodeRange, true},
      {"value", "6", false, with(typed_attacks::NotUnsigned(), {"65536"}), kWordValue, false},
      {"value", "13", true, with(typed_attacks::NotUnsigned(), {"4294967296"}), "Value must be 0 to 4294967295", false},
      {"value", "14", false, with(typed_attacks::NotFloat(), {"3.5e38", "-3.5e38"}), "Value must be a single float",
       false},
  };
  Run([&](ui::Form& f) {
    for (const Field& field : fields) {
      for (const std::string& text : field.attacks) {
        SCOPED_TRACE(std::string(field.control) + " of table " + field.table + " typed \"" + text.substr(0, 24) + "\"");
        Address(f, field.remote, field.table, "24");
        f.UserChecks("remote", field.remote);
        f.UserTypes("value", "1");
        f.UserTypes(field.control, text);
        modem().ClearLog();
        f.SetText("status", "before");
        Click(f, "set");
        EXPECT_EQ(f.Text("status"), field.refusal);
        if (field.address) {
          f.SetText("status", "before");
          Click(f, "read");
          EXPECT_EQ(f.Text("status"), field.refusal);
        }
        EXPECT_EQ(sim::ParamRequests(modem()), std::vector<R>{});
        EXPECT_EQ(NodeFrames(), 0u);
      }
    }
    // The ends of each width, stored as typed.
    f.UserChecks("remote", false);
    const struct {
      const char* table;
      const char* typed;
      uint32_t stored;
    } ends[] = {{"6", "0", 0},           {"6", "65535", 65535},
                {"13", "4294967295", 0xFFFFFFFF}, {"14", "-3.4e38", std::bit_cast<uint32_t>(-3.4e38f)}};
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string("table ") + end.table + " end " + end.typed);
      Address(f, false, end.table, "0");
      f.UserTypes("value", end.typed);
      Click(f, "set");
      EXPECT_EQ(f.Text("status"), bypidx::kDone);
      EXPECT_EQ(Stored(false, static_cast<uint8_t>(std::stoi(end.table)), 0), end.stored);
    }
  });
}

// The ends of the address fields are taken: table 255 and index 65535 go
// out (whatever the modem answers), as do table 0 and index 0.
TEST_F(ByIndexTest, EdgesOfTheAddressAreSent) {
  Run([&](ui::Form& f) {
    modem().ClearLog();
    Address(f, false, "255", "65535");
    f.UserTypes("value", "0");
    Click(f, "set");
    EXPECT_FALSE(sim::ParamRequests(modem()).empty());
    modem().ClearLog();
    Address(f, false, "0", "0");
    Click(f, "read");
    EXPECT_FALSE(sim::ParamRequests(modem()).empty());
  });
}

// While a command runs, the fields that address it cannot change: typing
// 82 during a read of 81 changes nothing, and the result names index 81.
// The fields come back after it, "Node ID" only with its box ticked.
TEST_F(ByIndexTest, TheAddressStaysAsItWasWhileACommandRuns) {
  Store(false, 6, 81, 7);
  Store(true, 6, 81, 7);
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    Run([&](ui::Form& f) {
      f.UserChecks("remote", false);
      Address(f, remote, "6", "81");
      for (const char* button : {"read", "set"}) {
        SCOPED_TRACE(button);
        if (std::string(button) == "set") f.UserTypes("value", "7");
        ASSERT_TRUE(f.UserClicks(button));
        for (const char* field : {"table", "index", "value", "remote", "node"}) {
          EXPECT_FALSE(f.Ctl(field).Enabled()) << field;
        }
        f.UserTypes("index", "82");
        f.UserTypes("table", "13");
        ASSERT_TRUE(RunUntil([&] { return !dlg_->Busy(); }));
        EXPECT_EQ(f.Text("index"), "81");
        EXPECT_EQ(f.Text("table"), "6");
        for (const char* field : {"table", "index", "value", "remote"}) EXPECT_TRUE(f.Ctl(field).Enabled()) << field;
        EXPECT_EQ(f.Ctl("node").Enabled(), remote);
      }
      EXPECT_EQ(f.Text("status"), bypidx::kDone);
      Click(f, "read");
      EXPECT_EQ(f.Text("status"), bypidx::ReadDone(6, 81, NodeOf(remote)));
      EXPECT_EQ(f.Text("value"), bypidx::ShowItem(6, 7));
    });
  }
}

// ---- Failures and the save.
TEST_F(ByIndexTest, RefusedCommandsSayReadOrWriteError) {
  for (uint8_t op : {1, 2}) {
    modem().SetHandler(hostframe::CommandByte(2, op), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  remote_network_->SetHandler(0xCA, hostframe::CommandByte(2, 1), [](sim::RemoteCall&) { return sim::SimReply::Status(0); });
  Run([&](ui::Form& f) {
    Address(f, false, "6", "24");
    f.UserTypes("value", "3");
    Click(f, "read");
    EXPECT_EQ(f.Text("status"), bypidx::kReadError);
    EXPECT_EQ(f.Text("value"), "") << "a value beside Read Error that this read did not return";
    f.UserTypes("value", "3");
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), bypidx::kWriteError);
    f.UserChecks("remote", true);
    f.UserTypes("node", "5");
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), bypidx::kWriteError);
  });
}

// A value read, then a read that fails: a short reply, or the device
// pulled. The earlier value goes as the read starts ("Reading"), and the
// failure says why.
TEST_F(ByIndexTest, FailedReadShowsNoValueAndSaysWhy) {
  struct Case {
    sim::FaultMode mode;
    const char* status;
  };
  for (const Case c : {Case{sim::FaultMode::ShortReply, bypidx::kReadError},
                       Case{sim::FaultMode::RemovedDevice, bypidx::kReadNotConnected}}) {
    SCOPED_TRACE(std::string(sim::FaultModeName(c.mode)));
    Store(false, 6, 24, 1234);
    Run([&](ui::Form& f) {
      Address(f, false, "6", "24");
      Click(f, "read");
      ASSERT_EQ(f.Text("status"), bypidx::ReadDone(6, 24, std::nullopt));
      ASSERT_EQ(f.Text("value"), bypidx::ShowItem(6, 1234));
      modem().SetFault({c.mode, 1, hostframe::CommandByte(2, 2), 0, 1});
      ASSERT_TRUE(f.UserClicks("read"));
      EXPECT_EQ(f.Text("status"), bypidx::kReading);
      EXPECT_EQ(f.Text("value"), "");
      ASSERT_TRUE(RunUntil([&] { return !dlg_->Busy(); }));
      EXPECT_EQ(f.Text("status"), c.status);
      EXPECT_EQ(f.Text("value"), "");
    });
    modem().SetFault({});
    modem().PlugBack();
  }
}

// ---- Against a failing modem, on a scaled clock: the workbench's rate
// (each read try 7000 ms / 6) with every command time-out divided by
// kClockDivisor more; a late reply comes 1.5 s late on the same clock.
constexpr uint32_t kBaud = 921600;
constexpr uint32_t kClockDivisor = 8;
constexpr uint32_t kLateMs = 1500 / kClockDivisor;
const uint8_t kReadCommand = hostframe::CommandByte(2, 2);

enum class Failing : uint8_t { Silent, Late, Pulled };
struct FailingCase {
  const char* name;
  Failing modem;
  std::string status;  // how the read against it ends
  bool valueShown;     // with this read's value (a late reply answered a retry)
};
void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class ByIndexFailingModem : public ByIndexTest, public ::testing::WithParamInterface<FailingCase> {
 protected:
  ByIndexFailingModem() : ByIndexTest(kBaud) {}
  void SetUp() override {
    ByIndexTest::SetUp();
    hcmd()->SetTestTimeoutDivisor(kClockDivisor);
  }
  void Fail(Failing how) {
    switch (how) {
      case Failing::Silent: modem().SetFault({sim::FaultMode::NoReply, 0, kReadCommand}); break;
      case Failing::Late: modem().SetFault({sim::FaultMode::LateReply, 0, kReadCommand, kLateMs}); break;
      case Failing::Pulled: modem().SetFault({sim::FaultMode::RemovedDevice, 1, kReadCommand}); break;
    }
  }
  void Heal(Failing how) {
    modem().SetFault({});
    if (how == Failing::Pulled) modem().PlugBack();
  }
};

// A value read, then a read against the failing modem, which would find
// another value: "Reading" with the value empty while it runs, then the
// failure with the value still empty; a reply 1.3 tries late answers the
// read's retry, and the read shows the value it returned. With the modem
// answering again, the next read shows the value.
TEST_P(ByIndexFailingModem, SaysSoShowsOnlyThisReadsValueAndTheNextReadWorks) {
  const FailingCase& c = GetParam();
  Store(false, 6, 24, 1234);
  Run([&](ui::Form& f) {
    Address(f, false, "6", "24");
    Click(f, "read");
    ASSERT_EQ(f.Text("status"), bypidx::ReadDone(6, 24, std::nullopt));
    ASSERT_EQ(f.Text("value"), bypidx::ShowItem(6, 1234));
    Store(false, 6, 24, 4321);
    Fail(c.modem);
    ASSERT_TRUE(f.UserClicks("read"));
    EXPECT_EQ(f.Text("status"), bypidx::kReading);
    EXPECT_EQ(f.Text("value"), "");
    ASSERT_TRUE(RunUntil([&] { return !dlg_->Busy(); }));
    EXPECT_EQ(f.Text("status"), c.status);
    EXPECT_EQ(f.Text("value"), c.valueShown ? bypidx::ShowItem(6, 4321) : "");
    Heal(c.modem);
    Click(f, "read");
    EXPECT_EQ(f.Text("status"), bypidx::ReadDone(6, 24, std::nullopt));
    EXPECT_EQ(f.Text("value"), bypidx::ShowItem(6, 4321));
  });
}

INSTANTIATE_TEST_SUITE_P(Faults, ByIndexFailingModem,
                         ::testing::Values(FailingCase{"NoReply", Failing::Silent, bypidx::kReadError, false},
                                           FailingCase{"LateReply", Failing::Late,
                                                       bypidx::ReadDone(6, 24, std::nullopt), true},
                                           FailingCase{"PulledPort", Failing::Pulled, bypidx::kReadNotConnected,
                                                       false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ByIndexTest, SaveAndExitCommitsWhereSomethingWasWritten) {
  // Nothing written: no command, the dialog closes.
  EXPECT_EQ(Run([&](ui::Form& f) {
              modem().ClearLog();
              Click(f, "saveexit");
              EXPECT_TRUE(f.Ended());
            }),
            ui::IDCANCEL);
  EXPECT_EQ(sim::ParamRequests(modem()), std::vector<R>{});

  // A local write to table 15 and a remote one: commit 6 on both sides.
  Run([&](ui::Form& f) {
    Address(f, false, "15", "1");
    f.UserTypes("value", "4");
    Click(f, "set");
    Address(f, true, "6", "24");
    Click(f, "set");
    modem().ClearLog();
    Click(f, "saveexit");
    EXPECT_TRUE(f.Ended());
  });
  const auto local = sim::ParamRequests(modem());
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front(), R::Commit(6));
  const auto frames = remote_network_->Received(kNode);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].command, hostframe::CommandByte(2, 3));
  EXPECT_EQ(frames[1].payload, std::vector<uint8_t>{6});
}

// The node written to is committed whatever "Node ID" holds by then: a
// text that is no node, or another node, does not lose the save.
TEST_F(ByIndexTest, SaveAndExitCommitsTheNodeWrittenToNotTheOneTypedSince) {
  for (const char* typed : {"zz", "7"}) {
    SCOPED_TRACE(typed);
    const std::size_t before = NodeFrames();
    Run([&](ui::Form& f) {
      Address(f, true, "6", "24");
      f.UserTypes("value", "4");
      Click(f, "set");
      ASSERT_EQ(f.Text("status"), bypidx::kDone);
      f.UserTypes("node", typed);
      Click(f, "saveexit");
      EXPECT_TRUE(f.Ended());
    });
    const auto frames = remote_network_->Received(kNode);
    ASSERT_EQ(frames.size(), before + 2);
    EXPECT_EQ(frames.back().command, hostframe::CommandByte(2, 3));
    EXPECT_EQ(frames.back().payload, std::vector<uint8_t>{6});
  }
}

TEST_F(ByIndexTest, ClosingDiscardsTheWrites) {
  Run([&](ui::Form& f) {
    Address(f, false, "6", "24");
    f.UserTypes("value", "4");
    Click(f, "set");
    modem().ClearLog();
  });
  for (const R& r : sim::ParamRequests(modem())) EXPECT_NE(r.kind, R::Kind::Commit);
}

TEST_F(ByIndexTest, RemoteCommandsAreEncryptedAsTheModemSays) {
  for (uint16_t flag : {1, 0}) {
    Store(false, 6, bypidx::kEncryptFlag, flag);
    Run([](ui::Form&) {});
    EXPECT_EQ(remote_->GetTransport().encrypted, flag);
  }
}

}  // namespace
