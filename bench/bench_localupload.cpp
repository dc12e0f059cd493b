// Local firmware upload through the boot-strap channel to the simulated boot
// loader on a pseudo-terminal at 921600 baud, with the loader answering at
// once: image bytes per second of the write phase and of the whole upload
// (erase, write, read-back), against the serial line rate (10 bits a byte).
// The median of several uploads counts.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/hbspcmd.h"
#include "firmware/localupload.h"
#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/sim_bootloader.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBaud = 921600;
constexpr uint32_t kImageBytes = 0x40000;  // the Novar stack area
constexpr int kRuns = 5;

// Notes when the write phase ends (the first "Verifying" status).
class Timing : public firmware::UploadObserver {
 public:
  void UploadStatus(const std::string& text) override {
    if (text.rfind("Verifying", 0) == 0 && write_end_ == Clock::time_point{}) write_end_ = Clock::now();
    if (text.rfind("Writing Block 1/", 0) == 0) write_start_ = Clock::now();
  }
  void UploadProgress(int) override {}
  Clock::time_point write_start_{}, write_end_{};
};

}  // namespace

int main() {
  std::string dir = std::filesystem::temp_directory_path().string() + "/medrana-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "bench_localupload: cannot create a temporary folder\n");
    return 1;
  }
  int status = 0;
  {
    SettingsStore store(dir + "/settings.ini");
    PortMap map(store);
    sim::SimModem modem({sim::Generation::Novar});
    sim::SimBootLoader loader(modem, sim::BootLoaderOptions{sim::Generation::Novar});
    sim::SimPty pty(modem, dir + "/modem");
    jcomport_c port(map);
    std::string error;
    if (!pty.Open(error) || !map.Assign(7, pty.LinkPath()) || !port.Open(7, kBaud, 0)) {
      std::fprintf(stderr, "bench_localupload: cannot set up the simulated loader: %s %s\n", error.c_str(),
                   port.LastError().c_str());
      return 1;
    }
    HBSPCmd bsp(&port);
    firmware::HelloWatch hellos;
    bsp.SetHelloHook([](void* ctx) { static_cast<firmware::HelloWatch*>(ctx)->Notify(); }, &hellos);

    std::vector<uint8_t> image(kImageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    std::vector<double> writes, wholes;
    for (int run = 0; run < kRuns && status == 0; ++run) {
      bsp.SetAnswerHello(true);
      loader.PressReset();
      if (!loader.WaitForMode(sim::BootMode::Loader, 2000)) {
        std::fprintf(stderr, "bench_localupload: the loader did not start\n");
        status = 1;
        break;
      }
      firmware::UploadJob job;
      job.chip = "Novar";
      job.part = 0;
      job.image = image;
      job.bspResetUsable = false;
      job.times = {0, 0, 0};
      Timing timing;
      const auto start = Clock::now();
      const auto outcome = firmware::RunUpload(bsp, job, hellos, timing, {});
      const auto end = Clock::now();
      // The restart wait of 0 ms ends the flow at once; nothing after the read-back counts.
      if (outcome != firmware::UploadOutcome::Completed && outcome != firmware::UploadOutcome::CompletedNoRestart) {
        std::fprintf(stderr, "bench_localupload: upload %d failed\n", run);
        status = 1;
        break;
      }
      const double writeSeconds = std::chrono::duration<double>(timing.write_end_ - timing.write_start_).count();
      const double wholeSeconds = std::chrono::duration<double>(end - start).count();
      writes.push_back(kImageBytes / writeSeconds);
      wholes.push_back(kImageBytes / wholeSeconds);
    }
    if (status == 0) {
      std::sort(writes.begin(), writes.end());
      std::sort(wholes.begin(), wholes.end());
      const double line = kBaud / 10.0;
      const double write = writes[writes.size() / 2], whole = wholes[wholes.size() / 2];
      std::printf("local upload write phase: %.0f bytes/s  line rate: %.0f bytes/s  ratio: %.2f\n", write, line,
                  write / line);
      std::printf("local upload whole (erase, write, read-back): %.0f bytes/s  line rate: %.0f bytes/s  ratio: %.2f\n",
                  whole, line, whole / line);
    }
    bsp.SetHelloHook(nullptr, nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
