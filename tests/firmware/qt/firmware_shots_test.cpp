// The firmware tools' dialogs on the Qt renderer (offscreen) against the
// simulated boot loader: "Load ROM" in the middle of an upload and "BSP"
// after a flash write, saved as DlgLoadRom.png and DlgBSP.png.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "firmware/boot_bench.h"
#include "firmware/dlgbsp.h"
#include "firmware/dlgloadrom.h"
#include "support/qt_screenshot.h"
#include "ui/qt/qtui.h"

namespace {

using firmware_test::BootBench;

using ShotUi = medrana_test::AnsweringQtUi;

QWidget* WindowTitled(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle().toStdString() == title) return w;
  }
  return nullptr;
}

// Runs `step` every 10 ms while the modal dialog runs; it returns true when
// the dialog is done with. Gives up after 60 s.
void Drive(std::function<bool()> step, ui::Form& form) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [step, limit, form = &form, timer] {
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "the dialog did not reach the state to capture; status \"" << form->Text("status") << "\"";
      timer->stop();
      form->UserCloses();
      return;
    }
    if (step()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

bool Save(const std::string& title, const std::string& className) {
  QWidget* window = WindowTitled(title);
  if (window == nullptr) return false;
  medrana_test::SettleEvents(100);
  medrana_test::ExpectFitsTheScreen(*window, className);
  return window->grab().save(QString::fromStdString(medrana_test::ScreenshotPath(className)));
}

class FirmwareShots : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[20] = "test_firmware_qt";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
};

TEST_F(FirmwareShots, LoadRomDuringAnUpload) {
  BootBench bench(sim::Generation::Novar);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ShotUi ui(bench.WriteImage("stack.bin", 0x40000));
  DlgLoadRom dlg(ui, firmware::UploadTimes{0, 1500, 5000});
  dlg.SetChipGeneration(2);
  // A picture of the dialog at work, not a test of the loader's time-outs:
  // a starved machine's late answer must not end the upload.
  bench.bsp().SetTimeoutFactor(10);
  uint32_t done = 0;
  bool started = false, saved = false;
  Drive(
      [&] {
        if (!started) {
          started = dlg.UserClicks("browse") && dlg.UserClicks("start");
          return false;
        }
        const std::string status = dlg.Text("status");
        if (status.rfind("Error", 0) == 0 || status == DlgLoadRom::kNoHello) {
          ADD_FAILURE() << status;
          dlg.UserClicks("quit");
          return true;
        }
        // A starved GUI thread may miss the whole upload: it runs once more.
        if (status == "Upload Completed Successfully") {
          started = dlg.UserClicks("start");
          return false;
        }
        // Any moment of the write or read-back phase shows the dialog at work.
        const bool working = status.rfind("Writing", 0) == 0 || status.rfind("Verifying", 0) == 0;
        if (!working || dlg.Get<ui::RangeControl>("progress").Pos() < 10) return false;
        saved = Save("Load ROM", "DlgLoadRom");
        dlg.UserClicks("quit");  // asks, then stops and joins the upload
        return true;
      },
      dlg);
  dlg.DoModal(&bench.bsp(), bench.hcmd(), 0, 1, &done);
  EXPECT_TRUE(saved);
}

TEST_F(FirmwareShots, BspAfterAFlashWrite) {
  BootBench bench(sim::Generation::Novar, false);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  ASSERT_TRUE(bench.EnterLoader());
  bench.loader().FillFlash(0xFF);
  ShotUi ui(bench.WriteImage("config.bin", 300));
  DlgBSP dlg(ui);
  bool started = false, saved = false;
  Drive(
      [&] {
        if (!started) {
          dlg.UserClicks("browse");
          dlg.UserTypes("waddr", "20000");
          dlg.UserChecks("wflash", true);
          dlg.UserTypes("raddr", "80020000");
          dlg.UserTypes("rlen", "300");
          dlg.UserTypes("from", "2");
          dlg.UserTypes("to", "3");
          dlg.UserChecks("answer", true);
          started = dlg.UserClicks("write");
          return false;
        }
        if (dlg.Busy() || dlg.Text("status") != "Success") return false;
        saved = Save("BSP", "DlgBSP");
        dlg.UserClicks("ok");
        return true;
      },
      dlg);
  dlg.DoModal(&bench.bsp());
  EXPECT_TRUE(saved);
  EXPECT_EQ(bench.loader().Flash(0x20000, 300), BootBench::Image(300));
}

}  // namespace
