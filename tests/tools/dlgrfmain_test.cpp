// The RF window against the simulated modem: PLC nodes report RF remotes on
// port 2, the window lists and acknowledges them, sends the four commands to
// the selected remotes and shows what they answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "link/hostframe.h"
#include "link/htx.h"
#include "tools/dlgrfmain.h"
#include "tools/support_monitor_rig.h"
#include "ui/testui_gtest.h"

namespace {

using Cells = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kValid = 0;
constexpr uint8_t kInvalid = 1;

Bytes Report(uint8_t kind, uint8_t link, uint32_t serial) { return sim::SimRfNetwork::ReportPayload(kind, link, serial); }
Bytes Response(uint8_t link, uint16_t value) {
  return {link, 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

class RfWindow : public ::testing::Test {
 protected:
  RfWindow() {
    ui_.CreateModeless(window_);
    window_.Initialize(rig_.irec.get(), rig_.htx.get(), rig_.cfg.get(), rig_.hcmd.get());
  }
  ~RfWindow() override {
    window_.Stop();
    ui_.DestroyModeless(window_);
  }

  ui::ListView& List() { return window_.Get<ui::ListView>("remotes"); }
  std::vector<Cells> ListRows() {
    std::vector<Cells> rows;
    for (int i = 0; i < List().ItemCount(); ++i) rows.push_back(List().Row(i));
    return rows;
  }
  // Sends a valid report of a marker remote and waits until it is listed and
  // acknowledged: every packet sent before it has been handled by then.
  bool Settle(std::size_t packetsBefore) {
    rig_.rf->SendReport(99, kValid, 99, 0xFFFFFFFF);
    const bool listed = RunUntil(ui_, [&] {
      return List().ItemCount() > 0 && List().Row(List().ItemCount() - 1).at(0) == "99";
    });
    return listed && rig_.rf->WaitReceived(packetsBefore + 1, 10000);
  }

  ui::GTestUi ui_;
  MonitorRig rig_;
  DlgRFMain window_{ui_};
};

TEST_F(RfWindow, SerialNumberTakesBytesFourAndFiveAsItsHighHalf) {
  // Bytes 4, 5: high 16 bits, low byte first; bytes 6, 7: low 16 bits.
  const Bytes payload = {0x00, 0x04, 0x00, 0x07, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(DlgRFMain::ReportSerial(payload.data()), 0x22114433u);
  rig_.rf->SendPayload(9, 2, payload);
  ASSERT_TRUE(Settle(0));
  EXPECT_EQ(ListRows().front(), (Cells{"9", "7", "0x22114433", "Valid", "N/A"}));
}

TEST_F(RfWindow, ReportIsAcknowledgedToItsNodeOnPortTwoWhileTheWindowIsHidden) {
  ASSERT_FALSE(window_.Visible());
  const Bytes report = {0xEE, 0x04, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 0x55, 0x66};  // two bytes beyond the fields
  rig_.rf->SendPayload(12, 2, report);
  ASSERT_TRUE(rig_.rf->WaitReceived(1, 10000));
  const sim::SimRfPacket ack = rig_.rf->Received().front();
  Bytes expected = report;
  expected[1] = 5;
  EXPECT_EQ(ack.data, expected);
  EXPECT_EQ(ack.destination, 12);
  EXPECT_EQ(ack.addressing, 1);
  EXPECT_EQ(ack.priority, 1);
  EXPECT_EQ(ack.service, 1);
  EXPECT_EQ(ack.hops, 8);
  EXPECT_EQ(ack.gain, 7);
}

// ---- Report and response rules: packets from PLC nodes, then the rows and
// the number of acknowledgements.

struct Packet {
  uint16_t node;
  uint8_t port;
  Bytes payload;
};

struct RuleCase {
  const char* name;
  std::vector<Packet> packets;
  std::vector<Cells> rows;
  std::size_t acks;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RfRules : public RfWindow, public ::testing::WithParamInterface<RuleCase> {};

constexpr uint32_t kSn = 0x0A0B0C0D;

TEST_P(RfRules, ListAndAcknowledgements) {
  const RuleCase& c = GetParam();
  for (const Packet& p : c.packets) rig_.rf->SendPayload(p.node, p.port, p.payload);
  ASSERT_TRUE(Settle(c.acks));
  std::vector<Cells> rows = ListRows();
  rows.pop_back();  // the marker
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(rig_.rf->Received().size(), c.acks + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, RfRules,
    ::testing::Values(
        RuleCase{"NewValidRemoteIsAppended", {{9, 2, Report(kValid, 7, kSn)}}, {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}}, 1},
        RuleCase{"ValidFromAnotherNodeRewritesTheRow",
                 {{9, 2, Report(kValid, 7, kSn)}, {12, 2, Report(kValid, 3, kSn)}},
                 {{"12", "3", "0x0A0B0C0D", "Valid", "N/A"}},
                 2},
        RuleCase{"InvalidUnderAnotherNodeChangesNothingButIsAcknowledged",
                 {{9, 2, Report(kValid, 7, kSn)}, {12, 2, Report(kInvalid, 7, kSn)}},
                 {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}},
                 2},
        RuleCase{"InvalidKeepsTheLastValue",
                 {{9, 2, Report(kValid, 7, kSn)}, {9, 2, Response(7, 0x0102)}, {9, 2, Report(kInvalid, 7, kSn)}},
                 {{"9", "7", "0x0A0B0C0D", "Invalid", "258"}},
                 2},
        RuleCase{"InvalidForAnUnlistedRemoteIsOnlyAcknowledged", {{9, 2, Report(kInvalid, 7, kSn)}}, {}, 1},
        RuleCase{"NextValidReportPutsNotAvailableBack",
                 {{9, 2, Report(kValid, 7, kSn)}, {9, 2, Response(7, 65535)}, {9, 2, Report(kValid, 7, kSn)}},
                 {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}},
                 2},
        RuleCase{"ResponseNeedsLinkIdAndNode",
                 {{9, 2, Report(kValid, 7, kSn)}, {12, 2, Response(7, 5)}, {9, 2, Response(8, 5)}},
                 {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}},
                 1},
        RuleCase{"ReportOfAnotherKindIsIgnored", {{9, 2, Report(2, 7, kSn)}}, {}, 0},
        RuleCase{"ShortReportIsIgnored", {{9, 2, Bytes{0, 4, 0, 7, 1, 2, 3}}}, {}, 0},
        RuleCase{"ShortResponseIsIgnored",
                 {{9, 2, Report(kValid, 7, kSn)}, {9, 2, Bytes{7, 2, 1}}},
                 {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}},
                 1},
        RuleCase{"OtherPortsAreIgnored",
                 {{9, 3, Report(kValid, 7, kSn)}, {9, 2, Report(kValid, 7, kSn)}, {9, 1, Response(7, 5)}},
                 {{"9", "7", "0x0A0B0C0D", "Valid", "N/A"}},
                 1}),
    [](const auto& tested) { return std::string(tested.param.name); });

// ---- Commands

struct ButtonCase {
  const char* button;
  uint8_t command;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.button; }

class RfButtons : public RfWindow, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(RfButtons, TwoSelectedRowsGetTheCommandInRowOrder) {
  rig_.rf->AddRemote({9, 7, 0x100, 11});
  rig_.rf->AddRemote({12, 3, 0x200, 22});
  rig_.rf->AddRemote({9, 8, 0x300, 33});
  rig_.rf->SendReport(9, kValid, 7, 0x100);
  rig_.rf->SendReport(12, kValid, 3, 0x200);
  rig_.rf->SendReport(9, kValid, 8, 0x300);
  ASSERT_TRUE(RunUntil(ui_, [&] { return List().ItemCount() == 3; }));
  ASSERT_TRUE(rig_.rf->WaitReceived(3, 10000));

  ASSERT_TRUE(window_.UserSelectsMany("remotes", {0, 2}));
  ASSERT_TRUE(window_.UserClicks(GetParam().button));
  ASSERT_TRUE(rig_.rf->WaitReceived(5, 10000));
  const auto sent = rig_.rf->Received();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3].destination, 9);
  EXPECT_EQ(sent[3].data, (Bytes{7, 2, GetParam().command}));
  EXPECT_EQ(sent[4].destination, 9);
  EXPECT_EQ(sent[4].data, (Bytes{8, 2, GetParam().command}));

  // The remotes answer; Clear Counter answers 0.
  const bool cleared = GetParam().command == kRfClearCounter;
  auto answered = [&](int row) {
    const std::string value = List().ItemText(row, 4);
    return value != "N/A" && value != "Waiting...";
  };
  ASSERT_TRUE(RunUntil(ui_, [&] { return answered(2); }));
  ASSERT_TRUE(RunUntil(ui_, [&] { return answered(0); }));
  EXPECT_EQ(List().ItemText(0, 4), cleared ? "0" : "11");
  EXPECT_EQ(List().ItemText(1, 4), "N/A");
  EXPECT_EQ(List().ItemText(2, 4), cleared ? "0" : "33");
}

INSTANTIATE_TEST_SUITE_P(Commands, RfButtons,
                         ::testing::Values(ButtonCase{"poll", kRfPoll}, ButtonCase{"clearcounter", kRfClearCounter},
                                           ButtonCase{"startperiodic", kRfStartPeriodic},
                                           ButtonCase{"stopperiodic", kRfStopPeriodic}),
                         [](const auto& tested) { return std::string(tested.param.button); });

TEST_F(RfWindow, CommandWithoutASelectedRowAsksForANode) {
  rig_.rf->SendReport(9, kValid, 7, 0x100);
  ASSERT_TRUE(RunUntil(ui_, [&] { return List().ItemCount() == 1; }));
  ASSERT_TRUE(rig_.rf->WaitReceived(1, 10000));
  ui_.ExpectMessageBox({"Please Select Node", ui::IDOK, "Error", ui::MsgIcon::Error});
  ASSERT_TRUE(window_.UserClicks("poll"));
  window_.WaitSent();
  EXPECT_EQ(rig_.rf->Received().size(), 1u);  // the acknowledgement only
}

TEST_F(RfWindow, TitleShowsTheNodeAddressReadWhenShown) {
  rig_.link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(2, 81, 5);
    s.tables.Set(2, 82, 17);
    return 0;
  });
  window_.Show();
  EXPECT_TRUE(RunUntil(ui_, [&] { return window_.Title() == "RF Main - NetID: 5, NodeID: 17"; }))
      << window_.Title();
}

// The address read answered with a cut reply is a failed read: the title
// keeps the address known before, never a byte of the cut reply.
TEST_F(RfWindow, TitleKeepsTheKnownAddressWhenItsReadIsCut) {
  auto setAddress = [&](uint16_t network, uint16_t node) {
    rig_.link.modem().WithState([&](sim::SimState& s) {
      s.tables.Set(2, 81, network);
      s.tables.Set(2, 82, node);
      return 0;
    });
  };
  setAddress(5, 17);
  window_.Show();
  ASSERT_TRUE(RunUntil(ui_, [&] { return window_.Title() == "RF Main - NetID: 5, NodeID: 17"; })) << window_.Title();
  window_.Hide();
  window_.WaitSent();
  ui_.DrainPosted();

  setAddress(6, 18);
  rig_.link.modem().SetFault({sim::FaultMode::ShortReply, 0, hostframe::CommandByte(2, 2), 0, 1});
  rig_.link.modem().ClearLog();
  window_.Show();
  window_.WaitSent();
  ui_.DrainPosted();
  EXPECT_EQ(window_.Title(), "RF Main - NetID: 5, NodeID: 17");
  std::size_t reads = 0;
  for (const sim::LoggedFrame& f : rig_.link.modem().Log()) {
    reads += f.direction == sim::Direction::HostToModem && f.bytes.size() > 5 &&
             f.bytes[4] == hostframe::CommandByte(2, 2);
  }
  EXPECT_GE(reads, 2u);  // both halves of the address were asked for again
}

// ---- Late and doubled answers

// A response carries no echo of its command. The remote answers late (1.3x
// and 2x the window's wait) or, when the local modem's reply to the data
// request is lost so that the transmit engine sends the Poll again, twice.
// The user presses Poll and at once Clear Counter: the Poll's value (11)
// never shows after Clear Counter's (0), and when the remote is slow it
// never shows at all; the Poll made once the remote is fast again shows 0.
// The wait counts from the end of the send, so a loaded machine that takes
// long to hand the packet on shortens the lateness; the wait leaves room.
constexpr uint32_t kRfAnswerMs = 1000;  // wide enough that a loaded machine keeps a prompt answer prompt
constexpr uint32_t kRfSendPacketMs = 100;

struct RfLateCase {
  const char* name;
  uint32_t answerDelayMs;
  bool doubled;
};
void PrintTo(const RfLateCase& c, std::ostream* os) { *os << c.name; }

HTxTimeouts ShortSendPacket() {
  HTxTimeouts t;
  t.sendPacketMs = kRfSendPacketMs;
  return t;
}

class RfLateAnswers : public ::testing::TestWithParam<RfLateCase> {
 protected:
  // Only the doubled case needs the engine's quick second try; elsewhere a
  // loaded machine must not put a request on air twice.
  RfLateAnswers() : rig_(5000, GetParam().doubled ? ShortSendPacket() : HTxTimeouts{}) {
    // While `lose_replies_` is above 0 the local modem's reply to a data
    // request is lost: the transmit engine's second try sends it again.
    const uint8_t dataRequest = hostframe::CommandByte(3, 0);
    const sim::SimHandler below = rig_.link.modem().GetHandler(dataRequest);
    rig_.link.modem().SetHandler(dataRequest, [this, below](sim::SimCall& call) {
      const sim::SimReply reply = below(call);
      if (lose_replies_.load() > 0) {
        lose_replies_.fetch_sub(1);
        return sim::SimReply::Silent();
      }
      return reply;
    });
    ui_.CreateModeless(window_);
    window_.Initialize(rig_.irec.get(), rig_.htx.get(), rig_.cfg.get(), rig_.hcmd.get());
  }
  ~RfLateAnswers() override {
    window_.Stop();
    ui_.DestroyModeless(window_);
  }
  ui::ListView& List() { return window_.Get<ui::ListView>("remotes"); }
  // Runs until `done`, noting every value the remote's row shows meanwhile.
  bool Watch(const std::function<bool()>& done) {
    return RunUntil(ui_, [&] {
      const std::vector<DlgRFMain::Row> rows = window_.Rows();
      if (!rows.empty() && rows[0].hasValue && (shown_.empty() || shown_.back() != rows[0].value)) {
        shown_.push_back(rows[0].value);
      }
      return done();
    });
  }

  ui::GTestUi ui_;
  MonitorRig rig_;
  std::atomic<int> lose_replies_{0};
  std::vector<uint16_t> shown_;  // the row's values in the order they showed
  DlgRFMain window_{ui_, kRfAnswerMs};
};

TEST_P(RfLateAnswers, PollValueNeverShowsAfterClearCounter) {
  const RfLateCase& c = GetParam();
  rig_.rf->AddRemote({9, 7, 0x100, 11});
  rig_.rf->SendReport(9, kValid, 7, 0x100);
  ASSERT_TRUE(RunUntil(ui_, [&] { return List().ItemCount() == 1; }));
  ASSERT_TRUE(rig_.rf->WaitReceived(1, 10000));  // the acknowledgement

  rig_.rf->SetAnswerDelay(c.answerDelayMs);
  if (c.doubled) lose_replies_.store(1);
  ASSERT_TRUE(window_.UserSelectsMany("remotes", {0}));
  ASSERT_TRUE(window_.UserClicks("poll"));
  ASSERT_TRUE(window_.UserClicks("clearcounter"));
  const std::size_t sent = c.doubled ? 4 : 3;  // the Poll twice when doubled
  if (c.doubled) {
    // Only the Poll is doubled: Clear Counter, which waits the Poll's second
    // answer out, is answered at once.
    ASSERT_TRUE(Watch([&] { return rig_.rf->Received().size() == 3; }));
    rig_.rf->SetAnswerDelay(1);
  }
  ASSERT_TRUE(Watch([&] { return rig_.rf->Received().size() == sent; }));
  // Clear Counter's own answer (0) when it is in time, else long enough for
  // every late answer to have come.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * c.answerDelayMs);
  Watch([&] {
    return (!shown_.empty() && shown_.back() == 0) || std::chrono::steady_clock::now() > settled;
  });

  rig_.rf->SetAnswerDelay(1);
  ASSERT_TRUE(window_.UserClicks("poll"));
  ASSERT_TRUE(Watch([&] { return rig_.rf->Received().size() == sent + 1 && !shown_.empty() && shown_.back() == 0; }));
  window_.WaitSent();

  const auto cleared = std::find(shown_.begin(), shown_.end(), uint16_t{0});
  ASSERT_NE(cleared, shown_.end());
  EXPECT_EQ(std::find(cleared, shown_.end(), uint16_t{11}), shown_.end()) << "the Poll's value came after the clear";
  if (c.doubled) {
    // The Poll's second answer, unless a loaded machine held the remote's
    // answers past the window's wait (then neither shows, as checked above).
    EXPECT_LE(window_.DroppedAnswers(), 1u) << "the Poll's second answer";
  } else {
    EXPECT_EQ(std::count(shown_.begin(), shown_.end(), uint16_t{11}), 0) << "a late answer showed";
    EXPECT_GE(window_.DroppedAnswers(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, RfLateAnswers,
                         ::testing::Values(RfLateCase{"LateBy1_3", kRfAnswerMs * 13 / 10, false},
                                           RfLateCase{"LateBy2", kRfAnswerMs * 2, false},
                                           RfLateCase{"Doubled", kRfAnswerMs * 3 / 4, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace

namespace {

// A command is a read of the remote's value: from the click its row reads
// "Waiting..." (the earlier value is gone), then the answer's value, or "No
// answer" once the answer time has passed; a late answer shows nothing.
TEST(RfWindowAnswer, RowWaitsThenShowsTheValueOrNoAnswerNeverTheEarlierValue) {
  ui::GTestUi ui;
  MonitorRig rig(5000, ShortSendPacket());
  DlgRFMain window(ui, kRfAnswerMs);
  ui.CreateModeless(window);
  window.Initialize(rig.irec.get(), rig.htx.get(), rig.cfg.get(), rig.hcmd.get());
  auto& list = window.Get<ui::ListView>("remotes");
  auto value = [&] { return list.ItemCount() > 0 ? list.ItemText(0, 4) : std::string(); };
  rig.rf->AddRemote({9, 7, 0x100, 11});
  rig.rf->SendReport(9, kValid, 7, 0x100);
  ASSERT_TRUE(RunUntil(ui, [&] { return list.ItemCount() == 1; }));
  ASSERT_TRUE(window.UserSelectsMany("remotes", {0}));

  auto waiting = [&] { return window.Rows().at(0).waiting && !window.Rows().at(0).hasValue; };
  ASSERT_TRUE(window.UserClicks("poll"));
  EXPECT_TRUE(waiting());
  ASSERT_TRUE(RunUntil(ui, [&] { return value() == "11"; }));

  // The remote now answers after the answer time (and before a late answer
  // could pass for a periodic one): the row waits, then says so.
  rig.rf->SetAnswerDelay(kRfAnswerMs * 3 / 2);
  ASSERT_TRUE(window.UserClicks("poll"));
  EXPECT_TRUE(waiting()) << "the earlier value is gone";
  ui.DrainPosted();
  EXPECT_EQ(value(), "Waiting...");
  ASSERT_TRUE(RunUntil(ui, [&] {
    window.TimerElapses(DlgRFMain::kAnswerTimer);
    return value() == "No answer";
  }));
  const std::size_t sent = rig.rf->Received().size();
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRfAnswerMs * 4);
  RunUntil(ui, [&] { return std::chrono::steady_clock::now() > settled; });
  EXPECT_EQ(value(), "No answer") << "the late answer showed";
  EXPECT_GE(window.DroppedAnswers(), 1u);

  // Answered in time again: its value.
  rig.rf->SetAnswerDelay(1);
  ASSERT_TRUE(window.UserClicks("poll"));
  ASSERT_TRUE(rig.rf->WaitReceived(sent + 1, 10000));
  ASSERT_TRUE(RunUntil(ui, [&] { return value() == "11"; }));
  window.Stop();
  ui.DestroyModeless(window);
}

}  // namespace
