// Benchmark: packets per second that the transmit engine sends in a single
// session against the simulated modem over a pseudo-terminal, beside the same
// number of data-request frames sent and answered in a bare loop of host
// commands on the same link. Goal: the session reaches 0.8 of the bare loop
// or better.
//
// Both runs send the same request (the built-in profile's packet, numbered)
// and the modem answers both alike: a reply, then a successful result.
// The session runs twice: with the engine's built-in pause of 2 ms after each
// request, and without it (the engine's own cost).
//
//   bench_htx [packets]     (default 2000)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/payload.h"
#include "sim/sim_data.h"
#include "tests/support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;

class EndSignal {
 public:
  static void Hook(void* ctx) {
    auto* self = static_cast<EndSignal*>(ctx);
    std::lock_guard guard(self->mutex_);
    self->ended_ = true;
    self->changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    ended_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the whole process (every thread: engine, command layer,
// port and simulated modem), in seconds. Unlike the wall clock it hardly
// moves with the machine's load.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// One run: packets per second (wall clock) and CPU microseconds per packet.
struct Rate {
  double perSecond = 0;
  double cpuUsPerPacket = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One single session of `packets` packets.
Rate RunSession(HCmd& hcmd, uint8_t& generation, uint32_t packets, uint32_t pauseMs) {
  HTxTimeouts timeouts;
  timeouts.pauseMs = pauseMs;
  HTx htx(&hcmd, nullptr, &generation, timeouts);
  EndSignal end;
  htx.SetSessionEndHook(&EndSignal::Hook, &end);
  TxSettings profile = TxSettings::BuiltIn();
  profile.SetPacketCount(packets);
  profile.SetPacketNumberFlag(true);
  htx.SetProfile(profile);
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  if (!htx.StartSession(false, true, false)) return {};
  end.Wait();
  const double seconds = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds() - cpuStart;
  const TxCounterSet c = htx.GetSingleCounters();
  if (c[kTxAccepted] != packets || c[kTxResults] != packets) {
    std::fprintf(stderr, "session: %u accepted, %u results of %u\n", c[kTxAccepted],
                 c[kTxResults], packets);
  }
  return {packets / seconds, cpu * 1e6 / packets};
}

// Counts the results of the bare loop.
class ResultCount {
 public:
  static void Hook(void* ctx, uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, uint8_t) {
    auto* self = static_cast<ResultCount*>(ctx);
    std::lock_guard guard(self->mutex_);
    ++self->count_;
    self->changed_.notify_all();
  }
  bool WaitFor(uint32_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t count_ = 0;
};

// Packets per second of `packets` bare exchanges of the same request, until
// every result has come.
Rate RunBareLoop(HCmd& hcmd, uint8_t generation, uint32_t packets) {
  ResultCount results;
  hcmd.SetTxResultHook(&results, &ResultCount::Hook);
  TxSettings profile = TxSettings::BuiltIn();
  profile.SetPacketNumberFlag(true);
  profile.SetChipGeneration(generation);
  SessionPacketState state;
  DataRequest request;
  if (!BuildSessionPayload(profile, state, TimeOfDay{}, request).ok()) return {};
  CmdResult reply;
  uint32_t answered = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  for (uint32_t i = 0; i < packets; ++i) {
    if (hcmd.SendAndWait(kDataRequestType, kDataRequestOp, static_cast<uint16_t>(request.size),
                         request.bytes.data(), &reply, 2000, 4)) {
      ++answered;
    }
  }
  const bool allResults = results.WaitFor(packets);
  const double seconds = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds() - cpuStart;
  hcmd.SetTxResultHook(nullptr, nullptr);
  if (answered != packets || !allResults) {
    std::fprintf(stderr, "bare loop: %u of %u answered\n", answered, packets);
  }
  return {packets / seconds, cpu * 1e6 / packets};
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t packets = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  SimLink link(sim::SimOptions{sim::Generation::Mirot});
  if (!link.Ok()) {
    std::fprintf(stderr, "bench_htx: %s\n", link.Error().c_str());
    return 1;
  }
  sim::AttachDataService(link.modem());  // accepts every request, then a result
  uint32_t sendRxAck = 0;
  uint8_t generation = 1;
  auto hcmd = std::make_unique<HCmd>(&link.port(), &sendRxAck, &generation);

  // Rounds alternate between the two, so that a change in the machine's load
  // hits both; the median of each is reported.
  std::vector<double> bare, engine, bareCpu, engineCpu;
  for (int round = 0; round < kRounds; ++round) {
    const Rate b = RunBareLoop(*hcmd, generation, packets);
    const Rate e = RunSession(*hcmd, generation, packets, 0);
    bare.push_back(b.perSecond);
    bareCpu.push_back(b.cpuUsPerPacket);
    engine.push_back(e.perSecond);
    engineCpu.push_back(e.cpuUsPerPacket);
  }
  const Rate paced = RunSession(*hcmd, generation, packets, HTxTimeouts{}.pauseMs);
  hcmd.reset();
  const double bareMedian = Median(bare);
  const double engineMedian = Median(engine);

  std::printf("bench_htx: %u data requests over a pseudo-terminal, median of %d rounds\n",
              packets, kRounds);
  std::printf("  bare loop of host commands   %8.0f packets/s  %6.1f us CPU a packet\n",
              bareMedian, Median(bareCpu));
  std::printf("  single session, no pause     %8.0f packets/s  %6.1f us CPU a packet  (%.2f of the "
              "bare loop)\n",
              engineMedian, Median(engineCpu), engineMedian / bareMedian);
  std::printf("  single session, 2 ms pause   %8.0f packets/s  %6.1f us CPU a packet  (%.2f of the "
              "bare loop)\n",
              paced.perSecond, paced.cpuUsPerPacket, paced.perSecond / bareMedian);
  std::printf("  goal: single session >= 0.80 of the bare loop: %s\n",
              engineMedian >= 0.8 * bareMedian ? "met" : "NOT met");
  return 0;
}
