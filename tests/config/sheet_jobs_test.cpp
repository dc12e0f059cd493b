// The pages of the "System Configuration" sheet run their modem jobs one at
// a time on the sheet's worker, against the simulated modem:
// - page pairs: the second page activated while the first page's Set runs
//   (its writes answered 30 ms late until then) waits for it, then reads
//   and sets; every value of both pages is in the modem's tables, 20 times
//   in a row;
// - a Set whose read another page's write outdated is refused with a word
//   and the page reads again; the shown page reads again when another
//   page's write ended;
// - a Mirot Set Band keeps its outcome first through the one read that
//   follows, the read's after it (a failure until the user starts a job);
// - Done while "Send and Save to NVM" runs returns at once, and the
//   opener's status log says what the modem confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/generalpage.h"
#include "config/novarphypage.h"
#include "config/propsheetconfig.h"
#include "config/symbolfile.h"
#include "link/hostframe.h"
#include "sheet_changes.h"
#include "support/silent_modem.h"

namespace {

using cfgtest::Bench;
using cfgtest::Change;
using cfgtest::UserChanges;
using R = sim::ParamRequest;
using namespace cfgtest::changes;

constexpr uint8_t kConfigType = 2;  // the parameter requests: ops 0 control, 1 write, 2 read, 3 commit
const uint8_t kWriteCommand = hostframe::CommandByte(kConfigType, 1);

bool PageBusy(ui::PropertyPage& page) {
  if (auto* p = dynamic_cast<cfg::ParamPage*>(&page)) return p->Busy();
  if (auto* p = dynamic_cast<cfg::CDlg_PHYCfg_Novar*>(&page)) return p->Busy();
  if (auto* p = dynamic_cast<cfg::CDlg_AdvCfg_Kavel*>(&page)) return p->Busy();
  return false;
}

// The sheet of a bench, shown modeless, and the user waiting until no page
// has a job.
class ShownSheet {
 public:
  explicit ShownSheet(Bench& bench, cfg::PageContext context) : bench_(bench), config_(bench.ui, context) {
    bench_.ui.CreateModeless(config_.Sheet());
  }
  explicit ShownSheet(Bench& bench) : ShownSheet(bench, bench.Context()) {}
  ~ShownSheet() { bench_.ui.DestroyModeless(config_.Sheet()); }
  ui::PropertySheet& Sheet() { return config_.Sheet(); }
  ui::PropertyPage& Page(int i) { return Sheet().Page(i); }
  bool Settle() {
    return bench_.DrainUntil([&] {
      for (int i = 0; i < Sheet().PageCount(); ++i) {
        if (PageBusy(Sheet().Page(i))) return false;
      }
      return true;
    });
  }

 private:
  Bench& bench_;
  cfg::SystemConfiguration config_;
};

void SetBefore(Bench& bench, const std::vector<Change>& changes) {
  bench.modem.WithState([&](sim::SimState& s) {
    for (const Change& ch : changes) s.tables.Set(ch.table, ch.index, ch.before);
  });
}

void ExpectAfter(Bench& bench, const std::vector<Change>& changes) {
  bench.modem.WithState([&](sim::SimState& s) {
    for (const Change& ch : changes) EXPECT_EQ(s.tables.Get(ch.table, ch.index), ch.after) << ch.control;
  });
}

// Waits (without running the GUI thread's posted work) until a parameter
// write reached the modem.
bool WaitForWrite(Bench& bench) {
  for (int ms = 0; ms < 20000; ++ms) {
    const std::vector<R> log = bench.Requests();
    if (std::any_of(log.begin(), log.end(), [](const R& r) { return r.kind == R::Kind::Write; })) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int CountOf(const std::vector<R>& log, const R& request) {
  return static_cast<int>(std::count(log.begin(), log.end(), request));
}

// ---- Page pairs.

struct PairCase {
  std::string name;
  sim::Generation generation;
  int first;
  int second;
  std::vector<Change> firstChanges;
  std::vector<Change> secondChanges;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

std::vector<PairCase> PairCases() {
  struct Page {
    const char* name;
    int index;
    std::vector<Change> changes;
  };
  struct Sheet {
    const char* name;
    sim::Generation generation;
    std::vector<Page> pages;  // those with a Set
  };
  const Sheet sheets[] = {
      {"Kavel", sim::Generation::Kavel, {{"General", 0, kGeneral}, {"Phy", 1, kKavelPhy}}},
      {"Mirot", sim::Generation::Mirot,
       {{"General", 0, kGeneral}, {"Phy", 1, kMirotPhy}, {"Advanced", 2, kMirotAdvanced}}},
      {"Novar", sim::Generation::Novar,
       {{"General", 0, kGeneral}, {"Phy", 1, kNovarPhy}, {"Advanced", 2, kNovarAdvanced}}},
  };
  std::vector<PairCase> out;
  for (const Sheet& s : sheets) {
    for (const Page& a : s.pages) {
      for (const Page& b : s.pages) {
        if (a.index == b.index) continue;
        out.push_back({std::string(s.name) + a.name + "Then" + b.name, s.generation, a.index, b.index, a.changes,
                       b.changes});
      }
    }
  }
  return out;
}

class SheetPagePairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(SheetPagePairs, SecondPageActivatedDuringTheFirstPagesSlowSetKeepsEveryValue) {
  const PairCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ShownSheet shown(bench);
  ASSERT_TRUE(shown.Settle());
  ui::PropertyPage& first = shown.Page(c.first);
  ui::PropertyPage& second = shown.Page(c.second);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The modem's items change behind the sheet while the first page is not
    // shown: it reads them when it becomes the active page.
    ASSERT_TRUE(shown.Sheet().UserSelectsPage(c.second));
    ASSERT_TRUE(shown.Settle());
    SetBefore(bench, c.firstChanges);
    SetBefore(bench, c.secondChanges);
    ASSERT_TRUE(shown.Sheet().UserSelectsPage(c.first));
    ASSERT_TRUE(shown.Settle());
    ASSERT_EQ(first.Text("status"), "Success");
    ASSERT_TRUE(UserChanges(first, c.firstChanges));
    bench.ClearLog();
    bench.modem.SetFault({sim::FaultMode::LateReply, 0, kWriteCommand, 30});
    ASSERT_TRUE(first.UserClicks("set"));
    // The GUI thread runs nothing meanwhile: the Set cannot end before the
    // second page is activated.
    ASSERT_TRUE(WaitForWrite(bench));
    ASSERT_TRUE(PageBusy(first));
    // In the middle of the first page's Set: the second page waits for it.
    ASSERT_TRUE(shown.Sheet().UserSelectsPage(c.second));
    EXPECT_EQ(second.Text("status"), "Waiting for " + first.Title());
    EXPECT_FALSE(second.Ctl("set").Enabled());
    // The rest of the Set at full speed keeps twenty runs short (the Novar
    // PHY page writes 74 items one by one).
    bench.modem.SetFault({});
    ASSERT_TRUE(shown.Settle());
    EXPECT_EQ(first.Text("status"), "Success");
    ASSERT_EQ(second.Text("status"), "Success");
    // Its read came after the first page's last commit, never beside it. The
    // Set's requests start at its first write: tries of the first page's read
    // that a busy line carried late (the Novar band word's 4 ms ones) reach
    // the modem before it.
    const std::vector<R> log = bench.Requests();
    const auto isWrite = [](const R& r) { return r.kind == R::Kind::Write; };
    const auto firstWrite = std::find_if(log.begin(), log.end(), isWrite);
    const auto firstRead =
        std::find_if(firstWrite, log.end(), [](const R& r) { return r.kind == R::Kind::Read; });
    ASSERT_NE(firstWrite, log.end());
    ASSERT_NE(firstRead, log.end());
    EXPECT_EQ(std::prev(firstRead)->kind, R::Kind::Commit);
    ASSERT_TRUE(UserChanges(second, c.secondChanges));
    ASSERT_TRUE(second.UserClicks("set"));
    ASSERT_TRUE(shown.Settle());
    ASSERT_EQ(second.Text("status"), "Success");
    ExpectAfter(bench, c.firstChanges);
    ExpectAfter(bench, c.secondChanges);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, SheetPagePairs, ::testing::ValuesIn(PairCases()),
                         [](const auto& p) { return p.param.name; });

// ---- An outdated page.

// The Mirot PHY page shown; the Advanced page (read before) writes the flag
// block both pages hold.
class OutdatedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    SetBefore(bench, kMirotPhy);
    SetBefore(bench, kMirotAdvanced);
    shown.emplace(bench);
    ASSERT_TRUE(shown->Sheet().UserSelectsPage(2));
    ASSERT_TRUE(shown->Settle());
    ASSERT_TRUE(shown->Sheet().UserSelectsPage(1));
    ASSERT_TRUE(shown->Settle());
    ASSERT_TRUE(UserChanges(Advanced(), kMirotAdvanced));
    bench.ClearLog();
  }
  void TearDown() override { shown.reset(); }
  ui::PropertyPage& Phy() { return shown->Page(1); }
  ui::PropertyPage& Advanced() { return shown->Page(2); }

  Bench bench{{sim::Generation::Mirot}};
  std::optional<ShownSheet> shown;
};

TEST_F(OutdatedPage, TheShownPageReadsAgainOnceWhenAnotherPagesWriteEnded) {
  ASSERT_TRUE(Advanced().UserClicks("set"));
  ASSERT_TRUE(shown->Settle());
  EXPECT_EQ(Advanced().Text("status"), "Success");
  EXPECT_EQ(Phy().Text("status"), "Success");
  const std::vector<R> log = bench.Requests();
  EXPECT_EQ(CountOf(log, R::Read(6, 126, 62)), 1);
  EXPECT_EQ(log.back(), R::Read(6, 1024, 16)) << "the read follows the write";
  EXPECT_TRUE(Phy().Ctl("set").Enabled());
  // Its Set now keeps the other page's values.
  ASSERT_TRUE(UserChanges(Phy(), kMirotPhy));
  ASSERT_TRUE(Phy().UserClicks("set"));
  ASSERT_TRUE(shown->Settle());
  EXPECT_EQ(Phy().Text("status"), "Success");
  ExpectAfter(bench, kMirotAdvanced);
  ExpectAfter(bench, kMirotPhy);
}

TEST_F(OutdatedPage, ASetThatWaitedBehindAnotherPagesWriteSaysWhyAndReadsAgain) {
  ASSERT_TRUE(UserChanges(Phy(), kMirotPhy));
  ASSERT_TRUE(Advanced().UserClicks("set"));
  // The page's read is outdated from the start of the other write: its Set
  // says so at once instead of doing nothing.
  ASSERT_TRUE(Phy().UserClicks("set"));
  EXPECT_EQ(Phy().Text("status").rfind(cfg::kSetOutdated, 0), 0u) << Phy().Text("status");
  ASSERT_TRUE(shown->Settle());
  EXPECT_EQ(Phy().Text("status"), std::string(cfg::kSetOutdated) + cfg::kReadAgain + "Success");
  // Nothing of the outdated image went out: the other page's values stand.
  const std::vector<R> log = bench.Requests();
  EXPECT_EQ(CountOf(log, R::Write(6, 126, 62)), 0);
  EXPECT_EQ(CountOf(log, R::Read(6, 126, 62)), 1);
  ExpectAfter(bench, kMirotAdvanced);
  EXPECT_TRUE(Phy().Ctl("set").Enabled());
}

// ---- Mirot Set Band: the band's outcome first, the read's after it.

struct BandOutcome {
  const char* name;
  std::optional<uint8_t> refusedOp;  // the parameter requests of this op are refused
  bool phyFile;                       // the band's PHY file exists
  uint32_t refusedFrom;               // 0, or the parameter request from which all are refused
  const char* band;                   // the band's outcome (without the PHY file: its start)
  const char* read;                   // and the read's after it
};
void PrintTo(const BandOutcome& c, std::ostream* os) { *os << c.name; }

class MirotSetBandOutcome : public ::testing::TestWithParam<BandOutcome> {};

TEST_P(MirotSetBandOutcome, TheBandsOutcomeStaysFirstThroughTheOneReadThatFollows) {
  const BandOutcome& c = GetParam();
  cfgtest::ScratchCwd cwd;
  if (c.phyFile) cfgtest::WritePhyFile(cwd, "PHY_params/ram_CB_50.a30", cfgtest::A30Words(3));
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ShownSheet shown(bench);
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(2));
  ASSERT_TRUE(shown.Settle());
  ui::PropertyPage& page = shown.Page(2);
  if (c.refusedOp) {
    bench.modem.SetHandler(hostframe::CommandByte(kConfigType, *c.refusedOp),
                           [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  if (c.refusedFrom != 0) sim::RefuseParamRequestsFrom(bench.modem, c.refusedFrom);
  bench.ClearLog();
  ASSERT_TRUE(page.UserSelects("band", 3));  // CENELEC B
  ASSERT_TRUE(page.UserClicks("setBand"));
  // Tab switches while the band changes start no read beside it.
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(1));
  EXPECT_EQ(shown.Page(1).Text("status"), "Waiting for Advanced Configuration");
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(2));
  ASSERT_TRUE(shown.Settle());
  // A missing PHY file is named with its folder.
  const std::string band =
      std::string(c.band) + (c.phyFile ? "" : cfg::NoSymbolPathText("PHY_params/ram_CB_50.a30"));
  if (!c.phyFile) {
    EXPECT_NE(band.find((cwd.Path() / "PHY_params/ram_CB_50.a30").string()), std::string::npos);
  }
  EXPECT_EQ(page.Text("status"), band + cfg::kReadAgain + c.read);
  const std::vector<R> log = bench.Requests();
  // A refused read is tried 5 times: one step however often tried.
  EXPECT_EQ(CountOf(cfgtest::Steps(log), R::Read(6, 135, 53)), 1) << "one read of the page after the band change";
  EXPECT_EQ(log.front(), R::Control(2, 3));
  EXPECT_EQ(bench.restartNeeded, 1u) << "the band command went out";
  // A success goes with its read; a failure stays until the user starts a job.
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(1));
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(2));
  ASSERT_TRUE(shown.Settle());
  const bool bandFailed = band.find("Success") == std::string::npos;
  EXPECT_EQ(page.Text("status"), bandFailed ? band + cfg::kReadAgain + c.read : c.read);
  ASSERT_TRUE(page.UserClicks("get"));
  ASSERT_TRUE(shown.Settle());
  EXPECT_EQ(page.Text("status"), c.read);
}

// The band's requests: the command, words 143-144, commit 2, the file's one
// write into table 16, word 1035, commit FF; the read follows them.
constexpr uint32_t kAfterTheBand = 7;
INSTANTIATE_TEST_SUITE_P(
    Steps, MirotSetBandOutcome,
    ::testing::Values(
        BandOutcome{"BandCommand", 0, true, 0, "Setting CENELEC B: failure", "Success"},
        BandOutcome{"SymbolAddressWrite", 1, true, 0, "Setting CENELEC B: failure", "Success"},
        BandOutcome{"Commit", 3, true, 0, "Setting CENELEC B: failure", "Success"},
        BandOutcome{"MissingPhyFile", std::nullopt, false, 0, "Setting CENELEC B: ", "Success"},
        BandOutcome{"AllAccepted", std::nullopt, true, 0, "Setting CENELEC B: Success", "Success"},
        BandOutcome{"AllAcceptedReadRefused", std::nullopt, true, kAfterTheBand, "Setting CENELEC B: Success",
                    "Failure"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Novar band image on the Advanced page whose own read failed: the
// read that follows the band puts its result after the band's.

struct NovarBandCase {
  const char* name;
  bool bandRefused;   // the band command is refused
  bool rereadFails;   // the read after the band gets a short reply
  const char* line;
};
void PrintTo(const NovarBandCase& c, std::ostream* os) { *os << c.name; }

class NovarBandAfterAFailedRead : public ::testing::TestWithParam<NovarBandCase> {};

TEST_P(NovarBandAfterAFailedRead, SaysTheBandsOutcomeAndThenTheReads) {
  const NovarBandCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  cwd.Write("band.bin", std::string(2048, 'b'));
  Bench bench({sim::Generation::Novar});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ShownSheet shown(bench);
  ASSERT_TRUE(shown.Settle());
  const uint8_t readCommand = hostframe::CommandByte(kConfigType, 2);
  bench.modem.SetFault({sim::FaultMode::ShortReply, 1, readCommand, 0, 1});
  ASSERT_TRUE(shown.Sheet().UserSelectsPage(2));
  ASSERT_TRUE(shown.Settle());
  ui::PropertyPage& page = shown.Page(2);
  ASSERT_EQ(page.Text("status"), "Failure");
  bench.modem.SetFault(c.rereadFails ? sim::Fault{sim::FaultMode::ShortReply, 1, readCommand, 0, 1} : sim::Fault{});
  if (c.bandRefused) {
    bench.modem.SetHandler(hostframe::CommandByte(kConfigType, 0), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  bench.ClearLog();
  bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, (cwd.Path() / "band.bin").string());
  ASSERT_TRUE(page.UserClicks("loadFcc"));
  ASSERT_TRUE(shown.Settle());
  EXPECT_EQ(page.Text("status"), c.line);
  const std::vector<R> log = bench.Requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), R::Control(2, 0));
  EXPECT_EQ(CountOf(log, R::Read(15, 960, 6)), 1) << "one read after the band";
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, NovarBandAfterAFailedRead,
    ::testing::Values(
        NovarBandCase{"BothSucceed", false, false, "Done Setting Band ... | parameters read again: Success"},
        NovarBandCase{"ReadFails", false, true, "Done Setting Band ... | parameters read again: Failure"},
        NovarBandCase{"BandRefused", true, false, "Error Setting Band ... | parameters read again: Success"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Done while "Send and Save to NVM" runs.

struct DoneCase {
  const char* name;
  bool silentCommit;  // the commit goes unanswered; else the first write does
};
void PrintTo(const DoneCase& c, std::ostream* os) { *os << c.name; }

class SheetDoneDuringSend : public ::testing::TestWithParam<DoneCase> {};

TEST_P(SheetDoneDuringSend, ReturnsAtOnceAndTheLogSaysWhatTheModemConfirmed) {
  const DoneCase& c = GetParam();
  Bench bench({sim::Generation::Novar});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  std::mutex m;
  std::vector<std::string> lines;
  cfg::PageContext context = bench.Context();
  context.log = [&](const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  };
  const std::size_t writes = cfg::GeneralPageSpec(bench.generation).writes.size();
  cfg::SystemConfiguration config(bench.ui, context);
  medrana_test::SteadyClock::time_point doneAt{};
  bench.ui.ScriptModal("System Configuration", [&](ui::Form&) {
    ui::PropertyPage& page = config.Sheet().Page(0);
    ASSERT_TRUE(bench.DrainUntil([&] { return !PageBusy(page); }));
    ASSERT_TRUE(page.UserChecks("autoStart", true));
    bench.ClearLog();
    const uint8_t silent = hostframe::CommandByte(kConfigType, c.silentCommit ? 3 : 1);
    bench.modem.SetFault({sim::FaultMode::NoReply, 0, silent});
    ASSERT_TRUE(page.UserClicks("set"));
    ASSERT_TRUE(bench.DrainUntil([&] {
      for (const R& r : bench.Requests()) {
        if (r.kind == (c.silentCommit ? R::Kind::Commit : R::Kind::Write)) return true;
      }
      return false;
    }));
    doneAt = medrana_test::SteadyClock::now();
    config.Sheet().UserClicks("cancel");  // "Done"
  });
  config.Run();
  EXPECT_LT(medrana_test::SteadyClock::now() - doneAt, medrana_test::kCloseBound);
  EXPECT_EQ(bench.restartNeeded, 1u);
  const std::string confirmed = c.silentCommit ? std::to_string(writes) : "0";
  EXPECT_EQ(lines, std::vector<std::string>{"General Parameters: closed while sending: " + confirmed + " of " +
                                            std::to_string(writes) +
                                            " writes confirmed, commit 6 not confirmed - the parameters may "
                                            "not be saved to NVM"});
}

INSTANTIATE_TEST_SUITE_P(Steps, SheetDoneDuringSend,
                         ::testing::Values(DoneCase{"DuringTheWrites", false}, DoneCase{"BeforeCommit6", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Done while a Mirot band change waits for a silent modem.
struct BandCloseCase {
  const char* name;
  uint8_t silentOp;  // the requests of this op (of this kind) go unanswered from the nth on
  R::Kind kind;
  uint32_t nth;
  const char* logged;
};
void PrintTo(const BandCloseCase& c, std::ostream* os) { *os << c.name; }

class SheetDoneDuringSetBand : public ::testing::TestWithParam<BandCloseCase> {};

TEST_P(SheetDoneDuringSetBand, ReturnsAtOnceRaisesTheRestartAndLogsWhereItStopped) {
  const BandCloseCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  cfgtest::WritePhyFile(cwd, "PHY_params/ram_CB_50.a30", cfgtest::A30Words(3));
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  std::mutex m;
  std::vector<std::string> lines;
  cfg::PageContext context = bench.Context();
  context.log = [&](const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  };
  cfg::SystemConfiguration config(bench.ui, context);
  medrana_test::SteadyClock::time_point doneAt{};
  bench.ui.ScriptModal("System Configuration", [&](ui::Form&) {
    ASSERT_TRUE(config.Sheet().UserSelectsPage(2));
    ui::PropertyPage& page = config.Sheet().Page(2);
    ASSERT_TRUE(bench.DrainUntil([&] { return !PageBusy(config.Sheet().Page(0)) && !PageBusy(page); }));
    ASSERT_TRUE(page.UserSelects("band", 3));  // CENELEC B
    bench.modem.SetFault({sim::FaultMode::NoReply, c.nth, hostframe::CommandByte(kConfigType, c.silentOp)});
    bench.ClearLog();
    ASSERT_TRUE(page.UserClicks("setBand"));
    ASSERT_TRUE(bench.DrainUntil([&] {
      const std::vector<R> log = bench.Requests();
      return std::count_if(log.begin(), log.end(), [&](const R& r) {
               return r.kind == c.kind;
             }) >= static_cast<long>(c.nth);
    }));
    doneAt = medrana_test::SteadyClock::now();
    config.Sheet().UserClicks("cancel");  // "Done"
  });
  config.Run();
  EXPECT_LT(medrana_test::SteadyClock::now() - doneAt, medrana_test::kCloseBound);
  EXPECT_EQ(bench.restartNeeded, 1u);
  EXPECT_EQ(lines, std::vector<std::string>{std::string("Setting CENELEC B: closed before its end: ") + c.logged});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SheetDoneDuringSetBand,
    ::testing::Values(BandCloseCase{"BandCommand", 0, R::Kind::Control, 1, "the band may not be set"},
                      BandCloseCase{"PhyFileLoad", 1, R::Kind::Write, 2,
                                    "the band set and saved, its PHY file not fully loaded"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
