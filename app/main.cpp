// medrana: the workbench program.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/qelapp.h"
#include "app/qeldlg.h"
#include "app/simulated.h"
#include "platform/dbgconsole.h"
#include "platform/portmap.h"
#include "platform/settings.h"

#ifdef MEDRANA_HAVE_QT
#include <QApplication>

#include "ui/qt/endsignals.h"
#include "ui/qt/qtui.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: medrana [--trace]              start the workbench\n"
    "       medrana --simulated[=GEN] [--level N] [--trace]\n"
    "                                      start it against a simulated modem of chip generation GEN\n"
    "                                      (kavel, mirot or novar; default mirot), at user level N\n"
    "                                      (default: the level of the last simulated run, else 1)\n"
    "       medrana --set-access-code LEVEL\n"
    "                                      set the login code of a user level (1, 2, 3, 5, 6, 7, 8, 9\n"
    "                                      or 10); the code is read from standard input\n"
    "       medrana --help, -h             show this text\n"
    "--trace writes the debug console's text (link wiring, go online, transmit notes) to standard\n"
    "error; without it that text goes nowhere. Errors always go to standard error.\n";

int SetAccessCode(int level) {
  SettingsStore store;
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const int status = SetAccessCodeFrom(store, level, std::cin, std::cerr, terminal);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return status;
}

#ifdef MEDRANA_HAVE_QT
// True when the toolkit can reach a display: an X or Wayland session, or a
// platform plug-in named explicitly (offscreen, vnc, ...).
bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Runs the event loop without a window until a signal ends it.
int RunWithoutWindow(QApplication& app, ui::qt::EndSignals& ends) {
  app.setQuitOnLastWindowClosed(false);
  if (!ends.Installed()) return 1;
  ends.Watch([] { QApplication::quit(); });
  return app.exec();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const StartRequest request = ParseCommandLine(args);
  switch (request.mode) {
    case StartMode::EndAtOnce: return 0;
    case StartMode::SetAccessCode: return SetAccessCode(request.level);
    case StartMode::Help: std::cout << kUsage; return 0;
    case StartMode::BadArguments: std::cerr << "medrana: " << request.error << "\n" << kUsage; return 2;
    default: break;
  }
#ifndef MEDRANA_HAVE_QT
  std::cerr << "medrana: this build has no window (Qt 6 Widgets was not found).\n";
  return 1;
#else
  if (!HaveDisplay()) {
    std::cerr << "medrana: a graphical session is needed (DISPLAY or WAYLAND_DISPLAY is not set); "
                 "--help and --set-access-code work without one.\n";
    return 1;
  }
  DbgInit();
  // Routine trace only when asked for; the console's own switch still
  // decides whether anything is written.
  if (!request.trace) DbgSetConsoleSink([](std::string_view) {});
  QApplication app(argc, argv);
  // SIGTERM, SIGINT and SIGHUP end the program as Quit does, whenever they
  // come: from here on (before the simulated run's folder exists) they wait
  // for the event loop; with a start-up dialog or any other on screen, those
  // close first.
  ui::qt::EndSignals ends;
  if (request.mode == StartMode::RunWithoutWindow) return RunWithoutWindow(app, ends);

  ui::qt::QtUi ui;
  ends.Watch([&ui] { ui.RequestEnd(); });
  SettingsStore settings;
  PortMap ports(settings);
  SimulatedModem simulated;
  const bool simulate = request.mode == StartMode::Simulated;
  if (simulate) {
    std::string error;
    if (!simulated.Start({request.generation, request.level}, error)) {
      std::cerr << "medrana: the simulated modem cannot start: " << error << "\n";
      return 1;
    }
  }
  CQelDlg::Environment env = simulate ? CQelDlg::Environment{settings, simulated.Ports(), simulated.HostCfgPath(),
                                                             SimulatedModem::kComNumber}
                                      : CQelDlg::Environment{settings, ports};
  env.traceShown = request.trace;
  CQelDlg window(ui, env);
  ui.RunMain(window);
  return 0;
#endif
}
