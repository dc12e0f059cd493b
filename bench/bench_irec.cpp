// Received-packet indications taken in per second, with the loss count: the
// whole receive road of the host (byte machine, dispatcher, indication
// thread, the reception engine's record, ring and statistics, one packet
// hook) under a burst of minimal indications.
//
// Two feeds of the same byte stream:
//   pty   a pseudo-terminal: a writer thread plays the modem on the
//         controlling side, the host opens the terminal with the real serial
//         port code (reader thread, one call per byte);
//   fake  the bytes go straight into the command layer's byte consumer
//         through the fake port, on the feeding thread.
// Each feed runs three ways:
//   burst     the modem sends as fast as the transport takes the bytes;
//             frames the host cannot keep up with are lost for want of pool
//             blocks, and counted;
//   paced     the modem sends at a set rate (--rate, 50000 indications per
//             second unless given; a modem at 921600 baud manages about
//             3000 of these frames per second);
//   windowed  the feeder waits while more than 300 frames are in flight, so
//             nothing can be lost: the sustained rate of the host's road.
//
// A minimal indication is the plain layout with a 4-byte payload (the packet
// number as 4 BCD bytes): 31 bytes on the wire.
//
//   bench_irec [--count N] [--rate N] [--one-core]
// --one-core pins the whole process to one CPU. Besides the wall-clock rate
// the process CPU time is reported, and indications per CPU second.
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/irec.h"
#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/fakeport.h"
#include "sim/sim_rx.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kDigits = 4;            // BCD bytes of the packet number
constexpr uint32_t kWindow = 300;         // frames in flight in the windowed runs
constexpr std::size_t kChunkFrames = 64;  // frames per write
constexpr uint8_t kCom = 9;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The stream of `count` indications numbered 0 to count - 1, and where each
// frame ends.
struct Stream {
  std::vector<uint8_t> bytes;
  std::size_t frameSize = 0;
};

Stream BuildStream(uint32_t count) {
  Stream s;
  sim::SimRxPacket p;
  p.packetType = 0x02;
  p.service = 8;
  for (uint32_t i = 0; i < count; ++i) {
    p.payload = sim::MakeBcd(i, kDigits);
    const std::vector<uint8_t> payload = sim::EncodeRxIndication(p, sim::Generation::Kavel);
    uint8_t frame[64];
    const std::size_t n =
        hostframe::Encode(hostframe::kStart, hostframe::kClassIndication,
                          hostframe::CommandByte(3, 8), payload, frame, sizeof frame);
    if (s.frameSize == 0) {
      s.frameSize = n;
      s.bytes.reserve(n * count);
    }
    s.bytes.insert(s.bytes.end(), frame, frame + n);
  }
  return s;
}

// The one packet hook: counts the records and the gaps in their numbers.
struct Listener {
  std::atomic<uint32_t> received{0};
  std::atomic<uint32_t> gaps{0};
  uint32_t expected = 0;  // indication thread only
  jos_signal_c progress;

  static void Take(void* ctx, const RxPacketRecord* r) {
    auto* self = static_cast<Listener*>(ctx);
    if (r->packetNumber != self->expected) ++self->gaps;
    self->expected = r->packetNumber + 1;
    const uint32_t n = self->received.fetch_add(1, std::memory_order_release) + 1;
    if (n % 32 == 0) self->progress.Set();
  }
};

struct Result {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  uint32_t received = 0;
  uint32_t lost = 0;
  uint32_t gaps = 0;
  uint32_t outOfBlocks = 0;
  uint32_t dropped = 0;
};

// Feeds `stream` through `write` in chunks of whole frames: as fast as it
// goes, at `perSecond`, or holding at most kWindow frames in flight. Then
// waits until every record came or nothing moved for two seconds.
enum class Feed { kBurst, kPaced, kWindowed };

const char* FeedName(Feed feed) {
  switch (feed) {
    case Feed::kBurst:
      return "burst";
    case Feed::kPaced:
      return "paced";
    case Feed::kWindowed:
      return "windowed";
  }
  return "";
}

template <typename Write>
Result Run(const Stream& stream, uint32_t count, Feed feed, uint32_t perSecond, BytePort& port,
           Write write) {
  Result result;
  const uint32_t trailer = 0;
  auto hcmd = std::make_unique<HCmd>(&port, nullptr, nullptr);
  auto irec = std::make_unique<IRec>(hcmd.get(), &trailer, nullptr);
  irec->SetPacketCounterDigits(kDigits);
  Listener listener;
  irec->SetDataLogHook(&listener, &Listener::Take);

  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  for (uint32_t sent = 0; sent < count;) {
    const uint32_t frames = std::min<uint32_t>(kChunkFrames, count - sent);
    while (feed == Feed::kWindowed &&
           sent + frames > listener.received.load(std::memory_order_acquire) + kWindow) {
      listener.progress.Wait(5);
    }
    if (feed == Feed::kPaced) {
      // Frame `sent` is due sent / perSecond seconds after the start.
      std::this_thread::sleep_until(
          start + std::chrono::nanoseconds(uint64_t{sent} * 1000000000u / perSecond));
    }
    if (!write(stream.bytes.data() + std::size_t{sent} * stream.frameSize,
               frames * stream.frameSize))
      break;
    sent += frames;
  }
  uint32_t last = 0;
  auto moved = Clock::now();
  while (listener.received < count) {
    listener.progress.Wait(20);
    const uint32_t now = listener.received;
    if (now != last) {
      last = now;
      moved = Clock::now();
    } else if (Clock::now() - moved > std::chrono::seconds(2)) {
      break;
    }
  }
  // Up to the moment the last record was seen.
  result.wallSeconds = std::chrono::duration<double>(moved - start).count();
  result.cpuSeconds = CpuSeconds() - cpu0;
  result.received = listener.received;
  result.lost = count - listener.received;
  result.gaps = listener.gaps;
  const HCmd::Counters c = hcmd->GetCounters();
  result.outOfBlocks = c.outOfBlocks;
  result.dropped = c.indicationsDropped;
  hcmd.reset();  // the engine is its listener: the command layer goes first
  return result;
}

void Print(const char* port, Feed feed, uint32_t perSecond, uint32_t count, const Result& r) {
  const double rate = r.received / std::max(r.wallSeconds, 1e-9);
  const double perCpu = r.received / std::max(r.cpuSeconds, 1e-9);
  char feedText[32];
  if (feed == Feed::kPaced) {
    std::snprintf(feedText, sizeof feedText, "paced %u/s", perSecond);
  } else {
    std::snprintf(feedText, sizeof feedText, "%s", FeedName(feed));
  }
  std::printf(
      "%-4s %-16s %8u sent %8u taken %8u lost %9.0f ind/s  cpu %6.2f s %9.0f ind/cpu-s"
      "  (gaps %u, out of blocks %u, dropped %u)\n",
      port, feedText, count, r.received, r.lost, rate, r.cpuSeconds, perCpu, r.gaps, r.outOfBlocks,
      r.dropped);
  std::fflush(stdout);
}

// The modem's side of a pseudo-terminal: blocking writes of whole chunks.
bool WriteAll(int fd, const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool RunPty(const Stream& stream, uint32_t count, Feed feed, uint32_t perSecond,
            const std::string& dir) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "bench_irec: cannot open a pseudo-terminal\n");
    return false;
  }
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  SettingsStore store(dir + "/settings.ini");
  PortMap map(store);
  bool ok = false;
  if (map.Assign(kCom, name)) {
    jcomport_c port(map);
    if (port.Open(kCom, 921600, 0)) {
      const Result r =
          Run(stream, count, feed, perSecond, port,
              [master](const uint8_t* b, std::size_t n) { return WriteAll(master, b, n); });
      Print("pty", feed, perSecond, count, r);
      port.Close();
      ok = true;
    } else {
      std::fprintf(stderr, "bench_irec: %s\n", port.LastError().c_str());
    }
  }
  ::close(slave);
  ::close(master);
  return ok;
}

bool RunFake(const Stream& stream, uint32_t count, Feed feed, uint32_t perSecond) {
  sim::FakePort port(921600);
  const Result r =
      Run(stream, count, feed, perSecond, port, [&port](const uint8_t* b, std::size_t n) {
        port.Inject(std::span<const uint8_t>(b, n));
        return true;
      });
  Print("fake", feed, perSecond, count, r);
  return true;
}

// The engine alone: the listener's values handed straight to IRec on this
// thread (record, packet number, PL check, ring, statistics, one hook), to
// tell its share from the command layer's.
void RunEngineOnly(uint32_t count) {
  const uint32_t trailer = 0;
  IRec irec(nullptr, &trailer, nullptr);
  irec.SetPacketCounterDigits(kDigits);
  Listener listener;
  irec.SetDataLogHook(&listener, &Listener::Take);
  static const uint8_t kSerial[16] = {};
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> bcd = sim::MakeBcd(i, kDigits);
    IRec::OnDataIndication(&irec, 0, 2, 0, 0, 8, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, kDigits, bcd.data(),
                           kSerial, 0, 0, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("engine alone     %8u fed   %8u taken %9.0f ind/s  cpu %6.2f s  (gaps %u)\n", count,
              listener.received.load(), count / seconds, CpuSeconds() - cpu0, listener.gaps.load());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t count = 1000000;
  uint32_t perSecond = 50000;
  bool oneCore = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      count = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      perSecond = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--one-core") == 0) {
      oneCore = true;
    } else {
      std::fprintf(stderr, "usage: bench_irec [--count N] [--rate N] [--one-core]\n");
      return 2;
    }
  }
  if (count == 0 || count > 99999999 || perSecond == 0) {
    std::fprintf(stderr,
                 "bench_irec: the count must lie between 1 and 99999999, the rate above 0\n");
    return 2;
  }
  if (oneCore) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
      std::fprintf(stderr, "bench_irec: cannot pin to one CPU\n");
  }
  std::string dir = std::filesystem::temp_directory_path().string() + "/medrana-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "bench_irec: cannot create a temporary folder\n");
    return 1;
  }
  const Stream stream = BuildStream(count);
  std::printf("%u minimal indications of %zu bytes%s\n", count, stream.frameSize,
              oneCore ? ", pinned to one CPU" : "");
  RunEngineOnly(count);
  bool ok = true;
  for (Feed feed : {Feed::kBurst, Feed::kPaced, Feed::kWindowed}) {
    ok = RunPty(stream, count, feed, perSecond, dir) && ok;
    ok = RunFake(stream, count, feed, perSecond) && ok;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok ? 0 : 1;
}
