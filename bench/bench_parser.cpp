// Sniffer-log parse throughput on a generated packet log against `wc -l` on
// the same file in the same run, and the process's peak memory.
//
//   bench_parser [MB] [runs]    (defaults 1024: a 1 GB log, and 3 runs)
//
// The log is written to the temporary folder and removed at the end, with
// the parser's outputs. Both programs read it from the page cache (warmed
// first); each runs `runs` times and its best run counts, in wall time and
// in CPU time (user and system; on a shared machine the steadier figure).
// Prints the log size, both rates in MB/s, their ratios (goal: at least 0.3)
// and the peak resident set. The log's serial numbers are those of a fixed
// set of nodes, as on a real network, so the analyzers' distinct values stay
// few and the peak shows what the parser itself holds.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/packetlog_gen.h"
#include "tools/snifferparser.h"

namespace {

constexpr uint32_t kNodes = 250;  // nodes of the generated network

struct Times {
  double wall = 1e30;  // seconds
  double cpu = 1e30;   // seconds, user and system
};

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The best of `runs` runs of `work`, whose CPU time is counted for `who`.
Times Best(int runs, int who, const std::function<bool()>& work, bool& ok) {
  Times best;
  for (int i = 0; i < runs; ++i) {
    const double cpu = CpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    best.cpu = std::min(best.cpu, CpuSeconds(who) - cpu);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_parser_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "Packets.txt").string();

  {
    std::FILE* out = std::fopen(log.c_str(), "wb");
    if (!out) return 1;
    PacketLogGenerator generator(2026, kNodes);
    std::string chunk = PacketLogGenerator::Header(), unused;
    uint64_t written = 0;
    while (written < megabytes << 20) {
      for (int i = 0; i < 2000; ++i) generator.Next(chunk, unused);
      unused.clear();
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      written += chunk.size();
      chunk.clear();
    }
    std::fclose(out);
  }
  const double size = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);

  bool ok = true;
  std::system(("cat '" + log + "' > /dev/null").c_str());
  const std::string wc = "wc -l '" + log + "' > /dev/null";
  const Times wcTimes = Best(runs, RUSAGE_CHILDREN, [&] { return std::system(wc.c_str()) == 0; }, ok);

  const sniffer::ParseOutputs outputs = sniffer::OutputsBeside(log);
  const char* args[] = {"", log.c_str(), outputs.csv.c_str(), outputs.report.c_str()};
  uint64_t records = 0;
  const Times parseTimes = Best(runs, RUSAGE_SELF, [&] {
    sniffer::CSnifferParser parser;
    const bool parsed = parser.Run(4, args) == sniffer::CSnifferParser::kOk;
    records = parser.RecordsWritten();
    return parsed;
  }, ok);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("log_mb %.1f\n", size);
  std::printf("records %llu\n", static_cast<unsigned long long>(records));
  std::printf("runs %d (best counts)\n", runs);
  std::printf("parse_mb_per_s %.1f\n", size / parseTimes.wall);
  std::printf("wc_mb_per_s %.1f\n", size / wcTimes.wall);
  std::printf("ratio %.3f\n", wcTimes.wall / parseTimes.wall);
  std::printf("parse_cpu_mb_per_s %.1f\n", size / parseTimes.cpu);
  std::printf("wc_cpu_mb_per_s %.1f\n", size / wcTimes.cpu);
  std::printf("cpu_ratio %.3f\n", wcTimes.cpu / parseTimes.cpu);
  std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
