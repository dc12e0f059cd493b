// The configuration windows' number edits attacked: a text that is no whole
// number is refused with the field's own message, a number past its top
// with the range (or the window's own limit), the remote target with "Wrong
// Node ID" and the distributable parameters with theirs; nothing is written
// and no frame goes out. The ends of each field are written as typed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "netlayer/config_fixture.h"
#include "support/typed_attacks.h"
#include "ui/valuex.h"

namespace netlayer_test {
namespace {

struct ConfigField {
  const char* name;
  bool user;      // the user window, else the expert one
  uint16_t mode;  // word 49 of the block the window shows (3: base)
  const char* control;
  uint16_t index;  // the word it becomes (a Dword: and the next one)
  uint64_t max;
  const char* message;      // for text that is no number
  const char* pastTopText;  // null: the range
};
void PrintTo(const ConfigField& c, std::ostream* os) { *os << c.name; }

const ConfigField kFields[] = {
    {"ExpertGain", false, 0, "gain", 42, 0xFF, "Wrong Gain Value", nullptr},
    {"ExpertSlotSize", false, 0, "slotsize", 52, 0xFFFF, "Wrong Slot Size Value", nullptr},
    {"ExpertFindParent", false, 0, "findparent", 35, 0xFFFFFFFF, "Wrong Timer Value", nullptr},
    {"ExpertBanTtl", false, 0, "banttl", 87, 0xFFFFFFFF, "Wrong Ban List Entry TTL Value", nullptr},
    {"ExpertParentId", false, 2, "parentid", 48, 0xFFFF, "Wrong Parent ID Value", nullptr},
    {"ExpertBaseNetId", false, 3, "netid", 46, 1023, "Wrong NetID Value", "Maximal NetID is 1023"},
    {"ExpertBaseSnBytes", false, 3, "snbytes", 58, 0xFF, "Wrong CNC Size Value", nullptr},
    {"ExpertBaseEntryTtl", false, 3, "entryttl", 57, 0xFFFF, "Wrong Database TTL Value", nullptr},
    {"UserNetSize", true, 0, "netsize", 56, 0xFFFF, "Wrong Net Size Value", nullptr},
    {"UserBaseDbSize", true, 3, "ncdbsize", 91, 0xFFFF, "Wrong Logical Net Size Value", nullptr},
    {"UserBaseNetId", true, 3, "netid", 46, 1023, "Wrong NetID Value", "Maximal NetID is 1023"},
    {"UserBaseSnBytes", true, 3, "snbytes", 58, 0xFF, "Wrong CNC Size Value", nullptr},
};

// Waits until what showing the window started is over, then clears the
// modem's log: its Get (the window is no longer busy), its title (the target
// takes input) and, in a base's window, the count of the distributable
// parameters' table (its button is enabled with it). Each shows in the
// window only once its last reply is in, so by then the log holds every
// frame they sent or got.
template <class Fixture>
bool ShowingIsOver(Fixture& f, bool base) {
  const bool over = f.RunUntil([&] {
    return !f.window().Busy() && f.window().Ctl("target").Enabled() &&
           (!base || f.window().Ctl("distparams").Enabled());
  });
  f.modem().ClearLog();
  return over;
}

template <class Window>
void Sweep(const ConfigField& c) {
  ConfigFixture<Window> f;
  ASSERT_TRUE(f.Ok());
  const ZvlParamBlock b = ForcedNetworkBlock(c.mode);
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(ShowingIsOver(f, IsBase(b)));

  std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
  attacks.push_back(std::to_string(c.max + 1));
  for (const std::string& text : attacks) {
    const std::string shown = text.substr(0, 24);
    ASSERT_TRUE(f.window().UserTypes(c.control, text)) << shown;
    const bool pastTop = text == attacks.back();
    const std::string message = !pastTop                     ? c.message
                                : c.pastTopText != nullptr ? c.pastTopText
                                                           : ui::RangeMessage(0, static_cast<int64_t>(c.max));
    f.ui().ExpectMessageBox({message, ui::IDOK, "Error"});
    ASSERT_TRUE(f.window().UserClicks("set")) << shown;
    EXPECT_EQ(f.window().Text("status"), "Status: Failed") << shown;
  }
  EXPECT_EQ(f.writes(), 0);
  EXPECT_EQ(f.Block(), b);
  EXPECT_TRUE(f.modem().Log().empty());

  int writes = 0;
  for (const uint64_t value : {c.max, uint64_t{0}}) {
    ASSERT_TRUE(f.window().UserTypes(c.control, std::to_string(value)));
    ASSERT_TRUE(f.window().UserClicks("set"));
    ASSERT_TRUE(f.Status("Status: OK")) << value;
    EXPECT_EQ(f.writes(), ++writes);
    const ZvlParamBlock now = f.Block();
    uint64_t written = now.t6[c.index];
    if (c.max > 0xFFFF) written |= uint64_t{now.t6[c.index + 1]} << 16;
    EXPECT_EQ(written, value);
  }
}

class ConfigTypedValue : public ::testing::TestWithParam<ConfigField> {};

TEST_P(ConfigTypedValue, RefusesWhatItsFieldCannotHoldAndWritesItsEnds) {
  if (GetParam().user) {
    Sweep<DlgZVLConfig_User>(GetParam());
  } else {
    Sweep<DlgZVLConfig>(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, ConfigTypedValue, ::testing::ValuesIn(kFields),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The remote target, for Get and Set alike: no frame reaches a node.
TEST(ConfigTarget, RefusesWhatIsNoNodeIdAndReadsNothing) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(ShowingIsOver(f, false));
  std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
  attacks.push_back("65536");
  for (const char* button : {"get", "set"}) {
    for (const std::string& text : attacks) {
      ASSERT_TRUE(f.window().UserTypes("target", text));
      f.ui().ExpectMessageBox({"Wrong Node ID", ui::IDOK, "Error"});
      ASSERT_TRUE(f.window().UserClicks(button)) << button << " " << text.substr(0, 24);
      EXPECT_FALSE(f.window().Busy());
    }
  }
  EXPECT_TRUE(f.modem().Log().empty());
  EXPECT_EQ(f.writes(), 0);
}

// The distributable parameters' index and value: the table is kept as it
// was and nothing is sent.
TEST(ConfigDistParams, IndexAndValueRefuseWhatTheyCannotHold) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = 3;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.RunUntil([&] { return f.window().Ctl("distparams").Enabled(); }));
  DlgNLMngDistParams& dist = f.window().DistParams();
  ASSERT_TRUE(f.window().UserClicks("distparams"));
  ASSERT_TRUE(f.RunUntil([&] { return dist.Text("status") == "Got Table - Size: 0"; }));
  ASSERT_TRUE(ShowingIsOver(f, true));
  struct Edit {
    const char* control;
    const char* message;
    uint64_t max;
  };
  for (const Edit& e : {Edit{"index", "Wrong Index Value", 0xFF}, Edit{"value", "Wrong Value", 0xFFFF}}) {
    ASSERT_TRUE(dist.UserTypes("index", "1"));
    ASSERT_TRUE(dist.UserTypes("value", "1"));
    std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
    attacks.push_back(std::to_string(e.max + 1));
    for (const std::string& text : attacks) {
      ASSERT_TRUE(dist.UserTypes(e.control, text));
      ASSERT_TRUE(dist.UserClicks("add"));
      const std::string want =
          text == attacks.back() ? ui::RangeMessage(0, static_cast<int64_t>(e.max)) : std::string(e.message);
      EXPECT_EQ(dist.Text("status"), want) << e.control << " = " << text.substr(0, 24);
    }
  }
  EXPECT_EQ(dist.Get<ui::ListView>("list").ItemCount(), 0);
  EXPECT_TRUE(f.modem().Log().empty());
  // Both ends are taken.
  ASSERT_TRUE(dist.UserTypes("index", "255"));
  ASSERT_TRUE(dist.UserTypes("value", "65535"));
  ASSERT_TRUE(dist.UserClicks("add"));
  ASSERT_TRUE(dist.UserTypes("index", "0"));
  ASSERT_TRUE(dist.UserTypes("value", "0"));
  ASSERT_TRUE(dist.UserClicks("add"));
  ASSERT_TRUE(dist.UserClicks("settable"));
  ASSERT_TRUE(f.RunUntil([&] { return dist.Text("status") == "Table was Set"; }));
  uint8_t count = 0;
  uint8_t back[90] = {};
  ASSERT_TRUE(f.Command([&](HCmd& cmd) { return cmd.GetDistParamsTable(&count, back, 30); }));
  ASSERT_EQ(count, 2);
  const bool topFirst = back[0] == 255;
  const uint8_t* top = topFirst ? back : back + 3;
  const uint8_t* bottom = topFirst ? back + 3 : back;
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[1] | (top[2] << 8), 65535);
  EXPECT_EQ(bottom[0], 0);
  EXPECT_EQ(bottom[1] | (bottom[2] << 8), 0);
}

}  // namespace
}  // namespace netlayer_test
