// The main window on the Qt renderer (offscreen) against the simulated modem
// on a pseudo-terminal: the user applies the port choice, the window
// connects, and a screenshot of the connected window is saved into the
// build folder as main_window.png.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "resources/main_window.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"
#include "ui/qt/qtui.h"

#ifndef MEDRANA_SCREENSHOT_DIR
#define MEDRANA_SCREENSHOT_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

TEST(MainWindowOnScreen, ConnectsToTheSimulatedModemAndIsCaptured) {
  const fs::path dir = fs::temp_directory_path() / ("qeldlg_qt_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "dev");
  SettingsStore settings((dir / "settings.ini").string());
  SettingsStore portStore((dir / "ports.ini").string());
  PortMap ports(portStore, {(dir / "dev").string(), (dir / "dev").string()});
  sim::SimModem modem;
  sim::SimPty pty(modem, (dir / "modem").string());
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  ASSERT_TRUE(ports.Assign(7, pty.LinkPath()));
  const std::string hostCfg = (dir / "Host.cfg").string();
  ASSERT_TRUE(HostCfg(hostCfg).SaveUserLevel(2, 7, 115200));

  int argc = 1;
  char name[] = "test_app_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::string shot = std::string(MEDRANA_SCREENSHOT_DIR) + "/main_window.png";
  fs::remove(shot);
  bool saved = false, timedOut = false, rxShown = false;
  int menus = 0, rxLines = 0, txPaneClip = -1;
  {
    ui::qt::QtUi ui;
    CQelDlg window(ui, {settings, ports, hostCfg});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (std::chrono::steady_clock::now() > limit) {
        timedOut = true;
        window.UserCloses();
        return;
      }
      // The offscreen platform activates no window: find them by title.
      auto visible = [](const std::string& title) -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->isVisible() && w->windowTitle().toStdString() == title) return w;
        }
        return nullptr;
      };
      if (QWidget* connect = visible("Connect")) {
        for (auto* button : connect->findChildren<QPushButton*>()) {
          if (button->text() == "Apply") button->click();
        }
        return;
      }
      QWidget* top = visible(window.Title());
      if (!top) return;
      const bool connected = window.Startup() == StartupState::Done && !window.LinkBusy() &&
                             window.Text("status").find("OK Update") != std::string::npos &&
                             window.Title().find("NID:") != std::string::npos;
      if (connected && top->windowTitle().toStdString() == window.Title()) {
        if (!rxShown) {  // the received-packet view starts hidden: show it for the picture
          rxShown = window.RouteCommand(resources::cmd::kShowRxWindow, ui::CommandSource::Menu);
          return;
        }
        top->resize(top->sizeHint().expandedTo(QSize(1200, 900)));
        top->layout()->activate();
        if (auto* bar = top->findChild<QMenuBar*>()) menus = static_cast<int>(bar->actions().size());
        if (auto* rx = top->findChild<QPlainTextEdit*>("rxview"); rx && rx->isVisible()) {
          rxLines = rx->viewport()->height() / rx->fontMetrics().lineSpacing();
        }
        if (auto* tx = top->findChild<QLabel*>("txlabels")) {
          txPaneClip = tx->fontMetrics().boundingRect(QRect(), 0, tx->text()).height() - tx->contentsRect().height();
        }
        saved = top->grab().save(QString::fromStdString(shot));
        window.UserCloses();
      }
    });
    user.start(20);
    ui.RunModal(window);
    user.stop();
  }
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(saved);
  EXPECT_EQ(menus, 5);           // General .. More Functions
  EXPECT_GE(rxLines, 8);         // the newest packets stay in view
  EXPECT_LE(txPaneClip, 0);      // every line of the transmitter pane shows
  EXPECT_TRUE(fs::exists(shot));
  fs::remove_all(dir);
}

}  // namespace
