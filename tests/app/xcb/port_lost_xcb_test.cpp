// A pulled adapter on a real X display: the simulated modem's device goes
// away while the program idles and while a command runs; within 2 s the
// status log names the lost port, the title shows it and the General menu
// on screen offers Connect (Disconnect grayed). Plugging back and Connect
// bring the modem back.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <chrono>
#include <memory>
#include <optional>

#include "app/xcb/x_display_support.h"
#include "sim/simfault.h"

namespace {

using medrana_test::UserScript;
using Clock = std::chrono::steady_clock;

constexpr auto kStepBound = std::chrono::seconds(30);

QWidget* MainWidget(CQelDlg& window) { return medrana_test::VisibleWindow(window.Title()); }

// Whether the item of the main window's menu `menu` is enabled on screen.
std::optional<bool> ItemEnabled(QWidget* main, const std::string& menu, const std::string& item) {
  if (main == nullptr) return std::nullopt;
  auto* bar = main->findChild<QMenuBar*>();
  if (bar == nullptr) return std::nullopt;
  for (QAction* top : bar->actions()) {
    if (medrana_test::Plain(top->text()) != menu || top->menu() == nullptr) continue;
    for (QAction* a : top->menu()->actions()) {
      if (medrana_test::Plain(a->text()) == item) return a->isEnabled();
    }
  }
  return std::nullopt;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PulledAdapter : public medrana_test::ProgramOnXDisplay {
 protected:
  PulledAdapter() : ProgramOnXDisplay(sim::Generation::Kavel) {}

  std::string LostLine() const { return "Port COM7 (" + pty_->LinkPath() + ") lost"; }

  // The user chooses General > `item` with the mouse.
  void Choose(UserScript& user, CQelDlg& window, const std::string& item) {
    auto opened = std::make_shared<QPointer<QMenu>>();
    user.Then(
        "the main window takes input for " + item,
        [&window] { return MainWidget(window) != nullptr && QApplication::activeModalWidget() == nullptr; },
        [&window, opened] { *opened = medrana_test::OpenMenu(MainWidget(window), "General"); });
    user.Then(
        "the General menu shows for " + item, [opened] { return *opened && (*opened)->isVisible(); },
        [opened, item] { EXPECT_TRUE(medrana_test::ChooseItem(*opened, item)) << item; });
  }

  // Within 2 s of `since`: the log, the title and the menu on screen.
  void LossShown(UserScript& user, CQelDlg& window, const std::shared_ptr<Clock::time_point>& since,
                 const std::string& what) {
    user.Then(
        "the loss said " + what, [this, &window] { return Has(window.StatusLines(), LostLine()); },
        [&window, since, what] { EXPECT_LT(Clock::now() - *since, std::chrono::seconds(2)) << what; });
    user.Then(
        "the title and the menu follow " + what,
        [&window] {
          return MainWidget(window) != nullptr &&
                 ItemEnabled(MainWidget(window), "General", "Connect") == std::optional<bool>(true);
        },
        [&window, since, what] {
          EXPECT_LT(Clock::now() - *since, std::chrono::seconds(2)) << what;
          QWidget* main = MainWidget(window);
          EXPECT_TRUE(main->windowTitle().startsWith("Lintrova No COM port: COM7 lost"))
              << main->windowTitle().toStdString();
          EXPECT_EQ(ItemEnabled(main, "General", "Disconnect"), std::optional<bool>(false)) << what;
          EXPECT_FALSE(window.ModemReady()) << what;
        });
  }

  void ConnectAgain(UserScript& user, CQelDlg& window, const std::string& what) {
    Choose(user, window, "Connect");
    user.Then(
        "the port dialog " + what, [] { return medrana_test::VisibleWindow("Connect") != nullptr; },
        [] { ClickButton(medrana_test::VisibleWindow("Connect"), "Apply"); });
    user.Then(
        "the modem back " + what,
        [&window] {
          return window.ModemReady() && !window.LinkBusy() && window.Title().find("NID:") != std::string::npos &&
                 QApplication::activeModalWidget() == nullptr;
        },
        [&window, what] {
          EXPECT_EQ(ItemEnabled(MainWidget(window), "General", "Connect"), std::optional<bool>(false)) << what;
          EXPECT_EQ(ItemEnabled(MainWidget(window), "General", "Disconnect"), std::optional<bool>(true)) << what;
        });
  }
};

TEST_F(PulledAdapter, ALossWhileIdleOrDuringACommandShowsAtOnceAndConnectBringsTheModemBack) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);

  auto since = std::make_shared<Clock::time_point>();
  user.Then(
      "the adapter pulled while idle", [] { return true; },
      [this, since] {
        *since = Clock::now();
        pty_->Close();
      });
  LossShown(user, window, since, "while idle");
  user.Then(
      "the adapter plugged back", [] { return true; }, [this] { pty_->Reopen(); });
  ConnectAgain(user, window, "after the idle loss");

  user.Then(
      "the adapter goes during Go Online", [] { return true; },
      [this, since] {
        modem_.SetFault({sim::FaultMode::RemovedDevice, 1});
        *since = Clock::now();
      });
  Choose(user, window, "Go Online");
  LossShown(user, window, since, "during a command");
  user.Then(
      "the command failed as not connected",
      [&window] { return Has(window.StatusLines(), "Go online: NOT CONNECTED"); },
      [this, &window] {
        EXPECT_FALSE(Has(window.StatusLines(), "TIMED OUT")) << window.StatusLines();
        modem_.PlugBack();
      });
  ConnectAgain(user, window, "after the loss during a command");

  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace
