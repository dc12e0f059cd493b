// The renderer's window management on a real X display: a modeless window
// belongs to the main window (it comes and goes with it and takes input
// beside it), and only a modal dialog blocks it.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/xcb/x_display_support.h"
#include "support/sample_form.h"
#include "support/xvfb_display.h"
#include "ui/qt/qtui.h"

namespace {

class Counting : public ui::Form {
 public:
  Counting() : Form(sample::SampleForm()) {
    On("send", ui::Event::Clicked, [this] { ++sends; });
  }
  int sends = 0;
};

class WindowOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!display_.Start(why)) GTEST_SKIP() << why << ": the tests on an X display are skipped";
    static int argc = 1;
    static char name[] = "test_app_xcb";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

  medrana_test::XvfbDisplay display_;
  std::unique_ptr<QApplication> app_;
};

TEST_F(WindowOwner, AToolWindowComesAndGoesWithTheMainWindowAndOnlyAModalDialogBlocksIt) {
  ui::qt::QtUi ui;
  Counting main, tool;
  main.SetTitle("Main");
  tool.SetTitle("Tool");
  main.On("", ui::Event::Show, [&] {
    if (ui.WindowOf(tool) == nullptr) ui.CreateModeless(tool);
  });
  medrana_test::UserScript user(main, std::chrono::seconds(20));
  QPointer<QWidget> window;
  const auto send = [&] { medrana_test::Click(ui.ViewOf(tool)->WidgetFor("send")); };
  user.Then("the main window", [&] { return medrana_test::VisibleWindow("Main") != nullptr; }, [&] {
    tool.Show();
    window = ui.WindowOf(tool);
  });
  user.Then("the tool window painted", [&] { return medrana_test::PaintedOnScreen(window); }, [&] {
    EXPECT_TRUE(medrana_test::Above(window, medrana_test::VisibleWindow("Main")));
    send();
    EXPECT_EQ(tool.sends, 1);
    main.Hide();
  });
  user.Then("the tool window goes with the main window", [&] { return !window->isVisible(); }, [&] { main.Show(); });
  user.Then("and comes back with it", [&] { return window->isVisible(); }, [&] {
    ui.Post([&] { ui.MessageBox("Parameters were written", "Success"); });
  });
  QPointer<QWidget> box;
  user.Then("a message box from posted work", [&] {
    box = QApplication::activeModalWidget();
    return box != nullptr && medrana_test::PaintedOnScreen(box);
  }, [&] {
    send();  // blocked: the box is modal
    medrana_test::PressCloseBox(window);
  });
  user.Then("the blocked window stays", [&] { return window->isVisible(); }, [&] {
    EXPECT_EQ(tool.sends, 1);
    medrana_test::PressCloseBox(box);
  });
  user.Then("the box ends", [] { return QApplication::activeModalWidget() == nullptr; }, [&] {
    send();
    EXPECT_EQ(tool.sends, 2);
    medrana_test::PressCloseBox(window);
  });
  user.Then("the tool window closes from its close box", [&] { return !window->isVisible(); },
            [&] { main.UserCloses(); });
  user.Start();
  ui.RunMain(main);
  ui.DestroyModeless(tool);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace
