// The noise window against the simulated modem through the real serial
// code: a whole read drawn and listed, the modem back online after failed
// reads, the tone-map simulation, the tooltip, and the saved files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/hcmd.h"
#include "link/irec.h"
#include "platform/settings.h"
#include "sim/sim_noise.h"
#include "sim/sim_rx.h"
#include "support/sim_link.h"
#include "tools/dlgnoisepattern.h"
#include "ui/testui_gtest.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;
using hostframe::CommandByte;

using medrana_test::ReadFile;

// A parameter read's time-out: 150 ms a try at the link's 115200 bit/s, so
// that a read the modem leaves unanswered fails within a second.
constexpr uint32_t kFastParamMs = 150;

// Each test gets a simulated modem, a folder of its own and a window wired to the real command and
// receive code. A test first arranges the modem, then calls Initialize, then clicks through Click,
// which returns once the window's job is over.
class NoiseWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    // The process id and the test's name keep test processes that run side by side out of each
    // other's files; what an earlier run left under the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("noise_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // A parameterised test's name holds a slash, so the folder can lie more than one level down;
    // create_directories makes the levels between.
    fs::create_directories(dir_);
    settings_ = std::make_unique<SettingsStore>((dir_ / "settings.ini").string());
    // Sends the folder that Save All creates into the test's own directory, where
    // SaveAllWritesTheDatedFolder looks for it and TearDown removes it.
    settings_->SetString(DlgNoisePattern::kSettingsSection, DlgNoisePattern::kSaveFolderKey, dir_.string());
    // The command and receive objects share the address of generation_, and the receive object
    // also takes the command object's pointer, so this one is built first.
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &ack_, &generation_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    dlg_ = std::make_unique<DlgNoisePattern>(ui_, settings_.get(), kFastParamMs);
    ui_.CreateModeless(*dlg_);
  }
  void TearDown() override {
    dlg_->FreeRows();
    ui_.DestroyModeless(*dlg_);
    // The window was given raw pointers to the command and receive objects in Initialize, so it
    // goes before either of them.
    dlg_.reset();
    hcmd_.reset();
    irec_.reset();
    fs::remove_all(dir_);
  }
  // As the main window does it: on its link worker, which reads the band.
  void Initialize() {
    ASSERT_TRUE(ui_.RunOnWorker([this](std::stop_token) { dlg_->Initialize(hcmd_.get(), nullptr, irec_.get()); }));
  }
  // The ASSERTs in here and in Finish leave just the helper on failure: the calling test goes on,
  // with the failure recorded.
  void Click(const std::string& button) {
    ASSERT_TRUE(dlg_->UserClicks(button)) << button;
    Finish();
  }
  // Runs posted work until the window's job has ended.
  void Finish() {
    // Bounds the loop so that a job which hangs fails the assertion below instead of stalling the
    // whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg_->Busy() && std::chrono::steady_clock::now() < deadline) {
      // The test thread stands in for the GUI's message loop: work the job posts runs here,
      // between two looks at Busy().
      ui_.DrainPosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Work posted between the last drain and the job's end would still be waiting; the callers
    // check status and controls right after this.
    ui_.DrainPosted();
    ASSERT_FALSE(dlg_->Busy());
  }
  bool Online() { return link_.modem().WithState([](sim::SimState& s) { return s.online; }); }
  // Table 13 holds the parameters the window reads: among them item 2 the number of carriers, 20
  // the band, 23 the number of sub bands and 29 the header's tone map. Call it before the read
  // that is to see the value.
  void SetTable13(uint16_t item, uint32_t value) {
    link_.modem().WithState([&](sim::SimState& s) { return s.tables.Set(13, item, value); });
  }
  std::string Status() { return dlg_->Text("status"); }
  // True when both buttons are enabled; a false result says that at least one of them is off.
  bool SavingEnabled() { return dlg_->Ctl("savenoise").Enabled() && dlg_->Ctl("saveall").Enabled(); }

  SimLink link_{{sim::Generation::Novar}};
  uint32_t ack_ = 0, trailer_ = 0;
  uint8_t generation_ = 2;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<SettingsStore> settings_;
  // Declared before dlg_, which is constructed on it, so that it is also destroyed after it.
  ui::GTestUi ui_;
  std::unique_ptr<DlgNoisePattern> dlg_;
  fs::path dir_;
};

TEST_F(NoiseWindow, ReadDrawsBothMapsListsTheSlotsAndGoesBackOnline) {
  EXPECT_FALSE(dlg_->Ctl("read").Enabled());  // not before the modem is known
  Initialize();
  ASSERT_TRUE(dlg_->Ctl("read").Enabled());
  Click("read");
  EXPECT_EQ(Status(), "Reading Pattern...Done");
  EXPECT_TRUE(Online());
  EXPECT_TRUE(SavingEnabled());

  // 10000 samples and 72 carriers: 20 slots of 15 x 3 pixel cells.
  const auto& map = dlg_->Get<ui::ImageControl>("noisemap");
  EXPECT_EQ(map.Width(), 300);
  EXPECT_EQ(map.Height(), 216);
  EXPECT_EQ(dlg_->Get<ui::ImageControl>("snrmap").Width(), 300);
  const auto& list = dlg_->Get<ui::ListView>("vrms");
  ASSERT_EQ(list.ItemCount(), 20);
  double sum = 0;
  // The expected figure is worked out from the simulator's own noise values, not from the
  // window's: the 72 carriers of slot 7 are summed into one number, which is why the list has one
  // row a slot.
  for (uint32_t j = 0; j < 72; ++j) sum += sim::SimNoiseValue(7, j, 20);
  char vrms[32];
  std::snprintf(vrms, sizeof vrms, "%1.3f", std::sqrt(sum / 512 / 512) * 11.95 * 1000);
  EXPECT_EQ(list.ItemText(7, 0), "7");
  EXPECT_EQ(list.ItemText(7, 1), vrms);
  // The labels cut the fraction off rather than round: 23 x 3.125 is 71.875 and shows as 71. The
  // first carrier is number 23, and 95 is 23 + 72, the edge just past the last one.
  EXPECT_EQ(dlg_->Text("freqtop"), "71");     // 23 x 3.125 kHz
  EXPECT_EQ(dlg_->Text("freqbottom"), "296");  // 95 x 3.125 kHz
  EXPECT_EQ(dlg_->Text("tonemap"), "FFFF");
  EXPECT_TRUE(dlg_->Ctl("simulate").Enabled());

  // The extremes label the legend; the hottest cell is the top colour.
  const auto range = dlg_->NoiseRange();
  char max[32];
  std::snprintf(max, sizeof max, "%1.3f", range.max);
  EXPECT_EQ(dlg_->Text("noisemax"), max);
  bool top = false;
  // One pixel of the top level is enough; its place is not checked.
  for (auto c : map.Pixels()) top = top || c == noise::LevelColour(63);
  EXPECT_TRUE(top);

  // The point lies inside a cell, not on its corner: x 77 / 15 gives slot 5 and y 91 / 3 gives
  // carrier 30. The frequency counts from the first carrier, (23 + 30) x 3.125 = 165.625 kHz, and
  // slot 5 of 20 is a quarter of 360 degrees.
  ASSERT_TRUE(dlg_->UserMovesMouse("snrmap", {5 * 15 + 2, 30 * 3 + 1}));
  // rfind from position 0 that returns 0 means "starts with"; the SNR figure after the prefix is
  // left open.
  EXPECT_EQ(dlg_->Ctl("snrmap").ToolTip().rfind(
                "Frequency: 165.625 KHz (30)\nTone Map Group: 6\nTime Position: 90 Degrees (5)\nSNR: ", 0),
            0u);
}

// One way for a read to fail and what must be left on the window. `drawn` is false when the read
// ends among the parameters, before any slot, and true once slots were asked for, even if the
// first one failed. With `drawn` true and firstUnreadSlot at -1 all slots were read and the
// channel estimate failed.
struct FailCase {
  const char* name;
  std::function<void(NoiseWindow&, SimLink&)> arrange;
  const char* status;
  bool drawn;
  bool beforeSetUp = false;  // arranged before Initialize reads the band
  int firstUnreadSlot = -1;  // this slot and the later ones show no noise
  bool pulled = false;       // the adapter was pulled: the modem is not back online
};
// Lets googletest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class NoiseReadFailure : public NoiseWindow, public testing::WithParamInterface<FailCase> {};

// A read that fails after a whole one: it says that it reads, ends in its
// error, and nothing the earlier read showed stays beside it; the slots it
// did not read are grey and list no noise, never 0.
TEST_P(NoiseReadFailure, EndsInItsErrorAndShowsNothingItDidNotRead) {
  const FailCase& c = GetParam();
  // A fault arranged here also meets the set-up's own read of the band. The other cases come after
  // a whole read, so that old pictures, rows and labels exist which the failed read has to clear.
  if (c.beforeSetUp) c.arrange(*this, link_);
  Initialize();
  if (!c.beforeSetUp) {
    Click("read");
    ASSERT_EQ(Status(), "Reading Pattern...Done");
    c.arrange(*this, link_);
  }
  // Not Click: that would run the job to its end, and the status shown while reading has to be
  // seen first.
  ASSERT_TRUE(dlg_->UserClicks("read"));
  EXPECT_EQ(Status(), "Reading Pattern...");
  Finish();
  EXPECT_EQ(Status(), c.status);
  if (c.pulled) {
    // A pulled modem cannot have been told to go back online, so its state is not checked; it is
    // plugged in again before TearDown.
    link_.modem().PlugBack();
  } else {
    EXPECT_TRUE(Online());
  }
  // What a failed read left cannot be saved, yet the user can try again at once.
  EXPECT_FALSE(SavingEnabled());
  EXPECT_TRUE(dlg_->Ctl("read").Enabled());
  const auto& map = dlg_->Get<ui::ImageControl>("noisemap");
  const auto& list = dlg_->Get<ui::ListView>("vrms");
  // True when no pixel has another colour, which also holds for an image without pixels.
  auto grey = [](const ui::ImageControl& image) {
    return std::all_of(image.Pixels().begin(), image.Pixels().end(), [](auto p) { return p == noise::kGrey; });
  };
  if (!c.drawn) {
    EXPECT_TRUE(grey(map));
    EXPECT_TRUE(grey(dlg_->Get<ui::ImageControl>("snrmap")));
    EXPECT_EQ(list.ItemCount(), 0);
    for (const char* label : {"noisemax", "noisemin", "snrmax", "snrmin", "freqtop", "freqbottom"}) {
      EXPECT_EQ(dlg_->Text(label), "") << label;
    }
    // Without a finished read there is no SNR for a new tone map to be applied to.
    EXPECT_FALSE(dlg_->Ctl("update").Enabled());
    return;
  }
  ASSERT_GT(list.ItemCount(), 0);
  EXPECT_GT(map.Width(), 0);
  // The map's width over the number of rows gives the cell width, 300 / 20 = 15, so slot 3 is
  // sampled at x 45, in its topmost carrier.
  const int cellWidth = map.Width() / list.ItemCount();
  for (int s = 0; s < list.ItemCount(); ++s) {
    const bool unread = c.firstUnreadSlot >= 0 && s >= c.firstUnreadSlot;
    // Checks both ways: a slot that was read must have a value and a colour, an unread one
    // neither.
    EXPECT_EQ(list.ItemText(s, 1).empty(), unread) << "slot " << s;
    EXPECT_EQ(map.Pixel(s * cellWidth, 0) == noise::kGrey, unread) << "slot " << s;
  }
  // The channel estimate is asked for after the last slot, so a missing slot means there is no SNR
  // at all.
  if (c.firstUnreadSlot >= 0) {
    EXPECT_TRUE(grey(dlg_->Get<ui::ImageControl>("snrmap")));
    EXPECT_EQ(dlg_->Text("snrmax"), "");
  }
}

// The modem answers one read with fewer data bytes than its reply holds.
std::function<void(NoiseWindow&, SimLink&)> CutReply(uint8_t command, uint32_t nth, uint32_t keepBytes) {
  // `nth` counts the replies to `command` from 1, starting when the fault is set; 0 applies to
  // every one. On the slot command 4 therefore hits slot 3, and 21 hits the channel estimate that
  // follows the 20 slots.
  return [=](NoiseWindow&, SimLink& l) { l.modem().SetFault({sim::FaultMode::ShortReply, nth, command, 0, keepBytes}); };
}

void RefuseSlot(SimLink& link, uint8_t slot) {
  // The handler in place is fetched before it is replaced and is kept by the new one, which passes
  // on whatever it does not refuse.
  auto normal = link.modem().GetHandler(CommandByte(0, 15));
  link.modem().SetHandler(CommandByte(0, 15), [normal, slot](sim::SimCall& call) {
    const auto p = call.request.payload;
    // A first byte of 0 asks for the noise of the slot in the second byte; a first byte of 1 asks
    // for the channel estimate. The size is checked before the bytes are looked at.
    if (p.size() == 2 && p[0] == 0 && p[1] == slot) return sim::SimReply::Status(0);
    return normal(call);
  });
}

// The cases follow the order of a read: the parameters from table 13, the slots from 0 up, then
// the channel estimate. The status names the step that failed and, after it, whether the modem
// came back online.
INSTANTIATE_TEST_SUITE_P(
    Faults, NoiseReadFailure,
    testing::Values(
        FailCase{"SlotRefused", [](NoiseWindow&, SimLink& l) { RefuseSlot(l, 3); },
                 "Reading Pattern...Error (time slot 3 could not be read; modem back online)", true, false, 3},
        FailCase{"TooManyCarriers",
                 [](NoiseWindow&, SimLink& l) {
                   // One more than the highest count accepted. The modem answers properly here; it
                   // is the window that refuses the value before it asks for a slot.
                   l.modem().WithState([](sim::SimState& s) { return s.tables.Set(13, 2, 131); });
                 },
                 "Reading Pattern...Error (carriers 131 outside 1 to 130; modem back online)", false},
        FailCase{"NoSubBands",
                 [](NoiseWindow&, SimLink& l) {
                   l.modem().WithState([](sim::SimState& s) { return s.tables.Set(13, 23, 0); });
                 },
                 "Reading Pattern...Error (sub bands 0 outside 1 to 16; modem back online)", false},
        FailCase{"ParameterRefused",
                 [](NoiseWindow&, SimLink& l) {
                   // Refuses a single item in the middle of the parameters; those before and after
                   // it are answered, so the item named in the status is the one that stopped the
                   // read.
                   auto normal = l.modem().GetHandler(CommandByte(2, 2));
                   l.modem().SetHandler(CommandByte(2, 2), [normal](sim::SimCall& call) {
                     const auto p = call.request.payload;
                     if (p.size() >= 3 && p[0] == 13 && p[1] == 19) return sim::SimReply::Status(0);
                     return normal(call);
                   });
                 },
                 "Reading Pattern...Error (table 13 item 19 could not be read; modem back online)", false},
        FailCase{"ChannelRefused",
                 [](NoiseWindow&, SimLink& l) {
                   auto normal = l.modem().GetHandler(CommandByte(0, 15));
                   l.modem().SetHandler(CommandByte(0, 15), [normal](sim::SimCall& call) {
                     // The noise requests pass, so the noise map and its list stay complete and
                     // just the step after them fails.
                     if (call.request.payload[0] == 1) return sim::SimReply::Status(0);
                     return normal(call);
                   });
                 },
                 "Reading Pattern...Error (the channel estimate could not be read; modem back online)", true},
        // Short replies: 10000 samples and 72 carriers make 20 slots of 288 bytes and a
        // channel estimate of 576, each after two leading bytes.
        FailCase{"CarriersCutToThreeBytes", CutReply(CommandByte(2, 2), 1, 3),
                 "Reading Pattern...Error (table 13 item 2 could not be read; modem back online)", false},
        FailCase{"FirstCarrierWithoutData", CutReply(CommandByte(2, 2), 5, 0),
                 "Reading Pattern...Error (table 13 item 3 could not be read; modem back online)", false},
        FailCase{"SlotCutShort", CutReply(CommandByte(0, 15), 4, 100),
                 "Reading Pattern...Error (time slot 3 could not be read; modem back online)", true, false, 3},
        FailCase{"SlotOneByteShort", CutReply(CommandByte(0, 15), 1, 289),
                 "Reading Pattern...Error (time slot 0 could not be read; modem back online)", true, false, 0},
        FailCase{"ChannelCutShort", CutReply(CommandByte(0, 15), 21, 200),
                 "Reading Pattern...Error (the channel estimate could not be read; modem back online)", true},
        FailCase{"BandCutAtSetUpAndAtRead", CutReply(CommandByte(2, 2), 0, 3),
                 "Reading Pattern...Error (table 13 item 20 could not be read; modem back online)", false, true},
        // Unanswered and pulled: the parameter reads wait kFastParamMs a try (a late
        // answer to a try is the same item's answer to the next); a slot read's own
        // time-out is the command layer's, so a slot is cut or pulled.
        FailCase{"ParameterUnanswered",
                 [](NoiseWindow&, SimLink& l) { l.modem().SetFault({sim::FaultMode::NoReply, 0, CommandByte(2, 2)}); },
                 "Reading Pattern...Error (table 13 item 2 could not be read; modem back online)", false},
        FailCase{"PulledAtAParameter",
                 [](NoiseWindow&, SimLink& l) {
                   l.modem().SetFault({sim::FaultMode::RemovedDevice, 1, CommandByte(2, 2)});
                 },
                 "Reading Pattern...Error (table 13 item 2 could not be read; modem not back online: no response)",
                 false, false, -1, true},
        FailCase{"PulledAtASlot",
                 [](NoiseWindow&, SimLink& l) {
                   // The sixth slot request is the one for slot 5, as slots count from 0: slots 0
                   // to 4 stay drawn, 5 to 19 are grey.
                   l.modem().SetFault({sim::FaultMode::RemovedDevice, 6, CommandByte(0, 15)});
                 },
                 "Reading Pattern...Error (time slot 5 could not be read; modem not back online: no response)", true,
                 false, 5, true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The band is read once at set-up and kept. If that fails it must count as unknown, not as 0, and
// be asked for again by the next pattern read, then no more.
TEST_F(NoiseWindow, ABandTheSetUpCouldNotReadIsReadBeforeThePattern) {
  SetTable13(20, 1);
  // Hits the first parameter read alone, which is the set-up's read of the band; the later ones
  // are answered whole.
  link_.modem().SetFault({sim::FaultMode::ShortReply, 1, CommandByte(2, 2), 0, 3});
  Initialize();
  auto bandReads = [&] {
    int n = 0;
    for (const sim::LoggedFrame& f : link_.modem().Log()) {
      // Counts the host's requests for table 13 item 20 in the modem's log: the command is byte 4
      // and its payload starts at byte 5. The size check comes first because shorter frames are
      // logged too.
      n += f.direction == sim::Direction::HostToModem && f.bytes.size() > 7 && f.bytes[4] == CommandByte(2, 2) &&
           f.bytes[5] == 13 && f.bytes[6] == 20 && f.bytes[7] == 0;
    }
    return n;
  };
  EXPECT_EQ(bandReads(), 1);
  Click("read");
  EXPECT_EQ(Status(), "Reading Pattern...Done");
  EXPECT_EQ(dlg_->GetParams().band, 1);
  // Cut, not rounded: 23 x 1.5625 is 35.9375.
  EXPECT_EQ(dlg_->Text("freqtop"), "35");  // 23 x 1.5625 kHz: band 1, not the 0 of the cut reply
  EXPECT_EQ(bandReads(), 2);
  Click("read");
  EXPECT_EQ(bandReads(), 2);  // known from then on
}

TEST_F(NoiseWindow, HeaderToneMapForcesTheSimulationAndGreysOtherGroups) {
  // FF00 selects groups 0 to 7: the highest bit stands for group 0. It must be set before
  // Initialize and the read, which take it from the modem.
  SetTable13(29, 0xFF00);
  Initialize();
  Click("read");
  EXPECT_EQ(Status(), "Reading Pattern...Done");
  // Checked and disabled together: the user cannot switch the simulation off, while a header map
  // of FFFF leaves the box free, as the first test shows.
  EXPECT_TRUE(dlg_->IsChecked("simulate"));
  EXPECT_FALSE(dlg_->Ctl("simulate").Enabled());
  EXPECT_EQ(dlg_->Text("tonemap"), "FF00");
  const auto& snr = dlg_->Get<ui::ImageControl>("snrmap");
  // Samples the first pixel row of two neighbouring carriers in slot 0, y 105 and y 108, on either
  // side of the border between selected and unselected groups.
  EXPECT_NE(snr.Pixel(0, 35 * 3), noise::kGrey);  // carrier 35: group 7
  EXPECT_EQ(snr.Pixel(0, 36 * 3), noise::kGrey);  // carrier 36: group 8
  ASSERT_TRUE(dlg_->UserMovesMouse("snrmap", {0, 36 * 3}));
  EXPECT_NE(dlg_->Ctl("snrmap").ToolTip().find("\nSNR: N/A\n"), std::string::npos);

  // Update: a narrower map raises the factor; an empty or malformed one is refused.
  const float before = dlg_->GetSnr().snr[0];
  dlg_->UserTypes("tonemap", "f000");
  Click("update");
  EXPECT_EQ(dlg_->Text("tonemap"), "F000");
  // FF00 has eight groups and F000 four, so the factor is the root of 8 / 4, or about 3.01 dB. The
  // first value belongs to group 0, which both maps select.
  EXPECT_NEAR(dlg_->GetSnr().snr[0] - before, 20 * std::log10(std::sqrt(2.0)), 1e-3);
  // This map has bits set, but none that the header's FF00 also has, so nothing is left of it.
  dlg_->UserTypes("tonemap", "00FF");
  Click("update");
  EXPECT_EQ(Status(), "Tone Map: the tone map selects no sub band");
  dlg_->UserTypes("tonemap", "xyz");
  Click("update");
  EXPECT_EQ(Status(), "Tone Map: a hexadecimal number of up to four digits");
}

TEST_F(NoiseWindow, SaveAllWritesTheDatedFolder) {
  Initialize();
  for (int i = 0; i < 20; ++i) {
    sim::SimRxPacket p;
    // The bad ones are packets 0, 7 and 14, which gives the 15.0% expected in PktParams.txt.
    p.packetType = i % 7 == 0 ? 0x05 : 0x02;  // 3 of 20 bad
    p.modulation = 0;
    p.extra = true;
    p.toneMap = 0xFFFF;
    p.payload = std::vector<uint8_t>(40, 'x');
    link_.modem().SendFrame(hostframe::kClassIndication, 3, 8, sim::EncodeRxIndication(p, sim::Generation::Novar));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The packets arrive on their own time; saving before all 20 are in would write smaller totals.
  while (irec_->BeginRead(0) < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Click("read");
  ASSERT_EQ(Status(), "Reading Pattern...Done");
  Click("saveall");
  EXPECT_EQ(Status(), "Statistics were Saved....");
  fs::path folder;
  // The name depends on the clock, so the folder is found as the one directory here; settings.ini
  // beside it is a plain file.
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (e.is_directory()) folder = e.path();
  }
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.filename().string().find("__"), std::string::npos);
  // A bitmap's 14 and 40 bytes of headers, then 300 x 216 pixels of four bytes: 259254 in all.
  EXPECT_EQ(fs::file_size(folder / "Noise.bmp"), 54u + 300 * 4 * 216);
  EXPECT_EQ(fs::file_size(folder / "SNR.bmp"), 54u + 300 * 4 * 216);
  const std::string noiseText = ReadFile(folder / "Noise.txt");
  // One line for each carrier of each slot, 1440 in all; the channel file has one for each
  // carrier.
  EXPECT_EQ(std::count(noiseText.begin(), noiseText.end(), '\n'), 20 * 72);
  const std::string channelText = ReadFile(folder / "Channel.txt");
  EXPECT_EQ(std::count(channelText.begin(), channelText.end(), '\n'), 72);
  const std::string params = ReadFile(folder / "Params.txt");
  EXPECT_EQ(params.rfind("DWORD Params: \neCONFIG_PARAMS_DWORD_DEF_VERSION: ", 0), 0u);
  EXPECT_NE(params.find("eCONFIG_PARAMS_DWORD_DEF_NUM_OF_SUB_CARRIERS: 72\n"), std::string::npos);
  EXPECT_NE(params.find("eCONFIG_PARAMS_DWORD_57: "), std::string::npos);
  EXPECT_NE(params.find("\nfloat Params: \neCONFIG_PARAMS_FLOAT_DEF_PEAK_DETECT_THRESHOLD: 0.350000\n"), std::string::npos);
  EXPECT_NE(params.find("Startup band: 0 Region: 0 \n"), std::string::npos);
  EXPECT_EQ(ReadFile(folder / "Values.txt").rfind("Noise max: ", 0), 0u);
  const std::string packets = ReadFile(folder / "PktParams.txt");
  EXPECT_EQ(packets,
            "ToneMap: 0000FFFF\nModulation: 16QAM x1, RSt:  0 , PHY Rate: 694 Kbps\nPacket Length: 40\n"
            "Total Packets: 20, Bad Packets 3, PER: 15.0%\n");
}

TEST_F(NoiseWindow, SaveNoiseAsksBeforeReplacingAndReportsAFailedWrite) {
  Initialize();
  Click("read");
  const auto path = (dir_ / "noise.txt").string();
  // The answer to the dialog has to be queued before the click that opens it.
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, path);
  Click("savenoise");
  const auto dialogs = ui_.Shown(ui::ShownKind::FileDialog);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0]->file.overwritePrompt);
  EXPECT_EQ(dialogs[0]->file.filter, "Txt Files (*.txt)|*.txt||");
  const std::string text = ReadFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20 * 72);
  char first[32];
  std::snprintf(first, sizeof first, "%1.3e\n", static_cast<double>(sim::SimNoiseValue(0, 0, 20)));
  // The compared length includes the line break, so the whole first line, slot 0 and carrier 0,
  // must match.
  EXPECT_EQ(text.substr(0, std::strlen(first)), first);

  // The folder "missing" is never created, so the file cannot be opened; the box must give the
  // path and the system's reason.
  const auto blocked = (dir_ / "missing" / "channel.txt").string();
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, blocked);
  ui_.ExpectMessageBox({blocked + ": No such file or directory", ui::IDOK, "Error"});
  Click("savechannel");
}

}  // namespace
