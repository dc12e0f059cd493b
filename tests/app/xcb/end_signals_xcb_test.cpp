// The workbench ended from outside: SIGTERM (kill, the session's end),
// SIGINT (Ctrl+C in its terminal) and SIGHUP (its terminal closed) end it as
// Quit does, whatever it is doing: at once after it started, with the port
// dialog or the login on screen, or idle with the modem connected. The
// program runs as a child process on the test's own X display, with its
// temporary and working folders in a folder of the test; the test follows
// its windows on the X server, sends the signal, waits for its end (bounded)
// and checks that it exited cleanly (status 0: its threads joined, its
// objects taken down, no leak) and left no medrana-sim-XXXXXX folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(60);  // only keeps a broken build from hanging

// ---- The program's windows, as the X server lists them

class XView {
 public:
  explicit XView(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~XView() { xcb_disconnect(c_); }
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;

  bool Ok() const { return xcb_connection_has_error(c_) == 0; }

  // The titles of the windows the window manager lists (a task bar's list).
  std::vector<std::pair<xcb_window_t, std::string>> Windows() {
    std::vector<std::pair<xcb_window_t, std::string>> windows;
    for (xcb_window_t w : Property<xcb_window_t>(Root(), Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
      const std::vector<char> name = Property<char>(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
      windows.emplace_back(w, std::string(name.begin(), name.end()));
    }
    return windows;
  }
  // The window whose title holds `part` (0: none).
  xcb_window_t Find(const std::string& part) {
    for (const auto& [w, title] : Windows()) {
      if (title.find(part) != std::string::npos) return w;
    }
    return 0;
  }
  std::string Titles() {
    std::string all;
    for (const auto& [w, title] : Windows()) all += " \"" + title + "\"";
    return all.empty() ? " none" : all;
  }

  // Return typed in `window`, as the X server delivers a key (the toolkit
  // takes a sent key as a typed one).
  void PressReturn(xcb_window_t window) {
    const xcb_keycode_t code = KeyCode(0xff0d);  // XK_Return
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_key_press_event_t key{};
      key.response_type = type;
      key.detail = code;
      key.time = XCB_CURRENT_TIME;
      key.root = Root();
      key.event = window;
      key.same_screen = 1;
      xcb_send_event(c_, 0, window, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                     reinterpret_cast<const char*>(&key));
    }
    xcb_flush(c_);
  }

 private:
  xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  template <class T>
  std::vector<T> Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 4096), nullptr);
    std::vector<T> values;
    if (reply != nullptr) {
      const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / static_cast<int>(sizeof(T)));
    }
    std::free(reply);
    return values;
  }
  xcb_keycode_t KeyCode(xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    xcb_keycode_t code = 0;
    if (map != nullptr) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      for (int i = 0; i < count * map->keysyms_per_keycode && code == 0; ++i) {
        if (syms[i] == sym) code = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
      }
    }
    std::free(map);
    return code;
  }

  xcb_connection_t* c_;
};

// ---- The program as a child process

class Child {
 public:
  // Starts the program with `args` in `work`, its temporary folder `tmp`;
  // what it writes goes to `log`.
  Child(const std::vector<std::string>& args, const fs::path& work, const fs::path& tmp, const fs::path& log,
        const fs::path& leaks) {
    std::vector<std::string> argv_text = {MEDRANA_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The test's environment (its display), less what the child gets of its
    // own; no message bus of a desktop session.
    const auto own = [](const std::string& entry) {
      for (const char* name : {"TMPDIR=", "MEDRANA_SETTINGS=", "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=",
                               "LSAN_OPTIONS="}) {
        if (entry.rfind(name, 0) == 0) return true;
      }
      return false;
    };
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!own(*e)) env_text.emplace_back(*e);
    }
    env_text.push_back("TMPDIR=" + tmp.string());
    env_text.push_back("MEDRANA_SETTINGS=" + (work / "settings.ini").string());
    env_text.push_back("QT_QPA_PLATFORM=xcb");
    // A sanitized build checks the program's leaks as it ends; the message
    // bus library keeps what it holds for the process's life.
    env_text.push_back("LSAN_OPTIONS=suppressions=" + leaks.string());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {  // a test that failed midway
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = 0;
    return false;
  }
  void Send(int signal) { ::kill(pid_, signal); }
  int Status() const { return status_; }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

// Waits (bounded) until `done` holds; false when the child ended first.
bool WaitUntil(Child& child, const std::function<bool()>& done) {
  const auto until = Clock::now() + kBound;
  while (Clock::now() < until) {
    if (done()) return true;
    if (!child.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits (bounded) for the child's end; false while it still runs.
bool WaitForEnd(Child& child) {
  const auto until = Clock::now() + kBound;
  while (child.Running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !child.Running();
}

std::vector<std::string> SimulatedFolders(const fs::path& tmp) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(tmp, error)) {
    if (entry.path().filename().string().rfind("medrana-sim-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += " " + t;
  return all;
}

// ---- The cases

enum class Moment {
  AtOnce,         // as soon as the simulated run's folder exists: before its window may exist
  PortDialog,     // the port dialog "Connect" on screen (start-up waits for the user)
  Login,          // a first run's login "User Mode" on screen (no Host.cfg)
  Connected,      // the port chosen, the modem read, the window idle
};

struct EndCase {
  const char* name;
  int signal;
  Moment moment;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndSignals : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!display_.Start(why)) GTEST_SKIP() << why << ": the tests on an X display are skipped";
    bool missing = false;
    if (!display_.StartWindowManager(why, missing)) {
      if (missing) GTEST_SKIP() << why;
      FAIL() << why;
    }
    dir_ = fs::temp_directory_path() / ("end_signals_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "tmp");
    std::ofstream(dir_ / "leaks.supp") << "leak:libdbus-1.so\n";
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Log() const {
    std::ifstream in(dir_ / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  medrana_test::XvfbDisplay display_;
  fs::path dir_;
};

TEST_P(EndSignals, EndTheProgramAsQuitDoesAndLeaveNoSimulatedFolder) {
  const EndCase& c = GetParam();
  XView x(display_.Name());
  ASSERT_TRUE(x.Ok());
  const fs::path tmp = dir_ / "tmp";
  const std::vector<std::string> args =
      c.moment == Moment::Login ? std::vector<std::string>{} : std::vector<std::string>{"--simulated"};
  Child child(args, dir_ / "work", tmp, dir_ / "log.txt", dir_ / "leaks.supp");
  ASSERT_TRUE(child.Started());
  switch (c.moment) {
    case Moment::AtOnce:
      ASSERT_TRUE(WaitUntil(child, [&] { return !SimulatedFolders(tmp).empty(); })) << Log();
      break;
    case Moment::PortDialog:
      ASSERT_TRUE(WaitUntil(child, [&] { return x.Find("Connect") != 0; })) << x.Titles() << "\n" << Log();
      break;
    case Moment::Login:
      ASSERT_TRUE(WaitUntil(child, [&] { return x.Find("User Mode") != 0; })) << x.Titles() << "\n" << Log();
      break;
    case Moment::Connected: {
      ASSERT_TRUE(WaitUntil(child, [&] { return x.Find("Connect") != 0; })) << x.Titles() << "\n" << Log();
      // Apply, the dialog's default button, until the dialog has gone (a key
      // sent before the dialog takes input is lost).
      ASSERT_TRUE(WaitUntil(child, [&] {
        const xcb_window_t dialog = x.Find("Connect");
        if (dialog != 0) x.PressReturn(dialog);
        return dialog == 0;
      })) << x.Titles() << "\n" << Log();
      ASSERT_TRUE(WaitUntil(child, [&] { return x.Find("NID:") != 0; })) << x.Titles() << "\n" << Log();
      break;
    }
  }
  child.Send(c.signal);
  ASSERT_TRUE(WaitForEnd(child)) << "still running, showing" << x.Titles() << "\n" << Log();
  ASSERT_TRUE(WIFEXITED(child.Status())) << "ended by signal " << WTERMSIG(child.Status()) << "\n" << Log();
  EXPECT_EQ(WEXITSTATUS(child.Status()), 0) << Log();
  EXPECT_EQ(Joined(SimulatedFolders(tmp)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignals,
    ::testing::Values(EndCase{"TermConnected", SIGTERM, Moment::Connected},
                      EndCase{"IntConnected", SIGINT, Moment::Connected},
                      EndCase{"HupConnected", SIGHUP, Moment::Connected},
                      EndCase{"TermPortDialog", SIGTERM, Moment::PortDialog},
                      EndCase{"IntPortDialog", SIGINT, Moment::PortDialog},
                      EndCase{"TermAtOnce", SIGTERM, Moment::AtOnce},
                      EndCase{"TermLogin", SIGTERM, Moment::Login}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

}  // namespace
