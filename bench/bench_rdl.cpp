// Remote firmware download: a 200 KiB image written to one remote node of the
// simulated network (two hops away, reached through the real serial code on
// a pseudo-terminal) with 0 % and 5 % of the chunks lost on the way. Figures:
// the time of the write (erase, sectors, finalize; the chunk pauses are not
// taken: they are the network's pace, not the program's), the chunks sent
// against the chunks of the image, and the resends per lost chunk (one is
// the least possible: a lost chunk is found by the next map read and sent
// again).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "firmware/rdlengine.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_network.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kImageBytes = 200 * 1024;
constexpr uint16_t kNode = 6;

class Quiet : public firmware::RdlObserver {
 public:
  void RdlStatus(const std::string&) override {}
  void RdlNodeColour(uint16_t, firmware::RdlColour) override {}
  void RdlListChanged(firmware::RdlList) override {}
  void RdlProgress(int, int) override {}
  void RdlTreeChanged() override {}
  void RdlLogFailed(const std::string&) override {}
};

struct Result {
  bool ok = false;
  double ms = 0;
  uint32_t sent = 0, lost = 0, mapReads = 0;
};

Result Run(double loss) {
  Result result;
  SimLink link({}, 921600);
  if (!link.Ok()) {
    std::fprintf(stderr, "bench_rdl: %s\n", link.Error().c_str());
    return result;
  }
  const sim::NodeSerial modemSerial = sim::SimDownloadNetwork::SerialOf(1);
  auto network = sim::SimDownloadNetwork::Attach(link.modem(), modemSerial, 16, 12345);
  network->AddNode(5, 1, sim::SimDownloadNetwork::SerialOf(5));
  network->AddNode(kNode, 5, sim::SimDownloadNetwork::SerialOf(kNode));
  network->SetLossRate(kNode, loss);
  uint32_t rxAck = 0, trailer = 0, rvd = 0;
  uint8_t generation = 0, dll = 0;
  Quiet quiet;
  {
    HCmd hcmd(&link.port(), &rxAck, &generation);
    IRec irec(&hcmd, &trailer, &generation);
    HTx htx(&hcmd, nullptr, &generation);
    HCfg hcfg(&hcmd, &generation, &dll, &rvd);
    RemoteHCmd remote(&hcmd, &hcfg, &irec, &htx, RemoteHCmdTimeouts{2000, 2000, 2000, 2000, 2000, 2000, 2000,
                                                                    2000, 2000, 2000});
    const std::string log = std::filesystem::temp_directory_path() / "medrana-bench-rdl-log.txt";
    firmware::RemoteDownload engine(&hcmd, &remote, &hcfg, quiet, firmware::RdlTiming{0.0}, log);
    engine.Init();
    firmware::RdlSettings settings;
    settings.mode = firmware::RdlMode::Unicast;
    settings.stage = firmware::RdlStage::EraseUpload;
    engine.SetSettings(settings);
    if (!engine.LoadTopology()) return result;
    engine.BuildNodeOrder();
    std::vector<uint8_t> image(kImageBytes);
    for (uint32_t i = 0; i < kImageBytes; ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    engine.SetImage(image);
    const auto start = Clock::now();
    result.ok = engine.EraseNode(kNode) && engine.WriteImageToNode(kNode);
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::filesystem::remove(log);
  }
  const sim::UpdateArea area = network->Area(kNode);
  result.sent = area.chunkWrites;
  result.lost = area.chunksLost;
  result.mapReads = area.mapReads;
  return result;
}

}  // namespace

int main() {
  const uint32_t chunks = kImageBytes / firmware::kRdlChunkBytes;
  int status = 0;
  for (double loss : {0.0, 0.05}) {
    const Result r = Run(loss);
    if (!r.ok) status = 1;
    const uint32_t resends = r.sent - chunks;
    std::printf("loss %2.0f%%: %s, %.0f ms, %.0f chunks/s, chunks sent: %u image chunks: %u lost: %u "
                "resends per lost chunk: %.2f map reads: %u\n",
                loss * 100, r.ok ? "written" : "FAILED", r.ms, r.ms > 0 ? chunks * 1000.0 / r.ms : 0.0, r.sent,
                chunks, r.lost, r.lost == 0 ? 0.0 : static_cast<double>(resends) / r.lost, r.mapReads);
  }
  return status;
}
