// The network-layer console on the Qt renderer (offscreen) against a
// simulated modem on a pty, for the screenshot tests: the application, the
// link objects and the console, initialised; the console is stopped and
// destroyed before the link objects go.
#pragma once

#include <QApplication>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvlmain.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"
#include "ui/qt/qtui.h"

namespace netlayer_test {

// The application object and the renderer of one screenshot test.
struct QtScreen {
  int argc = 1;
  char name[17] = "test_netlayer_qt";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  ui::qt::QtUi ui;
};

using medrana_test::SettleUntil;

class ConsoleOnScreen {
 public:
  ConsoleOnScreen(ui::qt::QtUi& ui, SimLink& link, int userLevel = 3)
      : ui_(ui),
        level_(userLevel),
        hcmd_(&link.port(), &send_rx_ack_, &chip_),
        cfg_(&hcmd_, &chip_, &dll_, &rvd_),
        remote_(&hcmd_, &cfg_, nullptr, nullptr),
        console_(ui) {
    ui_.CreateModeless(console_);
    console_.Init(nullptr, nullptr, &cfg_, &hcmd_, &level_, &remote_);
  }
  ~ConsoleOnScreen() {
    console_.Stop();
    ui_.DestroyModeless(console_);
  }
  ConsoleOnScreen(const ConsoleOnScreen&) = delete;
  ConsoleOnScreen& operator=(const ConsoleOnScreen&) = delete;

  DlgZVLMain& console() { return console_; }

 private:
  ui::qt::QtUi& ui_;
  int level_;
  uint32_t send_rx_ack_ = 0, rvd_ = 0;
  uint8_t chip_ = 1, dll_ = 2;
  HCmd hcmd_;
  HCfg cfg_;
  RemoteHCmd remote_;
  DlgZVLMain console_;
};

}  // namespace netlayer_test
