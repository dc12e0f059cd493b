// Every number edit of the console and its node-parameter windows, attacked:
// a text that is no number of the edit's base, an empty or blank edit, and a
// number one past the field's top are refused with the window's own message
// and put nothing on the wire; the field's ends are taken and reach the
// modem as typed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "netlayer/console_fixture.h"
#include "netlayer/zvlcodecs.h"
#include "sim/sim_nodetable.h"
#include "support/typed_attacks.h"

namespace netlayer_test {
namespace {

enum class Window { VirtualDistance, NodeKey, V3Params, NodeInfo, Timer };

struct TypedField {
  const char* name;
  Window window;
  const char* edit;
  uint64_t max;  // the bottom is 0 throughout
  bool hex;
  const char* refusal;  // the status line's text, or the message box's
  // The value the modem holds (or was sent) for this field after a Set.
  std::function<uint64_t(ConsoleFixture&, sim::SimNodeTable&)> sent;
};
void PrintTo(const TypedField& c, std::ostream* os) { *os << c.name; }

uint16_t Word(ConsoleFixture& f, uint16_t index) {
  return f.modem().WithState([&](sim::SimState& s) { return s.tables.Get(6, index); });
}

const TypedField kFields[] = {
    {"VirtualDistanceDistance", Window::VirtualDistance, "dist3", 15, false,
     "Wrong Parameter/s in Virtual Distance Table",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t { return Word(f, 62 + 3) & 15; }},
    {"VirtualDistanceSq", Window::VirtualDistance, "sq15", 255, false, "Wrong Parameter/s in Virtual Distance Table",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t { return Word(f, 62 + 15) >> 8; }},
    {"NodeKeyByte", Window::NodeKey, "key5", 0xFF, true, "Wrong Node Key Value",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t { return Word(f, 78 + 5); }},
    {"V3DistanceThreshold", Window::V3Params, "distth2", 7, false, "Can't Save Parameters",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t { return Word(f, 168 + 2) >> 13; }},
    {"V3Word", Window::V3Params, "upratio", 0xFFFF, false, "Can't Save Parameters",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t { return Word(f, 161); }},
    {"V3Long", Window::V3Params, "findparent", 0xFFFFFFFF, false, "Can't Save Parameters",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t {
       return Word(f, 166) | (uint64_t{Word(f, 167)} << 16);
     }},
    {"V3MyRank", Window::V3Params, "myrank", 0xFFFF, false, "Can't Save Parameters",
     [](ConsoleFixture&, sim::SimNodeTable& t) -> uint64_t {
       std::lock_guard guard(t.mutex);
       return t.rank;
     }},
    {"NodeInfoIndex", Window::NodeInfo, "index", 0xFFFF, false, "Wrong Index Value",
     [](ConsoleFixture&, sim::SimNodeTable& t) -> uint64_t {
       std::lock_guard guard(t.mutex);
       return t.deletes.empty() || t.deletes.back().size() < 3 ? ~0ull
                                                                : t.deletes.back()[1] | (t.deletes.back()[2] << 8);
     }},
    {"NetworkImprovementTimer", Window::Timer, "timer", 0xFFFFFFFF, false, "Wrong Timer Value!!",
     [](ConsoleFixture& f, sim::SimNodeTable&) -> uint64_t {
       std::lock_guard guard(f.layer().mutex);
       return f.layer().improvementTimer.value_or(~0ull);
     }},
};

class ConsoleTypedValue : public ::testing::TestWithParam<TypedField> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    table_ = sim::AttachNodeTable(f_.modem());
    if (GetParam().window == Window::NodeInfo) {
      f_.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
      f_.SetWord(6, zvlword::kNetworkSize, 3);
      std::lock_guard guard(table_->mutex);
      for (uint16_t i = 0; i < 3; ++i) table_->nodes.push_back(sim::MakeTableNode(static_cast<uint16_t>(i + 2), 1, 3));
    }
    f_.Init();
    ASSERT_TRUE(f_.ShowAndFill());
    Open();
  }

  ui::Form& Form() {
    auto& tools = f_.console().Tools();
    switch (GetParam().window) {
      case Window::VirtualDistance: return tools.VirtualDistance();
      case Window::NodeKey: return tools.NodeKey();
      case Window::V3Params: return tools.V3Params();
      case Window::NodeInfo: return tools.NodeInfo();
      case Window::Timer: break;
    }
    return f_.console();
  }

  // Shown, and its first read done, with the log cleared.
  void Open() {
    ui::Form& w = Form();
    if (GetParam().window == Window::Timer) {
      w.Ctl("nodeinfo").SetVisible(true);  // shown on a base only; the timer is the remote's
    } else {
      w.Show();
      const char* read = "";
      switch (GetParam().window) {
        case Window::VirtualDistance: read = "Got Virtual Distance Table"; break;
        case Window::NodeKey: read = "Got Node Key"; break;
        case Window::V3Params: read = "Got Parameters"; break;
        default: break;
      }
      if (GetParam().window == Window::NodeInfo) {
        f_.console().Tools().NodeInfo().RefreshList();
        ASSERT_TRUE(f_.RunUntil([&] { return w.Get<ui::ListView>("list").ItemCount() == 3 && w.Text("status").empty(); }));
      } else {
        ASSERT_TRUE(f_.RunUntil([&] { return w.Text("status") == read; }));
      }
    }
    // What showing started (the console's own reads included) is over once
    // the modem has heard nothing for a while.
    std::size_t heard = ~std::size_t{0};
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(f_.RunUntil([&] {
      const auto now = std::chrono::steady_clock::now();
      if (const std::size_t n = f_.modem().Log().size(); n != heard) {
        heard = n;
        quietSince = now;
      }
      return now - quietSince > std::chrono::milliseconds(150);
    }));
    f_.modem().ClearLog();
  }

  // The user's Set (for the node list, a confirmed Delete Item).
  void Submit() {
    ui::Form& w = Form();
    switch (GetParam().window) {
      case Window::NodeInfo:
        f_.ui().ExpectMessageBox({"This Operation will Delete Node Info", ui::IDYES, "Confirm Delete Operation"});
        ASSERT_TRUE(w.UserClicks("deleteitem"));
        break;
      case Window::Timer: ASSERT_TRUE(w.UserClicks("nodeinfo")); break;
      default: ASSERT_TRUE(w.UserClicks("set"));
    }
  }

  bool Refused(const std::string& text) {
    const TypedField& c = GetParam();
    ui::Form& w = Form();
    if (!w.UserTypes(c.edit, text)) return true;  // the edit takes no such key
    const bool box = c.window == Window::NodeKey;
    if (box) f_.ui().ExpectMessageBox({c.refusal, ui::IDOK, "Error", ui::MsgIcon::Error});
    w.SetText("status", "");
    Submit();
    f_.ui().DrainPosted();
    return box || w.Text("status") == c.refusal;
  }

  void Taken(uint64_t value) {
    const TypedField& c = GetParam();
    ui::Form& w = Form();
    char text[24];
    std::snprintf(text, sizeof text, c.hex ? "%llX" : "%llu", static_cast<unsigned long long>(value));
    ASSERT_TRUE(w.UserTypes(c.edit, text));
    Submit();
    EXPECT_TRUE(f_.RunUntil([&] { return c.sent(f_, *table_) == value; }, 3000))
        << c.edit << " = " << text << " status " << w.Text("status") << " sent " << c.sent(f_, *table_);
  }

  ConsoleFixture f_;
  std::shared_ptr<sim::SimNodeTable> table_;
};

TEST_P(ConsoleTypedValue, RefusesWhatItsFieldCannotHoldAndSendsNothing) {
  const TypedField& c = GetParam();
  std::vector<std::string> attacks = c.hex ? typed_attacks::NotHexEvenCut() : typed_attacks::NotUnsignedEvenCut();
  char past[24];
  std::snprintf(past, sizeof past, c.hex ? "%llX" : "%llu", static_cast<unsigned long long>(c.max + 1));
  attacks.push_back(past);
  for (const std::string& text : attacks) {
    EXPECT_TRUE(Refused(text)) << c.edit << " = \"" << text.substr(0, 24) << "\"";
    EXPECT_TRUE(f_.modem().Log().empty()) << c.edit << " = \"" << text.substr(0, 24) << "\" was sent";
    f_.modem().ClearLog();
  }
}

TEST_P(ConsoleTypedValue, TakesBothEndsOfItsField) {
  const TypedField& c = GetParam();
  if (c.window == Window::NodeInfo) {
    // Index 0 deletes an entry of the simulated table; the top one is no entry
    // and the modem refuses it, but it was sent as typed all the same.
    Taken(0);
    Taken(c.max);
    return;
  }
  Taken(c.max);
  Taken(0);
}

INSTANTIATE_TEST_SUITE_P(Fields, ConsoleTypedValue, ::testing::ValuesIn(kFields),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace netlayer_test
