// Closing a writing window at each step of its write, against the simulated
// modem. A write that may be stopped (the users' parameters' Send and Set
// Band, the Kavel band buttons) stops between two commands: the close
// returns at once, the restart-needed flag is up, and the opener's status
// log names what was sent, what was cut short and what was not sent. A
// write that is never cut (write-once factory values, the key, a single
// write or commit) runs to its end on the keeper after its window has gone:
// the modem holds it afterwards, and the status log says how it ended.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "cfg_sim_fixture.h"
#include "config/advpages.h"
#include "config/dlgencryptionkey.h"
#include "config/dlgfactorydefaults.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgrtc.h"
#include "config/dlgupdateparambyidx.h"
#include "config/dlgv2dparuser.h"
#include "config/propsheetconfig.h"
#include "link/hostframe.h"
#include "support/silent_modem.h"
#include "ui/workkeeper.h"

namespace {

using cfgtest::Bench;
using medrana_test::kCloseBound;
using medrana_test::SteadyClock;
using R = sim::ParamRequest;

// The opener's status log (any thread adds to it) and keeper.
class Opener {
  // Lines() is const and still has to lock, so the mutex is mutable. Like lines_ it is declared
  // before the keeper and so destroyed after it, and a line logged while the keeper goes finds
  // both alive.
  mutable std::mutex lock_;
  std::vector<std::string> lines_;  // before the keeper: it may log while it joins

 public:
  // The callback may run on a worker's thread while the test reads the log, so it takes the same
  // lock as Lines(). It holds `this`, so an Opener has to stay where it was built.
  ui::WorkKeeper keeper{[this](const std::string& line) {
    std::lock_guard guard(lock_);
    lines_.push_back(line);
  }};
  // Hands out a copy made under the lock: a test compares a finished snapshot even while a kept
  // write is still able to add a line.
  std::vector<std::string> Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }
};

// ---- Writes stopped between two commands

struct StopCase {
  // Also the suffix of the test's name (see the instantiation below), so it must be unique and
  // made of letters, digits or underscores.
  const char* name;
  sim::Generation generation;
  const char* click;     // "sendsave" or "setband"
  uint32_t stalled;      // the request after the click that meets a silent modem (1: the first)
  // Compared as the whole log, not searched for: a second line, or a step listed under the wrong
  // heading, fails the case.
  const char* expected;  // the status log's line
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Shared by the stalls at requests 1 and 3. Both fall within the parameter words, and a step of
// several requests counts as sent only when its last one was answered, so the line is the same.
constexpr const char* kSendWords =
    "Send/Save to NVM stopped by closing the window; cut short (may have reached the modem): parameter words; "
    "not sent: flag words, serial number, commit 2, commit 0xFF";

// The request number picks the step. On Kavel a Send has its parameter words at requests 1 and 3,
// flag words at 5, the serial number at 7 and the two commits at 8 and 9; Set Band takes requests
// 1, 2 and 3. Novar puts its table 13 items between the serial number and commit 2, and Mirot
// follows commit 2 with the PHY file. A change in how many words go into one request shifts these
// numbers.
const StopCase kStopCases[] = {
    {"SendAtTheFirstWords", sim::Generation::Kavel, "sendsave", 1, kSendWords},
    {"SendAtTheLastWords", sim::Generation::Kavel, "sendsave", 3, kSendWords},
    {"SendAtTheFlags", sim::Generation::Kavel, "sendsave", 5,
     "Send/Save to NVM stopped by closing the window; sent: parameter words; cut short (may have reached the "
     "modem): flag words; not sent: serial number, commit 2, commit 0xFF"},
    {"SendAtTheSerialNumber", sim::Generation::Kavel, "sendsave", 7,
     "Send/Save to NVM stopped by closing the window; sent: parameter words, flag words; cut short (may have "
     "reached the modem): serial number; not sent: commit 2, commit 0xFF"},
    {"SendAtCommit2", sim::Generation::Kavel, "sendsave", 8,
     "Send/Save to NVM stopped by closing the window; sent: parameter words, flag words, serial number; cut short "
     "(may have reached the modem): commit 2; not sent: commit 0xFF"},
    {"SendAtCommitFF", sim::Generation::Kavel, "sendsave", 9,
     "Send/Save to NVM stopped by closing the window; sent: parameter words, flag words, serial number, commit 2; "
     "cut short (may have reached the modem): commit 0xFF"},
    {"NovarSendAtTheTable13Items", sim::Generation::Novar, "sendsave", 20,
     "Send/Save to NVM stopped by closing the window; sent: parameter words, flag words, serial number; cut short "
     "(may have reached the modem): table 13 items; not sent: commit 2, commit 0xFF"},
    {"SetBandAtTheBandCommand", sim::Generation::Kavel, "setband", 1,
     "Setting FCC stopped by closing the window; cut short (may have reached the modem): band command; not sent: "
     "words 143-144, commit 2"},
    {"SetBandAtTheWords", sim::Generation::Kavel, "setband", 2,
     "Setting FCC stopped by closing the window; sent: band command; cut short (may have reached the modem): words "
     "143-144; not sent: commit 2"},
    {"SetBandAtTheCommit", sim::Generation::Kavel, "setband", 3,
     "Setting FCC stopped by closing the window; sent: band command, words 143-144; cut short (may have reached "
     "the modem): commit 2"},
    {"MirotSetBandInThePhyFile", sim::Generation::Mirot, "setband", 5,
     "Setting FCC stopped by closing the window; sent: band command, words 143-144, commit 2; cut short (may have "
     "reached the modem): PHY parameter file into table 16"},
};

class UsersParametersClose : public ::testing::TestWithParam<StopCase> {};

// The script opens the dialog, lets one chosen request go unanswered and closes the window while
// the write waits for it. The checks after DoModal then look at the time the close took, the flag,
// the log and the number of requests.
TEST_P(UsersParametersClose, StopsBetweenTwoCommandsAndTheStatusLogSaysWhatWasSent) {
  const StopCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  // The words run from 00000H to 0012BH (299), enough that request 5 of the Mirot case falls
  // inside the file's transfer rather than after it.
  cwd.Write("PHY_params/ram_FCC_50.a30", cfgtest::A30Words(300));  // Mirot: several writes into table 16
  Bench bench({c.generation, 0, 6, 188});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // Declared after the bench and before the dialog: the dialog goes first, then the keeper it
  // points to, and the link that a kept write would use goes last.
  Opener opener;
  DlgV2DPar_User dlg(bench.ui, [](uint32_t) {});
  dlg.SetKeeper(&opener.keeper);
  uint32_t before = 0;
  SteadyClock::time_point closing{};
  // The script is only stored here and runs inside DoModal below. An ASSERT that fails in it
  // leaves the script, not the test, so the checks after DoModal still run.
  bench.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
    // The dialog is busy from its opening. The count must be taken with nothing under way, or a
    // request of the opening would be mistaken for one of the write.
    ASSERT_TRUE(bench.DrainUntil([&] { return !dlg.Busy(); }));
    f.UserSelects("band", 0);  // FCC
    // Taken before the click and compared with the running count later. With 40 requests so far
    // and a stall at 3, the write is stuck once the count reaches 43. Clearing the log must
    // therefore leave the count alone.
    before = bench.modem.RequestCount();
    bench.ClearLog();
    // Set before the click, since the first request may go out as soon as the button is pressed,
    // and a stall at 1 has to catch it.
    bench.modem.SetFault({sim::FaultMode::NoReply, c.stalled});
    f.UserClicks(c.click);
    ASSERT_TRUE(bench.DrainUntil([&] { return bench.modem.RequestCount() >= before + c.stalled; }));
    EXPECT_TRUE(dlg.Busy()) << "the stalled command waits for its reply";
    EXPECT_EQ(bench.restartNeeded, 1u) << "raised when the first write went out";
    // Taken before the close and compared after DoModal has returned, so a wait in either the
    // close or the end of the modal loop counts against the bound.
    closing = SteadyClock::now();
    f.UserCloses();
  });
  dlg.DoModal(bench.hcmd.get(), &bench.restartNeeded, 1, bench.generation);
  EXPECT_LT(SteadyClock::now() - closing, kCloseBound) << "the close waited for the modem";
  EXPECT_EQ(bench.restartNeeded, 1u);
  EXPECT_EQ(opener.Lines(), std::vector<std::string>{c.expected});
  // Equality, not a lower bound: neither a retry of the stalled command nor the next command of
  // the write may have been sent.
  EXPECT_EQ(bench.modem.RequestCount(), before + c.stalled) << "nothing went out after the close";
}

// Without the name function GoogleTest would number the cases; with it a failure reads as, say,
// SendAtCommit2, and a single case can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Steps, UsersParametersClose, ::testing::ValuesIn(kStopCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A plain TEST can share the suite's name because the parameterised cases are registered under the
// prefix Steps/. The log is for writes the window left behind, so one that ended on screen must
// add no line.
TEST(UsersParametersClose, ClosingAfterTheWriteEndedLogsNothing) {
  Bench bench({sim::Generation::Kavel, 0, 6, 188});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  Opener opener;
  DlgV2DPar_User dlg(bench.ui, [](uint32_t) {});
  dlg.SetKeeper(&opener.keeper);
  bench.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
    ASSERT_TRUE(bench.DrainUntil([&] { return !dlg.Busy(); }));
    f.UserClicks("sendsave");
    ASSERT_TRUE(bench.DrainUntil([&] { return !dlg.Busy(); }));
    // rfind with position 0 can match only at the start, which makes this a test for the prefix;
    // the rest of the status text is left open.
    EXPECT_EQ(f.Text("status").rfind("Success: ", 0), 0u) << f.Text("status");
    f.UserCloses();
  });
  dlg.DoModal(bench.hcmd.get(), &bench.restartNeeded, 1, bench.generation);
  EXPECT_EQ(opener.Lines(), std::vector<std::string>{});
  EXPECT_EQ(bench.restartNeeded, 1u);
}

// Load Default has two steps, the table-wide action and the modem reset. The loop stalls the
// first, then the second, and each pass builds a new bench so that the restart flag starts at 0
// again.
TEST(KavelBandButtonClose, TheSheetsCloseStopsTheBandChangeAndTheStatusLogSaysWhatWasSent) {
  for (uint32_t stalled : {1u, 2u}) {
    SCOPED_TRACE(stalled);
    Bench bench({sim::Generation::Kavel});
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    Opener opener;
    // Context() returns a copy, and the keeper is added to that copy before the sheet is built
    // from it. The copy still points to the bench's own flag and link, so the bench must outlive
    // the sheet.
    cfg::PageContext context = bench.Context();
    context.keeper = &opener.keeper;
    SteadyClock::time_point closing{};
    {
      // Held in an inner scope so that the sheet is destroyed before the time is checked: a
      // destructor that waited for the silent modem would break the bound too.
      cfg::SystemConfiguration config(bench.ui, context);
      bench.ui.ScriptModal("System Configuration", [&](ui::Form&) {
        ui::PropertySheet& sheet = config.Sheet();
        // Page 0 is busy once the sheet is open. Its requests must have ended before the count is
        // taken and the fault set, or the stall would hit one of them instead of the band change.
        ASSERT_TRUE(bench.DrainUntil([&] { return !dynamic_cast<cfg::ParamPage&>(sheet.Page(0)).Busy(); }));
        ASSERT_TRUE(sheet.UserSelectsPage(2));
        auto& page = dynamic_cast<cfg::CDlg_AdvCfg_Kavel&>(sheet.Page(2));
        const uint32_t before = bench.modem.RequestCount();
        bench.modem.SetFault({sim::FaultMode::NoReply, stalled});
        page.UserClicks("fcc");
        // Checked before any posted work is run, so the flag has to be up when the click returns,
        // not when the modem answers; here it may never answer.
        EXPECT_EQ(bench.restartNeeded, 1u) << "raised when the band's action went out";
        ASSERT_TRUE(bench.DrainUntil([&] { return bench.modem.RequestCount() >= before + stalled; }));
        EXPECT_TRUE(page.Busy());
        closing = SteadyClock::now();
        // The sheet's own button is pressed, not one of the page: the sheet has to pass the close
        // on to a page whose write is under way.
        sheet.UserClicks("cancel");
      });
      config.Run();
    }
    EXPECT_LT(SteadyClock::now() - closing, kCloseBound) << "the close waited for the modem";
    EXPECT_EQ(bench.restartNeeded, 1u);
    const std::string expected =
        stalled == 1 ? "Load Default - FCC stopped by closing the window; cut short (may have reached the modem): band "
                       "defaults (table-wide action); not sent: modem reset"
                     : "Load Default - FCC stopped by closing the window; sent: band defaults (table-wide action); cut "
                       "short (may have reached the modem): modem reset";
    EXPECT_EQ(opener.Lines(), std::vector<std::string>{expected});
  }
}

// ---- Writes that run to their end after the window has gone

class KeptWriteClose : public CfgSimFixture {
 protected:
  // A kept write goes on using the HCmd that the base class destroys. Joining first also covers a
  // test that stopped early with a write still running.
  void TearDown() override {
    opener_.keeper.Join();  // before the link goes
    CfgSimFixture::TearDown();
  }
  // The next request with `command` is answered late: the write is on its
  // way when the window closes.
  void AnswerLate(uint8_t command) {
    modem().SetFault({sim::FaultMode::LateReply, 1, command, 300});
  }
  // Closes the window once the late request has reached the modem; returns
  // the time of the close.
  SteadyClock::time_point CloseWhileItWaits(uint32_t before, const std::function<void()>& close) {
    // `before` must have been read ahead of the click; otherwise a request that had already
    // arrived would be counted in it, and this would wait to its bound. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value, and the window is closed in any
    // case.
    EXPECT_TRUE(RunUntil([&] { return modem().RequestCount() > before; }));
    const auto at = SteadyClock::now();
    close();
    return at;
  }
  // The keeper ran the write to its end.
  void ExpectKeptToTheEnd(SteadyClock::time_point closing) {
    // The order matters: the keeper is asked for its running write while the answer is still held
    // back, and only then is the write waited for. Asked later, Running() could be 0 although the
    // write had been kept.
    EXPECT_LT(SteadyClock::now() - closing, kCloseBound) << "the close waited for the write";
    EXPECT_EQ(opener_.keeper.Running(), 1u) << "the write goes on after its window has gone";
    ASSERT_TRUE(RunUntil([&] { return opener_.keeper.Running() == 0; }));
  }
  // Looks straight into the modem's tables and sends no request, so it leaves RequestCount() as it
  // was, which the RTC test relies on.
  uint32_t Table(uint8_t table, uint16_t index) {
    return modem().WithState([&](sim::SimState& s) { return s.tables.Get(table, index); });
  }

  // As a member of the derived class it is destroyed before the base's link. The dialogs are
  // locals of the tests and hold a pointer to its keeper, so they go before it.
  Opener opener_;
};

// The command is answered late and the window closed meanwhile. One key write with every byte in
// place shows that the close neither cut the command nor had it sent again.
TEST_F(KeptWriteClose, EncryptionKeyIsSentWholeAndItsOutcomeLogged) {
  DlgEnc dlg(ui_);
  dlg.SetKeeper(&opener_.keeper);
  SteadyClock::time_point closing{};
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
  ui_.ScriptModal("Encryption", [&](ui::Form& f) {
    for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) f.UserTypes(DlgEnc::KeyBoxName(i), "5A");
    f.UserTypes("counter", "7");
    const uint32_t before = modem().RequestCount();
    AnswerLate(hostframe::CommandByte(3, 12));
    f.UserClicks("set");
    closing = CloseWhileItWaits(before, [&] { f.UserClicks("close"); });
  });
  dlg.DoModal(hcmd());
  ExpectKeptToTheEnd(closing);
  EXPECT_EQ(opener_.Lines(), std::vector<std::string>{"Encryption key: Update Successful"});
  // The simulated modem fills these fields from its own side, so they are read under the network's
  // mutex even though the write has ended.
  std::lock_guard guard(network().mutex);
  EXPECT_EQ(network().keyWrites, 1u);
  std::array<uint8_t, 17> expected;
  expected.fill(0x5A);
  // The counter typed as 7 leads the 17 bytes and the sixteen 5A of the key follow it.
  expected[0] = 7;
  EXPECT_EQ(network().lastKey, expected);
}

TEST_F(KeptWriteClose, UsersFactoryDefaultsAreAllWrittenAfterTheClose) {
  DlfFactoryDefaultUser dlg(ui_);
  dlg.SetKeeper(&opener_.keeper);
  dlg.SetChipGeneration(2);
  SteadyClock::time_point closing{};
  ui_.ScriptModal("Factory Defaults", [&](ui::Form& f) {
    ASSERT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
    f.UserTypes("nodeid", "12");
    f.UserTypes("snbytes", "4");
    f.UserTypes("ackretries", "3");
    // The box must list the values in the dialog's order, indices 58, 25 and 29, not in the order
    // they were typed above.
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) +
                              "\n\nNumber of S/N bytes in Address database (58): 4\nNode ID (25): 12\nAck Retries (29): 3",
                          ui::IDYES});
    const uint32_t before = modem().RequestCount();
    // The delay hits just the first write of the chain. Whatever follows it goes out when the
    // window is already gone, so finding all three values in table 8 shows that the chain went on
    // without it.
    AnswerLate(hostframe::CommandByte(2, 1));
    f.UserClicks("set");
    closing = CloseWhileItWaits(before, [&] { f.UserCloses(); });
  });
  dlg.DoModal(hcmd());
  ExpectKeptToTheEnd(closing);
  EXPECT_EQ(opener_.Lines(), std::vector<std::string>{"Factory Defaults: Set Done"});
  EXPECT_EQ(Table(8, 58), 4u);
  EXPECT_EQ(Table(8, 25), 12u);
  EXPECT_EQ(Table(8, 29), 3u);
}

TEST_F(KeptWriteClose, SingleFactoryValueIsWrittenAfterTheClose) {
  DlgFactoryDefaults dlg(ui_);
  dlg.SetKeeper(&opener_.keeper);
  SteadyClock::time_point closing{};
  ui_.ScriptModal("Factory Default Settings", [&](ui::Form& f) {
    f.UserTypes("index", "25");
    f.UserTypes("value", "12");
    ui_.ExpectMessageBox({"This Operation will Set Factory Defaults\n\nindex 25: 12", ui::IDYES});
    const uint32_t before = modem().RequestCount();
    AnswerLate(hostframe::CommandByte(2, 1));
    f.UserClicks("pset");
    closing = CloseWhileItWaits(before, [&] { f.UserCloses(); });
  });
  dlg.DoModal(hcmd());
  ExpectKeptToTheEnd(closing);
  // The line names the index but not the value, so the value is checked in the modem's table
  // below.
  EXPECT_EQ(opener_.Lines(), std::vector<std::string>{"Factory Default Settings: index 25 written"});
  EXPECT_EQ(Table(8, 25), 12u);
}

// At shut-down the keeper stops a kept write that the modem does not answer:
// the program ends at once, and the write's outcome still reaches the status
// log though the window and its posts are gone.
TEST_F(KeptWriteClose, ShutDownStopsAnUnansweredKeptWriteAndItsOutcomeIsLogged) {
  DlgFactoryDefaults dlg(ui_);
  dlg.SetKeeper(&opener_.keeper);
  ui_.ScriptModal("Factory Default Settings", [&](ui::Form& f) {
    f.UserTypes("index", "25");
    f.UserTypes("value", "12");
    ui_.ExpectMessageBox({"This Operation will Set Factory Defaults\n\nindex 25: 12", ui::IDYES});
    const uint32_t before = modem().RequestCount();
    modem().SetFault({sim::FaultMode::NoReply, 0, hostframe::CommandByte(2, 1)});
    f.UserClicks("pset");
    // The returned time is not needed here: the wait under test is that of Join below, not that of
    // the close.
    CloseWhileItWaits(before, [&] { f.UserCloses(); });
  });
  dlg.DoModal(hcmd());
  // Without a write still running, the quick Join below would prove nothing.
  EXPECT_EQ(opener_.keeper.Running(), 1u) << "the write goes on after its window has gone";
  const auto joining = SteadyClock::now();
  opener_.keeper.Join();
  EXPECT_LT(SteadyClock::now() - joining, kCloseBound) << "shut-down waited for the silent modem";
  // Read after Join, when the worker has ended, so its line must already be there. TearDown joins
  // the keeper a second time, which it has to bear.
  EXPECT_EQ(opener_.Lines(), std::vector<std::string>{"Factory Default Settings: index 25 not written"});
}

// One keeper and one modem serve both passes. The first holds back the write of 77; the second
// lets the write of 78 end on screen and holds back its commit. The differing values keep the
// second pass from succeeding on what the first left in the table.
TEST_F(KeptWriteClose, UpdateByIndexWriteAndCommitEndAfterTheClose) {
  for (const char* click : {"set", "saveexit"}) {
    SCOPED_TRACE(click);
    const bool save = std::string(click) == "saveexit";
    CDlgUpdateParamByIdx dlg(ui_);
    dlg.SetKeeper(&opener_.keeper);
    SteadyClock::time_point closing{};
    ui_.ScriptModal("Update Parameter By Index", [&](ui::Form& f) {
      f.UserTypes("table", "6");
      f.UserTypes("index", "24");
      f.UserTypes("value", save ? "78" : "77");
      if (save) {
        f.UserClicks("set");
        // The write must be over before the fault is set and Save is pressed, so that the commit
        // is the request left waiting when the window closes.
        ASSERT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
      }
      const uint32_t before = modem().RequestCount();
      AnswerLate(hostframe::CommandByte(2, save ? 3 : 1));  // the commit or the write
      f.UserClicks(click);
      closing = CloseWhileItWaits(before, [&] { f.UserCloses(); });
    });
    dlg.DoModal(hcmd(), nullptr);
    ExpectKeptToTheEnd(closing);
    EXPECT_EQ(Table(6, 24), save ? 78u : 77u);
  }
  // Two lines for three writes and commits: the 78 written while its window was open logs nothing.
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(opener_.Lines(), (std::vector<std::string>{"Update Parameter By Index: table 6 index 24 written, not saved",
                                                        "Update Parameter By Index: saved"}));
}

TEST_F(KeptWriteClose, RtcWriteEndsAfterTheCloseAndItsReadBackIsDropped) {
  // A fixed clock in place of the computer's, so the words in table 16 can be checked exactly. The
  // date, 31 December 2028, is a Sunday, day 0.
  CDlg_RTC dlg(ui_, [] {
    CalendarTime t{};
    t.year = 2028;
    t.month = 12;
    t.day = 31;
    t.dayOfWeek = 0;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    return t;
  });
  dlg.SetKeeper(&opener_.keeper);
  SteadyClock::time_point closing{};
  uint32_t sent = 0;
  ui_.ScriptModal("Real Time Clock", [&](ui::Form& f) {
    const uint32_t before = modem().RequestCount();
    AnswerLate(hostframe::CommandByte(2, 1));
    f.UserClicks("setrtc");
    closing = CloseWhileItWaits(before, [&] { f.UserClicks("ok"); });
    // Taken after the close, with the write itself already counted, so anything added later is a
    // request made without a window.
    sent = modem().RequestCount();
  });
  dlg.DoModal(hcmd());
  ExpectKeptToTheEnd(closing);
  EXPECT_EQ(opener_.Lines(), std::vector<std::string>{"Real Time Clock: Done Setting RTC ..."});
  // Table 16 is addressed by byte offset.
  EXPECT_EQ(Table(16, 0), 0x5958u) << "seconds and minutes";
  EXPECT_EQ(Table(16, 2), 0x0023u) << "hours, Sunday";
  EXPECT_EQ(Table(16, 4), 0x1231u) << "day and month";
  EXPECT_EQ(Table(16, 6), 0x0028u) << "year";
  EXPECT_EQ(modem().RequestCount(), sent) << "no read-back once the window has gone";
}

}  // namespace
