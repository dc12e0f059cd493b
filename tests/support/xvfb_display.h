// A private X server for one test process: Xvfb on a display number it
// picks itself (-displayfd), 1366 x 768, black root window, so that a window
// the program never painted grabs as black. The test's QApplication then
// runs on the xcb plug-in against it. Every test process gets its own
// server: parallel tests never share focus, stacking or input.
//
// A window manager (openbox, as on a plain desktop) may run on it: with one,
// windows get frames and title bars, the focus follows the window manager's
// rules and windows owned by another stay above it, as on a user's screen.
//
// A tray host (trayer, a small panel that holds a notification area) may
// run on it too: without one the desktop has no notification area, as a
// plain window manager or a stock GNOME session has none.
//
// Start it before the QApplication; the server (and its window manager and
// tray host) stops when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace medrana_test {

class XvfbDisplay {
 public:
  static constexpr int kWidth = 1366;
  static constexpr int kHeight = 768;

  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() {
    Stop(tray_pid_);
    Stop(wm_pid_);
    Stop(pid_);
  }

  // A program on PATH (empty: not installed).
  static std::string Program(const std::string& name = "Xvfb") {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
  }

  // Starts openbox on the running server and waits until it manages the
  // screen; false with `why` when it cannot (`missing` tells whether it is
  // not installed).
  bool StartWindowManager(std::string& why, bool& missing) {
    return StartServing({"openbox", "--sm-disable"}, "WM_S0", "the screen", wm_pid_, why, missing);
  }

  // Starts trayer (a notification area) on the running server and waits
  // until it serves the screen's system tray; as StartWindowManager.
  bool StartTrayHost(std::string& why, bool& missing) {
    return StartServing({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120"},
                        "_NET_SYSTEM_TRAY_S0", "the system tray", tray_pid_, why, missing);
  }

  // Ends the tray host: the desktop has no notification area from then on.
  void StopTrayHost() { Stop(tray_pid_); }

  // Starts the server and points DISPLAY and QT_QPA_PLATFORM at it; false
  // with `why` when it cannot.
  bool Start(std::string& why) {
    const std::string program = Program();
    if (program.empty()) {
      why = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      why = "no pipe";
      return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    std::vector<std::string> args = {program, "-displayfd", std::to_string(fds[1]), "-screen", "0", size,
                                     "-nolisten", "tcp", "-br", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      ::close(fds[0]);
      why = "Xvfb does not start";
      return false;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&wait, 1, 20000) == 1) {
      char buffer[16];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why = "Xvfb did not report its display";
      return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
  }

  const std::string& Name() const { return name_; }

 private:
  static void Stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }

  // Starts `args` (a program on PATH and its arguments) and waits until it
  // owns `selection`, the screen's `what`.
  bool StartServing(std::vector<std::string> args, const char* selection, const char* what, pid_t& pid,
                    std::string& why, bool& missing) {
    const std::string name = args[0];
    args[0] = Program(name);
    missing = args[0].empty();
    if (missing) {
      why = name + " is not installed";
      return false;
    }
    if (!Spawn(args, pid)) {
      why = name + " does not start";
      return false;
    }
    if (!WaitForSelection(selection, pid)) {
      why = name + " did not take " + what;
      return false;
    }
    return true;
  }

  // Runs `args` with its output dropped (DISPLAY is already set).
  static bool Spawn(std::vector<std::string> args, pid_t& pid) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid = 0;
    return spawned == 0;
  }

  // A window manager owns the selection WM_S0 of the screen it manages, a
  // tray host _NET_SYSTEM_TRAY_S0: waits until `selection` has an owner, or
  // `pid` has ended.
  bool WaitForSelection(const char* selection, pid_t& pid) {
    xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
      xcb_disconnect(c);
      return false;
    }
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::string(selection).size()), selection), nullptr);
    bool owned = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (atom != nullptr && !owned && std::chrono::steady_clock::now() < until) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner != nullptr && owner->owner != XCB_NONE;
      std::free(owner);
      if (!owned) ::usleep(10000);
      int status = 0;
      if (!owned && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;  // it gave up
        break;
      }
    }
    std::free(atom);
    xcb_disconnect(c);
    return owned;
  }

  pid_t pid_ = 0;
  pid_t wm_pid_ = 0;
  pid_t tray_pid_ = 0;
  std::string name_;
};

}  // namespace medrana_test
