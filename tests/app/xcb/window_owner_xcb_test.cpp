// The renderer's window management on a real X display under a window
// manager: a modeless window belongs to the main window (it comes and goes
// with it, stays above it and takes input beside it), only a modal dialog
// blocks it, and a box or file dialog belongs to the window that opened it.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <functional>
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
    bool skip = false;
    const std::string why = medrana_test::StartDisplay(display_, skip);
    if (skip) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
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
  // The window manager stacks a window in its own time: each step waits
  // for the stacking it checks.
  user.Then("the tool window painted above the main window", [&] {
    return medrana_test::PaintedOnScreen(window) && medrana_test::Above(window, medrana_test::VisibleWindow("Main"));
  }, [&] {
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

// A tool window whose button opens a question box, then a file dialog, then
// a question and a box with its outcome: each opens above the tool window,
// belongs to it, and when it ends the tool window is in front again, above
// the main window.
TEST_F(WindowOwner, AToolWindowThatOpensABoxOrAFileDialogIsStillAboveTheMainWindowAfterItCloses) {
  ui::qt::QtUi ui;
  Counting main, tool;
  main.SetTitle("Main");
  tool.SetTitle("Tool");
  main.On("", ui::Event::Show, [&] {
    if (ui.WindowOf(tool) == nullptr) ui.CreateModeless(tool);
  });
  int opened = 0;
  tool.On("send", ui::Event::Clicked, [&] {
    if (++opened == 1) {
      ui.MessageBox("Stop recording?", "Data Logger", ui::MsgIcon::Question, ui::MsgButtons::YesNo);
    } else if (opened == 3) {
      // A question and then a box with its outcome, as a refused start gives.
      ui.MessageBox("Start?", "Confirm Start Operation", ui::MsgIcon::Question, ui::MsgButtons::YesNo);
      ui.MessageBox("No firmware loaded", "Firmware Error", ui::MsgIcon::Error);
    } else {
      ui.FileDialog({ui::FileDialogKind::Save, "log", ".txt", "Text files(*.txt)|*.txt||", true, "Save Log", "/tmp"});
    }
  });
  medrana_test::UserScript user(main, std::chrono::seconds(20));
  QPointer<QWidget> window;
  QWidget* mainWindow = nullptr;
  user.Then("the main window", [&] { return medrana_test::VisibleWindow("Main") != nullptr; }, [&] {
    mainWindow = medrana_test::VisibleWindow("Main");
    tool.Show();
    window = ui.WindowOf(tool);
  });
  user.Then("the tool window painted and in front", [&] {
    return medrana_test::PaintedOnScreen(window) && QApplication::activeWindow() == window;
  });
  for (const char* what : {"a question box", "a file dialog", "a question and its outcome"}) {
    auto modal = std::make_shared<QPointer<QWidget>>();
    user.Then(std::string("the tool window opens ") + what, [] { return true; },
              [&] { medrana_test::Click(ui.ViewOf(tool)->WidgetFor("send")); });
    const bool twoBoxes = std::string(what) == "a question and its outcome";
    if (twoBoxes) {
      user.Then("the question shows and has the focus", [] {
                  QWidget* box = QApplication::activeModalWidget();
                  return box != nullptr && QApplication::activeWindow() == box;
                },
                [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });  // a key in the box
      user.Then("the question ends", [] {
        QWidget* box = QApplication::activeModalWidget();
        return box == nullptr || box->windowTitle() != "Confirm Start Operation";
      });
    }
    // The window manager focuses and stacks a window in two steps of its
    // own: each step waits for both.
    user.Then(std::string(what) + " shows, painted, above the tool window", [modal, &window] {
      *modal = QApplication::activeModalWidget();
      return *modal && medrana_test::PaintedOnScreen(*modal) && medrana_test::Above(*modal, window);
    }, [&window, modal, what] {
      QWidget* box = *modal;
      ASSERT_NE(box->windowHandle(), nullptr);
      EXPECT_EQ(box->windowHandle()->transientParent(), window->windowHandle()) << what << " belongs to the tool";
      medrana_test::PressCloseBox(box);
    });
    user.Then(std::string(what) + " ends and the tool window is in front again, above the main window",
              [modal, &window, &mainWindow] {
                return QApplication::activeModalWidget() == nullptr && !*modal &&
                       QApplication::activeWindow() == window && medrana_test::Above(window, mainWindow);
              },
              [&window] { EXPECT_TRUE(window->isVisible()); });
  }
  user.Then("the end", [] { return true; }, [&] { main.UserCloses(); });
  user.Start();
  ui.RunMain(main);
  ui.DestroyModeless(tool);
  EXPECT_EQ(user.Failure(), "");
  EXPECT_EQ(opened, 3);
}

}  // namespace
