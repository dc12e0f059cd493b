// What the tests on an X display share: the program against the simulated
// modem on a private Xvfb, a user who acts from the event loop (so that he
// goes on acting while a modal dialog runs its own loop), and what the X
// server shows: stacking, close boxes and grabs of the screen.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/accesscodes.h"
#include "app/qeldlg.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"
#include "support/xvfb_display.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"

namespace medrana_test {

// ---- The display

// Starts the private X server and openbox on it. Empty when both run;
// else why not, with `skip` set when the tests cannot run here (no Xvfb, no
// openbox) rather than failed.
inline std::string StartDisplay(XvfbDisplay& display, bool& skip) {
  std::string why;
  skip = true;
  if (!display.Start(why)) return why + ": the tests on an X display are skipped";
  bool missing = false;
  if (!display.StartWindowManager(why, missing)) {
    skip = missing;
    return missing ? why + ": the tests on an X display need it and are skipped" : why;
  }
  skip = false;
  return {};
}

// ---- The X server's view

inline xcb_connection_t* XConnection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The top-level X windows from the bottom of the stack to its top.
inline std::vector<xcb_window_t> StackingOrder() {
  xcb_connection_t* c = XConnection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  std::vector<xcb_window_t> order;
  if (tree == nullptr) return order;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  order.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return order;
}

// The child of the root that holds a window: the frame a window manager
// put around it, else the window itself.
inline xcb_window_t TopOf(xcb_window_t window) {
  xcb_connection_t* c = XConnection();
  for (;;) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (tree == nullptr) return window;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_NONE) return window;
    window = parent;
  }
}

// Where a window's frame lies in `order` (its size: not there).
inline long StackPlace(const std::vector<xcb_window_t>& order, QWidget* window) {
  return std::find(order.begin(), order.end(), TopOf(static_cast<xcb_window_t>(window->winId()))) - order.begin();
}

inline bool Above(QWidget* upper, QWidget* lower) {
  const std::vector<xcb_window_t> order = StackingOrder();
  const long top = StackPlace(order, upper);
  return top < static_cast<long>(order.size()) && top > StackPlace(order, lower);
}

inline xcb_atom_t Atom(const char* name) {
  xcb_connection_t* c = XConnection();
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The close box, as a window manager reports it: WM_DELETE_WINDOW.
inline void PressCloseBox(QWidget* window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window->winId());
  event.type = Atom("WM_PROTOCOLS");
  event.data.data32[0] = Atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(XConnection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(XConnection());
}

// The 32-bit values of a window's property (none when it has none).
inline std::vector<uint32_t> Property32(xcb_window_t window, const char* property, const char* type) {
  xcb_connection_t* c = XConnection();
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(property), Atom(type), 0, 1024), nullptr);
  std::vector<uint32_t> values;
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

inline xcb_window_t RootWindow() { return xcb_setup_roots_iterator(xcb_get_setup(XConnection())).data->root; }

// A request to the window manager about `window`, as a client message to
// the root window.
inline void AskWindowManager(xcb_window_t window, const char* message, std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(message);
  std::copy(data.begin(), data.end(), event.data.data32);
  xcb_send_event(XConnection(), 0, RootWindow(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(XConnection());
}

// The user minimises the window (its title bar's button: the window
// manager iconifies it).
inline void Iconify(QWidget* window) {
  AskWindowManager(static_cast<xcb_window_t>(window->winId()), "WM_CHANGE_STATE", {3 /* IconicState */});
}

// The user brings the window back from the task bar or the window list
// (a pager's activation: the window manager maps it again and raises it).
inline void ActivateFromTaskBar(QWidget* window) {
  AskWindowManager(static_cast<xcb_window_t>(window->winId()), "_NET_ACTIVE_WINDOW",
                   {2 /* a pager */, XCB_CURRENT_TIME, 0});
}

// The window's state as the window manager keeps it (WM_STATE: 1 normal,
// 3 iconic; 0 when it has none: withdrawn or not managed).
inline uint32_t WmState(QWidget* window) {
  const std::vector<uint32_t> state = Property32(static_cast<xcb_window_t>(window->winId()), "WM_STATE", "WM_STATE");
  return state.empty() ? 0 : state[0];
}

// Whether the window manager marks the window with `state` (one of its
// _NET_WM_STATE atoms).
inline bool MarkedAs(QWidget* window, const char* state) {
  const std::vector<uint32_t> states =
      Property32(static_cast<xcb_window_t>(window->winId()), "_NET_WM_STATE", "ATOM");
  return std::find(states.begin(), states.end(), Atom(state)) != states.end();
}
inline bool MarkedHidden(QWidget* window) { return MarkedAs(window, "_NET_WM_STATE_HIDDEN"); }

// Whether the window manager lists the window (a task bar's or window
// list's entries: _NET_CLIENT_LIST).
inline bool Listed(QWidget* window) {
  const std::vector<uint32_t> list = Property32(RootWindow(), "_NET_CLIENT_LIST", "WINDOW");
  return std::find(list.begin(), list.end(), static_cast<uint32_t>(window->winId())) != list.end();
}

// What the X server shows of the window, not what the widget would draw:
// false while it is uniformly black (never painted on the black root).
inline bool PaintedOnScreen(QWidget* window) {
  if (window == nullptr || !window->isVisible() || window->screen() == nullptr) return false;
  const QImage image = window->screen()->grabWindow(window->winId()).toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xffffffu) != 0) return true;
    }
  }
  return false;
}

inline bool FrameOnScreen(QWidget* window) {
  return window->screen() != nullptr && window->screen()->geometry().contains(window->frameGeometry());
}

// " at x,y w x h" of a window's frame, for failure messages.
inline std::string Geometry(QWidget* window) {
  const QRect frame = window->frameGeometry();
  return " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) +
         " x " + std::to_string(frame.height());
}

// ---- Finding windows

inline std::string Plain(const QString& text) {
  QString plain = text.section('\t', 0, 0);
  plain.remove('&');
  return plain.toStdString();
}

inline std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) windows.push_back(w);
  }
  return windows;
}

inline QWidget* VisibleWindow(const std::string& title) {
  for (QWidget* w : VisibleWindows()) {
    if (w->windowTitle().toStdString() == title) return w;
  }
  return nullptr;
}

// The form view that fills a window of the renderer (inside the window's
// scroll area: the outermost view comes first).
inline ui::qt::FormView* ViewOf(QWidget* window) {
  if (window == nullptr) return nullptr;
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (auto* view = dynamic_cast<ui::qt::FormView*>(child)) return view;  // the view has no meta-object of its own
  }
  return nullptr;
}

// A click at `at` (widget coordinates) delivered to the widget's window as
// the platform delivers the X server's clicks: a window that a modal dialog
// blocks does not get it.
inline void Click(QWidget* widget, QPoint at) {
  QWidget* top = widget->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
}
inline void Click(QWidget* widget) { Click(widget, widget->rect().center()); }

// Opens a menu of the window's menu bar with the mouse: the pop-up, once
// it shows.
inline QMenu* OpenMenu(QWidget* window, const std::string& menu) {
  auto* bar = window->findChild<QMenuBar*>();
  if (bar == nullptr) return nullptr;
  for (QAction* a : bar->actions()) {
    if (Plain(a->text()) != menu || a->menu() == nullptr) continue;
    Click(bar, bar->actionGeometry(a).center());
    return a->menu();
  }
  return nullptr;
}

// Chooses an item of an open pop-up menu with the mouse.
inline bool ChooseItem(QMenu* menu, const std::string& item) {
  for (QAction* a : menu->actions()) {
    if (Plain(a->text()) != item) continue;
    if (!a->isEnabled()) return false;
    Click(menu, menu->actionGeometry(a).center());
    return true;
  }
  return false;
}

// The screen as the program sees it, for failure messages: the active and
// the modal window, and the shown windows from the bottom of the X stack to
// its top.
inline std::string ScreenState() {
  const auto name = [](QWidget* w) { return w == nullptr ? std::string("none") : '"' + Plain(w->windowTitle()) + '"'; };
  std::string out = "active " + name(QApplication::activeWindow()) + ", modal " +
                    name(QApplication::activeModalWidget()) + ", stacked";
  const std::vector<xcb_window_t> order = StackingOrder();
  std::vector<QWidget*> shown = VisibleWindows();
  std::stable_sort(shown.begin(), shown.end(),
                   [&order](QWidget* a, QWidget* b) { return StackPlace(order, a) < StackPlace(order, b); });
  for (QWidget* w : shown) out += " " + name(w);
  return out;
}

// ---- The user

// Steps done in order, each once its condition holds, from a timer that
// ticks in whatever event loop runs (a modal dialog's too). An action runs
// as an event of its own, so that one that opens a modal dialog does not
// hold the steps up. A step that waits past its bound fails the script,
// which then closes the modal dialogs and ends the main window.
class UserScript {
 public:
  using Check = std::function<bool()>;
  using Act = std::function<void()>;

  UserScript(ui::Form& main, std::chrono::seconds bound) : main_(main), bound_(bound) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  void Then(std::string what, Check ready, Act act = {}) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
  }
  void Start() { timer_.start(10); }

  // The step that waited past its bound (empty: none).
  const std::string& Failure() const { return failure_; }

 private:
  struct Step {
    std::string what;
    Check ready;
    Act act;
  };

  void Tick() {
    using clock = std::chrono::steady_clock;
    if (giving_up_) {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
      } else if (!main_.Ended()) {
        QTimer::singleShot(0, [this] { main_.UserCloses(); });
      }
      return;
    }
    if (acting_ || steps_.empty()) return;
    if (waiting_since_ == clock::time_point{}) waiting_since_ = clock::now();
    Step& step = steps_.front();
    if (!step.ready()) {
      if (clock::now() - waiting_since_ > bound_) {
        failure_ = step.what;
        giving_up_ = true;
        std::cerr << "Waited past the bound for \"" << step.what << "\": " << ScreenState() << "\n";
      }
      return;
    }
    Act act = std::move(step.act);
    steps_.pop_front();
    waiting_since_ = {};
    if (!act) return;
    acting_ = true;
    QTimer::singleShot(0, [this, act = std::move(act)] {
      acting_ = false;
      act();
    });
  }

  ui::Form& main_;
  std::chrono::seconds bound_;
  QTimer timer_;
  std::deque<Step> steps_;
  std::chrono::steady_clock::time_point waiting_since_{};
  bool acting_ = false;
  bool giving_up_ = false;
  std::string failure_;
};

// ---- The user's choices

// The main window's top-level widget (none while it is hidden).
inline QWidget* MainWidget(CQelDlg& window) { return VisibleWindow(window.Title()); }

// Whether the focus has come to rest and the program has heard where: the
// X server gives it to a shown window of the program, which the program
// holds active, or to none of them (the window manager focused nothing),
// and the program holds none active. When the focused window closes, the
// server hands the focus back to the root until the window manager chooses
// the next window, in its own time.
inline bool FocusSettled() {
  xcb_connection_t* c = XConnection();
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t{XCB_NONE};
  std::free(reply);
  if (focus == XCB_NONE || focus == static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT) || focus == RootWindow()) {
    return false;
  }
  const QWidget* active = QApplication::activeWindow();
  const xcb_window_t top = TopOf(focus);
  for (QWidget* w : VisibleWindows()) {
    if (TopOf(static_cast<xcb_window_t>(w->winId())) == top) return active == w;
  }
  return active == nullptr;
}

// Whether a click on `window` is taken as the user means it: no modal
// dialog blocks it, and the focus has come to rest (a pop-up menu that is
// open when the focus moves closes again).
inline bool TakesInput(QWidget* window) {
  return window != nullptr && QApplication::activeModalWidget() == nullptr && FocusSettled();
}

// The user opens `menu` of the main window and chooses `item` with the
// mouse; `before` runs just before the menu opens.
inline void ChooseFromMenu(UserScript& user, CQelDlg& window, const std::string& menu, const std::string& item,
                           std::function<void()> before = {}) {
  auto opened = std::make_shared<QPointer<QMenu>>();
  user.Then("the main window takes input for " + item, [&window] { return TakesInput(MainWidget(window)); },
            [&window, opened, menu, before] {
              if (before) before();
              *opened = OpenMenu(MainWidget(window), menu);
            });
  user.Then("the menu " + menu + " shows", [opened] { return *opened && (*opened)->isVisible(); },
            [opened, item] { EXPECT_TRUE(ChooseItem(*opened, item)) << item; });
}

// ---- The program

// The name of a test run for each chip generation.
inline std::string GenerationName(const ::testing::TestParamInfo<sim::Generation>& generation) {
  static const char* const kNames[] = {"Kavel", "Mirot", "Novar"};
  return kNames[static_cast<int>(generation.param)];
}

// A private X display, a scratch folder (the working folder too: the data
// logger writes there), an access code for `level`, and the simulated
// modem of `generation` on the pseudo-terminal that COM7 names.
class ProgramOnXDisplay : public ::testing::Test {
 public:
  static constexpr uint8_t kCom = 7;
  static constexpr const char* kCode = "R&D3";

 protected:
  explicit ProgramOnXDisplay(sim::Generation generation) : modem_(sim::SimOptions{generation}) {}

  void SetUp() override {
    bool skip = false;
    std::string why = StartDisplay(display_, skip);
    if (skip) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("xdisplay_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dev");
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    settings_ = std::make_unique<SettingsStore>((dir_ / "settings.ini").string());
    port_store_ = std::make_unique<SettingsStore>((dir_ / "ports.ini").string());
    ports_ = std::make_unique<PortMap>(*port_store_, PortMap::Roots{(dir_ / "dev").string(), (dir_ / "dev").string()});
    pty_ = std::make_unique<sim::SimPty>(modem_, (dir_ / "modem").string());
    ASSERT_TRUE(pty_->Open(why)) << why;
    ASSERT_TRUE(ports_->Assign(kCom, pty_->LinkPath()));
    static int argc = 1;
    static char name[] = "test_app_xcb";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ASSERT_NE(XConnection(), nullptr);
  }

  void TearDown() override {
    app_.reset();
    pty_.reset();
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string HostCfg() const { return (dir_ / "Host.cfg").string(); }

  // The start-up as a new user meets it: the login with the code of
  // `level`, the port dialog answered with COM7, then the modem ready.
  void LogInAndConnect(UserScript& user, CQelDlg& window, int level) {
    ASSERT_TRUE(AccessCodes(*settings_).Set(level, kCode, 8));
    user.Then("the login dialog", [] { return VisibleWindow("User Mode") != nullptr; }, [] {
      QWidget* login = VisibleWindow("User Mode");
      for (auto* edit : login->findChildren<QLineEdit*>()) {
        if (edit->echoMode() == QLineEdit::Password) QTest::keyClicks(edit, kCode);
      }
      ClickButton(login, "Change");
      ClickButton(login, "Close");
    });
    user.Then("the port dialog", [] { return VisibleWindow("Connect") != nullptr; },
              [] { ClickButton(VisibleWindow("Connect"), "Apply"); });
    user.Then("the modem ready", [&window] {
      return window.Startup() == StartupState::Done && !window.LinkBusy() &&
             window.Title().find("NID:") != std::string::npos && window.Visible() &&
             QApplication::activeModalWidget() == nullptr;
    });
  }

  static void ClickButton(QWidget* window, const QString& text) {
    if (window == nullptr) return;
    for (auto* button : window->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) {
        Click(button);
        return;
      }
    }
  }

  XvfbDisplay display_;
  std::filesystem::path dir_, old_dir_;
  std::unique_ptr<SettingsStore> settings_, port_store_;
  std::unique_ptr<PortMap> ports_;
  sim::SimModem modem_;
  std::unique_ptr<sim::SimPty> pty_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace medrana_test
