// "BSP" against the simulated boot loader over a pseudo-terminal: writes in
// 128-byte chunks, reads saved to a file, sector erases with their progress,
// bad input refused before anything is sent, and the hello answer toggle.
#include "firmware/dlgbsp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "boot_bench.h"
#include "support/typed_attacks.h"
#include "sim/sim_workbench.h"
#include "ui/testui_gtest.h"

namespace {

using firmware_test::BootBench;
using firmware_test::PumpUntil;

class DlgBSPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.Ok()) << bench_.Error();
    ASSERT_TRUE(bench_.EnterLoader());
    bench_.loader().ClearCounters();
  }
  // Runs the dialog with `script`, then closes it.
  void RunDialog(const std::function<void(ui::Form&)>& script) {
    {
      DlgBSP dlg(ui_);
      ui_.ScriptModal("BSP", [&](ui::Form& f) {
        script(f);
        f.UserClicks("ok");
      });
      dlg_ = &dlg;
      dlg.DoModal(&bench_.bsp());
      dlg_ = nullptr;
    }
    ui_.DrainPosted();  // what a stopped operation posted last runs on nothing
  }
  // Clicks `button` and runs posted work until the operation has ended.
  void Operate(ui::Form& f, const char* button) {
    ASSERT_TRUE(f.UserClicks(button));
    ASSERT_TRUE(PumpUntil(ui_, [&] { return !dlg_->Busy() && ui_.PendingPosted() == 0; }));
    EXPECT_TRUE(f.Ctl("write").Enabled()) << "operation buttons are enabled again";
  }
  int Progress(ui::Form& f) { return f.Get<ui::RangeControl>("progress").Pos(); }

  BootBench bench_{sim::Generation::Novar, false};
  ui::GTestUi ui_;
  DlgBSP* dlg_ = nullptr;
};

TEST_F(DlgBSPTest, ThreeHundredBytesToFlashGoOutAs128And128And44) {
  const std::string path = bench_.WriteImage("data.bin", 300);
  bench_.loader().FillFlash(0xFF);
  RunDialog([&](ui::Form& f) {
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    f.UserClicks("browse");
    EXPECT_EQ(f.Text("status"), "300 Bytes");
    f.UserTypes("waddr", "20000");
    f.UserChecks("wflash", true);
    ui_.ExpectMessageBox({"Write 300 bytes to flash at 80020000 (H)?", ui::IDYES, "BSP"});
    Operate(f, "write");
    EXPECT_EQ(f.Text("status"), "Success");
    EXPECT_EQ(Progress(f), 100);
  });
  const auto writes = bench_.loader().GetCounters().writes;
  ASSERT_EQ(writes.size(), 3u);
  const uint32_t expected[3][2] = {{0x80020000u, 128}, {0x80020080u, 128}, {0x80020100u, 44}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].address, expected[i][0]);
    EXPECT_EQ(writes[i].length, expected[i][1]);
  }
  EXPECT_EQ(bench_.loader().Flash(0x20000, 300), BootBench::Image(300));
}

TEST_F(DlgBSPTest, ReadOfAHundredBytesIsOneReadSavedToTheChosenFile) {
  const std::string out = bench_.Path("read.bin");
  const std::string in = bench_.WriteImage("data.bin", 100, 3);
  RunDialog([&](ui::Form& f) {
    // Memory first: write, then read it back.
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, in);
    f.UserClicks("browse");
    f.UserTypes("waddr", "100");
    Operate(f, "write");
    bench_.loader().ClearCounters();
    f.UserTypes("raddr", "0x100");
    f.UserTypes("rlen", "100");
    ui_.ExpectFileDialog(ui::FileDialogKind::Save, out);
    Operate(f, "read");
    EXPECT_EQ(f.Text("status"), "Success");
  });
  EXPECT_EQ(bench_.loader().GetCounters().reads, 1u);
  EXPECT_EQ(BootBench::ReadFile(out), BootBench::Image(100, 3));
}

// A loader that answers one read of a 300-byte range (chunks of 128, 128
// and 44) with fewer bytes than asked: the read fails saying how much came,
// asks for no file and saves nothing.
struct ShortRead {
  const char* name;
  uint32_t nth;  // which read answers short
  uint32_t keepBytes;
  const char* status;
};
void PrintTo(const ShortRead& c, std::ostream* os) { *os << c.name; }

class DlgBSPShortRead : public DlgBSPTest, public ::testing::WithParamInterface<ShortRead> {};

TEST_P(DlgBSPShortRead, FailsWithTheCountAndSavesNothing) {
  const ShortRead& c = GetParam();
  bench_.loader().SetFault({sim::BootFaultMode::ShortReply, c.nth, c.keepBytes});
  RunDialog([&](ui::Form& f) {
    f.UserTypes("raddr", "0");
    f.UserTypes("rlen", "300");
    Operate(f, "read");  // no save dialog is expected
    EXPECT_EQ(f.Text("status"), c.status);
  });
  EXPECT_EQ(bench_.loader().GetCounters().reads, c.nth) << "the read ends at the short chunk";
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, DlgBSPShortRead,
    ::testing::Values(ShortRead{"first_without_data", 1, 0, "Fail - 0 of 300 bytes read: the reply was short"},
                      ShortRead{"second_with_50", 2, 50, "Fail - 178 of 300 bytes read: the reply was short"},
                      ShortRead{"last_one_byte_short", 3, 43, "Fail - 299 of 300 bytes read: the reply was short"}));

// A read that gets no reply, or a refusal, says so.
TEST_F(DlgBSPTest, ReadSaysWhyItFailed) {
  RunDialog([&](ui::Form& f) {
    f.UserTypes("raddr", "FFF0");
    f.UserTypes("rlen", "32");  // past the end of the loader's memory
    Operate(f, "read");
    EXPECT_EQ(f.Text("status"), "Fail - 0 of 32 bytes read: the boot-strap program refused the range");
    bench_.loader().SetFault({sim::BootFaultMode::NoAnswer, 0});
    f.UserTypes("raddr", "0");
    f.UserTypes("rlen", "16");
    Operate(f, "read");
    EXPECT_EQ(f.Text("status"), std::string("Fail - 0 of 16 bytes read: ") + DlgBSP::kNoAnswer);
  });
}

TEST_F(DlgBSPTest, EraseEightToSixteenErasesNineSectors) {
  RunDialog([&](ui::Form& f) {
    f.UserTypes("from", "8");
    f.UserTypes("to", "16");
    ui_.ExpectMessageBox({"Erase flash sectors 8 to 16?", ui::IDYES, "BSP"});
    Operate(f, "erase");
    EXPECT_EQ(f.Text("status"), "Success");
    EXPECT_EQ(Progress(f), 100);
  });
  std::vector<uint8_t> nine;
  for (uint8_t s = 8; s <= 16; ++s) nine.push_back(s);
  EXPECT_EQ(bench_.loader().GetCounters().erased, nine);
  EXPECT_EQ(bench_.loader().Flash(0x80000, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
}

TEST_F(DlgBSPTest, EraseConfigStopsAfterSectorEightWhenItFails) {
  bench_.loader().SetFault({sim::BootFaultMode::RefuseErase, 1});
  RunDialog([&](ui::Form& f) {
    ui_.ExpectMessageBox({"Erase the configuration sectors 8 and 16?", ui::IDYES, "BSP"});
    Operate(f, "eraseconfig");
    EXPECT_EQ(f.Text("status"), "Fail");
    EXPECT_EQ(Progress(f), 0);
  });
  EXPECT_EQ(bench_.loader().GetCounters().erased, std::vector<uint8_t>{8});
}

TEST_F(DlgBSPTest, DecliningAConfirmationSendsNothing) {
  RunDialog([&](ui::Form& f) {
    ui_.ExpectMessageBox({"Erase the configuration sectors 8 and 16?", ui::IDNO, "BSP"});
    f.UserClicks("eraseconfig");
    EXPECT_FALSE(dlg_->Busy());
  });
  EXPECT_TRUE(bench_.loader().GetCounters().erased.empty());
}

// Input that is refused with a message before anything is sent.
struct BadInput {
  const char* name;
  const char* button;
  std::vector<std::pair<const char*, const char*>> typed;
  bool flash;
  const char* message;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class DlgBSPBadInput : public DlgBSPTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DlgBSPBadInput, IsRefusedWithAMessage) {
  const BadInput& c = GetParam();
  const std::string path = bench_.WriteImage("data.bin", 300);
  RunDialog([&](ui::Form& f) {
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    f.UserClicks("browse");
    for (const auto& [box, text] : c.typed) f.UserTypes(box, text);
    if (c.flash) {
      f.UserChecks("wflash", true);
      f.UserChecks("rflash", true);
    }
    ui_.ExpectMessageBox({c.message, ui::IDOK, "BSP"});
    f.UserClicks(c.button);
    EXPECT_FALSE(dlg_->Busy());
  });
  const auto counters = bench_.loader().GetCounters();
  EXPECT_TRUE(counters.writes.empty() && counters.erased.empty() && counters.reads == 0);
}

const char* const kBadAddress = "Address (H) must be a hexadecimal number of 1 to 8 digits.";
const char* const kBadLength = "Length must be a number of bytes from 1 to 16777216.";
const char* const kBadSector = "From and To must be sector numbers from 0 to 255.";
const char* const kCrossing = "The range crosses from memory into flash (80000000 H).";
const char* const kPastEnd = "The range runs past the end of the address space (FFFFFFFF H).";

INSTANTIATE_TEST_SUITE_P(
    Refused, DlgBSPBadInput,
    ::testing::Values(BadInput{"write_address_not_hex", "write", {{"waddr", "12G"}}, false, kBadAddress},
                      BadInput{"write_address_prefix_only", "write", {{"waddr", "0x"}}, false, kBadAddress},
                      BadInput{"write_address_empty", "write", {{"waddr", ""}}, false, kBadAddress},
                      BadInput{"write_memory_into_flash", "write", {{"waddr", "7FFFFF00"}}, false, kCrossing},
                      BadInput{"write_past_the_end", "write", {{"waddr", "7FFFFF00"}}, true, kPastEnd},
                      BadInput{"read_length_zero", "read", {{"raddr", "0"}, {"rlen", "0"}}, false, kBadLength},
                      BadInput{"read_length_too_large", "read", {{"raddr", "0"}, {"rlen", "16777217"}}, false,
                               kBadLength},
                      BadInput{"read_length_negative", "read", {{"raddr", "0"}, {"rlen", "-5"}}, false, kBadLength},
                      BadInput{"read_memory_into_flash", "read", {{"raddr", "7FFFFFF0"}, {"rlen", "17"}}, false,
                               kCrossing},
                      BadInput{"erase_sector_256", "erase", {{"from", "0"}, {"to", "256"}}, false, kBadSector},
                      BadInput{"erase_sector_not_a_number", "erase", {{"from", "x"}, {"to", "3"}}, false,
                               kBadSector}));

// Every number edit attacked: a text that is no number of its base, an
// empty or blank edit and a number one past its top are refused with the
// window's message, and the boot loader hears nothing.
struct BspField {
  const char* name;
  const char* button;
  const char* edit;
  std::vector<std::pair<const char*, const char*>> others;  // typed first, each valid
  bool hex;
  const char* pastTop;  // null: the edit's buffer holds no such number
  const char* message;
};
void PrintTo(const BspField& c, std::ostream* os) { *os << c.name; }

class DlgBSPFieldSweep : public DlgBSPTest, public ::testing::WithParamInterface<BspField> {};

TEST_P(DlgBSPFieldSweep, RefusesWhatItsFieldCannotHoldAndSendsNothing) {
  const BspField& c = GetParam();
  const std::string path = bench_.WriteImage("data.bin", 300);
  std::vector<std::string> attacks = c.hex ? typed_attacks::NotHexEvenCut() : typed_attacks::NotUnsignedEvenCut();
  if (c.pastTop != nullptr) attacks.push_back(c.pastTop);
  RunDialog([&](ui::Form& f) {
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    ASSERT_TRUE(f.UserClicks("browse"));
    for (const auto& [box, text] : c.others) ASSERT_TRUE(f.UserTypes(box, text));
    for (const std::string& text : attacks) {
      ASSERT_TRUE(f.UserTypes(c.edit, text));
      ui_.ExpectMessageBox({c.message, ui::IDOK, "BSP"});
      ASSERT_TRUE(f.UserClicks(c.button)) << text.substr(0, 24);
      EXPECT_FALSE(dlg_->Busy()) << text.substr(0, 24);
    }
  });
  const auto counters = bench_.loader().GetCounters();
  EXPECT_TRUE(counters.writes.empty() && counters.erased.empty() && counters.reads == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DlgBSPFieldSweep,
    ::testing::Values(BspField{"WriteAddress", "write", "waddr", {}, true, nullptr, kBadAddress},
                      BspField{"ReadAddress", "read", "raddr", {{"rlen", "16"}}, true, nullptr, kBadAddress},
                      BspField{"ReadLength", "read", "rlen", {{"raddr", "0"}}, false, "16777217", kBadLength},
                      BspField{"EraseFrom", "erase", "from", {{"to", "3"}}, false, "256", kBadSector},
                      BspField{"EraseTo", "erase", "to", {{"from", "3"}}, false, "256", kBadSector}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Both ends of the sector field reach the loader as typed (the simulated
// flash has fewer sectors, so 255 is refused there, but it was asked for).
TEST_F(DlgBSPTest, EraseSendsTheFirstAndTheLastSectorAsTyped) {
  RunDialog([&](ui::Form& f) {
    for (const char* sector : {"255", "0"}) {
      f.UserTypes("from", sector);
      f.UserTypes("to", sector);
      ui_.ExpectMessageBox({std::string("Erase flash sectors ") + sector + " to " + sector + "?", ui::IDYES, "BSP"});
      Operate(f, "erase");
    }
    EXPECT_EQ(f.Text("status"), "Success");
  });
  EXPECT_EQ(bench_.loader().GetCounters().erased, (std::vector<uint8_t>{255, 0}));
}

TEST_F(DlgBSPTest, HelloIsAnsweredOnlyWhileTheBoxIsTicked) {
  RunDialog([&](ui::Form& f) {
    EXPECT_FALSE(f.IsChecked("answer"));
    bench_.loader().PressReset();
    EXPECT_TRUE(bench_.loader().WaitForMode(sim::BootMode::Application, 20000)) << "unanswered: the program starts";
    f.UserChecks("answer", true);
    bench_.loader().PressReset();
    EXPECT_TRUE(bench_.loader().WaitForMode(sim::BootMode::Loader, 20000)) << "answered: the loader stays";
  });
}

TEST_F(DlgBSPTest, TestPingsAndShowsTheResult) {
  RunDialog([&](ui::Form& f) {
    Operate(f, "test");
    EXPECT_EQ(f.Text("status"), "Success");
    bench_.loader().SetFault({sim::BootFaultMode::NoAnswer, 0});
    Operate(f, "test");
    EXPECT_EQ(f.Text("status"), std::string("Fail - ") + DlgBSP::kNoAnswer);
  });
  EXPECT_EQ(bench_.loader().GetCounters().pings, 1u);
}

// Enter BSP answers the hello from now on: a modem whose own program runs
// stays in the boot-strap program after its next reset.
TEST_F(DlgBSPTest, EnterBspAnswersTheHelloAndSaysWhetherTheProgramAnswers) {
  bench_.loader().PressReset();
  ASSERT_TRUE(bench_.loader().WaitForMode(sim::BootMode::Application, 20000));
  RunDialog([&](ui::Form& f) {
    Operate(f, "enter");
    EXPECT_TRUE(f.IsChecked("answer"));
    EXPECT_EQ(f.Text("status"), DlgBSP::kResetToEnter);
    bench_.loader().PressReset();
    ASSERT_TRUE(bench_.loader().WaitForMode(sim::BootMode::Loader, 20000));
    Operate(f, "enter");
    EXPECT_EQ(f.Text("status"), DlgBSP::kInBsp);
  });
}

TEST_F(DlgBSPTest, ClosingDuringAReadStopsAndJoinsIt) {
  RunDialog([&](ui::Form& f) {
    f.UserTypes("raddr", "0");
    f.UserTypes("rlen", "1048576");
    f.UserChecks("rflash", true);
    ASSERT_TRUE(f.UserClicks("read"));
    ASSERT_TRUE(PumpUntil(ui_, [&] { return Progress(f) > 0; }));
    EXPECT_TRUE(dlg_->Busy());
    // The script's OK click closes the dialog: the read is stopped and joined.
  });
  EXPECT_LT(bench_.loader().GetCounters().reads, 8192u);
  // The reply to the read that was stopped may still be on its way: it ends
  // the first ping (another command byte); the channel then works again.
  const bool first = bench_.bsp().Ping();
  EXPECT_TRUE(first || bench_.bsp().Ping());
}

// The window against the modem `medrana --simulated` runs: its boot-strap
// channel answers while the modem's own program runs, so Read, Enter BSP and
// Test show their results without a reset first.
TEST(DlgBSPSimulated, ReadEnterBspAndTestShowTheirResults) {
  sim::SimWorkbench workbench(sim::WorkbenchOptions{sim::Generation::Mirot, 0, 400});
  SimLink link(workbench.Modem());
  ASSERT_TRUE(link.Ok()) << link.Error();
  HBSPCmd bsp(&link.port());
  ui::GTestUi ui;
  const std::string out = ::testing::TempDir() + "bsp-simulated-" + std::to_string(::getpid()) + ".bin";
  {
    DlgBSP dlg(ui);
    const auto operate = [&](ui::Form& f, const char* button) {
      ASSERT_TRUE(f.UserClicks(button));
      ASSERT_TRUE(PumpUntil(ui, [&] { return !dlg.Busy() && ui.PendingPosted() == 0; }));
    };
    ui.ScriptModal("BSP", [&](ui::Form& f) {
      f.UserTypes("raddr", "0");
      f.UserTypes("rlen", "16");
      ui.ExpectFileDialog(ui::FileDialogKind::Save, out);
      operate(f, "read");
      EXPECT_EQ(f.Text("status"), "Success");
      operate(f, "enter");
      EXPECT_EQ(f.Text("status"), DlgBSP::kInBsp);
      f.SetText("status", "");
      operate(f, "test");
      EXPECT_EQ(f.Text("status"), "Success");
      f.UserClicks("ok");
    });
    dlg.DoModal(&bsp);
  }
  ui.DrainPosted();
  EXPECT_EQ(BootBench::ReadFile(out).size(), 16u);
  std::remove(out.c_str());
  EXPECT_EQ(workbench.BootLoader().Mode(), sim::BootMode::Application) << "the modem's own program still runs";
}

}  // namespace
