// The console's tool windows against a failing modem, each read by each
// fault: while the read runs the status line says so, a read that failed
// ends in a failure text with every control it fills empty (never 0, never
// the earlier read's value), and once the modem answers again the next read
// fills them. The clock is scaled: every command time-out is divided by
// kClockDivisor, so a silent modem costs a fraction of its real wait.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "link/hostframe.h"
#include "netlayer/console_fixture.h"
#include "netlayer/zvltoolforms.h"
#include "sim/sim_nodetable.h"

namespace netlayer_test {
namespace {

constexpr uint32_t kClockDivisor = 20;
constexpr uint8_t kReadParams = hostframe::CommandByte(2, 2);
constexpr uint8_t kRoutePair = hostframe::CommandByte(3, 5);
constexpr uint8_t kGetDistParams = hostframe::CommandByte(5, 9);

using netlayer::Cell;

// One read of one window: how it is opened and started, the command of its
// first request, its texts and what it fills.
struct WindowRead {
  const char* name;
  std::function<ui::Form&(ConsoleFixture&)> window;
  // Opens the window; its first read starts (and ends well).
  std::function<void(ConsoleFixture&, ui::Form&)> open;
  const char* again;  // the button that reads again
  uint8_t command;    // the first request of the read
  const char* reading;
  const char* done;
  const char* failure;
  // The failure when the device is pulled under the read: the loss shows
  // about a second after the device went (the serial code's clock is not
  // scaled), so a read whose tries all end sooner fails as against a silent
  // modem, and one that tries on after it says the port is gone.
  const char* pulled;
  std::function<bool(ui::Form&)> filled;  // what the read fills shows a value
  std::function<bool(ui::Form&)> empty;   // every control the read fills is empty
  // A list refreshed every few seconds keeps the last good read's rows
  // while the next read runs (its status line says so); other windows empty
  // their fields as the read starts.
  bool keepsWhileReading;
};
void PrintTo(const WindowRead& r, std::ostream* os) { *os << r.name; }

enum class Fault : uint8_t { Refused, NoReply, Pulled };

bool AllEmpty(ui::Form& w, std::initializer_list<const char*> fields, int cells) {
  for (int k = 0; k < cells; ++k) {
    for (const char* field : fields) {
      ui::Control& c = w.Ctl(Cell(field, k));
      if (c.Kind() == ui::ControlKind::CheckBox ? w.IsChecked(Cell(field, k)) : !c.Text().empty()) return false;
    }
  }
  return true;
}

bool NoChoice(ui::Form& w, const std::string& name) { return w.Get<ui::ListBox>(name).CurSel() == ui::ListBox::kNone; }

void ShowIt(ConsoleFixture&, ui::Form& w) { w.Show(); }

const WindowRead kReads[] = {
    {"VirtualDistance", [](ConsoleFixture& f) -> ui::Form& { return f.console().Tools().VirtualDistance(); }, ShowIt,
     "get", kReadParams, DlgNLMngVirtualDistance::kReadingText, "Got Virtual Distance Table",
     "Can't Read Virtual Distance Table", "Can't Read Virtual Distance Table",
     [](ui::Form& w) { return w.Text("dist3") == "3" && w.IsChecked("altgain3"); },
     [](ui::Form& w) { return AllEmpty(w, {"dist", "altgain", "userm", "sq"}, 16); },
     false},
    {"NodeKey", [](ConsoleFixture& f) -> ui::Form& { return f.console().Tools().NodeKey(); }, ShowIt, "get",
     kReadParams, DlgZVLNodeID::kReadingText, DlgZVLNodeID::kReadText, DlgZVLNodeID::kReadFailText,
     DlgZVLNodeID::kReadFailText, [](ui::Form& w) { return w.Text("key3") == "3C"; },
     [](ui::Form& w) { return AllEmpty(w, {"key"}, 8); },
     false},
    {"VersionThree", [](ConsoleFixture& f) -> ui::Form& { return f.console().Tools().V3Params(); }, ShowIt, "get",
     kReadParams, CDlg_ZVLv3Params::kReadingText, "Got Parameters", "Can't Read Parameters", "Can't Read Parameters",
     [](ui::Form& w) { return w.Text("rankth3") == "24"; },
     [](ui::Form& w) {
       if (!AllEmpty(w, {"sqth", "margin", "rankth", "distth"}, 16)) return false;
       for (int r = 0; r < 16; ++r) {
         if (!NoChoice(w, Cell("down", r)) || !NoChoice(w, Cell("up", r))) return false;
       }
       for (const netlayer::V3Field& field : netlayer::V3Fields()) {
         if (field.kind == netlayer::V3Kind::kRate ? !NoChoice(w, field.name) : !w.Text(field.name).empty()) {
           return false;
         }
       }
       return true;
     },
     false},
    {"Topology", [](ConsoleFixture& f) -> ui::Form& { return f.console().Tools().Topology(); }, ShowIt, "refresh",
     kRoutePair, DlgZVLTopology::kReadingText, "Status: OK", DlgZVLTopology::kRouteSizeFailText,
     DlgZVLTopology::kRouteSizeFailText,  // its route-size read's one try ends before the loss shows
     [](ui::Form& w) { return w.Get<ui::CTreeCtrlX>("tree").GetCount() == 3; },
     [](ui::Form& w) { return w.Get<ui::CTreeCtrlX>("tree").GetCount() == 0 && w.Text("statistics").empty(); },
     true},
    {"NodeInfo", [](ConsoleFixture& f) -> ui::Form& { return f.console().Tools().NodeInfo(); },
     [](ConsoleFixture& f, ui::Form& w) {
       w.Show();
       f.console().Tools().NodeInfo().RefreshList();
     },
     "refresh", kReadParams, DlgNodeInfoList::kReadingText, "", DlgNodeInfoList::kReadFailText,
     "Can't Read Node Info: not connected",
     [](ui::Form& w) { return w.Get<ui::ListView>("list").ItemCount() == 2; },
     [](ui::Form& w) { return w.Get<ui::ListView>("list").ItemCount() == 0; },
     true},
    {"DistributableParameters", [](ConsoleFixture& f) -> ui::Form& { return f.console().Config().DistParams(); },
     [](ConsoleFixture& f, ui::Form&) {
       DlgZVLConfig& config = f.console().Config();
       config.Show();
       ASSERT_TRUE(f.RunUntil([&] { return config.Ctl("distparams").Enabled(); }));
       ASSERT_TRUE(config.UserClicks("distparams"));
     },
     "gettable", kGetDistParams, DlgNLMngDistParams::kReadingText, "Got Table - Size: 2", "Can't Read Table",
     "Can't Read Table",
     [](ui::Form& w) { return w.Get<ui::ListView>("list").ItemCount() == 2 && w.Text("count") == "2"; },
     [](ui::Form& w) { return w.Get<ui::ListView>("list").ItemCount() == 0 && w.Text("count").empty(); },
     false},
};

class FailingModemReads : public ::testing::TestWithParam<std::tuple<WindowRead, Fault>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    f_.hcmd().SetTestTimeoutDivisor(kClockDivisor);
    table_ = sim::AttachNodeTable(f_.modem());
    f_.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
    f_.SetWord(6, zvlword::kSerialBytes, 2);
    f_.SetWord(6, zvlword::kNetworkSize, 2);
    f_.SetWord(4, 47, 2);
    f_.SetWord(2, 81, 17);
    f_.SetWord(2, 82, 1);
    // Virtual distance and rank rows: column 3 holds distance 3, alternative
    // gain, rank threshold 24; node key byte 3 is 3C.
    f_.SetWord(6, 62 + 3, 3 | 16);
    f_.SetWord(6, 168 + 3, 3);
    f_.SetWord(6, 78 + 3, 0x3C);
    {
      std::lock_guard guard(table_->mutex);
      table_->nodes = {sim::MakeTableNode(2, 1, 3, 4), sim::MakeTableNode(3, 2, 2)};
      table_->routeCount = 2;
    }
    std::vector<sim::SimNetLayer::SnEntry> sn(3);
    for (uint8_t id = 1; id <= sn.size(); ++id) {
      sn[id - 1].serial[0] = id;
      sn[id - 1].age = 10;
    }
    sim::SetSnTable(f_.modem(), f_.layer(), sn);
    const uint8_t entries[] = {1, 10, 0, 2, 20, 0};
    bool set = false;
    ASSERT_TRUE(f_.ui().RunOnWorker([&](std::stop_token) { set = f_.hcmd().SetDistParamsTable(2, entries); }));
    ASSERT_TRUE(set);
    f_.Init();
    ASSERT_TRUE(f_.ShowAndFill());
  }

  // Makes the modem fail `command` as `fault` says; the returned call heals it.
  std::function<void()> Fail(Fault fault, uint8_t command) {
    sim::SimModem& modem = f_.modem();
    switch (fault) {
      case Fault::Refused: {
        sim::SimHandler normal = modem.GetHandler(command);
        modem.SetHandler(command, [](sim::SimCall&) { return sim::SimReply::Status(0); });
        return [&modem, command, normal] { modem.SetHandler(command, normal); };
      }
      case Fault::NoReply: modem.SetFault({sim::FaultMode::NoReply, 0, command}); break;
      case Fault::Pulled: modem.SetFault({sim::FaultMode::RemovedDevice, 1, command}); break;
    }
    return [&modem, fault] {
      modem.SetFault({});
      if (fault == Fault::Pulled) modem.PlugBack();
    };
  }

  ConsoleFixture f_;
  std::shared_ptr<sim::SimNodeTable> table_;
};

TEST_P(FailingModemReads, SayTheyReadThenFailWithTheFieldsEmptyAndReadAgainOnceTheModemAnswers) {
  const auto& [read, fault] = GetParam();
  ui::Form& w = read.window(f_);
  read.open(f_, w);
  ASSERT_TRUE(f_.RunUntil([&] { return w.Text("status") == read.done && read.filled(w); }, 20000))
      << w.Text("status");

  const std::function<void()> heal = Fail(fault, read.command);
  ASSERT_TRUE(w.UserClicks(read.again));
  EXPECT_EQ(w.Text("status"), read.reading);
  if (!read.keepsWhileReading) {
    EXPECT_FALSE(read.filled(w)) << "a value shown while the read that replaces it runs";
  }
  const std::string failure = fault == Fault::Pulled ? read.pulled : read.failure;
  ASSERT_TRUE(f_.RunUntil([&] { return w.Text("status") == failure; }, 30000)) << w.Text("status");
  EXPECT_TRUE(read.empty(w)) << "a value beside the failure that this read did not return";

  heal();
  ASSERT_TRUE(w.UserClicks(read.again));
  ASSERT_TRUE(f_.RunUntil([&] { return w.Text("status") == read.done && read.filled(w); }, 30000))
      << w.Text("status");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<WindowRead, Fault>>& tested) {
  static const char* const kFaults[] = {"Refused", "NoReply", "PulledPort"};
  return std::string(std::get<0>(tested.param).name) + kFaults[static_cast<int>(std::get<1>(tested.param))];
}

INSTANTIATE_TEST_SUITE_P(Windows, FailingModemReads,
                         ::testing::Combine(::testing::ValuesIn(kReads),
                                            ::testing::Values(Fault::Refused, Fault::NoReply, Fault::Pulled)),
                         CaseName);

}  // namespace
}  // namespace netlayer_test
