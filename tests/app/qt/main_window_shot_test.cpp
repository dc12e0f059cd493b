// The main window on the Qt renderer (offscreen) against the simulated modem
// on a pseudo-terminal, as a new user meets it: no Host.cfg, so the login
// comes first (with the main window hidden); a valid code, the port choice,
// the connection; then the user shows the received-packet view, sends a
// transmit session and receives packets. The finished window is saved as
// screenshots/CQelDlg.png at 1366 x 768.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/accesscodes.h"
#include "app/qeldlg.h"
#include "link/htx.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "resources/main_window.h"
#include "sim/simmodem.h"
#include "sim/sim_rx.h"
#include "sim/simpty.h"
#include "support/qt_screenshot.h"
#include "ui/qt/qtui.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = resources::cmd;

constexpr const char* kCode = "R&D3";

void Click(QWidget* window, const QString& text) {
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) button->click();
  }
}

// Types `text` into the window's password field key by key, as a user does.
void TypeCode(QWidget* window, const QString& text) {
  for (auto* edit : window->findChildren<QLineEdit*>()) {
    if (edit->echoMode() != QLineEdit::Password) continue;
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  }
}

void ReceivePacket(sim::SimModem& modem, uint16_t source, const std::string& text) {
  sim::SimRxPacket p;
  p.source = source;
  p.payload.assign(text.begin(), text.end());
  modem.SendFrame(hostframe::kClassIndication, sim::kRxIndicationType, sim::kRxIndicationOp,
                  sim::EncodeRxIndication(p, sim::Generation::Kavel));
}

TEST(MainWindowOnScreen, FirstRunThroughTheLoginToATransmitSessionIsCaptured) {
  const fs::path dir = fs::temp_directory_path() / ("qeldlg_qt_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "dev");
  SettingsStore settings((dir / "settings.ini").string());
  ASSERT_TRUE(AccessCodes(settings).Set(3, kCode, 8));
  SettingsStore portStore((dir / "ports.ini").string());
  PortMap ports(portStore, {(dir / "dev").string(), (dir / "dev").string()});
  sim::SimModem modem;
  sim::SimPty pty(modem, (dir / "modem").string());
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  ASSERT_TRUE(ports.Assign(7, pty.LinkPath()));
  const std::string hostCfg = (dir / "Host.cfg").string();

  int argc = 1;
  char name[] = "test_app_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::string shot = medrana_test::ScreenshotPath("CQelDlg");
  fs::remove(shot);
  enum class Step { Login, Connecting, Sending, Receiving, Done };
  Step step = Step::Login;
  bool saved = false, timedOut = false, mainHiddenDuringLogin = true;
  int menus = 0, rxLines = 0, statusRows = 0, txPaneClip = -1;
  std::vector<std::string> trayItems;  // the icon's pop-up, as it shows
  QSize hint, minimum;
  std::string txValues;
  {
    ui::qt::QtUi ui;
    CQelDlg window(ui, {settings, ports, hostCfg});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (std::chrono::steady_clock::now() > limit) {
        timedOut = true;
        window.UserCloses();
        return;
      }
      if (QWidget* login = medrana_test::ShownWindow("User Mode")) {
        mainHiddenDuringLogin &= medrana_test::ShownWindow(window.Title()) == nullptr;
        TypeCode(login, kCode);
        Click(login, "Change");
        Click(login, "Close");  // the last visible window closes: the program must go on
        return;
      }
      if (QWidget* connect = medrana_test::ShownWindow("Connect")) {
        Click(connect, "Apply");
        return;
      }
      QWidget* top = medrana_test::ShownWindow(window.Title());
      if (!top) return;
      switch (step) {
        case Step::Login: step = Step::Connecting; return;
        case Step::Connecting:
          if (window.Startup() != StartupState::Done || window.LinkBusy() ||
              window.Text("status").find("OK Update") == std::string::npos ||
              window.Title().find("NID:") == std::string::npos) {
            return;
          }
          // The received-packet view starts hidden: the user shows it, then sends.
          window.RouteCommand(cmd::kShowRxWindow, ui::CommandSource::Menu);
          window.RouteCommand(cmd::kSend, ui::CommandSource::Menu);
          step = Step::Sending;
          return;
        case Step::Sending:
          if (window.Text("status").find("Tx Session End") == std::string::npos) return;
          for (uint16_t i = 1; i <= 9; ++i) {
            ReceivePacket(modem, static_cast<uint16_t>(10 + i), "Reading " + std::to_string(1200 + 37 * i) + " kWh");
          }
          step = Step::Receiving;
          return;
        case Step::Receiving: {
          auto* rx = top->findChild<QPlainTextEdit*>("rxview");
          if (!rx || rx->toPlainText().count('\n') < 8) return;
          hint = top->sizeHint();
          minimum = top->minimumSizeHint();
          top->resize(1366, 768);
          top->layout()->activate();
          medrana_test::SettleEvents(300);
          if (auto* bar = top->findChild<QMenuBar*>()) menus = static_cast<int>(bar->actions().size());
          for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* popup = qobject_cast<QMenu*>(widget);
            if (popup == nullptr || popup->parentWidget() != nullptr) continue;
            std::vector<std::string> items;
            for (QAction* action : popup->actions()) {
              items.push_back(action->text().toStdString() + (action->menu() != nullptr ? " >" : ""));
            }
            const bool tray = std::ranges::find(items, "Restore") != items.end() ||
                              std::ranges::find(items, "Tray Menu >") != items.end();
            if (tray) trayItems = items;
          }
          rxLines = rx->viewport()->height() / rx->fontMetrics().lineSpacing();
          if (auto* status = top->findChild<QPlainTextEdit*>("status")) {
            statusRows = status->viewport()->height() / status->fontMetrics().lineSpacing();
          }
          if (auto* tx = top->findChild<QLabel*>("txlabels")) {
            txPaneClip = tx->fontMetrics().boundingRect(QRect(), 0, tx->text()).height() - tx->contentsRect().height();
          }
          txValues = window.Text("txvalues");
          saved = top->grab().save(QString::fromStdString(shot));
          step = Step::Done;
          window.UserCloses();
          return;
        }
        case Step::Done: return;
      }
    });
    user.start(20);
    ui.RunMain(window);
    user.stop();
  }
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(mainHiddenDuringLogin);
  EXPECT_TRUE(saved);
  EXPECT_EQ(menus, 5);           // General .. More Functions
  EXPECT_EQ(trayItems, (std::vector<std::string>{"Init", "Restore", "Exit"})) << "directly, no pop-up above them";
  EXPECT_GE(rxLines, 8);         // the newest packets stay in view
  // The status pane shows the lines its log keeps: full, no blank rows
  // under the newest line.
  EXPECT_EQ(statusRows, static_cast<int>(StatusLog::kLines));
  EXPECT_LE(txPaneClip, 0);      // every line of the transmitter pane shows
  EXPECT_NE(txValues.rfind("0\r\n", 0), 0u) << txValues;  // the session's counters, not zeros
  // With the view shown the window opens whole on a 1366 x 768 screen, title
  // bar and a desktop panel included, and can be made that small.
  EXPECT_LE(hint.width(), medrana_test::kScreenWidth);
  EXPECT_LE(hint.height(), 768 - 60);
  EXPECT_LE(minimum.width(), medrana_test::kScreenWidth);
  EXPECT_LE(minimum.height(), 768 - 60);
  EXPECT_TRUE(fs::exists(shot));
  fs::remove_all(dir);
}

}  // namespace
