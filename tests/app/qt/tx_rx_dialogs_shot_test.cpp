// The transmit and receive dialogs on the Qt renderer (offscreen) against
// the simulated modem on a pseudo-terminal, each filled as a user sees it
// and saved as <build>/screenshots/<Class>.png.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <functional>
#include <string>

#include "app/dlgrxlst.h"
#include "app/dlgrxstat.h"
#include "app/dlgsessionstatistics.h"
#include "app/dlgtxbnryfile.h"
#include "app/dlgtxms.h"
#include "app/dlgtxsns.h"
#include "app/dlgversions.h"
#include "app/mstxres.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "sim/sim_rx.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

// Runs a modal dialog, saves its picture once it is on screen and closes it.
bool ShotOfModal(ui::Form& form, const std::string& className, const std::function<void()>& run,
                 QSize size = QSize(0, 0)) {
  bool saved = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // A modal dialog is found by its title (the offscreen platform activates no window).
    QWidget* window = medrana_test::ShownWindow(form.Title());
    if (window == nullptr) return;
    timer.stop();
    medrana_test::SettleEvents();
    saved = medrana_test::SaveWindowScreenshot(*window, className, size);
    form.UserCloses();
  });
  timer.start(20);
  run();
  timer.stop();
  return saved;
}

class DialogShots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    cmd_ = std::make_unique<HCmd>(&link_.port(), &ack_, &chip_);
    rec_ = std::make_unique<IRec>(cmd_.get(), &trailer_, &chip_);
    tx_ = std::make_unique<HTx>(cmd_.get(), nullptr, &chip_);
  }
  // The engines before the command layer, the receiver after it (it cannot
  // be taken back from the command layer's listeners).
  void TearDown() override {
    tx_.reset();
    cmd_.reset();
    rec_.reset();
  }

  // Received packets as the simulated Novar modem reports them.
  void Receive(uint32_t count) {
    sim::SimRxEmitter emitter(link_.modem());
    ASSERT_TRUE(emitter.Start(
        [](uint32_t i) {
          sim::SimRxPacket p;
          p.service = i % 7 == 3 ? 16 : (i % 3 == 0 ? 8 : 10);
          p.modulation = static_cast<uint8_t>(i % 18);
          p.signalQuality = static_cast<uint8_t>(40 + i % 50);
          p.priority = static_cast<uint8_t>(i % 3);
          p.cw = static_cast<uint8_t>(i % 5);
          p.source = static_cast<uint16_t>(2 + i % 4);
          p.originator = p.source;
          p.destination = i % 3 == 0 ? 0 : 1;
          p.finalDestination = p.destination;
          p.toneMap = 0xFFF0;
          for (int b = 0; b < 16; ++b) p.serial[b] = static_cast<uint8_t>(0x30 + b + p.source);
          p.serialAddressed = i % 5 == 4;
          p.payload = sim::MakePlTestData(i + 1, 1, i % 4 == 0 ? 120 : 24, true, static_cast<uint16_t>(i));
          return p;
        },
        count, 400));
    ASSERT_TRUE(emitter.WaitDone(20000));
    // The picture shows every packet: wait until the receiver has them all.
    ASSERT_TRUE(medrana_test::SettleUntil([&] { return rec_->BeginRead(0) >= count; }, 60000))
        << rec_->BeginRead(0) << " of " << count << " packets received";
  }

  SimLink link_{sim::SimOptions{sim::Generation::Novar}, 921600};
  uint32_t ack_ = 0, trailer_ = 0;
  uint8_t chip_ = kChipNovar;
  std::unique_ptr<HCmd> cmd_;
  std::unique_ptr<IRec> rec_;
  std::unique_ptr<HTx> tx_;
  int argc_ = 1;
  char name_[16] = "test_app_qt";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
  ui::qt::QtUi ui_;
};

TEST_F(DialogShots, TransmitSettings) {
  TxDialogInputs in;
  in.userLevel = 3;
  in.chipGeneration = kChipNovar;
  ReadTxNovarInputs(*cmd_, in);
  TxSettings profile = TxSettings::BuiltIn();
  const std::string text = "Powerline test frame 0123456789";
  profile.SetPayload(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  profile.SetEndToEnd(true);
  profile.SetEndToEndTimeoutSlots(300);
  DlgTxSnS dlg(ui_);
  EXPECT_TRUE(ShotOfModal(dlg, "DlgTxSnS", [&] { dlg.DoModal(profile, in); }));
}

TEST_F(DialogShots, MultisessionAndResults) {
  MsTable table = MsTable::BuiltIn();
  const char* payloads[] = {"ABCDEF", "status poll", "meter reading 0042", "broadcast hello"};
  for (std::size_t row = 0; row < 4; ++row) {
    MsRow r = table.row(row);
    r.SetPackets(static_cast<uint16_t>(5 + row));
    r.SetDestination(row == 3 ? 0 : static_cast<uint16_t>(2 + row));
    r.SetService(row == 3 ? 0 : 1);
    r.SetHops(5);
    r.SetPayload(std::span(reinterpret_cast<const uint8_t*>(payloads[row]), std::strlen(payloads[row])));
  }
  MsDialogInputs in{3, kChipNovar, 0, false, true};
  DlgTxMS dlg(ui_);
  EXPECT_TRUE(ShotOfModal(dlg, "DlgTxMS", [&] { dlg.DoModal(table, in); }, QSize(1300, 0)));

  // A multisession run against the simulated modem fills the results.
  for (std::size_t row = 4; row < 8; ++row) table.row(row).SetPackets(0);
  table.SetCycles(2);
  tx_->SetMultiSessionSettings(table);
  ASSERT_TRUE(tx_->StartSession(false, false, false));
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !tx_->IsRunning(); }, 60000)) << "the session did not end";
  MsTxRes results(ui_);
  EXPECT_TRUE(ShotOfModal(results, "MsTxRes", [&] { results.DoModal(*tx_); }));

  DlgTxBnryFile binary;
  binary.AttachEngine(*tx_);
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui_, binary, "DlgTxBnryFile"));
  ui_.DestroyModeless(binary);
}

TEST_F(DialogShots, ReceiveListAndStatistics) {
  Receive(40);
  DlgRxLst list(ui_);
  DlgRxLst::Options options;
  options.format = {kChipNovar, 3, false, false, false};
  EXPECT_TRUE(ShotOfModal(list, "DlgRxLst", [&] { list.DoModal(*rec_, options); }, QSize(1340, 600)));
  DlgRxStat stat(ui_);
  EXPECT_TRUE(ShotOfModal(stat, "DlgRxStat", [&] { stat.DoModal(*rec_, true); }));
}

TEST_F(DialogShots, VersionsAndSessionStatistics) {
  DlgVersions versions(ui_);
  EXPECT_TRUE(ShotOfModal(versions, "DlgVersions", [&] { versions.DoModal(cmd_.get()); }));

  // A short single session whose packets come back through the modem's
  // reception side gives the matched time stamps.
  TxSettings profile = TxSettings::BuiltIn();
  profile.SetPacketCount(12);
  profile.SetPacketNumberFlag(true);
  tx_->SetProfile(profile);
  ASSERT_TRUE(tx_->StartSession(false, true, false));
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !tx_->IsRunning(); }, 60000)) << "the session did not end";
  Receive(10);
  DlgSessionStatistics stats(ui_);
  ui_.CreateModeless(stats);
  stats.SetLocalStatistics(tx_.get(), rec_.get());
  stats.Show();
  stats.UserChecks("localtx", true);
  stats.UserChecks("advanced", true);
  stats.UserClicks("display");
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui_, stats, "DlgSessionStatistics"));
  ui_.DestroyModeless(stats);
}

}  // namespace
