// The application's start: what the command line asks for.
//
//   "-RegServer" / "/RegServer", "-UnregServer" / "/UnregServer" (any letter
//       case, only as the last thing on the command line): there is no
//       component registry on this system, so the program ends at once,
//       without a window, as it does after registering
//   "-Embedding", "/Embedding", "-Automation", "/Automation": no window; the
//       program keeps running until it is told to end (a signal)
//   "--set-access-code LEVEL" (or "=LEVEL"), wherever it stands, with
//       nothing beside it but "--trace": reads the access code of LEVEL from
//       standard input (without echo on a terminal), stores its hash and ends
//   "--simulated[=kavel|mirot|novar]": runs against the simulated modem of
//       that chip generation (Mirot when none is named) on a pseudo-terminal;
//       "--level N" with it starts the simulated run at user level N (a level
//       that has a code: 1, 2, 3, 5, 6, 7, 8, 9 or 10)
//   "--trace": the debug console's text goes to standard error (otherwise
//       nowhere)
//   "--help" or "-h", anywhere on the line: the usage, and the program ends
//   any other argument starting with '-' (a mistyped option), or a bad value
//       of one of these options: what was wrong ("unknown option --bogus",
//       "--level: 4 is not a user level (1, 2, 3, 5-10)"), then the usage,
//       exit status 2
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
  int level = 0;                   // SetAccessCode; Simulated: 0 keeps the simulated Host.cfg's
  std::string generation = "mirot";  // Simulated: "kavel", "mirot" or "novar"
  bool trace = false;              // the debug console writes to standard error
  std::string error;               // BadArguments: the option or value that is wrong, and why
};

// `args` without the program name.
StartRequest ParseCommandLine(const std::vector<std::string>& args);

// Reads the code from `in` and stores it for `level`; messages go to `out`.
// With `twice` (a person at a terminal) it asks for the code, then for it
// again, ending each prompt line, and stores nothing when the two differ;
// otherwise it reads one line. Says where the code was stored. Returns the
// process exit status. The code is never echoed.
int SetAccessCodeFrom(SettingsStore& store, int level, std::istream& in, std::ostream& out,
                      bool twice = false);
