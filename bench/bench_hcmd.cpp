// Parameter-read round trips per second against the simulated modem on a
// pseudo-terminal: through HCmd (real serial port code, reader thread,
// dispatcher, signals) next to a bare loop in the same run that writes the
// same request frames to a terminal and reads the replies itself, with no
// threads or queues on the host side. Each side has its own simulated modem
// and terminal, open for the whole run; short rounds of the two alternate so
// that both meet the same machine load, and the median round of each counts.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "link/hcmd.h"
#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr int kTripsPerRound = 1000;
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

int OpenRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio {};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// One round of the bare loop; round trips per second, 0 on failure.
double BareRound(int fd) {
  uint8_t frame[hostframe::kMaxHostWire];
  const std::size_t length = hostframe::BuildHostFrame(2, 2, kRequest, frame);
  uint8_t reply[hostframe::kMaxHostWire];
  const auto start = Clock::now();
  for (int i = 0; i < kTripsPerRound; ++i) {
    if (::write(fd, frame, length) != static_cast<ssize_t>(length)) return 0;
    // Start byte and length, then L bytes and the sum.
    if (!ReadExactly(fd, reply, 3)) return 0;
    const std::size_t l = reply[1] | (reply[2] << 8);
    if (l < 2 || !ReadExactly(fd, reply + 3, l + 1)) return 0;
    if (hostframe::Sum8(l + 2, reply + 1) != reply[l + 3] || reply[4] != frame[4]) return 0;
  }
  return kTripsPerRound / std::chrono::duration<double>(Clock::now() - start).count();
}

// One round through HCmd; round trips per second, 0 on failure.
double HCmdRound(HCmd& hcmd) {
  CmdResult reply;
  const auto start = Clock::now();
  for (int i = 0; i < kTripsPerRound; ++i) {
    if (!hcmd.SendAndWait(2, 2, sizeof kRequest, kRequest, &reply, 2000) || reply.status != 1) {
      return 0;
    }
  }
  return kTripsPerRound / std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
    sim::SimModem bare_modem;
    sim::SimPty bare_pty(bare_modem);
    sim::SimModem modem;
    sim::SimPty pty(modem, dir + "/modem");
    SettingsStore store(dir + "/settings.ini");
    PortMap map(store);
    jcomport_c port(map);
    std::string error;
    int fd = -1;
    if (!bare_pty.Open(error) || !pty.Open(error) || !map.Assign(7, pty.LinkPath())) {
      std::fprintf(stderr, "bench_hcmd: cannot set up the simulated modems: %s\n", error.c_str());
    } else if ((fd = OpenRaw(bare_pty.SlavePath())) < 0) {
      std::fprintf(stderr, "bench_hcmd: cannot open %s\n", bare_pty.SlavePath().c_str());
    } else if (!port.Open(7, 921600, 0)) {
      std::fprintf(stderr, "bench_hcmd: %s\n", port.LastError().c_str());
    } else {
      std::vector<double> bare;
      std::vector<double> layered;
      {
        HCmd hcmd(&port, nullptr, nullptr);
        for (int round = 0; round < kRounds; ++round) {
          bare.push_back(BareRound(fd));
          layered.push_back(HCmdRound(hcmd));
        }
      }
      const double b = Median(bare);
      const double h = Median(layered);
      if (b > 0 && h > 0) {
        std::printf("HCmd GetParam round trips/s: %.0f  bare loop: %.0f  ratio: %.2f\n", h, b,
                    h / b);
        result = 0;
      } else {
        std::fprintf(stderr, "bench_hcmd: a round failed (HCmd %.0f/s, bare %.0f/s)\n", h, b);
      }
    }
    if (fd >= 0) ::close(fd);
    port.Close();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
