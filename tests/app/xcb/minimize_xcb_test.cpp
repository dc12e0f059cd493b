// Minimising the main window on a real X display under a window manager.
// Without a notification area (openbox alone, as a plain window manager or a
// stock GNOME session) the window is iconified as every window is: still in
// the window manager's list (the task bar, the window list), and back from
// there drawn, not black. With a tray host on the desktop (trayer) it goes
// into the notification area as before: withdrawn, its icon there, and back
// drawn from the icon; once the tray host has ended, the next minimise is
// an iconify again.
#include <gtest/gtest.h>

#include <QLayout>

#include "app/xcb/x_display_support.h"

namespace {

using medrana_test::UserScript;

constexpr auto kStepBound = std::chrono::seconds(30);

class MinimizeOnXDisplay : public medrana_test::ProgramOnXDisplay {
 protected:
  MinimizeOnXDisplay() : ProgramOnXDisplay(sim::Generation::Mirot) {}

  static QWidget* Main(CQelDlg& window) { return medrana_test::VisibleWindow(window.Title()); }

  // The start-up at level 3, then the user minimises the main window once
  // it is drawn (`main` holds it from then on).
  void ConnectThenMinimize(UserScript& user, CQelDlg& window, QPointer<QWidget>& main) {
    LogInAndConnect(user, window, 3);
    user.Then("the main window drawn", [&window] { return medrana_test::PaintedOnScreen(Main(window)); },
              [&window, &main] {
                main = Main(window);
                medrana_test::Iconify(main);
              });
  }
};

TEST_F(MinimizeOnXDisplay, WithoutANotificationAreaTheWindowIsIconifiedAndComesBackDrawn) {
  ui::qt::QtUi ui;
  ASSERT_FALSE(ui.HasNotificationArea()) << "a tray host runs on the test's own display";
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  QPointer<QWidget> main;
  ConnectThenMinimize(user, window, main);
  user.Then("the window iconified", [&] { return medrana_test::WmState(main) == 3 && window.Minimized(); }, [&] {
    EXPECT_TRUE(medrana_test::MarkedHidden(main));
    EXPECT_TRUE(medrana_test::Listed(main)) << "the task bar and the window list lose the window";
    EXPECT_FALSE(window.Tray().Shown()) << "an icon in a notification area that does not exist";
    EXPECT_TRUE(window.Visible());
    medrana_test::ActivateFromTaskBar(main);
  });
  user.Then("the window back and drawn",
            [&] { return medrana_test::WmState(main) == 1 && medrana_test::PaintedOnScreen(main); }, [&] {
              EXPECT_FALSE(window.Minimized());
              EXPECT_FALSE(medrana_test::MarkedHidden(main));
              window.UserCloses();
            });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

// Content that grows while the window is iconified (a pane filled, a menu
// added) leaves it iconified: the window manager, asked something after the
// layout pass, has been asked nothing before it that maps the window again.
// Back from the task bar, the window takes the size its content asks for.
TEST_F(MinimizeOnXDisplay, ContentThatGrowsWhileIconifiedLeavesTheWindowIconified) {
  ui::qt::QtUi ui;
  ASSERT_FALSE(ui.HasNotificationArea()) << "a tray host runs on the test's own display";
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  QPointer<QWidget> main;
  int grown = 0;
  ConnectThenMinimize(user, window, main);
  user.Then("the window iconified", [&] { return medrana_test::WmState(main) == 3 && window.Minimized(); }, [&] {
    QLayoutItem* item = main->layout() != nullptr ? main->layout()->itemAt(0) : nullptr;
    QWidget* content = item != nullptr ? item->widget() : nullptr;  // what holds the form's controls
    ASSERT_NE(content, nullptr);
    grown = main->width() + 40;
    content->setMinimumWidth(grown);
    QCoreApplication::sendPostedEvents(main, QEvent::LayoutRequest);  // the layout pass, now
    medrana_test::AskWindowManager(static_cast<xcb_window_t>(main->winId()), "_NET_WM_STATE",
                                   {1 /* add */, medrana_test::Atom("_NET_WM_STATE_ABOVE"), 0, 1});
  });
  user.Then("the window manager past the layout pass", [&] { return medrana_test::MarkedAs(main, "_NET_WM_STATE_ABOVE"); },
            [&] {
              EXPECT_EQ(medrana_test::WmState(main), 3u) << "the grown layout showed the window again";
              EXPECT_TRUE(main->isMinimized());
              EXPECT_TRUE(window.Minimized());
              medrana_test::ActivateFromTaskBar(main);
            });
  user.Then("the window back, drawn, as wide as its content asks", [&] {
    return medrana_test::WmState(main) == 1 && main->width() >= grown && medrana_test::PaintedOnScreen(main);
  }, [&] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

// A tray host that ends meanwhile leaves the next minimise in the task bar.
TEST_F(MinimizeOnXDisplay, WithATrayHostTheWindowGoesIntoTheNotificationAreaAndComesBackDrawn) {
  std::string why;
  bool missing = false;
  if (!display_.StartTrayHost(why, missing)) {
    if (missing) GTEST_SKIP() << why;
    FAIL() << why;
  }
  ui::qt::QtUi ui;
  ASSERT_TRUE(ui.HasNotificationArea());
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  QPointer<QWidget> main;
  ConnectThenMinimize(user, window, main);
  user.Then("the window in the notification area",
            [&] { return window.Tray().Shown() && !main->isVisible() && !medrana_test::Listed(main); },
            [&] {
              EXPECT_NE(window.Tray().Tip().find("Lintrova"), std::string::npos) << window.Tray().Tip();
              window.Tray().UserDoubleClicks();
            });
  user.Then("the window back and drawn",
            [&] { return medrana_test::WmState(main) == 1 && medrana_test::PaintedOnScreen(main); }, [&] {
              EXPECT_FALSE(window.Tray().Shown());
              EXPECT_TRUE(medrana_test::Listed(main));
              display_.StopTrayHost();
            });
  // The tray host has gone: the next minimise finds no notification area.
  user.Then("the notification area gone", [&] { return !ui.HasNotificationArea(); },
            [&] { medrana_test::Iconify(main); });
  user.Then("the window iconified", [&] { return medrana_test::WmState(main) == 3 && window.Minimized(); }, [&] {
    EXPECT_TRUE(medrana_test::Listed(main));
    EXPECT_FALSE(window.Tray().Shown());
    medrana_test::ActivateFromTaskBar(main);
  });
  user.Then("the window back again and drawn",
            [&] { return medrana_test::WmState(main) == 1 && medrana_test::PaintedOnScreen(main); },
            [&] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace
