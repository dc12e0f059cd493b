// The admission list dialog over the console's table: edits act at once,
// refusals come as error boxes, the file buttons load and save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "netlayer/dlgzvladmission.h"
#include "netlayer/zvlforms.h"
#include "support/typed_attacks.h"
#include "ui/testui_gtest.h"

namespace {

// Types 32 hex digits as 16 pairs, with digits 2i and 2i+1 going into byte edit i; for
// "01020304..." edit 3 gets "04". The text must have all 32 digits, because two characters are
// read per edit without a check for the end.
void TypeSerial(ui::Form& f, const char* hex32) {
  for (int i = 0; i < 16; ++i) f.UserTypes(netlayer::AdmissionByteEdit(i), std::string(hex32 + 2 * i, 2));
}

TEST(AdmissionDialog, AddRemoveAndRefusalsActOnTheConsoleTable) {
  ui::GTestUi ui;
  AdmissionTable table;
  std::mutex lock;
  DlgZVLAdmission dialog(ui);
  // The expected boxes are listed before the dialog runs, in the order the script causes them:
  // first the repeated serial, then the "zz" byte.
  ui.ExpectMessageBox({"CNC Address is Already in the List", ui::IDOK, "Error", ui::MsgIcon::Error});
  ui.ExpectMessageBox({"Wrong CNC Address", ui::IDOK, "Error"});
  ui.ScriptModal("", [](ui::Form& f) {
    EXPECT_EQ(f.Title(), "NL Admission Table - NetID: unknown, NodeID: unknown") << "no node configuration";
    EXPECT_EQ(f.Text("b7"), "00");
    TypeSerial(f, "0102030405060708090a0b0c0d0e0f10");
    f.UserTypes("name", "meter 1");
    EXPECT_TRUE(f.UserClicks("add"));
    EXPECT_TRUE(f.UserClicks("add"));  // the same serial again
    TypeSerial(f, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    EXPECT_TRUE(f.UserClicks("add"));
    // The other 15 bytes still form a valid serial, so this one edit alone causes the refusal.
    f.UserTypes("b3", "zz");
    EXPECT_TRUE(f.UserClicks("add"));
    auto& list = f.Get<ui::ListView>("list");
    EXPECT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.ItemText(0, 0), "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(list.ItemText(0, 1), "meter 1");
    // A click on a row puts its bytes into the edits; Remove then takes it out.
    EXPECT_TRUE(f.UserSelects("list", 0));
    // Selecting the row replaces the refused "zz" with 04, the fourth byte of the first serial.
    // Remove then works from the serial in the edits.
    EXPECT_EQ(f.Text("b3"), "04");
    EXPECT_TRUE(f.UserClicks("remove"));
    EXPECT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.ItemText(0, 0), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    f.UserClicks("ok");
  });
  EXPECT_EQ(dialog.DoModal(table, lock, nullptr), ui::IDOK);
  // The dialog works on the caller's table: of the two entries added, one was removed.
  EXPECT_EQ(UsedCount(table), 1u);
}

// A serial byte that is no hexadecimal byte: Add and Remove both refuse it
// and the table is kept; the bytes' ends 00 and FF are stored as typed.
TEST(AdmissionDialog, SerialBytesThatAreNoHexByteAreRefusedAndTheEndsStored) {
  ui::GTestUi ui;
  AdmissionTable table;
  std::mutex lock;
  DlgZVLAdmission dialog(ui);
  const std::vector<std::string> attacks = typed_attacks::NotHexEvenCut();
  // Two boxes per text, in click order. Add and Remove word the refusal differently, so swapping
  // the clicks or the expectations would fail.
  for (std::size_t i = 0; i < attacks.size(); ++i) {
    ui.ExpectMessageBox({"Wrong CNC Address", ui::IDOK, "Error"});
    ui.ExpectMessageBox({"CNC Address Wrong", ui::IDOK, "Error"});
  }
  ui.ScriptModal("", [&](ui::Form& f) {
    TypeSerial(f, "ff0102030405060708090a0b0c0d0e00");
    for (const std::string& text : attacks) {
      EXPECT_TRUE(f.UserTypes("b7", text));
      // The failure message shows at most 24 characters of the text, which keeps long inputs
      // readable.
      EXPECT_TRUE(f.UserClicks("add")) << text.substr(0, 24);
      EXPECT_TRUE(f.UserClicks("remove")) << text.substr(0, 24);
    }
    EXPECT_EQ(f.Get<ui::ListView>("list").ItemCount(), 0);
    // Only b7 is corrected, so the successful Add shows that this edit alone caused the refusals
    // before.
    EXPECT_TRUE(f.UserTypes("b7", "07"));
    EXPECT_TRUE(f.UserClicks("add"));
    f.UserClicks("ok");
  });
  EXPECT_EQ(dialog.DoModal(table, lock, nullptr), ui::IDOK);
  ASSERT_EQ(UsedCount(table), 1u);
  // The first and last bytes hold the ends of the range, FF and 00, which must be stored as
  // ordinary values.
  EXPECT_EQ(table.entries[0].serial[0], 0xFF);
  EXPECT_EQ(table.entries[0].serial[7], 0x07);
  EXPECT_EQ(table.entries[0].serial[15], 0x00);
}

TEST(AdmissionDialog, FileButtonsSaveAndLoadAndReportFailures) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "zva-dialog-test";
  // The folder name is fixed, so files left by an interrupted run are cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // These nine characters are the "9 bytes" of the expected error text; changing one means
  // changing the other.
  std::ofstream((dir / "short.zva").string(), std::ios::binary) << "too short";
  ui::GTestUi ui;
  AdmissionTable table;
  SerialNumber sn;
  sn.fill(0x5A);
  ASSERT_EQ(AddAdmission(table, sn, "five-a"), "");
  std::mutex lock;
  DlgZVLAdmission dialog(ui);
  // The file dialogs are answered in this order: save the list, open the short file, open the
  // saved list.
  ui.ExpectFileDialog(ui::FileDialogKind::Save, (dir / "list.zva").string());
  ui.ExpectFileDialog(ui::FileDialogKind::Open, (dir / "short.zva").string());
  ui.ExpectMessageBox({"List could not be loaded\n" + (dir / "short.zva").string() + ": 9 bytes, a list has 2300",
                       ui::IDOK, "Error"});
  ui.ExpectFileDialog(ui::FileDialogKind::Open, (dir / "list.zva").string());
  ui.ScriptModal("", [&](ui::Form& f) {
    EXPECT_TRUE(f.UserClicks("save"));
    // No row is selected here: typing the serial, sixteen times 5a, is enough for Remove to find
    // the entry.
    TypeSerial(f, "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_TRUE(f.UserClicks("remove"));
    EXPECT_EQ(f.Get<ui::ListView>("list").ItemCount(), 0);
    EXPECT_TRUE(f.UserClicks("load"));  // refused: the table stays empty
    EXPECT_EQ(f.Get<ui::ListView>("list").ItemCount(), 0);
    // The table was emptied after saving, so the name can come back only from the file.
    EXPECT_TRUE(f.UserClicks("load"));
    EXPECT_EQ(f.Get<ui::ListView>("list").ItemText(0, 1), "five-a");
    f.UserClicks("ok");
  });
  dialog.DoModal(table, lock, nullptr);
  EXPECT_EQ(UsedCount(table), 1u);
  fs::remove_all(dir);
}

}  // namespace
