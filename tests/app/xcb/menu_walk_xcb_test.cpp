// Every window that the main window's menus open, as a new user opens them
// on a 1366 x 768 screen under a window manager, with each generation's
// modem: the window (and any box it asks first) shows whole on screen, its
// frame and title bar included, needs no scrolling, and stays where it
// showed until it is closed from its close box.
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/xcb/x_display_support.h"

namespace {

using medrana_test::MainWidget;
using medrana_test::UserScript;
using Clock = std::chrono::steady_clock;

constexpr auto kStepBound = std::chrono::seconds(40);
// The tallest frame a window takes: the screen less a panel.
constexpr int kTallestFrame = medrana_test::XvfbDisplay::kHeight - 32;
// How long a window shows before it is measured (it settles its size as it
// fills), and then before it is closed (it must not move meanwhile).
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kDwell = std::chrono::milliseconds(700);
// How long a command may take to open its window.
constexpr auto kOpens = std::chrono::seconds(15);

// The commands that open a window (those that act at once, end the
// connection or change the user are left out).
struct MenuItem {
  const char* menu;
  const char* item;
};
constexpr MenuItem kWindowItems[] = {
    {"Node Configuration", "Settings"},
    {"Node Configuration", "System Parameters"},
    {"Node Configuration", "ZVL Manager"},
    {"Node Configuration", "Factory Defaults"},
    {"Node Configuration", "Update Parameter By Index"},
    {"Node Configuration", "Tbl Route"},
    {"Node Configuration", "Src Route"},
    {"Transmitter", "TX Settings"},
    {"Transmitter", "Multisession Statistics"},
    {"Transmitter", "Send File"},
    {"Receiver", "More"},
    {"Receiver", "Statistics"},
    {"Receiver", "Data Logger"},
    {"More Functions", "Remote Firmware Update"},
    {"More Functions", "Debug"},
    {"More Functions", "EEPROM"},
    {"More Functions", "Encryption"},
    {"More Functions", "Versions"},
    {"More Functions", "RF"},
    {"More Functions", "BSP"},
    {"More Functions", "Noise Pattern"},
    {"More Functions", "Embedded Applications"},
    {"More Functions", "RTC"},
    {"More Functions", "CCP"},
    {"More Functions", "Test Access"},
};

// What the window's own scroll areas (the window's and its pages') scroll:
// empty when nothing does.
std::string Scrolled(QWidget* window) {
  std::string scrolled;
  for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
    if (!area->isVisible() || dynamic_cast<ui::qt::FormView*>(area->widget()) == nullptr) continue;
    if (area->verticalScrollBar()->isVisible()) scrolled += " down";
    if (area->horizontalScrollBar()->isVisible()) scrolled += " sideways";
  }
  return scrolled;
}

// The windows that one command opened: each measured once it has settled,
// then closed from its close box, until none is left.
class Opened {
 public:
  explicit Opened(std::string item) : item_(std::move(item)) {}

  void Before() { before_ = Windows(); }
  void Chosen(bool enabled) {
    enabled_ = enabled;
    since_ = Clock::now();
  }

  // One look at the screen: true once everything the command opened is
  // closed.
  bool Done() {
    if (!enabled_) return true;
    const auto now = Clock::now();
    bool open = false;
    for (QWidget* w : Windows()) {
      if (before_.count(w) != 0) continue;
      open = true;
      Seen& seen = seen_[w];
      if (seen.painted == Clock::time_point{}) {
        if (medrana_test::PaintedOnScreen(w)) seen.painted = now;
        continue;
      }
      if (!seen.measured) {
        // Settled: as large and where it was, scrolling as it did, for a
        // while (a loaded machine fills it late).
        const std::string scrolled = Scrolled(w);
        if (w->frameGeometry() != seen.frame || scrolled != seen.scrolled) {
          seen.frame = w->frameGeometry();
          seen.scrolled = scrolled;
          seen.changed = now;
        }
        if (now - seen.changed < kSettle && now - seen.painted < kOpens) continue;
        Measure(w);
        seen.measured = true;
        seen.changed = now;
      }
      if (now - seen.changed >= kDwell && now - seen.pressed >= std::chrono::seconds(2)) {
        EXPECT_EQ(w->frameGeometry(), seen.frame) << item_ << ": " << Title(w) << " moved on its own";
        medrana_test::PressCloseBox(w);
        seen.pressed = now;
      }
    }
    if (open) {
      quiet_ = {};
      return false;
    }
    if (seen_.empty()) {
      if (now - since_ < kOpens) return false;
      ADD_FAILURE() << item_ << " opened no window";
      return true;
    }
    // A box that a closed window asks after it has gone is its too.
    if (quiet_ == Clock::time_point{}) quiet_ = now;
    return now - quiet_ >= kDwell;
  }

 private:
  struct Seen {
    Clock::time_point painted, changed, pressed;
    bool measured = false;
    QRect frame;
    std::string scrolled;
  };

  static std::set<QWidget*> Windows() {
    std::set<QWidget*> windows;
    for (QWidget* w : medrana_test::VisibleWindows()) windows.insert(w);
    if (QWidget* modal = QApplication::activeModalWidget()) windows.insert(modal);
    return windows;
  }
  static std::string Title(QWidget* w) { return "\"" + w->windowTitle().toStdString() + "\""; }

  void Measure(QWidget* w) {
    const std::string what = item_ + ": " + Title(w) + medrana_test::Geometry(w);
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(medrana_test::FrameOnScreen(w)) << what;
    EXPECT_LE(frame.height(), kTallestFrame) << what;
    EXPECT_EQ(Scrolled(w), "") << what;
  }

  std::string item_;
  std::set<QWidget*> before_;
  std::map<QWidget*, Seen> seen_;
  bool enabled_ = false;
  Clock::time_point since_, quiet_;
};

// Each generation's modem: its pages and tools differ.
class MenuWalkOnXDisplay : public medrana_test::ProgramOnXDisplay,
                           public ::testing::WithParamInterface<sim::Generation> {
 protected:
  MenuWalkOnXDisplay() : ProgramOnXDisplay(GetParam()) {}
};

TEST_P(MenuWalkOnXDisplay, EveryWindowTheMenusOpenFitsTheScreenWholeAndKeepsItsPlace) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  for (const MenuItem& entry : kWindowItems) {
    const std::string item = entry.item;
    auto opened = std::make_shared<Opened>(std::string(entry.menu) + " / " + item);
    auto menu = std::make_shared<QPointer<QMenu>>();
    user.Then(
        "the main window takes input for " + item,
        [&window] { return medrana_test::TakesInput(MainWidget(window)); },
        [&window, &entry, opened, menu] {
          opened->Before();
          *menu = medrana_test::OpenMenu(MainWidget(window), entry.menu);
        });
    user.Then(
        "the menu for " + item + " shows", [menu] { return *menu && (*menu)->isVisible(); },
        [menu, opened, item] {
          // An item this generation or mode greys is closed with the menu.
          // The choice runs a modal window's loop before it returns.
          bool enabled = false;
          for (QAction* a : (*menu)->actions()) enabled |= medrana_test::Plain(a->text()) == item && a->isEnabled();
          opened->Chosen(enabled);
          if (!enabled || !medrana_test::ChooseItem(*menu, item)) (*menu)->close();
        });
    user.Then("what " + item + " opens, measured and closed", [opened] { return opened->Done(); });
  }
  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Generations, MenuWalkOnXDisplay,
                         ::testing::Values(sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar),
                         medrana_test::GenerationName);

}  // namespace
