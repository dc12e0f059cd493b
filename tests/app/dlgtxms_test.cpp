// "Tx Multisession" and "Multisession Transmission Results" headless: the
// row checks as a table, the size rule, the .lmxm files, the columns per
// modem, and the results list fed from another thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/dlgtxbnryfile.h"
#include "app/dlgtxms.h"
#include "app/mstxres.h"
#include "link/htx.h"
#include "resources/dlgtx_forms.h"
#include "support/run_until.h"
#include "ui/testui_gtest.h"
#include "ui/valuex.h"

namespace {

namespace fs = std::filesystem;
using namespace ui;
using resources::MsCell;

// Drives the multisession dialog through scripted user input and compares message boxes, grid
// cells and the table behind them. Row checks are data: each case edits row 0, names the boxes
// expected from OK and looks at the stored row. The other dialog tests share a fixture whose table
// lives on from one opening to the next, which shows what OK, cancel, save and load each change.
// The last tests attach windows to a transmission engine and check that nothing reaches them once
// they are closed or destroyed.
MsDialogInputs Inputs(uint8_t generation, int level = 3, bool legacy = false) {
  MsDialogInputs in;
  in.chipGeneration = generation;
  in.userLevel = level;
  in.legacyDll = legacy;
  return in;
}

// A case without boxes also states that OK must close the dialog; one with boxes states that it
// must stay open. A null check means that the stored row is not looked at.
struct RowCase {
  const char* name;
  std::function<void(Form&)> act;  // edits of row 0
  std::vector<std::string> boxes;  // row 0's boxes in order
  std::function<void(MsRowConst)> check;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase. Failures then show the case name instead of the object's bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// Types as a user would, so the cell's own filter applies, and the text replaces what was there.
void Set(Form& f, const char* column, const std::string& text) { f.UserTypes(MsCell(column, 0), text); }

// Built-in row 0 sends 100 packets to destination 2 with "ack". Most cases pick service 0 so that
// the rules about "ack" stay out of the way of the field under test.
const std::vector<RowCase> kRowCases = {
    {"BuiltInRowPasses", [](Form& f) { f.UserSelects(MsCell("serv", 0), 0); }, {},
     [](MsRowConst r) {
       EXPECT_EQ(r.packets(), 100);
       EXPECT_EQ(r.destination(), 2);
       // Addressing is derived from the destination: 2 gives 1, 0 gives 0 (broadcast) and 2048
       // gives 3 (CFC).
       EXPECT_EQ(r.addressing(), 1);
     }},
    {"BroadcastWithAck", [](Form& f) { Set(f, "dest", "0"); }, {DlgTxMS::kBroadcastAck},
     [](MsRowConst r) { EXPECT_EQ(r.addressing(), 0); }},
    {"CfcWithAck", [](Form& f) { Set(f, "dest", "2048"); }, {DlgTxMS::kCfcAck},
     [](MsRowConst r) { EXPECT_EQ(r.addressing(), 3); }},
    {"Destination2049RefusedAndNotStored",
     [](Form& f) {
       // 2048 is the highest destination taken, so 2049 is the first one refused, and the row
       // keeps its earlier destination.
       Set(f, "dest", "2049");
       f.UserSelects(MsCell("serv", 0), 0);
     },
     {DlgTxMS::kTargetId},
     [](MsRowConst r) { EXPECT_EQ(r.destination(), MsTable::BuiltIn().row(0).destination()); }},
    {"DestinationEmptyRefused",
     [](Form& f) {
       Set(f, "dest", "");
       f.UserSelects(MsCell("serv", 0), 0);
     },
     {DlgTxMS::kTargetId},
     [](MsRowConst r) { EXPECT_EQ(r.destination(), MsTable::BuiltIn().row(0).destination()); }},
    {"PortGainHopsEmptyEachReported",
     [](Form& f) {
       // One bad field does not end the checks: each gives its own box, in the order port, gain,
       // hops.
       Set(f, "port", "");
       Set(f, "gain", "");
       Set(f, "hops", "");
       f.UserSelects(MsCell("serv", 0), 0);
     },
     {DlgTxMS::kPort, DlgTxMS::kGain, DlgTxMS::kHops}, nullptr},
    {"PortGainHopsTopsTaken",
     [](Form& f) {
       // The highest values taken are 15, 7 and 127; the next case uses 16, 8 and 128, each one
       // too many.
       Set(f, "port", "15");
       Set(f, "gain", "7");
       Set(f, "hops", "127");
       f.UserSelects(MsCell("serv", 0), 0);
     },
     {},
     [](MsRowConst r) {
       EXPECT_EQ(r.port(), 15);
       EXPECT_EQ(r.gain(), 7);
       EXPECT_EQ(r.hops(), 127);
     }},
    {"PortGainHopsEachReported",
     [](Form& f) {
       Set(f, "port", "16");
       Set(f, "gain", "8");
       Set(f, "hops", "128");
       f.UserSelects(MsCell("serv", 0), 0);
     },
     {DlgTxMS::kPort, DlgTxMS::kGain, DlgTxMS::kHops}, nullptr},
    {"CfcNumbered95CharactersOverLimit",
     [](Form& f) {
       // Numbering adds 9 bytes to the payload. 95 + 9 = 104 is not less than 104 and is refused;
       // 94 + 9 = 103 in the next case passes.
       Set(f, "dest", "2048");
       f.UserSelects(MsCell("serv", 0), 0);
       f.UserChecks(MsCell("num", 0), true);
       Set(f, "payload", std::string(95, 'p'));
     },
     {"Payload size must be less than 104 bytes"}, nullptr},
    {"CfcNumbered94CharactersPass",
     [](Form& f) {
       Set(f, "dest", "2048");
       f.UserSelects(MsCell("serv", 0), 0);
       f.UserChecks(MsCell("num", 0), true);
       Set(f, "payload", std::string(94, 'p'));
     },
     {}, [](MsRowConst r) { EXPECT_EQ(r.payloadLength(), 94); }},
    {"Unicast1761Characters",
     [](Form& f) {
       f.UserSelects(MsCell("serv", 0), 0);
       // The limit itself is already too long, since the size must be less than 1761. The text is
       // set directly instead of being typed.
       f.Ctl(MsCell("payload", 0)).SetText(std::string(1761, 'q'));
     },
     {"Payload size must be less than 1761 bytes"}, nullptr},
    {"EndToEndTimeout300Kept",
     [](Form& f) {
       f.UserSelects(MsCell("serv", 0), 0);
       // 300 does not fit into one byte, so the time-out has to come back from a wider field. The
       // retries stop at 255, as the next case shows.
       Set(f, "eteto", "300");
       Set(f, "eter", "3");
     },
     {},
     [](MsRowConst r) {
       EXPECT_EQ(r.endToEndTimeoutSlots(), 300);
       EXPECT_EQ(r.endToEndRetries(), 3);
     }},
    {"EndToEndRetriesAboveTheirFieldRefusedAndKept",
     [](Form& f) {
       f.UserSelects(MsCell("serv", 0), 0);
       Set(f, "eter", "300");
     },
     {RangeMessage(0, 255)},
     [](MsRowConst r) { EXPECT_EQ(r.endToEndRetries(), MsTable::BuiltIn().row(0).endToEndRetries()); }},
    {"NumberCellsTakeDigitsOnly",
     [](Form& f) {
       f.UserSelects(MsCell("serv", 0), 0);
       // UserTypes returns false when a cell refuses the input, and the cell then keeps its value:
       // the packets are still 100 afterwards.
       for (const char* column : {"nop", "dest", "port", "gain", "hops", "eter", "eteto", "ttl", "frag", "delay"}) {
         EXPECT_FALSE(f.UserTypes(MsCell(column, 0), "x9")) << column;
       }
     },
     {}, [](MsRowConst r) { EXPECT_EQ(r.packets(), 100); }},
    {"PriorityAndServiceWords",
     [](Form& f) {
       // The list index is what gets stored, for the priority as for the service.
       f.UserSelects(MsCell("prio", 0), 2);
       f.UserSelects(MsCell("serv", 0), 0);
       f.UserChecks(MsCell("enc", 0), true);
     },
     {},
     [](MsRowConst r) {
       EXPECT_EQ(r.priority(), 2);
       EXPECT_EQ(r.service(), 0);
       EXPECT_TRUE(r.encrypted());
     }},
};

class MultisessionRow : public ::testing::TestWithParam<RowCase> {};

// Runs one case: queue the expected boxes, edit row 0, press OK, then compare the boxes and the
// stored row.
TEST_P(MultisessionRow, BoxesCaptionedWithTheRowAndStoredFields) {
  const RowCase& c = GetParam();
  GTestUi ui;
  for (const auto& text : c.boxes) ui.ExpectMessageBox({text, IDOK, "Error: Row #0"});
  MsTable table = MsTable::BuiltIn();
  DlgTxMS dlg(ui);
  bool closed = false;
  ui.ScriptModal("Tx Multisession", [&](Form& f) {
    // Rows 1 to 7 of the built-in table are broadcast rows with "ack": make
    // them pass so that only row 0 speaks.
    for (int row = 1; row < 8; ++row) f.UserSelects(MsCell("serv", row), 0);
    c.act(f);
    f.UserClicks("ok");
    // Ended is true only if OK was accepted. Otherwise the dialog is still open and has to be
    // cancelled, or DoModal would not return.
    closed = f.Ended();
    if (!closed) f.UserClicks("cancel");
  });
  dlg.DoModal(table, Inputs(1));
  // Compares the whole sequence, so a missing box, an extra one or a changed order fails.
  EXPECT_EQ(ui.MessageTexts(), c.boxes);
  EXPECT_EQ(closed, c.boxes.empty());
  // The row is checked after a refused OK and a cancel too. Values that passed their own check are
  // in the table by then: BroadcastWithAck expects addressing 0, although the built-in row has 1.
  if (c.check) c.check(table.row(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, MultisessionRow, ::testing::ValuesIn(kRowCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Holds one dialog and one table for the whole test, so a second Run starts from what the first
// left in the table.
class MultisessionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give every test its own directory, also when several
    // processes run at once.
    dir_ = fs::temp_directory_path() / ("txms_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const char* name) const { return (dir_ / name).string(); }
  // Runs the body inside the open dialog and cancels if the body has not ended it. A body that
  // never presses OK therefore leaves the table to be compared with its old values.
  int Run(const MsDialogInputs& in, const std::function<void(Form&)>& body) {
    ui.ScriptModal("Tx Multisession", [&](Form& f) {
      body(f);
      if (!f.Ended()) f.UserClicks("cancel");
    });
    return dlg.DoModal(table, in);
  }
  // Service 0 lifts the "ack" conflict of the built-in broadcast rows. Call it before any edit
  // meant to fail, because it overwrites the service of all eight rows.
  static void PassAll(Form& f) {
    for (int row = 0; row < 8; ++row) f.UserSelects(MsCell("serv", row), 0);
  }
  GTestUi ui;
  // Built from ui, which is therefore declared before it and destroyed after it.
  DlgTxMS dlg{ui};
  MsTable table = MsTable::BuiltIn();
  fs::path dir_;
};

TEST_F(MultisessionDialog, CyclesAboveTheirFieldRefusedAndKept) {
  // The caption has no row number because the cycle count belongs to the whole table.
  ui.ExpectMessageBox({RangeMessage(0, 4294967295), IDOK, "Error"});
  const uint32_t before = table.cycles();
  Run(Inputs(1), [](Form& f) {
    PassAll(f);
    EXPECT_FALSE(f.UserTypes("cycles", "-1"));  // digits only
    // This is 2^32 + 1, which would wrap to 1 in a 32-bit field. Typing takes it, since it is all
    // digits; only OK checks the range.
    ASSERT_TRUE(f.UserTypes("cycles", "4294967297"));
    f.UserClicks("ok");
    EXPECT_FALSE(f.Ended());
  });
  EXPECT_EQ(table.cycles(), before);
}

// OK goes on past the first bad row, and the boxes come in row order. Row 3 has destination 0 with
// "ack", row 6 has gain 9 where 7 is the top.
TEST_F(MultisessionDialog, TwoBadRowsGiveTwoBoxesWithTheirIndexesAndStayOpen) {
  ui.ExpectMessageBox({DlgTxMS::kBroadcastAck, IDOK, "Error: Row #3"});
  ui.ExpectMessageBox({DlgTxMS::kGain, IDOK, "Error: Row #6"});
  Run(Inputs(1), [](Form& f) {
    PassAll(f);
    f.UserTypes(MsCell("dest", 3), "0");
    f.UserSelects(MsCell("serv", 3), 1);
    f.UserTypes(MsCell("gain", 6), "9");
    f.UserClicks("ok");
    EXPECT_FALSE(f.Ended());
  });
}

// The size is the text length plus 9 when the row is numbered: 0 + 9 = 9, then 3 + 9 = 12 with
// "abc". Clear empties the text but leaves the numbering on, so 9 remains.
TEST_F(MultisessionDialog, SizeFollowsPayloadAndNumber) {
  Run(Inputs(1), [](Form& f) {
    EXPECT_EQ(f.Text(MsCell("size", 0)), "6");  // "ABCDEF"
    EXPECT_EQ(f.Text(MsCell("size", 1)), "0");
    f.UserChecks(MsCell("num", 1), true);
    EXPECT_EQ(f.Text(MsCell("size", 1)), "9");
    f.UserTypes(MsCell("payload", 1), "abc");
    EXPECT_EQ(f.Text(MsCell("size", 1)), "12");
    f.UserClicks(MsCell("clear", 1));
    EXPECT_EQ(f.Text(MsCell("payload", 1)), "");
    EXPECT_EQ(f.Text(MsCell("size", 1)), "9");
  });
}

TEST_F(MultisessionDialog, PayloadFileThatCannotBeLoadedIsNamedAndTheTextKept) {
  // A device that never reaches its end: reading it to the end would not finish, so it has to be
  // refused by its file type.
  ui.ExpectFileDialog(FileDialogKind::Open, "/dev/zero");
  ui.ExpectMessageBox({std::string(DlgTxMS::kCannotOpen) + "\n/dev/zero: it is not a regular file", IDOK, "File"});
  Run(Inputs(1), [](Form& f) {
    f.UserClicks(MsCell("load", 0));
    EXPECT_EQ(f.Text(MsCell("payload", 0)), "ABCDEF");
  });
}

// Tone appears only for generation 2 in these cases, and the encryption column only there at level
// 3.
TEST_F(MultisessionDialog, ColumnsFollowLevelGenerationAndLegacy) {
  struct Shown {
    MsDialogInputs in;
    bool ete, tone, enc;
  };
  const Shown cases[] = {{Inputs(2, 3, false), true, true, true},
                         {Inputs(1, 1, true), false, false, false},
                         {Inputs(0, 2, false), true, false, false}};
  for (const auto& c : cases) {
    Run(c.in, [&](Form& f) {
      // Row -1 addresses the column headings, so a heading is shown or hidden together with its
      // cells.
      for (int row = -1; row < 8; ++row) {
        EXPECT_EQ(f.Ctl(MsCell("eteto", row)).Visible(), c.ete);
        EXPECT_EQ(f.Ctl(MsCell("tone", row)).Visible(), c.tone);
        EXPECT_EQ(f.Ctl(MsCell("former", row)).Visible(), c.enc);
        EXPECT_TRUE(f.Ctl(MsCell("hops", row)).Visible());
      }
      EXPECT_EQ(f.Text(MsCell("nop", -1)), "N.o.P.");
    });
  }
}

// The Kavel rate and the modulation of the other generations are separate fields of a row. Setting
// the modulation to 9 leaves the Kavel list on "Auto", and choosing entry 3 leaves the 9
// untouched.
TEST_F(MultisessionDialog, KavelRateGoesIntoTheKavelCodeAndNovarToneIsHex) {
  table.row(0).SetModulation(9);
  Run(Inputs(0), [](Form& f) {
    EXPECT_EQ(f.Get<ListBox>(MsCell("rate", 0)).SelectedText(), "Auto");
    f.UserSelects(MsCell("rate", 0), 3);  // "ERM"
    PassAll(f);
    f.UserClicks("ok");
  });
  EXPECT_EQ(table.row(0).kavelModulation(), 3);
  EXPECT_EQ(table.row(0).modulation(), 9);
  Run(Inputs(2), [](Form& f) {
    EXPECT_EQ(f.Text(MsCell("tone", 0)), "FFF");
    // Replaces "FFF" and is read as hex, so "a5" becomes 0xA5.
    f.UserTypes(MsCell("tone", 0), "a5");
    PassAll(f);
    f.UserClicks("ok");
  });
  EXPECT_EQ(table.row(0).toneMask(), 0xA5u);
}

TEST_F(MultisessionDialog, SavedFileHoldsZeroCountersAndLoadsBack) {
  // Gives the table counters that must not reach the file, while the table itself has to keep
  // them.
  table.row(2).SetCounter(MsCounter::kAccepted, 55);
  table.SetTotal(MsCounter::kAccepted, 55);
  ui.ExpectFileDialog(FileDialogKind::Save, P("ms.lmxm"));
  Run(Inputs(0), [](Form& f) {
    PassAll(f);
    // Typed into the grid only. The save takes it from there, and as Run then cancels, the table
    // still has its 1 cycle.
    f.UserTypes("cycles", "7");
    f.UserChoosesMenu(resources::txcmd::kMsSaveAs);
  });
  MsTable saved;
  ASSERT_TRUE(saved.Load(P("ms.lmxm")).ok());
  EXPECT_EQ(saved.cycles(), 7u);
  for (std::size_t row = 0; row < 8; ++row) {
    EXPECT_EQ(saved.row(row).counter(MsCounter::kAccepted), 0u);
    EXPECT_EQ(saved.row(row).modulation(), 0);  // Kavel: the other code is 0
    EXPECT_EQ(saved.row(row).sessionId(), 0);
  }
  EXPECT_EQ(saved.row(0).payloadLength(), 6);
  EXPECT_EQ(table.cycles(), 1u);  // the edited table is not changed by a save
  EXPECT_EQ(table.row(2).counter(MsCounter::kAccepted), 55u);

  // Loading fills the grid; the table changes only with OK.
  MsTable other = saved;
  other.row(4).SetPackets(33);
  ASSERT_TRUE(other.Save(P("other.lmxm")).ok());
  ui.ExpectFileDialog(FileDialogKind::Open, P("other.lmxm"));
  // No OK is pressed, so the 33 packets appear in the grid while the table's row 4 stays at 0.
  Run(Inputs(0), [](Form& f) {
    f.UserChoosesMenu(resources::txcmd::kMsLoad);
    EXPECT_EQ(f.Text(MsCell("nop", 4)), "33");
    EXPECT_EQ(f.Text("cycles"), "7");
  });
  EXPECT_EQ(table.row(4).packets(), 0);
}

TEST_F(MultisessionDialog, WrongSizedFilesAreRefusedAndLongerOnesGiveTheirFirstTable) {
  const MsTable built = MsTable::BuiltIn();
  std::vector<uint8_t> bytes(built.image().begin(), built.image().end());
  // Changed before either file is written, so both carry 44. A grid still showing 100 proves that
  // nothing was taken from the short file.
  bytes[2] = 44;  // row 0: 44 packets
  std::ofstream(P("short.lmxm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), MsTable::kSize - 1);
  // Adds 100 bytes of 0xEE behind a complete table; the load must use the table and ignore the
  // rest.
  bytes.resize(MsTable::kSize + 100, 0xEE);
  std::ofstream(P("long.lmxm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The three loads below use up these answers in order: one byte short, missing, too long.
  ui.ExpectFileDialog(FileDialogKind::Open, P("short.lmxm"));
  ui.ExpectMessageBox({std::string(DlgTxMS::kWrongFile) + "\n" + P("short.lmxm") + ": not a multisession file (" +
                           std::to_string(MsTable::kSize - 1) + " bytes, expected " + std::to_string(MsTable::kSize) +
                           ")",
                       IDOK, "File"});
  ui.ExpectFileDialog(FileDialogKind::Open, P("missing.lmxm"));
  ui.ExpectMessageBox({std::string(DlgTxMS::kCannotOpen) + "\n" + P("missing.lmxm") + ": no such file", IDOK, "File"});
  ui.ExpectFileDialog(FileDialogKind::Open, P("long.lmxm"));
  Run(Inputs(1), [](Form& f) {
    f.UserChoosesMenu(resources::txcmd::kMsLoad);
    EXPECT_EQ(f.Text(MsCell("nop", 0)), "100");
    f.UserChoosesMenu(resources::txcmd::kMsLoad);
    EXPECT_EQ(f.Text(MsCell("nop", 0)), "100");
    f.UserChoosesMenu(resources::txcmd::kMsLoad);
    EXPECT_EQ(f.Text(MsCell("nop", 0)), "44");
  });
}

// ---- Results

TEST(MultisessionResults, ZerosAtOnceThenFollowsTheEngineFromAnotherThreadUntilClosed) {
  GTestUi ui;
  const uint8_t generation = 1;
  // Given a pointer to the generation, which is why that is declared first.
  HTx engine(nullptr, nullptr, &generation);
  MsTxRes dlg(ui);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> fed{0};
  std::thread feeder;
  ui.ScriptModal("Multisession Transmission Results", [&](Form& f) {
    auto& list = f.Get<ListView>("results");
    // Eight session rows and the total.
    ASSERT_EQ(list.ItemCount(), 9);
    EXPECT_EQ(list.ItemText(8, 0), "total");
    EXPECT_EQ(list.ItemText(0, 3), "0");
    EXPECT_EQ(list.ItemText(8, 9), "0");
    EXPECT_EQ(list.ItemText(8, 1), "");
    feeder = std::thread([&] {
      // The thread works on its own table and hands it to the engine, so the GUI thread never
      // touches it.
      MsTable t = MsTable::BuiltIn();
      for (uint32_t n = 1; !stop.load(); ++n) {
        t.row(0).SetCounter(MsCounter::kSuccess, n);
        t.SetTotal(MsCounter::kError, n);
        engine.SetMultiSessionSettings(t);
        // Set after the engine call has returned, so it counts settings already taken.
        fed = n;
      }
    });
    EXPECT_TRUE(medrana_test::RunUntil(ui, [&] { return list.ItemText(0, 5) != "0"; }, 20000));
    // Both counters get the same n in one call, so they must agree in the list as well. The list
    // changes only while the GUI thread runs posted work, so it cannot move between the two reads.
    EXPECT_EQ(list.ItemText(8, 9), list.ItemText(0, 5));
    EXPECT_EQ(list.ItemText(0, 1), "2");
    EXPECT_EQ(list.ItemText(0, 2), "100");
    f.UserCloses();
  });
  EXPECT_EQ(dlg.DoModal(engine), IDCANCEL);
  // Closed while the engine keeps calling: nothing reaches the list any more.
  const std::string last = dlg.Get<ListView>("results").ItemText(0, 5);
  const uint32_t calls = dlg.Calls();
  // The engine takes more settings, and the GUI thread runs what is posted
  // meanwhile.
  const uint32_t fedAtClose = fed.load();
  // Gives a hook left behind 50 more settings to show itself. It is an EXPECT so that the thread
  // is stopped and joined below whatever the outcome.
  EXPECT_TRUE(medrana_test::RunUntil(ui, [&] { return fed.load() >= fedAtClose + 50; }, 20000));
  stop.store(true);
  feeder.join();
  // Delivers what is still queued, so a late update would show up in the comparisons below.
  ui.DrainPosted();
  EXPECT_EQ(dlg.Get<ListView>("results").ItemText(0, 5), last);
  EXPECT_EQ(dlg.Calls(), calls);
}

TEST(BinaryFileWindow, HookNotesResultsOnlyUnderTheStopRequestAndLeavesWithTheWindow) {
  const uint8_t generation = 1;
  HTx engine(nullptr, nullptr, &generation);
  {
    // The inner block destroys the window before the engine, so the engine is then used with its
    // former listener gone.
    DlgTxBnryFile window;
    window.AttachEngine(engine);
    EXPECT_FALSE(window.Running());
    // The stop request is already set on a window that has not started a transmission, and OnBreak
    // leaves it set.
    EXPECT_TRUE(window.StopRequested());
    window.OnBreak();
    EXPECT_TRUE(window.StopRequested());
    EXPECT_EQ(window.Title(), "Binary File Transmission");
  }
  // The window is gone and its hook with it: the engine may go on.
  engine.ClearStatistics();
}

}  // namespace
