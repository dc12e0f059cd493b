// Parameter-read round trips per second against the simulated modem on a
// pseudo-terminal: through HCmd (real serial port code, reader thread,
// dispatcher, signals) next to a bare loop in the same run that writes the
// same request frames to the terminal and reads the replies itself, with no
// threads or queues on the host side. Each side runs three times, alternating;
// the best run of each counts.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "link/hcmd.h"
#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 4000;
constexpr int kRuns = 3;
// GetParam of table 6, index 5, one item.
constexpr uint8_t kRequest[] = {6, 5, 0, 1, 0};

// Reads exactly `count` bytes; false on error or after 2 s without data.
bool ReadExactly(int fd, uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, out + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd in{fd, POLLIN, 0};
    if (::poll(&in, 1, 2000) <= 0) return false;
  }
  return true;
}

double BareLoop(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  termios tio {};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  uint8_t frame[hostframe::kMaxHostWire];
  const std::size_t length = hostframe::BuildHostFrame(2, 2, kRequest, frame);
  uint8_t reply[hostframe::kMaxHostWire];
  const auto start = Clock::now();
  int done = 0;
  for (; done < kRoundTrips; ++done) {
    if (::write(fd, frame, length) != static_cast<ssize_t>(length)) break;
    // Start byte and length, then L bytes and the sum.
    if (!ReadExactly(fd, reply, 3)) break;
    const std::size_t l = reply[1] | (reply[2] << 8);
    if (!ReadExactly(fd, reply + 3, l + 1)) break;
    if (hostframe::Sum8(l + 2, reply + 1) != reply[l + 3] || reply[4] != frame[4]) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return done == kRoundTrips ? done / seconds : 0;
}

double HCmdLoop(jcomport_c& port) {
  HCmd hcmd(&port, nullptr, nullptr);
  CmdResult reply;
  const auto start = Clock::now();
  int done = 0;
  for (; done < kRoundTrips; ++done) {
    if (!hcmd.SendAndWait(2, 2, sizeof kRequest, kRequest, &reply, 2000) || reply.status != 1) {
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return done == kRoundTrips ? done / seconds : 0;
}

}  // namespace

int main() {
  std::string dir = std::filesystem::temp_directory_path().string() + "/medrana-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "bench_hcmd: cannot create a temporary folder\n");
    return 1;
  }
  int result = 1;
  {
    sim::SimModem modem;
    sim::SimPty pty(modem, dir + "/modem");
    SettingsStore store(dir + "/settings.ini");
    PortMap map(store);
    std::string error;
    if (!pty.Open(error) || !map.Assign(7, pty.LinkPath())) {
      std::fprintf(stderr, "bench_hcmd: cannot set up the simulated modem: %s\n", error.c_str());
    } else {
      double bare = 0;
      double layered = 0;
      for (int run = 0; run < kRuns; ++run) {
        bare = std::max(bare, BareLoop(pty.SlavePath()));
        jcomport_c port(map);
        if (!port.Open(7, 921600, 0)) {
          std::fprintf(stderr, "bench_hcmd: %s\n", port.LastError().c_str());
          break;
        }
        layered = std::max(layered, HCmdLoop(port));
        port.Close();
      }
      if (bare > 0 && layered > 0) {
        std::printf("HCmd GetParam round trips/s: %.0f  bare loop: %.0f  ratio: %.2f\n", layered,
                    bare, layered / bare);
        result = 0;
      } else {
        std::fprintf(stderr, "bench_hcmd: a run failed (HCmd %.0f/s, bare %.0f/s)\n", layered,
                     bare);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
