// modem-sim: the simulated modem on a pseudo-terminal, for trying the
// workbench without hardware. Prints the terminal's path on its first line
// and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_workbench.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

namespace {

// The ranges here are plain text: the limits that count are the ones main passes to Number (255,
// 188) and its own lower bound of 104, so change them together.
constexpr const char* kUsage =
    "Usage: modem-sim [options]\n"
    "Simulated powerline modem on a pseudo-terminal. Prints the terminal's path\n"
    "on its first line, then answers the host-interface protocol until it gets\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "Options:\n"
    "  --generation NAME     chip generation: kavel (ROM version 5), mirot (9) or\n"
    "                        novar (10); default kavel\n"
    "  --start-flags N       status of the restart reply (0..255): bit 0 factory\n"
    "                        defaults, 1 not all parameters set, 2 restore to\n"
    "                        default occurred, 3 in autostart, 4 no EEPROM,\n"
    "                        5 autostart fatal error, 6 safe mode; default 0\n"
    "  --reset-status N      status of the reset reply (0..255); default 6,\n"
    "                        66 means safe mode\n"
    "  --table6-length N     words of parameter table 6 (104..188); default by\n"
    "                        generation: 126, 188, 140\n"
    "  --link PATH           also make PATH a symbolic link to the terminal (an\n"
    "                        existing symbolic link there is replaced)\n"
    "  --fault MODE          answer wrongly: no-reply, late-reply, wrong-command,\n"
    "                        bad-sum, garbage, truncated, unsolicited-reset,\n"
    "                        port-closing, short-reply (its data dropped),\n"
    "                        duplicated-reply, overtaken-reply (late, and the\n"
    "                        replies behind it pass it);\n"
    "                        default none\n"
    "  --fault-nth N         only the Nth request (from 1) gets the fault; default\n"
    "                        0: every request\n"
    "  --fault-command BYTE  only requests with this command byte count\n"
    "  --fault-prefix HEX    only requests whose payload begins with these bytes\n"
    "                        count, two hexadecimal digits a byte: 025100 with\n"
    "                        --fault-command 0x42 is every parameter read of\n"
    "                        table 2 index 81; default: any payload\n"
    "  --fault-delay MS      late-reply, overtaken-reply: how late;\n"
    "                        duplicated-reply: how long after the reply its copy\n"
    "                        comes; port-closing: how long the port stays away;\n"
    "                        default 200\n"
    "  --help                show this text\n"
    "\n"
    "Numbers are decimal or 0x-prefixed hexadecimal.\n";

// Takes the whole text or nothing. For "12x" strtoul stops at the x, so *end is not the terminator
// and the result is nullopt. Base 0 lets the text's prefix choose the base, so "0x42" gives 66.
std::optional<uint32_t> Number(const char* text, uint32_t max) {
  // strtoul would turn an empty text into 0 with end already at the terminator, which the checks
  // below would accept.
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 0);
  // The sign needs its own test because strtoul accepts a minus and negates in unsigned
  // arithmetic, so a negative text could come out as a value within max.
  if (errno != 0 || *end != '\0' || value > max || text[0] == '-') return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Returns the exit status so that main can report and leave in one statement. Status 2 means a bad
// command line, while 1 is kept for a terminal that could not be opened.
int Fail(const std::string& message) {
  std::fprintf(stderr, "modem-sim: %s\nTry 'modem-sim --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions options;
  sim::Fault fault;
  std::string link;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tested before the value is fetched, since help is the one option without a value. Arguments
    // are read from left to right, so a bad option before it ends the run first.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return Fail("missing value after " + std::string(arg));
    // Steps over the value, so the loop's own increment lands on the next option. A value is
    // therefore not examined as an option, even if it starts with dashes.
    ++i;
    if (arg == "--generation") {
      const auto generation = sim::GenerationFromName(value);
      if (!generation) return Fail("unknown generation '" + std::string(value) + "'");
      options.generation = *generation;
    } else if (arg == "--start-flags" || arg == "--reset-status" || arg == "--fault-command") {
      // The limit of 255 makes the casts to uint8_t below lossless.
      const auto n = Number(value, 255);
      if (!n) return Fail(std::string(arg) + " takes a number from 0 to 255");
      if (arg == "--start-flags") options.startFlags = static_cast<uint8_t>(*n);
      if (arg == "--reset-status") options.resetStatus = static_cast<uint8_t>(*n);
      if (arg == "--fault-command") fault.command = static_cast<uint8_t>(*n);
    } else if (arg == "--table6-length") {
      const auto n = Number(value, 188);
      // Number checks only the upper limit: 189 comes back as nullopt, while 100 comes back as a
      // number and is refused here. The empty result must be tested before *n is read.
      if (!n || *n < 104) return Fail("--table6-length takes a number from 104 to 188");
      options.table6Length = static_cast<uint16_t>(*n);
    } else if (arg == "--link") {
      link = value;
    } else if (arg == "--fault") {
      const auto mode = sim::FaultModeFromName(value);
      if (!mode) return Fail("unknown fault mode '" + std::string(value) + "'");
      fault.mode = *mode;
    } else if (arg == "--fault-prefix") {
      const auto bytes = sim::FaultBytesFromText(value);
      if (!bytes) return Fail("--fault-prefix takes hexadecimal digits, two a byte (e.g. 025100)");
      fault.payloadPrefix = *bytes;
    } else if (arg == "--fault-nth" || arg == "--fault-delay") {
      // The limit is the largest uint32_t, so the cast in Number cannot drop bits where unsigned
      // long is wider.
      const auto n = Number(value, 0xFFFFFFFF);
      if (!n) return Fail(std::string(arg) + " takes a number");
      if (arg == "--fault-nth") fault.nth = *n;
      if (arg == "--fault-delay") fault.delayMs = *n;
    } else {
      return Fail("unknown option " + std::string(arg));
    }
  }

  // The signals are taken by sigwait below, on this thread only: block them
  // before any thread starts so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // From here on a stop signal stays pending instead of ending the process, so one that arrives
  // during the set-up below is still picked up by sigwait.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  sim::SimModem modem(options);
  // The fault is set before the terminal opens, so it is in place for the first request.
  modem.SetFault(fault);
  // Declared after the modem and so destroyed before it, which keeps the modem alive for the
  // terminal's whole lifetime.
  sim::SimPty pty(modem, link);
  std::string error;
  if (!pty.Open(error)) {
    std::fprintf(stderr, "modem-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", pty.SlavePath().c_str());
  // Into a pipe or file stdout is normally fully buffered, and main now waits without ending.
  // Without the flush, a program reading the path from the first line would wait too.
  std::fflush(stdout);

  int received = 0;
  // Either signal ends the wait, and which one came makes no difference. Returning from main then
  // runs the destructors of pty and modem, which the signals' default action would skip.
  sigwait(&stop_signals, &received);
  return 0;
}
