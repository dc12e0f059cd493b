// "Load ROM" against the simulated boot loader over a pseudo-terminal: every
// row of the flash map ends with the flash equal to the image, every fault
// ends with its message and no success, and Quit or a stray hello never
// leaves a second upload or a worker behind.
#include "firmware/dlgloadrom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "boot_bench.h"
#include "firmware/dlgbsp.h"
#include "firmware/localupload.h"
#include "ui/testui_gtest.h"

namespace {

using firmware_test::BootBench;
using firmware_test::PumpUntil;

// The first hello may be slow on a loaded machine; only the no-hello case
// waits the time out.
constexpr firmware::UploadTimes kFastTimes{0, 1500, 5000};

bool Finished(const std::string& status) {
  return status.rfind("Upload Completed", 0) == 0 || status.rfind("Error", 0) == 0 ||
         status == DlgLoadRom::kNoHello;
}

// What a run of the dialog left behind.
struct Outcome {
  std::string status;
  int progress = 0;
  uint32_t done = 0;
  bool startEnabled = false, restartEnabled = false, browseEnabled = false;
};

struct Script {
  std::string image;
  int part = 0;
  int chip = 0;  // index in the chip list (only with no platform)
  bool confirmBsp = false;
  std::function<void(ui::Form&)> whileRunning;
};

Outcome RunDialog(ui::GTestUi& ui, BootBench& bench, uint8_t chipGeneration, uint32_t bspResetUsable,
              const Script& script, firmware::UploadTimes times = kFastTimes) {
  DlgLoadRom dlg(ui, times);
  dlg.SetChipGeneration(chipGeneration);
  Outcome run;
  ui.ExpectFileDialog(ui::FileDialogKind::Open, script.image);
  ui.ScriptModal("Load ROM", [&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), "Ready...");
    EXPECT_TRUE(f.UserClicks("browse"));
    if (script.part != 0) {
      EXPECT_TRUE(f.UserSelects("part", script.part));
    }
    if (script.chip != 0) {
      EXPECT_TRUE(f.UserSelects("chip", script.chip));
    }
    if (script.confirmBsp) ui.ExpectMessageBox({DlgLoadRom::kRewriteBspQuestion, ui::IDYES, "Load ROM"});
    EXPECT_TRUE(f.UserClicks("start"));
    if (script.whileRunning) script.whileRunning(f);
    EXPECT_TRUE(PumpUntil(ui, [&] { return Finished(f.Text("status")); })) << f.Text("status");
    EXPECT_TRUE(PumpUntil(ui, [&] { return !dlg.Busy() && ui.PendingPosted() == 0; }));
    run.status = f.Text("status");
    run.progress = f.Get<ui::RangeControl>("progress").Pos();
    run.startEnabled = f.Ctl("start").Enabled();
    run.restartEnabled = f.Ctl("restart").Enabled();
    run.browseEnabled = f.Ctl("browse").Enabled();
    f.UserClicks("quit");
  });
  dlg.DoModal(&bench.bsp(), bench.hcmd(), bspResetUsable, 1, &run.done);
  ui.DrainPosted();
  return run;
}

std::vector<uint8_t> Range(int first, int last) {
  std::vector<uint8_t> v;
  for (int s = first; s <= last; ++s) v.push_back(static_cast<uint8_t>(s));
  return v;
}

struct RowCase {
  const char* name;
  sim::Generation generation;
  uint8_t chipGeneration;
  int part;
  int chip;
  uint32_t size;
  uint32_t base;
  std::vector<uint8_t> sectors;
  bool withHcmd;
  uint32_t bspResetUsable;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class FlashMapRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(FlashMapRow, FlashEqualsTheImageAndTheModemIsHeardAgain) {
  const RowCase& c = GetParam();
  BootBench bench(c.generation, c.withHcmd);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const bool bsp = c.part == firmware::kPartBsp;
  // Without a modem answering, the loader already runs (the user reset it).
  if (!c.withHcmd || bsp) {
    ASSERT_TRUE(bench.EnterLoader());
  }
  ui::GTestUi ui;
  const Outcome run = RunDialog(ui, bench, c.chipGeneration, c.bspResetUsable,
                            Script{bench.WriteImage("image.bin", c.size), c.part, c.chip, bsp, {}});
  EXPECT_EQ(run.status, "Upload Completed Successfully");
  EXPECT_EQ(run.done, 1u);
  EXPECT_EQ(run.progress, 100);
  EXPECT_EQ(bench.loader().Flash(c.base, c.size), BootBench::Image(c.size));
  const auto counters = bench.loader().GetCounters();
  EXPECT_EQ(counters.erased, c.sectors);
  ASSERT_EQ(counters.writes.size(), (c.size + 127) / 128);
  for (std::size_t i = 0; i < counters.writes.size(); ++i) {
    EXPECT_EQ(counters.writes[i].address, (c.base + i * 128) | 0x80000000u) << i;
    EXPECT_EQ(counters.writes[i].length, 128) << i;
  }
  // Without a modem answering, the boot-strap reset also starts the upload.
  EXPECT_EQ(counters.resets, (!c.withHcmd && !bsp) ? 2u : 1u);
  // The restart hello went unanswered: the modem runs its new program.
  EXPECT_TRUE(bench.loader().WaitForMode(sim::BootMode::Application, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, FlashMapRow,
    ::testing::Values(
        RowCase{"kavel_stack", sim::Generation::Kavel, 0, 0, 0, 1000, 0x8000, Range(1, 7), true, 1},
        RowCase{"mirot_stack", sim::Generation::Mirot, 1, 0, 0, 3000, 0xC0000, Range(0, 2), true, 1},
        RowCase{"novar_stack", sim::Generation::Novar, 2, 0, 0, 5000, 0x10000, Range(1, 4), true, 0},
        RowCase{"novar_phy_below_0x20000", sim::Generation::Novar, 2, 1, 0, 0x1FFFF, 0x50000, Range(5, 6), true, 0},
        RowCase{"novar_phy_0x20000", sim::Generation::Novar, 2, 1, 0, 0x20000, 0x50000, Range(5, 7), true, 0},
        RowCase{"novar_bsp_without_reset", sim::Generation::Novar, 2, 2, 0, 700, 0x0, Range(0, 0), true, 0},
        RowCase{"no_platform_mirot_by_bsp_reset", sim::Generation::Mirot, 3, 0, 1, 2000, 0xC0000, Range(0, 2),
                false, 1}));

struct FaultCase {
  const char* name;
  sim::BootFault fault;
  uint32_t size;
  std::string status;
  bool erases, writes, restartOffered;
  uint32_t resets;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class UploadFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UploadFault, EndsWithItsMessageAndNoSuccess) {
  const FaultCase& c = GetParam();
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.loader().SetFault(c.fault);
  ui::GTestUi ui;
  const Outcome run = RunDialog(ui, bench, 2, 0, Script{bench.WriteImage("image.bin", c.size)});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.done, 0u);
  EXPECT_EQ(run.restartEnabled, c.restartOffered);
  const auto counters = bench.loader().GetCounters();
  EXPECT_EQ(!counters.erased.empty(), c.erases);
  EXPECT_EQ(!counters.writes.empty(), c.writes);
  EXPECT_EQ(counters.resets, c.resets);
}

using sim::BootFaultMode;
const uint32_t kStackArea = 0x40000;

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFault,
    ::testing::Values(
        FaultCase{"erase_refused", {BootFaultMode::RefuseErase, 2}, 1000, "Error", true, false, true, 0},
        FaultCase{"write_refused", {BootFaultMode::RefuseWrite, 0}, 1000, "Error", true, true, true, 0},
        FaultCase{"no_first_hello", {BootFaultMode::NoHelloAfterReset, 1}, 1000, DlgLoadRom::kNoHello, false,
                  false, false, 0},
        FaultCase{"read_back_differs", {BootFaultMode::EraseIgnored, 0}, 1000, "Error - verify failed", true, true,
                  true, 0},
        FaultCase{"no_restart_hello", {BootFaultMode::NoHelloAfterReset, 2}, 1000,
                  "Upload Completed - Close the Dialog and Reset", true, true, false, 1},
        FaultCase{"image_larger_than_area", {}, kStackArea + 1, "Error - image larger than its flash area", false,
                  false, false, 0},
        FaultCase{"empty_image", {}, 0, "Error - empty image", false, false, false, 0}));

// An image of three identical blocks: a verify that compared a block
// against bytes left over from the one before would pass where the loader
// kept or sent too little.
struct VerifyCase {
  const char* name;
  sim::BootFault fault;
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifyOfRepeatedBlocks : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyOfRepeatedBlocks, FailsWithoutResetOrCompletion) {
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  std::vector<uint8_t> image;
  const std::vector<uint8_t> block = BootBench::Image(128, 5);
  for (int i = 0; i < 3; ++i) image.insert(image.end(), block.begin(), block.end());
  const std::string path = bench.Path("blocks.bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  bench.loader().SetFault(GetParam().fault);
  ui::GTestUi ui;
  const Outcome run = RunDialog(ui, bench, 2, 0, Script{path});
  EXPECT_EQ(run.status, "Error - verify failed");
  EXPECT_EQ(run.done, 0u);
  EXPECT_TRUE(run.restartEnabled);
  EXPECT_EQ(bench.loader().GetCounters().resets, 0u) << "nothing is reset after a failed verify";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VerifyOfRepeatedBlocks,
    ::testing::Values(VerifyCase{"second_block_dropped", {BootFaultMode::WriteDropped, 2}},
                      VerifyCase{"every_block_dropped", {BootFaultMode::WriteDropped, 0}},
                      VerifyCase{"second_read_without_data", {BootFaultMode::ShortReply, 2}},
                      VerifyCase{"reads_without_data", {BootFaultMode::ShortReply, 0}},
                      VerifyCase{"third_read_one_byte_short", {BootFaultMode::ShortReply, 3, 127}}));

// One block's reply comes late (1.3x, 1.6x and 2x its try's wait: the
// second try takes it, or the third, which need not go out when the reply
// came between the two) or twice. The
// reply carries no address, so only the channel can keep it from confirming
// another block: the upload either ends verified with the flash equal to the
// image, or with a failure text, never "Upload Completed" over other
// contents. The upload after it, with the loader answering in time, writes
// another image and completes.
struct BlockReplyCase {
  const char* name;
  sim::BootFault fault;
  uint32_t resends;  // block writes sent again (the late reply's try times out)
  uint32_t orMore = 0;  // as many more as a reply on the edge of a wait may cost
};
void PrintTo(const BlockReplyCase& c, std::ostream* os) { *os << c.name; }

class BlockReply : public ::testing::TestWithParam<BlockReplyCase> {};

TEST_P(BlockReply, VerifiedOrFailedNeverAShiftedImage) {
  constexpr uint32_t kSize = 1500, kBase = 0x10000;  // 12 blocks of the Novar stack area
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const std::string first = bench.WriteImage("first.bin", kSize, 21);
  const std::string second = bench.WriteImage("second.bin", kSize, 22);
  bench.loader().SetFault(GetParam().fault);
  ui::GTestUi ui;
  DlgLoadRom dlg(ui, kFastTimes);
  dlg.SetChipGeneration(2);
  uint32_t done = 0;
  ui.ScriptModal("Load ROM", [&](ui::Form& f) {
    const auto ended = [&] { return Finished(f.Text("status")) && !dlg.Busy() && ui.PendingPosted() == 0; };
    ui.ExpectFileDialog(ui::FileDialogKind::Open, first);
    f.UserClicks("browse");
    f.UserClicks("start");
    ASSERT_TRUE(PumpUntil(ui, ended)) << f.Text("status");
    const std::string status = f.Text("status");
    const bool completed = status.rfind("Upload Completed", 0) == 0;
    const std::size_t writes = bench.loader().GetCounters().writes.size(), blocks = (kSize + 127) / 128;
    EXPECT_GE(writes, blocks + GetParam().resends);
    EXPECT_LE(writes, blocks + GetParam().resends + GetParam().orMore);
    if (completed) {
      EXPECT_EQ(bench.loader().Flash(kBase, kSize), BootBench::Image(kSize, 21)) << status;
      EXPECT_EQ(done, 1u);
    } else {
      EXPECT_EQ(status.rfind("Error", 0), 0u) << status;
      EXPECT_EQ(done, 0u);
    }

    bench.loader().SetFault({});
    done = 0;
    ui.ExpectFileDialog(ui::FileDialogKind::Open, second);
    f.UserClicks("browse");
    // A failed upload is repeated in the loader that still runs; a completed
    // one left the modem in its new program, which Start resets.
    if (completed) {
      ASSERT_TRUE(bench.loader().WaitForMode(sim::BootMode::Application, 20000));
    }
    f.UserClicks(completed ? "start" : "restart");
    ASSERT_TRUE(PumpUntil(ui, ended)) << f.Text("status");
    EXPECT_EQ(f.Text("status"), "Upload Completed Successfully");
    EXPECT_EQ(bench.loader().Flash(kBase, kSize), BootBench::Image(kSize, 22));
    f.UserClicks("quit");
  });
  dlg.DoModal(&bench.bsp(), bench.hcmd(), 0, 1, &done);
  ui.DrainPosted();
  EXPECT_EQ(done, 1u);
}

// The fourth block's reply; a try waits HBSPCmd::kWriteMs (factor 1).
INSTANTIATE_TEST_SUITE_P(
    LateOrDoubled, BlockReply,
    ::testing::Values(
        BlockReplyCase{"LateBy1_3", {BootFaultMode::LateReply, 4, 0, HBSPCmd::kWriteMs * 13 / 10}, 1},
        BlockReplyCase{"LateBy1_6", {BootFaultMode::LateReply, 4, 0, HBSPCmd::kWriteMs * 16 / 10}, 1},
        BlockReplyCase{"LateBy2", {BootFaultMode::LateReply, 4, 0, HBSPCmd::kWriteMs * 2}, 1, 1},
        BlockReplyCase{"Doubled", {BootFaultMode::DuplicatedReply, 4, 0, 0}, 0},
        BlockReplyCase{"DoubledAfterAShareOfTheWait", {BootFaultMode::DuplicatedReply, 4, 0, HBSPCmd::kWriteMs / 10},
                       0}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(LoadRomWorker, AHelloDuringTheUploadStartsNothing) {
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ui::GTestUi ui;
  Script script{bench.WriteImage("image.bin", 0x8000)};
  script.whileRunning = [&](ui::Form&) {
    // The loader has a block: the upload is under way (its "Writing Block"
    // status may pass between two looks on a busy machine).
    ASSERT_TRUE(PumpUntil(ui, [&] { return !bench.loader().GetCounters().writes.empty(); }));
    bench.loader().PressReset();  // the modem restarts under the upload and says hello again
  };
  const Outcome run = RunDialog(ui, bench, 2, 0, script);
  EXPECT_EQ(run.status, "Upload Completed Successfully");
  EXPECT_EQ(bench.loader().GetCounters().erased, Range(1, 4)) << "one upload, one erase of the area";
  EXPECT_EQ(bench.loader().Flash(0x10000, 0x8000), BootBench::Image(0x8000));
}

TEST(LoadRomWorker, QuitDuringTheUploadAsksThenStopsAndJoinsIt) {
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ui::GTestUi ui;
  uint32_t done = 0;
  {
    DlgLoadRom dlg(ui, kFastTimes);
    dlg.SetChipGeneration(2);
    ui.ExpectFileDialog(ui::FileDialogKind::Open, bench.WriteImage("image.bin", 0x40000));
    // Every reply 20 ms late (well inside a try's wait): the 2048 blocks
    // take far longer than the user's two answers, however busy the machine.
    bench.loader().SetFault({BootFaultMode::LateReply, 0, 0, 20});
    ui.ScriptModal("Load ROM", [&](ui::Form& f) {
      f.UserClicks("browse");
      f.UserClicks("start");
      ASSERT_TRUE(PumpUntil(ui, [&] { return !bench.loader().GetCounters().writes.empty(); }));
      ui.ExpectMessageBox({DlgLoadRom::kStopQuestion, ui::IDNO});
      f.UserClicks("quit");
      EXPECT_FALSE(f.Ended());
      EXPECT_TRUE(dlg.Busy());
      ui.ExpectMessageBox({DlgLoadRom::kStopQuestion, ui::IDYES});
      f.UserClicks("quit");
      EXPECT_TRUE(f.Ended());
      EXPECT_FALSE(dlg.Busy());
    });
    EXPECT_EQ(dlg.DoModal(&bench.bsp(), bench.hcmd(), 0, 1, &done), ui::IDCANCEL);
  }
  ui.DrainPosted();  // what the worker posted last runs on nothing
  EXPECT_EQ(done, 0u);
  const auto writes = bench.loader().GetCounters().writes.size();
  EXPECT_LT(writes, 0x40000u / 128);
  // The channel is free again: the loader still answers.
  bench.loader().SetFault({});
  EXPECT_TRUE(bench.bsp().Ping());
}

TEST(LoadRomControls, ListsFollowTheChipGeneration) {
  struct Case {
    uint8_t generation;
    std::vector<std::string> chips, parts;
    bool chipEnabled, partEnabled;
  };
  BootBench bench(sim::Generation::Novar, false);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  for (const Case& c : {Case{0, {"Kavel"}, {"Stack"}, false, false}, Case{1, {"Mirot"}, {"Stack"}, false, false},
                        Case{2, {"Novar"}, {"Stack", "PHY", "BSP"}, false, true},
                        Case{3, {"Kavel", "Mirot", "Novar"}, {"Stack", "PHY", "BSP"}, true, true}}) {
    SCOPED_TRACE(int(c.generation));
    ui::GTestUi ui;
    DlgLoadRom dlg(ui);
    dlg.SetChipGeneration(c.generation);
    ui.ScriptModal("Load ROM", [&](ui::Form& f) {
      EXPECT_EQ(f.Get<ui::ListBox>("chip").Items(), c.chips);
      EXPECT_EQ(f.Get<ui::ListBox>("part").Items(), c.parts);
      EXPECT_EQ(f.Ctl("chip").Enabled(), c.chipEnabled);
      EXPECT_EQ(f.Ctl("part").Enabled(), c.partEnabled);
      EXPECT_FALSE(f.Ctl("start").Enabled()) << "no host-command layer";
      f.UserClicks("quit");
    });
    dlg.DoModal(&bench.bsp(), nullptr, 0, 1, nullptr);
  }
}

TEST(LoadRomPlan, AreasAndTheirLimits) {
  struct Case {
    const char* chip;
    int part;
    uint32_t size;
    bool ok;
    uint8_t first, last;
    std::string error;
  };
  for (const Case& c : {Case{"Novar", 1, 0x1FFFF, true, 5, 6, ""}, Case{"Novar", 1, 0x20000, true, 5, 7, ""},
                        Case{"Novar", 1, 0x30000, true, 5, 7, ""},
                        Case{"Novar", 1, 0x30001, false, 0, 0, "Error - image larger than its flash area"},
                        Case{"Novar", 2, 0x10000, true, 0, 0, ""},
                        Case{"Kavel", 1, 100, false, 0, 0, "Error - unknown FW type"},
                        Case{"Mirot", 2, 100, false, 0, 0, "Error - unknown FW type"},
                        Case{"Other", 0, 100, false, 0, 0, "Error - unknown FW type "},
                        Case{"Kavel", 0, 0, false, 0, 0, "Error - empty image"}}) {
    SCOPED_TRACE(testing::Message() << c.chip << " part " << c.part << " size " << c.size);
    firmware::FlashPlan plan;
    std::string error;
    EXPECT_EQ(firmware::PlanFlash(c.chip, c.part, c.size, plan, error), c.ok);
    EXPECT_EQ(error, c.error);
    if (c.ok) {
      EXPECT_EQ(plan.first, c.first);
      EXPECT_EQ(plan.last, c.last);
    }
  }
}

// ---- The adapter pulled: said at once, naming the port

enum class PullAt : uint8_t { BeforeTheDialogOpens, BeforeStart, WhileResetting, DuringTheUpload, AfterTheUpload };
struct PullCase {
  const char* name;
  PullAt at;
  bool helloAfterReset;  // false: the loader never says hello, the dialog waits for it
};
void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }

class LoadRomPortPulled : public ::testing::TestWithParam<PullCase> {};

constexpr uint32_t kHeldBlock = 4;  // the block whose reply a pull during the upload waits on

// Every wait is made far longer than the test's patience (the first hello
// 10 minutes, each boot-strap and host command a hundred times its own):
// only the loss can end the run in time. The host-command layer, listening
// beside the dialog, hears the loss once whenever the dialog joins or leaves;
// a dialog opened on a port already lost says that it is closed.
TEST_P(LoadRomPortPulled, EndsAtOnceAndNamesThePort) {
  const PullCase& c = GetParam();
  sim::BootLoaderOptions options = BootBench::Loader(sim::Generation::Novar);
  if (!c.helloAfterReset) options.restartDelayMs = 600000;
  BootBench bench(options);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.hcmd()->SetTimeoutFactor(HCmd::kMaxTimeoutFactor);
  const firmware::UploadTimes times{0, 1500, 600000};
  std::atomic<int> heard{0};
  const PortLostHook count = [](void* ctx, const std::string&, const std::string&) {
    ++*static_cast<std::atomic<int>*>(ctx);
  };
  ASSERT_TRUE(bench.hcmd()->AddPortLostListener(&heard, count));
  const std::string port = "Error - port COM" + std::to_string(SimLink::kComNumber);
  const std::string lost = c.at == PullAt::BeforeTheDialogOpens ? "Error - the port is closed"
                                                                 : port + " (" + bench.pty().LinkPath() + ") lost";
  const auto pulled = [&](ui::GTestUi& ui, ui::Form& f) {
    return PumpUntil(ui, [&] { return f.Text("status").find(lost) != std::string::npos; });
  };
  ui::GTestUi ui;
  uint32_t done = 0;
  std::size_t requestsAtThePull = 0;
  if (c.at == PullAt::BeforeTheDialogOpens) {
    bench.pty().Close();
    ASSERT_TRUE(PumpUntil(ui, [&] { return heard.load() == 1; })) << "the command layer never heard it";
  }
  {
    DlgLoadRom dlg(ui, times);
    dlg.SetChipGeneration(2);
    dlg.SetPort(&bench.port());
    ui.ExpectFileDialog(ui::FileDialogKind::Open, bench.WriteImage("image.bin", 0x8000));
    ui.ScriptModal("Load ROM", [&](ui::Form& f) {
      f.UserClicks("browse");
      switch (c.at) {
        case PullAt::BeforeTheDialogOpens:
          ASSERT_TRUE(pulled(ui, f)) << f.Text("status");
          f.Enable("start", true);  // as if it had stayed: Start still sends nothing
          f.UserClicks("start");
          break;
        case PullAt::BeforeStart:
          bench.pty().Close();
          ASSERT_TRUE(pulled(ui, f)) << f.Text("status");
          EXPECT_FALSE(f.Ctl("start").Enabled());
          f.Enable("start", true);  // as if it had stayed: Start still sends nothing
          f.UserClicks("start");
          break;
        case PullAt::WhileResetting:
          f.UserClicks("start");
          EXPECT_EQ(f.Text("status"), "Reseting device...");
          bench.pty().Close();
          break;
        case PullAt::DuringTheUpload:
          // The fourth block is written, but its reply is held far past the
          // try's wait: the upload stays at that block until the pull.
          bench.bsp().SetTimeoutFactor(100);
          bench.loader().SetFault({BootFaultMode::LateReply, kHeldBlock, 0, 600000});
          f.UserClicks("start");
          ASSERT_TRUE(PumpUntil(ui, [&] { return bench.loader().GetCounters().writes.size() == kHeldBlock; }));
          bench.pty().Close();
          break;
        case PullAt::AfterTheUpload:
          f.UserClicks("start");
          ASSERT_TRUE(PumpUntil(ui, [&] { return f.Text("status") == "Upload Completed Successfully"; }));
          ASSERT_TRUE(PumpUntil(ui, [&] { return !dlg.Busy(); }));
          bench.pty().Close();
          break;
      }
      requestsAtThePull = bench.loader().GetCounters().writes.size();
      ASSERT_TRUE(pulled(ui, f)) << f.Text("status");
      ASSERT_TRUE(PumpUntil(ui, [&] { return !dlg.Busy() && ui.PendingPosted() == 0; }));
      EXPECT_EQ(f.Text("status"), c.at == PullAt::AfterTheUpload ? "Upload Completed Successfully | " + lost : lost);
      EXPECT_FALSE(f.Ctl("start").Enabled());
      EXPECT_FALSE(f.Ctl("restart").Enabled());
      EXPECT_TRUE(f.Ctl("browse").Enabled());
      f.UserClicks("quit");
    });
    dlg.DoModal(&bench.bsp(), bench.hcmd(), 0, 1, &done);
  }
  ui.DrainPosted();
  EXPECT_EQ(heard.load(), 1);
  bench.hcmd()->RemovePortLostListener(&heard, count);
  EXPECT_EQ(done, c.at == PullAt::AfterTheUpload ? 1u : 0u);
  const auto counters = bench.loader().GetCounters();
  if (c.at == PullAt::BeforeTheDialogOpens || c.at == PullAt::BeforeStart || c.at == PullAt::WhileResetting) {
    EXPECT_TRUE(counters.erased.empty());
  }
  if (c.at == PullAt::DuringTheUpload) {
    EXPECT_LT(counters.writes.size(), 0x8000u / 128) << "the upload went on after the pull";
    EXPECT_LE(counters.writes.size(), requestsAtThePull + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Pulls, LoadRomPortPulled,
                         ::testing::Values(PullCase{"BeforeTheDialogOpens", PullAt::BeforeTheDialogOpens, true},
                                           PullCase{"BeforeStart", PullAt::BeforeStart, true},
                                           PullCase{"WhileResetting", PullAt::WhileResetting, false},
                                           PullCase{"DuringTheUpload", PullAt::DuringTheUpload, true},
                                           PullCase{"AfterTheUpload", PullAt::AfterTheUpload, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace

// Choosing what is no image file (a folder, a file that cannot be read) in
// Load ROM or the boot-strap tools: a message names it, the dialog keeps its
// image and runs on.
TEST(FirmwareImageChoice, FolderOrUnreadableFileIsRefusedWithAMessage) {
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  std::filesystem::create_directory(bench.Path("folder.bin"));
  const std::string image = bench.WriteImage("image.bin", 300);
  const struct {
    std::string path, reason;
  } choices[] = {{bench.Path("folder.bin"), "it is not a regular file"},
                 {"/proc/self/mem", "Input/output error"}};  // a regular file whose bytes cannot be read
  ui::GTestUi ui;
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.path);
    {
      DlgLoadRom dlg(ui, kFastTimes);
      dlg.SetChipGeneration(2);
      ui.ExpectFileDialog(ui::FileDialogKind::Open, image);
      ui.ExpectFileDialog(ui::FileDialogKind::Open, choice.path);
      ui.ExpectMessageBox({choice.path + ": " + choice.reason, ui::IDOK, "Load ROM"});
      ui.ScriptModal("Load ROM", [&](ui::Form& f) {
        f.UserClicks("browse");
        f.UserClicks("browse");
        EXPECT_EQ(f.Text("path"), image);
        EXPECT_EQ(f.Text("status"), "300 Bytes");
        f.UserClicks("quit");
      });
      dlg.DoModal(&bench.bsp(), bench.hcmd(), 0, 1, nullptr);
    }
    {
      DlgBSP dlg(ui);
      ui.ExpectFileDialog(ui::FileDialogKind::Open, choice.path);
      ui.ExpectMessageBox({choice.path + ": " + choice.reason, ui::IDOK, "BSP"});
      ui.ScriptModal("BSP", [&](ui::Form& f) {
        f.UserClicks("browse");
        EXPECT_EQ(f.Text("path"), "");
        f.UserClicks("ok");
      });
      dlg.DoModal(&bench.bsp());
    }
    ui.DrainPosted();
  }
}
