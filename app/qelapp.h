// The application's start: what the command line asks for.
//
//   "-RegServer" / "/RegServer", "-UnregServer" / "/UnregServer" (any letter
//       case, only as the last thing on the command line): there is no
//       component registry on this system, so the program ends at once,
//       without a window, as it does after registering
//   "-Embedding", "/Embedding", "-Automation", "/Automation": no window; the
//       program keeps running until it is told to end (a signal)
//   "--set-access-code LEVEL": reads the access code of LEVEL from standard
//       input (without echo on a terminal), stores its hash and ends
//   "--simulated": runs against the simulated modem on a pseudo-terminal
//   otherwise: the main window runs; the program ends when it closes
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class SettingsStore;

enum class StartMode { RunWindow, EndAtOnce, RunWithoutWindow, SetAccessCode, Simulated, BadArguments, Help };

struct StartRequest {
  StartMode mode = StartMode::RunWindow;
  int level = 0;  // SetAccessCode
};

// `args` without the program name.
StartRequest ParseCommandLine(const std::vector<std::string>& args);

// Reads one line (the code) from `in` and stores it for `level`; messages
// go to `out`. Returns the process exit status. The code is never echoed.
int SetAccessCodeFrom(SettingsStore& store, int level, std::istream& in, std::ostream& out);
