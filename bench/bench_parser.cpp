// Sniffer-log parse throughput on a generated packet log against `wc -l` on
// the same file in the same run, and the process's peak memory.
//
//   bench_parser [MB]    (default 1024: a 1 GB log)
//
// Prints the log size, both rates in MB/s, their ratio (goal: at least 0.3)
// and the peak resident set (goal: under 100 MB).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/packetlog_gen.h"
#include "tools/snifferparser.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_parser_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "Packets.txt").string();

  {
    std::FILE* out = std::fopen(log.c_str(), "wb");
    if (!out) return 1;
    PacketLogGenerator generator(2026);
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

  // Both read the file once from the page cache: warm it first.
  std::system(("cat '" + log + "' > /dev/null").c_str());
  auto start = std::chrono::steady_clock::now();
  std::system(("wc -l '" + log + "' > /dev/null").c_str());
  const double wcSeconds = Seconds(start);

  const sniffer::ParseOutputs outputs = sniffer::OutputsBeside(log);
  const char* args[] = {"", log.c_str(), outputs.csv.c_str(), outputs.report.c_str()};
  sniffer::CSnifferParser parser;
  start = std::chrono::steady_clock::now();
  const int result = parser.Run(4, args);
  const double parseSeconds = Seconds(start);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("log_mb %.1f\n", size);
  std::printf("records %llu\n", static_cast<unsigned long long>(parser.RecordsWritten()));
  std::printf("parse_mb_per_s %.1f\n", size / parseSeconds);
  std::printf("wc_mb_per_s %.1f\n", size / wcSeconds);
  std::printf("ratio %.3f\n", wcSeconds / parseSeconds);
  std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(dir);
  return result == sniffer::CSnifferParser::kOk ? 0 : 1;
}
