// The users' system-parameters dialog against the simulated modem: the read
// and write sequences per generation and table length, what the controls
// show and gather, the level groups and the NL-manager interlock, "Set Band"
// per generation, and a dialog that cannot be closed while its worker runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/dlgv2dparuser.h"
#include "support/typed_attacks.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;

// Retries repeat a refused request; a step is one request however often tried.
std::vector<R> Steps(const std::vector<R>& log) {
  std::vector<R> out;
  for (const R& r : log) {
    if (out.empty() || !(out.back() == r)) out.push_back(r);
  }
  return out;
}

// The status line after a band change that succeeded and the read after it.
std::string AfterBand(const std::string& setting, const std::string& read) {
  return setting + ": success" + cfg::kReadAgain + read;
}

// The read of a modem whose base count comes out as `n`.
std::vector<R> Reads(uint16_t n, bool novar) {
  std::vector<R> out;
  for (uint16_t probe = 105; probe <= n + 1 && probe <= 188; ++probe) out.push_back(R::Read(6, probe, 1));
  out.push_back(R::Read(6, 0, 100));
  out.push_back(R::Read(6, 100, static_cast<uint16_t>(n - 100)));
  for (uint16_t block : {256, 512, 768}) out.push_back(R::Read(6, block, 16));
  out.push_back(R::Read(5, 0, 1));
  for (uint16_t i = 0; novar && i < 58; ++i) out.push_back(R::Read(13, i, 1));
  return out;
}

std::vector<R> Writes(uint16_t n, bool novar) {
  std::vector<R> out{R::Write(6, 0, 56), R::Write(6, 57, 38)};
  if (n > 111) out.push_back(R::Write(6, 111, static_cast<uint16_t>(n - 111)));
  for (uint16_t block : {256, 512, 768}) out.push_back(R::Write(6, block, 16));
  out.push_back(R::Write(5, 0xBAAB, 1));
  for (uint16_t i = 0; novar && i < 58; ++i) out.push_back(R::Write(13, i, 1));
  out.push_back(R::Commit(2));
  out.push_back(R::Commit(0xFF));
  return out;
}

class V2User {
 public:
  explicit V2User(sim::SimOptions options, int level = 1) : bench(options), dlg(bench.ui, Pauses()) {
    dlg.SetInputs(bench.hcmd.get(), &bench.restartNeeded, level, bench.generation);
  }
  std::function<void(uint32_t)> Pauses() {
    return [this](uint32_t ms) { bench.pauses.push_back(ms); };
  }
  // Opens the dialog, waits for its read, runs `script`, closes it.
  void Run(const std::function<void(ui::Form&)>& script) {
    bench.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
      ASSERT_TRUE(Idle());
      script(f);
      ASSERT_TRUE(Idle());
      f.UserCloses();
      EXPECT_TRUE(f.Ended());
    });
    bench.ui.RunModal(dlg);
  }
  bool Idle() { return bench.DrainUntil([&] { return !dlg.Busy(); }); }
  uint32_t Table(uint8_t table, uint16_t index) {
    return bench.modem.WithState([&](sim::SimState& s) { return s.tables.Get(table, index); });
  }
  void Set(uint8_t table, uint16_t index, uint32_t value) {
    bench.modem.WithState([&](sim::SimState& s) { s.tables.Set(table, index, value); });
  }

  Bench bench;
  DlgV2DPar_User dlg;
};

// ---- Request sequences by generation and table length.
struct ChainCase {
  const char* name;
  sim::Generation generation;
  uint16_t tableLength;  // words the modem's table 6 answers (0: the generation's)
  uint16_t baseCount;    // what the probe makes of it
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class V2UserChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(V2UserChainTest, ReadsAndSendsTheBaseWordsFlagsSerialAndNovarItems) {
  const ChainCase& c = GetParam();
  V2User v({c.generation, 0, 6, c.tableLength});
  ASSERT_TRUE(v.bench.Ok()) << v.bench.Error();
  const bool novar = c.generation == sim::Generation::Novar;
  v.Run([&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), v2user::kRead);
    EXPECT_EQ(Steps(v.bench.Requests()), Reads(c.baseCount, novar));
    v.bench.ClearLog();
    f.UserClicks("sendsave");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(Steps(v.bench.Requests()), Writes(c.baseCount, novar));
    EXPECT_EQ(f.Text("status"), "Success: " + std::to_string(c.baseCount) + " parameters saved");
  });
  EXPECT_EQ(v.bench.restartNeeded, 1u);
}

const ChainCase kChains[] = {
    {"Kavel", sim::Generation::Kavel, 0, 125},
    {"MirotFullTableGives187", sim::Generation::Mirot, 0, 187},
    {"Novar141WordsGives140", sim::Generation::Novar, 141, 140},
    {"KavelIndex105RefusedLeavesOutTheThirdPiece", sim::Generation::Kavel, 105, 104},
};
INSTANTIATE_TEST_SUITE_P(Generations, V2UserChainTest, ::testing::ValuesIn(kChains));

// ---- "UART Rate": word 5 in the unit of the generation, as the
// configuration sheet shows it (tens of bit/s on Kavel, hundreds on the
// others), never a Kavel word times 100.
struct UartCase {
  const char* name;
  sim::Generation generation;
  uint16_t word;
  const char* shown;
};
void PrintTo(const UartCase& c, std::ostream* os) { *os << c.name; }

class V2UserUartRate : public ::testing::TestWithParam<UartCase> {};

TEST_P(V2UserUartRate, ShowsTheWordInTheUnitOfTheGeneration) {
  const UartCase& c = GetParam();
  V2User v({c.generation});
  ASSERT_TRUE(v.bench.Ok());
  v.Set(6, 5, c.word);
  v.Run([&](ui::Form& f) {
    EXPECT_EQ(f.Text("uartrate"), c.shown);
    EXPECT_FALSE(f.Ctl("uartrate").Enabled());
  });
}

const UartCase kUartCases[] = {
    {"KavelTens", sim::Generation::Kavel, 11520, "115200"},
    {"KavelFastestRateItsWordHolds", sim::Generation::Kavel, 57600, "576000"},
    {"MirotHundreds", sim::Generation::Mirot, 9216, "921600"},
    {"NovarHundreds", sim::Generation::Novar, 1152, "115200"},
};
INSTANTIATE_TEST_SUITE_P(Generations, V2UserUartRate, ::testing::ValuesIn(kUartCases));

// ---- What the controls show and gather.
TEST(V2UserControls, ShowAndGatherTheWordsFlagsAndSerialNumber) {
  V2User v({sim::Generation::Novar}, 5);
  ASSERT_TRUE(v.bench.Ok());
  v.Set(6, 25, 300);
  v.Set(6, 5, 1152);
  v.Set(6, 264, 1);  // "Other Device": 264 set, 270 clear
  v.Set(6, 263, 1);
  v.Set(13, 26, 0xF0);
  v.bench.modem.WithState([](sim::SimState& s) {
    std::vector<uint8_t> serial;
    for (int b = 0; b < 16; ++b) serial.push_back(static_cast<uint8_t>(0x11 * b));
    s.tables.Write(5, 0xBAAB, serial);
  });
  v.Run([&](ui::Form& f) {
    EXPECT_EQ(f.Text("nodeid"), "300");
    EXPECT_EQ(f.Text("uartrate"), "115200");
    EXPECT_FALSE(f.Ctl("uartrate").Enabled());
    EXPECT_FALSE(f.IsChecked("otherdevice"));
    EXPECT_TRUE(f.IsChecked("mine"));
    EXPECT_FALSE(f.IsChecked("zcrx"));
    EXPECT_EQ(f.Text("sn15"), "FF") << "byte 15 leftmost";
    EXPECT_EQ(f.Text("sn0"), "00");
    f.UserTypes("nodeid", "5000");
    f.UserChecks("zcrx", true);
    f.UserTypes("sn1", "ab");
    f.UserClicks("sendsave");
  });
  EXPECT_EQ(v.Table(6, 25), 5000u);
  EXPECT_EQ(v.Table(6, 264), 0u);
  EXPECT_EQ(v.Table(6, 270), 0u);
  EXPECT_EQ(v.Table(6, 5), 1152u) << "the rate goes back as read";
  EXPECT_EQ(v.Table(13, 26), 0xF1u) << "only bit 0 changes";
  const auto serial = v.bench.modem.WithState([](sim::SimState& s) { return s.tables.Serial(); });
  EXPECT_EQ(serial[1], 0xAB);
  EXPECT_EQ(serial[15], 0xFF);
}

struct TypedCase {
  const char* name;
  const char* box;
  const char* text;
  const char* named;  // its line in the refusal
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
class V2UserTypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(V2UserTypedTest, ABadBoxRefusesTheSendBeforeAnythingGoesOut) {
  const TypedCase& c = GetParam();
  V2User v({sim::Generation::Kavel});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    f.UserTypes(c.box, c.text);
    v.bench.ClearLog();
    v.bench.ui.ExpectMessageBox(
        {std::string("Nothing was sent. These boxes need a number (0 to 65535; serial bytes 00 to FF):\n") + c.named,
         ui::IDOK, "Error", ui::MsgIcon::Error});
    f.UserClicks("sendsave");
    EXPECT_EQ(f.Text("status"), v2user::kRead);
  });
  EXPECT_EQ(v.bench.Requests(), std::vector<R>{});
  EXPECT_EQ(v.bench.restartNeeded, 0u);
}

const TypedCase kTyped[] = {
    {"NodeIdAbove16Bits", "nodeid", "70000", "Node ID: \"70000\""},
    {"NetworkIdEmpty", "netid", "", "Network ID: \"\""},
    {"RetriesNotANumber", "ackretries", "3x", "Ack Retries: \"3x\""},
    {"SerialByteNotHex", "sn3", "G1", "Serial Number byte 3: \"G1\""},
};
INSTANTIATE_TEST_SUITE_P(Boxes, V2UserTypedTest, ::testing::ValuesIn(kTyped));

// Every attack on a word and a serial byte, in one opened dialog: the box
// names the text, nothing goes out, the restart flag stays down.
TEST(V2UserTyped, EveryTextABoxCannotHoldSendsNothing) {
  V2User v({sim::Generation::Kavel});
  ASSERT_TRUE(v.bench.Ok());
  const struct {
    const char* box;
    const char* label;
    std::vector<std::string> texts;
  } boxes[] = {{"nodeid", "Node ID", typed_attacks::NotUnsigned()},
               {"sn3", "Serial Number byte 3", typed_attacks::NotHex()}};
  v.Run([&](ui::Form& f) {
    for (const auto& box : boxes) {
      const std::string shown = f.Text(box.box);
      for (const std::string& text : box.texts) {
        SCOPED_TRACE(std::string(box.box) + " typed \"" + text.substr(0, 24) + "\"");
        // An edit that takes fewer characters cuts a longer text.
        const std::size_t limit = f.Ctl(box.box).TextLimit();
        if (limit != 0 && text.size() > limit) continue;
        ASSERT_TRUE(f.UserTypes(box.box, text));
        v.bench.ClearLog();
        v.bench.ui.ExpectMessageBox(
            {std::string("Nothing was sent. These boxes need a number (0 to 65535; serial bytes 00 to FF):\n") +
                 box.label + ": \"" + text + "\"",
             ui::IDOK, "Error", ui::MsgIcon::Error});
        f.UserClicks("sendsave");
        EXPECT_EQ(f.Text("status"), v2user::kRead);
        EXPECT_EQ(v.bench.Requests(), std::vector<R>{});
      }
      f.UserTypes(box.box, shown);
    }
  });
  EXPECT_EQ(v.bench.restartNeeded, 0u);
}

// ---- Level groups and the interlock.
struct LevelCase {
  const char* name;
  int level;
  bool ttl, sendV1, nlMng;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
class V2UserLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(V2UserLevelTest, EnablesByLevelGroup) {
  const LevelCase& c = GetParam();
  V2User v({sim::Generation::Kavel}, c.level);
  ASSERT_TRUE(v.bench.Ok());
  v.Set(6, 512, 0);  // NL manager off
  v.Run([&](ui::Form& f) {
    EXPECT_EQ(f.Ctl("ttl").Enabled(), c.ttl);
    EXPECT_EQ(f.Ctl("sendv1").Enabled(), c.sendV1);
    EXPECT_EQ(f.Ctl("nlmng").Enabled(), c.nlMng);
    EXPECT_TRUE(f.Ctl("nodeid").Enabled());
    EXPECT_TRUE(f.Ctl("sendsave").Enabled());
  });
}

const LevelCase kLevels[] = {
    {"Level1Group2", 1, true, true, false},  {"Level3Group1", 3, false, false, false},
    {"Level7Group1", 7, false, false, false}, {"Level5Group3", 5, true, true, true},
    {"Level10Group3", 10, true, true, true},
};
INSTANTIATE_TEST_SUITE_P(Levels, V2UserLevelTest, ::testing::ValuesIn(kLevels));

TEST(V2UserInterlock, NlManagerAndV1PacketsExcludeEachOther) {
  V2User v({sim::Generation::Kavel}, 5);
  ASSERT_TRUE(v.bench.Ok());
  v.Set(6, 259, 1);  // V1 packets on
  v.Set(6, 512, 0);  // NL manager off
  v.Run([&](ui::Form& f) {
    EXPECT_TRUE(f.IsChecked("sendv1"));
    v.bench.ui.ExpectMessageBox({v2user::kNlQuestion, ui::IDNO, "Error"});
    f.UserChecks("nlmng", true);
    EXPECT_FALSE(f.IsChecked("nlmng")) << "No unticks the NL manager";
    EXPECT_TRUE(f.Ctl("sendv1").Enabled());
    v.bench.ui.ExpectMessageBox({v2user::kNlQuestion, ui::IDYES, "Error"});
    f.UserChecks("nlmng", true);
    EXPECT_TRUE(f.IsChecked("nlmng"));
    EXPECT_FALSE(f.IsChecked("sendv1"));
    EXPECT_FALSE(f.Ctl("sendv1").Enabled());
    f.UserChecks("nlmng", false);
    EXPECT_TRUE(f.Ctl("sendv1").Enabled());
  });
}

// ---- A field whose word the read did not return shows empty and takes no
// input: "TTL [mS]" (word 113) beyond a table the probe cuts at 109 words,
// while what was read stays open and the Send goes without the word.
TEST(V2UserUnread, AWordBeyondTheProbedLengthTakesNoInput) {
  V2User v({sim::Generation::Kavel, 0, 6, 110}, 5);  // group 3: every field is open to it
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    ASSERT_EQ(f.Text("status"), v2user::kRead);
    EXPECT_EQ(f.Text("ttl"), "");
    EXPECT_FALSE(f.UserTypes("ttl", "50"));
    EXPECT_TRUE(f.UserTypes("nodeid", "9"));
    v.bench.ClearLog();
    f.UserClicks("sendsave");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(f.Text("status"), "Success: 109 parameters saved");
    EXPECT_EQ(f.Text("ttl"), "");
    EXPECT_FALSE(f.Ctl("ttl").Enabled());
  });
  EXPECT_EQ(v.Table(6, 25), 9u);
}

// A read the modem refused, or one without a link, leaves every field empty
// and closed, the retry counts among them (open while a job runs); the next
// opening whose read succeeds opens them again.
TEST(V2UserUnread, AFailedReadLeavesEveryFieldClosedUntilAReadSucceeds) {
  const char* const fields[] = {"netid", "nodeid", "unackrepeats", "ackretries", "ttl", "autostart",
                                "sendv1", "nlmng", "mine", "otherdevice", "remotecfg", "sn0", "sn15"};
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "refused" : "no link");
    V2User v({sim::Generation::Kavel, 0, 6, 188}, 5);
    ASSERT_TRUE(v.bench.Ok());
    v.Set(6, 512, 0);  // NL manager off: "Send V1 Packets" is open to group 3
    cfgtest::ParamRefusal refusal(v.bench.modem);
    refusal.Set(true);
    if (!linked) v.dlg.SetInputs(nullptr, &v.bench.restartNeeded, 5, 0);
    v.Run([&](ui::Form& f) {
      EXPECT_EQ(f.Text("status"), v2user::kFailure);
      for (const char* name : fields) {
        const ui::Control& c = f.Ctl(name);
        EXPECT_FALSE(c.Enabled()) << name;
        if (c.Kind() == ui::ControlKind::Edit) {
          EXPECT_EQ(c.Text(), "") << name;
          EXPECT_FALSE(f.UserTypes(name, "1")) << name;
        } else {
          EXPECT_FALSE(f.IsChecked(name)) << name;
          EXPECT_FALSE(f.UserChecks(name, true)) << name;
        }
      }
    });
    refusal.Set(false);
    v.dlg.SetInputs(v.bench.hcmd.get(), &v.bench.restartNeeded, 5, 0);
    v.Run([&](ui::Form& f) {
      EXPECT_EQ(f.Text("status"), v2user::kRead);
      for (const char* name : fields) EXPECT_TRUE(f.Ctl(name).Enabled()) << name;
      EXPECT_TRUE(f.UserTypes("unackrepeats", "3"));
    });
  }
}

// ---- Busy, no link.
TEST(V2UserLifecycle, ClosingWhileTheReadRunsStopsItAndCloses) {
  V2User v({sim::Generation::Kavel});
  ASSERT_TRUE(v.bench.Ok());
  v.bench.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
    // Nothing posted has run yet: the read has not ended for the dialog.
    f.UserPressesKey("Return");
    EXPECT_FALSE(f.Ended());
    f.UserCloses();
    EXPECT_TRUE(f.Ended());
    EXPECT_FALSE(v.dlg.Busy());
  });
  v.bench.ui.RunModal(v.dlg);
}

TEST(V2UserLifecycle, WithoutALinkSaysSoAndStaysDisabled) {
  V2User v({sim::Generation::Kavel});
  ASSERT_TRUE(v.bench.Ok());
  v.dlg.SetInputs(nullptr, &v.bench.restartNeeded, 1, 0);
  v.Run([&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), v2user::kFailure);
    EXPECT_FALSE(f.Ctl("sendsave").Enabled());
    EXPECT_FALSE(f.Ctl("setband").Enabled());
  });
  EXPECT_EQ(v.bench.pauses, std::vector<uint32_t>{v2user::kNoChannelPauseMs});
}

// ---- "Set Band".
struct BandCase {
  const char* name;
  sim::Generation generation;
  const char* entry;
  uint8_t code;
  const char* setting;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }
class V2UserBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(V2UserBandTest, SendsTheBandCodeTheAddressAndCommitsThenReadsAgain) {
  const BandCase& c = GetParam();
  V2User v({c.generation, 0, 6, 188});
  ASSERT_TRUE(v.bench.Ok());
  v.Set(6, 143, 0x1234);
  v.Set(6, 144, 0x0001);
  v.Run([&](ui::Form& f) {
    const auto& items = f.Get<ui::ListBox>("band").Items();
    const int at = static_cast<int>(std::find(items.begin(), items.end(), c.entry) - items.begin());
    f.UserSelects("band", at);
    v.bench.ClearLog();
    f.UserClicks("setband");
    EXPECT_FALSE(f.Ctl("setband").Enabled()) << "unavailable while the worker sends";
    ASSERT_TRUE(v.Idle());
    const auto log = v.bench.Requests();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], R::Control(2, c.code));
    EXPECT_EQ(log[1], R::Write(6, 143, 2));
    EXPECT_EQ(log[2], R::Commit(2));
    EXPECT_EQ(log[3].kind, R::Kind::Read) << "read again";
    EXPECT_EQ(f.Text("status"), AfterBand(c.setting, v2user::kRead));
  });
  EXPECT_EQ(v.Table(6, 143), 0x1234u);
  EXPECT_EQ(v.bench.restartNeeded, 1u);
}

const BandCase kBands[] = {
    {"KavelCenelecB", sim::Generation::Kavel, "CENELEC B", 3, "Setting CENELEC B"},
    {"KavelCA3IsCode4", sim::Generation::Kavel, "CA3", 4, "Setting CENELEC CA3"},
};
INSTANTIATE_TEST_SUITE_P(Entries, V2UserBandTest, ::testing::ValuesIn(kBands));

TEST(V2UserBand, KavelCA2SharesTheCodeOfCenelecB) {
  V2User v({sim::Generation::Kavel, 0, 6, 188});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    f.UserSelects("band", 4);  // "CA2"
    v.bench.ClearLog();
    f.UserClicks("setband");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(v.bench.Requests().front(), R::Control(2, 3));
    EXPECT_EQ(f.Text("status"), AfterBand("Setting CENELEC CA2", v2user::kRead));
  });
}

// The band's outcome and the read's stand side by side: a band change the
// modem accepted whole, then a read it refuses, says both; the next Set Band
// starts a line of its own.
TEST(V2UserBand, AReadThatFailsAfterTheBandDoesNotHideTheBandsSuccess) {
  V2User v({sim::Generation::Kavel, 0, 6, 188});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    f.UserSelects("band", 3);  // "CENELEC B"
    v.bench.ClearLog();
    sim::RefuseParamRequestsFrom(v.bench.modem, 4);  // after the band command, words 143-144 and commit 2
    f.UserClicks("setband");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(Steps(v.bench.Requests()).front(), R::Control(2, 3));
    EXPECT_EQ(f.Text("status"), AfterBand("Setting CENELEC B", v2user::kFailure));
  });
}

TEST(V2UserBand, NoEntryChosenSendsNothing) {
  V2User v({sim::Generation::Kavel});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    v.bench.ClearLog();
    f.UserClicks("setband");
    EXPECT_EQ(f.Text("status"), std::string(v2user::kPleaseSelect) + ": failure");
  });
  EXPECT_EQ(v.bench.Requests(), std::vector<R>{});
}

TEST(V2UserBand, MirotLoadsThePhyFileOfTheEntryIntoTable16) {
  cfgtest::ScratchCwd cwd;
  cwd.Write("PHY_params/ram_FCC_60.a30", cfgtest::A30Words(4));
  V2User v({sim::Generation::Mirot});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    EXPECT_TRUE(f.Ctl("hz60").Visible());
    EXPECT_FALSE(f.Ctl("zcrx").Visible());
    f.UserSelects("band", 1);  // "ARIB" takes the FCC files
    f.UserChecks("hz60", true);
    v.bench.ClearLog();
    f.UserClicks("setband");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(f.Text("status"), AfterBand("Setting ARIB", v2user::kRead));
  });
  const auto log = v.bench.Requests();
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log[0], R::Control(2, 1));
  EXPECT_EQ(log[3], R::Write(16, 0, 4));
  EXPECT_EQ(log[4], R::Write(6, 1035, 1));
  EXPECT_EQ(log[5], R::Commit(0xFF));
}

TEST(V2UserBand, MirotWithoutTheFileFails) {
  cfgtest::ScratchCwd cwd;
  V2User v({sim::Generation::Mirot});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    f.UserSelects("band", 0);
    v.bench.ClearLog();
    f.UserClicks("setband");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(f.Text("status"), "Setting FCC: failure");
  });
  EXPECT_EQ(v.bench.Requests(), (std::vector<R>{R::Control(2, 0), R::Write(6, 143, 2), R::Commit(2)}));
  EXPECT_EQ(v.bench.restartNeeded, 1u);
}

TEST(V2UserBand, NovarCancelInTheFileDialogFailsWithoutANewRead) {
  V2User v({sim::Generation::Novar, 0, 6, 188});
  ASSERT_TRUE(v.bench.Ok());
  v.Run([&](ui::Form& f) {
    EXPECT_FALSE(f.Ctl("hz60").Visible());
    EXPECT_TRUE(f.Ctl("zcrx").Visible());
    f.UserSelects("band", 1);  // "CENELEC"
    v.bench.ClearLog();
    v.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, std::nullopt);
    f.UserClicks("setband");
    ASSERT_TRUE(v.Idle());
    EXPECT_EQ(f.Text("status"), "Setting CENELEC: failure");
    EXPECT_TRUE(f.Ctl("setband").Enabled());
  });
  EXPECT_EQ(v.bench.Requests(), (std::vector<R>{R::Control(2, 2), R::Write(6, 143, 2), R::Commit(2)}));
  EXPECT_EQ(v.bench.restartNeeded, 1u);
}

TEST(V2UserBand, NovarWritesTheChosenBandImageIntoTable12) {
  // An odd last byte is not written: 1501 bytes go as 1500.
  for (std::size_t size : {std::size_t{1500}, std::size_t{1501}}) {
    SCOPED_TRACE(size);
    cfgtest::ScratchCwd cwd;
    cwd.Write("band.bin", std::string(size, '\x5A'));
    V2User v({sim::Generation::Novar, 0, 6, 188});
    ASSERT_TRUE(v.bench.Ok());
    v.Run([&](ui::Form& f) {
      f.UserSelects("band", 0);
      v.bench.ClearLog();
      v.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, "band.bin");
      f.UserClicks("setband");
      ASSERT_TRUE(v.Idle());
      EXPECT_EQ(f.Text("status"), AfterBand("Setting FCC", v2user::kRead));
    });
    const auto log = v.bench.Requests();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[3], R::Write(12, 0, 512));
    EXPECT_EQ(log[4], R::Write(12, 1024, 238));
    for (std::size_t i = 5; i < log.size(); ++i) {
      EXPECT_FALSE(log[i].kind == R::Kind::Write && log[i].table == 12) << "request " << i;
    }
  }
}

}  // namespace
