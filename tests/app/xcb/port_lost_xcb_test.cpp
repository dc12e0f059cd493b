// A pulled adapter on a real X display: the simulated modem's device goes
// away while the program idles and while a command runs; within 2 s the
// status log names the lost port, the title shows it and the General menu
// on screen offers Connect (Disconnect grayed). Plugged back with the
// program idle, within 2 s the status log says it is back, the title drops
// "lost", the menu offers Disconnect again and the transmit-mode list is
// usable: nobody has to choose a command, and the modem got no frame before
// the return was told.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/xcb/x_display_support.h"
#include "sim/simfault.h"

namespace {

using medrana_test::ChooseFromMenu;
using medrana_test::MainWidget;
using medrana_test::UserScript;
using Clock = std::chrono::steady_clock;

constexpr auto kStepBound = std::chrono::seconds(30);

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
  std::string BackLine() const { return "Port COM7 (" + pty_->LinkPath() + ") back"; }

  // When the device went (any thread notes it): a steady clock's count.
  using Moment = std::shared_ptr<std::atomic<Clock::rep>>;
  static Clock::duration Since(const Moment& gone) { return Clock::now() - Clock::time_point(Clock::duration(*gone)); }

  // Within 2 s of the device's going: the log, the title and the menu on
  // screen.
  void LossShown(UserScript& user, CQelDlg& window, const Moment& since, const std::string& what) {
    user.Then(
        "the loss said " + what, [this, &window] { return Has(window.StatusLines(), LostLine()); },
        [&window, since, what] { EXPECT_LT(Since(since), std::chrono::seconds(2)) << what; });
    user.Then(
        "the title and the menu follow " + what,
        [&window] {
          return MainWidget(window) != nullptr &&
                 ItemEnabled(MainWidget(window), "General", "Connect") == std::optional<bool>(true);
        },
        [&window, since, what] {
          EXPECT_LT(Since(since), std::chrono::seconds(2)) << what;
          QWidget* main = MainWidget(window);
          EXPECT_TRUE(main->windowTitle().startsWith("Lintrova No COM port: COM7 lost"))
              << main->windowTitle().toStdString();
          EXPECT_EQ(ItemEnabled(main, "General", "Disconnect"), std::optional<bool>(false)) << what;
          EXPECT_FALSE(window.ModemReady()) << what;
        });
  }

  // Plugged back by `plug` with the program idle: within 2 s the return on
  // screen, then the modem read again; no frame reached the modem before
  // the status log told the return.
  void ReturnShown(UserScript& user, CQelDlg& window, const std::function<void()>& plug, const std::string& what) {
    auto since = std::make_shared<Clock::time_point>();
    // The first frame after the plug: 1 after the return was told, 2 before.
    auto told = std::make_shared<std::atomic<int>>(0);
    user.Then(
        "the adapter plugged back " + what, [] { return true; },
        [this, &window, since, told, plug] {
          modem_.SetHostTap([this, &window, told](std::span<const uint8_t>) {
            int none = 0;
            told->compare_exchange_strong(none, Has(window.StatusLines(), BackLine()) ? 1 : 2);
            return false;
          });
          *since = Clock::now();
          plug();
        });
    user.Then(
        "the return shown " + what,
        [this, &window] {
          QWidget* main = MainWidget(window);
          return main != nullptr && Has(window.StatusLines(), BackLine()) &&
                 !main->windowTitle().contains("lost") &&
                 ItemEnabled(main, "General", "Disconnect") == std::optional<bool>(true);
        },
        [&window, since, what] {
          EXPECT_LT(Clock::now() - *since, std::chrono::seconds(2)) << what;
          EXPECT_EQ(ItemEnabled(MainWidget(window), "General", "Connect"), std::optional<bool>(false)) << what;
        });
    user.Then(
        "the modem read again " + what,
        [&window] {
          return window.ModemReady() && !window.LinkBusy() && window.Title().find("NID:") != std::string::npos;
        },
        [this, told, what] {
          EXPECT_EQ(told->load(), 1) << "a frame before the return was told " << what;
          modem_.SetHostTap({});
        });
  }
};

TEST_F(PulledAdapter, ALossWhileIdleOrDuringACommandShowsAtOnceAndTheReturnShowsByItself) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);

  auto since = std::make_shared<std::atomic<Clock::rep>>(0);
  user.Then(
      "the adapter pulled while idle", [] { return true; },
      [this, since] {
        *since = Clock::now().time_since_epoch().count();
        pty_->Close();
      });
  LossShown(user, window, since, "while idle");
  ReturnShown(user, window, [this] { pty_->Reopen(); }, "after the idle loss");

  // The device goes as the modem gets the next frame, the command's: the
  // clock starts there, not at the user's choice before it.
  user.Then(
      "the adapter goes during Go Online", [] { return true; },
      [this, since] {
        *since = 0;
        modem_.SetHostTap([since](std::span<const uint8_t>) {
          Clock::rep none = 0;
          since->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
          return false;
        });
        modem_.SetFault({sim::FaultMode::RemovedDevice, 1});
      });
  ChooseFromMenu(user, window, "General", "Go Online");
  LossShown(user, window, since, "during a command");
  user.Then(
      "the command failed as not connected",
      [&window] { return Has(window.StatusLines(), "Go online: NOT CONNECTED"); },
      [&window] { EXPECT_FALSE(Has(window.StatusLines(), "TIMED OUT")) << window.StatusLines(); });
  ReturnShown(user, window, [this] { modem_.PlugBack(); }, "after the loss during a command");

  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace
