// The program's windows on a real X display (a private Xvfb, the xcb
// plug-in), driven with the mouse as a user drives them: the main window is
// the application's window, every tool window opens from its menu command on
// screen above it, takes a click and closes from its close box, is in front
// again after each box or file dialog it opens, and menus and dialogs opened
// after a tool window are painted on screen.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/xcb/x_display_support.h"

namespace {

using medrana_test::ChooseFromMenu;
using medrana_test::MainWidget;
using medrana_test::UserScript;

constexpr auto kStepBound = std::chrono::seconds(30);
// How far (pixels) the centre of a window may lie from its owner's centre:
// a dialog settles its size after it has been placed, and the window
// manager its title bar.
constexpr int kCentred = 32;

class NovarOnXDisplay : public medrana_test::ProgramOnXDisplay {
 protected:
  NovarOnXDisplay() : ProgramOnXDisplay(sim::Generation::Novar) {}
};

// One tool window: the menu command that opens it (and the question it asks
// first, from posted work, if any), and a button whose handler leaves a mark
// on the form that the test can read.
struct ToolCase {
  const char* menu;
  const char* item;
  bool asks;
  const char* button;
  std::function<void(ui::Form&)> prepare;
  std::function<bool(ui::Form&)> answered;
};

constexpr const char* kMark = "(before the click)";

const std::vector<ToolCase>& ToolCases() {
  static const std::vector<ToolCase> cases = {
      {"Receiver", "Data Logger", false, "start", [](ui::Form& f) { f.SetText("state", kMark); },
       [](ui::Form& f) { return f.Text("state") == "Recording"; }},
      {"Node Configuration", "ZVL Manager", true, "autorefresh", [](ui::Form& f) { f.SetCheck("autorefresh", false); },
       [](ui::Form& f) { return f.IsChecked("autorefresh"); }},
      {"More Functions", "Debug", false, "clear", [](ui::Form& f) { f.SetText("log", kMark); },
       [](ui::Form& f) { return f.Text("log") != kMark; }},
      {"More Functions", "Remote Firmware Update", false, "clearlist",
       [](ui::Form& f) { f.Get<ui::ListBox>("devices").AddString(kMark); },
       [](ui::Form& f) { return f.Get<ui::ListBox>("devices").Count() == 0; }},
      {"More Functions", "Noise Pattern", false, "read", [](ui::Form& f) { f.SetText("status", kMark); },
       [](ui::Form& f) { return f.Text("status") != kMark; }},
  };
  return cases;
}

// The windows shown now, to tell the one a command opens.
std::set<QWidget*> Shown() {
  const auto windows = medrana_test::VisibleWindows();
  return {windows.begin(), windows.end()};
}

QWidget* NewWindow(const std::set<QWidget*>& before) {
  for (QWidget* w : medrana_test::VisibleWindows()) {
    if (before.count(w) == 0) return w;
  }
  return nullptr;
}

// A question box: painted, on screen, centred on the main window, and
// answered Yes with the mouse.
void AnswerYes(UserScript& user, CQelDlg& window, const std::string& name) {
  auto box = std::make_shared<QPointer<QMessageBox>>();
  user.Then(name + " shows, painted",
            [box] {
              *box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              return *box && medrana_test::PaintedOnScreen(*box);
            },
            [&window, box, name] {
              EXPECT_TRUE(medrana_test::FrameOnScreen(*box)) << name;
              const QPoint off = (*box)->frameGeometry().center() - MainWidget(window)->frameGeometry().center();
              EXPECT_LE(off.manhattanLength(), kCentred) << name << " " << off.x() << "," << off.y();
              medrana_test::Click((*box)->button(QMessageBox::Yes));
            });
}

TEST_F(NovarOnXDisplay, EveryToolWindowOpensAboveTheMainWindowAnswersAClickAndClosesFromItsCloseBox) {
  // The modem runs without its network layer's management interface, so
  // that ZVL Manager asks its question first.
  modem_.WithState([](sim::SimState& s) {
    s.tables.Set(6, sim::kNetLayerManagerFlag, 0);
    s.tables.Start();
    return true;
  });
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  user.Then("the main window centred on the screen", [&window] { return MainWidget(window) != nullptr; }, [&window] {
    QWidget* main = MainWidget(window);
    EXPECT_TRUE(medrana_test::FrameOnScreen(main));
    // Centred as it opened; it has grown since with the modem's texts.
    const QPoint off = main->frameGeometry().center() - main->screen()->availableGeometry().center();
    EXPECT_LE(off.manhattanLength(), 40) << off.x() << "," << off.y();
  });
  for (const ToolCase& tool : ToolCases()) {
    auto before = std::make_shared<std::set<QWidget*>>();
    auto opened = std::make_shared<QPointer<QWidget>>();
    ChooseFromMenu(user, window, tool.menu, tool.item, [before] { *before = Shown(); });
    if (tool.asks) AnswerYes(user, window, std::string("the question of ") + tool.item);
    // The window manager stacks a window in its own time, and a window
    // that reads the modem as it opens keeps its buttons off until the read
    // has ended: the step waits for both, so that the click is taken.
    user.Then(std::string(tool.item) + " shows, painted, above the main window",
              [before, opened, &window, &tool] {
                *opened = NewWindow(*before);
                if (!*opened || medrana_test::ViewOf(*opened) == nullptr || !medrana_test::PaintedOnScreen(*opened) ||
                    !medrana_test::Above(*opened, MainWidget(window))) {
                  return false;
                }
                const QWidget* button = medrana_test::ViewOf(*opened)->WidgetFor(tool.button);
                return button == nullptr || button->isEnabled();
              },
              [&tool, opened] {
                QWidget* w = *opened;
                EXPECT_TRUE(medrana_test::FrameOnScreen(w)) << tool.item << medrana_test::Geometry(w);
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << tool.item;
                ui::qt::FormView* view = medrana_test::ViewOf(w);
                tool.prepare(view->form());
                QWidget* button = view->WidgetFor(tool.button);
                ASSERT_NE(button, nullptr) << tool.button;
                medrana_test::Click(button);
              });
    user.Then(std::string(tool.item) + " answers the click",
              [&tool, opened] { return *opened && tool.answered(medrana_test::ViewOf(*opened)->form()); },
              [opened] { medrana_test::PressCloseBox(*opened); });
    user.Then(std::string(tool.item) + " closes from its close box",
              [opened] { return *opened && !(*opened)->isVisible() && !medrana_test::ViewOf(*opened)->form().Visible(); });
  }
  user.Then("the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

// A button of a tool window that opens boxes or file dialogs, one after the
// other: the command that opens the window, a button that must have done
// its work first (empty: none), what to set before the click, and the boxes
// (by caption) or file dialogs it opens in their order.
constexpr const char* kFileDialog = "(a file dialog)";

struct BoxCase {
  const char* menu;
  const char* item;
  const char* first;
  const char* button;
  std::vector<const char*> modals;
  std::function<void(ui::Form&)> prepare;
};

bool IsExpected(QWidget* modal, const char* expected) {
  if (expected == kFileDialog) return qobject_cast<QFileDialog*>(modal) != nullptr;
  return modal->windowTitle().toStdString() == expected;
}

const std::vector<BoxCase>& BoxCases() {
  static const std::vector<BoxCase> cases = {
      {"More Functions", "Remote Firmware Update", "", "savelists", {kFileDialog}, {}},
      {"More Functions", "Remote Firmware Update", "", "export", {kFileDialog}, {}},
      // Its question, then (with no firmware chosen) the refusal.
      {"More Functions", "Remote Firmware Update", "", "start", {"Confirm Start Operation", "Firmware Error"}, {}},
      {"Receiver", "Data Logger", "", "parser", {kFileDialog}, {}},
      // An earlier recording: the question before it is replaced.
      {"Receiver", "Data Logger", "", "start", {"Data Logger"},
       [](ui::Form&) {
         std::filesystem::create_directories("PLCDataLogger");
         std::ofstream("PLCDataLogger/PacketsCOM7.txt") << "an earlier recording\n";
       }},
      {"More Functions", "Noise Pattern", "read", "savenoise", {kFileDialog}, {}},
      {"More Functions", "Debug", "", "read", {"Wrong Parameters"},
       [](ui::Form& f) {
         f.SetCheck("remote", true);
         f.SetText("node", "none");
       }},
  };
  return cases;
}

TEST_F(NovarOnXDisplay, EveryToolWindowIsInFrontAgainAfterEachBoxOrFileDialogItOpens) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  for (const BoxCase& c : BoxCases()) {
    const std::string what = std::string(c.item) + " " + c.button;
    auto before = std::make_shared<std::set<QWidget*>>();
    auto tool = std::make_shared<QPointer<QWidget>>();
    ChooseFromMenu(user, window, c.menu, c.item, [before] { *before = Shown(); });
    const auto ready = [tool](const char* button) {
      QWidget* widget = medrana_test::ViewOf(*tool)->WidgetFor(button);
      return widget != nullptr && widget->isEnabled();
    };
    user.Then(what + ": the window shows in front",
              [before, tool] {
                if (!*tool) *tool = NewWindow(*before);
                return *tool && medrana_test::PaintedOnScreen(*tool) && QApplication::activeWindow() == *tool;
              });
    if (*c.first != '\0') {
      user.Then(what + ": " + c.first + " ready", [ready, &c] { return ready(c.first); },
                [tool, &c] { medrana_test::Click(medrana_test::ViewOf(*tool)->WidgetFor(c.first)); });
    }
    user.Then(what + ": its button ready", [ready, &c] { return ready(c.button); },
              [tool, &c] {
                if (c.prepare) c.prepare(medrana_test::ViewOf(*tool)->form());
                medrana_test::Click(medrana_test::ViewOf(*tool)->WidgetFor(c.button));
              });
    for (const char* expected : c.modals) {
      const std::string name = what + ": " + expected;
      auto modal = std::make_shared<QPointer<QWidget>>();
      user.Then(name + " shows, painted, above the window",
                [modal, expected, tool] {
                  *modal = QApplication::activeModalWidget();
                  return *modal && IsExpected(*modal, expected) && medrana_test::PaintedOnScreen(*modal) &&
                         medrana_test::Above(*modal, *tool);
                },
                [tool, modal, name] {
                  QWidget* box = *modal;
                  ASSERT_NE(box->windowHandle(), nullptr);
                  EXPECT_EQ(box->windowHandle()->transientParent(), (*tool)->windowHandle()) << name;
                  EXPECT_TRUE(medrana_test::FrameOnScreen(box)) << name << medrana_test::Geometry(box);
                  medrana_test::PressCloseBox(box);
                });
      user.Then(name + " ends", [modal] { return !*modal || !(*modal)->isVisible(); });
    }
    // Focused and stacked by the window manager in two steps: the step
    // waits for both.
    user.Then(what + ": the window is in front again, above the main window",
              [tool, &window] {
                return QApplication::activeModalWidget() == nullptr && QApplication::activeWindow() == *tool &&
                       medrana_test::Above(*tool, MainWidget(window));
              },
              [tool] { medrana_test::PressCloseBox(*tool); });
    user.Then(what + ": the window closes", [tool] { return !*tool || !(*tool)->isVisible(); });
  }
  user.Then("the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

// A modal dialog that a command opens: it blocks the other windows, is
// painted, and lies on screen centred on the main window; the step waits
// for the focus to rest too, as a focus that moves closes a drop-down list
// opened before ...
std::shared_ptr<QPointer<QWidget>> ModalShows(UserScript& user, CQelDlg& window, const std::string& name,
                                              std::function<void(QWidget*)> then = {}) {
  auto modal = std::make_shared<QPointer<QWidget>>();
  user.Then(name + " shows, painted",
            [modal] {
              *modal = QApplication::activeModalWidget();
              return *modal && medrana_test::PaintedOnScreen(*modal) && medrana_test::FocusSettled();
            },
            [&window, modal, name, then] {
              QWidget* w = *modal;
              EXPECT_TRUE(medrana_test::FrameOnScreen(w)) << name;
              const QPoint off = w->frameGeometry().center() - MainWidget(window)->frameGeometry().center();
              EXPECT_LE(off.manhattanLength(), kCentred) << name << " " << off.x() << "," << off.y();
              if (then) then(w);
            });
  return modal;
}

// ... and its close box ends it.
void ModalCloses(UserScript& user, const std::string& name, std::shared_ptr<QPointer<QWidget>> modal) {
  user.Then(name + " ends from its close box", [] { return true; },
            [modal] { if (*modal) medrana_test::PressCloseBox(*modal); });
  user.Then(name + " gone", [] { return QApplication::activeModalWidget() == nullptr; });
}

void CheckModal(UserScript& user, CQelDlg& window, const std::string& name) {
  ModalCloses(user, name, ModalShows(user, window, name));
}

TEST_F(NovarOnXDisplay, MenusMessageBoxesAndDialogsOpenedAfterAToolWindowArePainted) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  ChooseFromMenu(user, window, "Receiver", "Data Logger");
  user.Then("the Data Logger shows, painted", [&window] {
    for (QWidget* w : medrana_test::VisibleWindows()) {
      if (w != MainWidget(window) && medrana_test::PaintedOnScreen(w)) return medrana_test::FocusSettled();
    }
    return false;
  });

  auto general = std::make_shared<QPointer<QMenu>>();
  user.Then("the main window takes input", [&window] { return medrana_test::TakesInput(MainWidget(window)); },
            [&window, general] { *general = medrana_test::OpenMenu(MainWidget(window), "General"); });
  user.Then("the General menu painted", [general] { return *general && medrana_test::PaintedOnScreen(*general); },
            [general] { (*general)->close(); });

  // A message box from posted work, as the engines report.
  user.Then("a message box is posted", [] { return QApplication::activeModalWidget() == nullptr; }, [&ui] {
    ui.Post([&ui] { ui.MessageBox("Parameters were written", "Success", ui::MsgIcon::Information); });
  });
  CheckModal(user, window, "the message box");

  for (const char* item : {"Versions", "Encryption", "RTC"}) {
    ChooseFromMenu(user, window, "More Functions", item);
    CheckModal(user, window, item);
  }

  ChooseFromMenu(user, window, "Transmitter", "TX Settings");
  auto list = std::make_shared<QPointer<QComboBox>>();
  auto settings = ModalShows(user, window, "TX Settings", [list](QWidget* dialog) {
    *list = dialog->findChild<QComboBox*>();
    ASSERT_TRUE(*list);
    medrana_test::Click(*list);
  });
  user.Then("a drop-down list of TX Settings painted",
            [list] { return *list && medrana_test::PaintedOnScreen((*list)->view()->window()); },
            [list] { (*list)->hidePopup(); });
  ModalCloses(user, "TX Settings", settings);
  ChooseFromMenu(user, window, "General", "Disconnect");
  ChooseFromMenu(user, window, "General", "Connect");
  CheckModal(user, window, "the Connect dialog");
  user.Then("the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace
