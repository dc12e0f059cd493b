// The simulated modem of `medrana --simulated`; see sim_workbench.h.
#include "sim/sim_workbench.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/chipgeneration.h"
#include "link/hostframe.h"
#include "link/lebytes.h"
#include "sim/sim_ccp.h"
#include "sim/sim_cmd.h"
#include "sim/sim_counters.h"
#include "sim/sim_data.h"
#include "sim/sim_dlmanager.h"
#include "sim/sim_embedded.h"
#include "sim/sim_netlayer.h"
#include "sim/sim_network.h"
#include "sim/sim_nodetable.h"
#include "sim/sim_novar.h"
#include "sim/sim_rf.h"
#include "sim/sim_rx.h"

namespace sim {

namespace {

constexpr uint8_t kStateType = 1;
constexpr uint8_t kOpReset = 0, kOpRestart = 4;
constexpr uint32_t kBackMarginMs = 10;  // from the application's start to its answer
constexpr uint32_t kBackBoundMs = 5000;  // a reset answered by then, or never
constexpr uint8_t kDataType = 3;
constexpr uint8_t kDataOp = 0;
constexpr uint8_t kAddressingNodeId = 1;
constexpr uint16_t kModemNode = 1;
constexpr uint16_t kNetworkId = 1;
constexpr uint16_t kUartRateWord = 5;   // table 6 (and its factory value, table 8)
constexpr uint16_t kSerialWordsFirst = 96, kSerialWordsLast = 103;  // table 6
// Table 6 words of the network layer: its operation mode, and where the node
// stands in its network (parent, network concentrator, distance to it).
constexpr uint16_t kOperationModeWord = 49;
constexpr uint16_t kOperationModeBase = 3;
constexpr uint16_t kParentWord = 32, kConcentratorWord = 33, kDistanceWord = 34;
constexpr uint8_t kSnEntryAge = 5;
constexpr uint32_t kLoopbackDelayMs = 5;
constexpr uint8_t kNumberDigits = 1;    // packed-BCD bytes of the packet number
constexpr std::size_t kPatternBytes = 24;
constexpr uint32_t kTravelMs = 12;      // a packet's time on the line, before jitter
// Table 6 of every generation holds all its words: the network-layer block
// (words 104..187) that the ZVL console reads whole, and on Novar table 18
// (words 161..182), where the host reads it while the versions table's
// MultiPHY flag is 0.
constexpr uint16_t kTable6Words = ParamTables::kMainTableMax;

// "$hh:mm:ss.mmm" of the local time `ago` ms before now.
std::string Stamp(std::chrono::milliseconds ago) {
  const auto sent = std::chrono::system_clock::now() - ago;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sent.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "$%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

static_assert(static_cast<uint8_t>(Generation::Kavel) == kChipKavel &&
              static_cast<uint8_t>(Generation::Mirot) == kChipMirot &&
              static_cast<uint8_t>(Generation::Novar) == kChipNovar);

// The "UART Rate" word's unit (bit/s) on a modem of `generation`: the one
// the configuration pages show it in.
uint32_t RateUnit(Generation generation) { return UartRateUnit(static_cast<uint8_t>(generation)); }

// Sets the "UART Rate" word for a UART that runs at `rate` bit/s: false, and
// nothing set, when the word cannot say it.
bool SetUartRate(SimState& s, uint32_t rate) {
  if (!RunsAt(s.generation, rate)) return false;
  for (const uint8_t table : {6, 8}) s.tables.Set(table, kUartRateWord, rate / RateUnit(s.generation));
  return true;
}

}  // namespace

bool RunsAt(Generation generation, uint32_t rate) { return rate / RateUnit(generation) <= 0xFFFF; }

std::optional<Generation> GenerationFromName(std::string_view name) {
  if (name == "kavel") return Generation::Kavel;
  if (name == "mirot") return Generation::Mirot;
  if (name == "novar") return Generation::Novar;
  return std::nullopt;
}

struct SimWorkbench::Families {
  std::shared_ptr<SimNetwork> routing;
  std::shared_ptr<EmbeddedState> embedded;
  std::shared_ptr<SimNetLayer> netLayer;
  std::shared_ptr<SimNodeTable> nodeTable;
  std::shared_ptr<SimCounters> counters;
  std::shared_ptr<SimDownloadNetwork> network;
  std::shared_ptr<SimDownloadManager> manager;
  std::shared_ptr<SimCcpNetwork> ccp;
  std::shared_ptr<SimRfNetwork> rf;
  std::mutex mutex;  // the answers, and the wake-up of both threads
  std::condition_variable_any wake;
  struct Answer {
    uint8_t op;
    std::vector<uint8_t> payload;  // status, data
  };
  std::deque<Answer> answers;  // resets and restarts not answered yet
  std::atomic<uint32_t> sent{0};
};

namespace {
constexpr uint8_t kRemoteCommandPort = 1;
constexpr uint8_t kHostFrameStart = 0xCA;
constexpr uint8_t kAgentFrameStart = 0xCB;
}  // namespace

SimDownloadNetwork& SimWorkbench::DownloadNetwork() { return *families_->network; }
SimRfNetwork& SimWorkbench::RfNetwork() { return *families_->rf; }

SimWorkbench::SimWorkbench(const WorkbenchOptions& options)
    : options_(options),
      modem_(SimOptions{options.generation, 0, 6, kTable6Words}),
      families_(std::make_unique<Families>()) {
  Families& f = *families_;
  // The routing tables: table routing to each peer; the source routing of
  // the tree below the modem is the download network's node table (the one
  // the remote download and the topology read), attached below.
  f.routing = std::make_shared<SimNetwork>();
  f.routing->routes[0] = {{kPeers[0], kPeers[0], 0}, {kPeers[1], kPeers[1], 0}};
  RegisterNetHandlers(modem_, f.routing);
  f.embedded = AttachEmbeddedApps(modem_);
  f.netLayer = AttachNetLayer(modem_);
  f.counters = AttachCounters(modem_);
  f.counters->SetCounters(10, {12, 0, 3, 40, 7, 0, 1, 2});
  f.counters->SetCounters(11, {120, 4, 33, 2, 0, 9, 17, 5});
  // The node table first: the download network then takes the table queries
  // it shares with it, and the node table keeps its rank word and deletions.
  f.nodeTable = AttachNodeTable(modem_);
  f.network = SimDownloadNetwork::Attach(modem_, SimDownloadNetwork::SerialOf(kModemNode));
  for (const uint16_t peer : kPeers) {
    f.network->AddNode(peer, kModemNode, SimDownloadNetwork::SerialOf(peer));
    f.nodeTable->nodes.push_back(MakeTableNode(peer, kModemNode, 3, 200));
  }
  // The modem is the base station of the network: entry i of its S/N table
  // holds the serial number of node id i, its own (1) and the peers' (2, 3),
  // as many as its node-information table has nodes.
  static_assert(kPeers[0] == kModemNode + 1 && kPeers[1] == kPeers[0] + 1);
  std::vector<SimNetLayer::SnEntry> serials{{SimDownloadNetwork::SerialOf(kModemNode), kSnEntryAge}};
  for (const uint16_t peer : kPeers) serials.push_back({SimDownloadNetwork::SerialOf(peer), kSnEntryAge});
  SetSnTable(modem_, *f.netLayer, std::move(serials));
  f.manager = SimDownloadManager::Attach(modem_, f.network);
  f.ccp = AttachCcpNetwork(modem_, &f.network->remote());
  f.rf = AttachRfNetwork(modem_);
  f.rf->AddRemote({kPeers[0], 1, 0x00A1B2C3, 42, false});
  f.rf->AddRemote({kPeers[1], 2, 0x00D4E5F6, 17, false});
  if (options.generation == Generation::Novar) LoadNovarPhyValues(modem_);
  modem_.WithState([&options](SimState& s) {
    s.tables.Set(kAddressTable, kNetIdIndex, kNetworkId);
    s.tables.Set(kAddressTable, kNodeIdIndex, kModemNode);
    // The base station, as the neighbour-network record and the download
    // network have it: its own concentrator, without a parent, at distance 0.
    s.tables.Set(6, kOperationModeWord, kOperationModeBase);
    s.tables.Set(6, kParentWord, 0);
    s.tables.Set(6, kConcentratorWord, kModemNode);
    s.tables.Set(6, kDistanceWord, 0);
    // Factory values burnt for every parameter in use but the serial-number
    // words, which a new modem gets from its owner.
    for (uint16_t i = 0; i < s.tables.Table6Length(); ++i) {
      if (i < kSerialWordsFirst || i > kSerialWordsLast) s.tables.Set(8, i, s.tables.Get(6, i));
    }
    for (uint16_t word = 1; word <= 4; ++word) {
      for (uint16_t bit = 0; bit < 16; ++bit) s.tables.Set(8, word * 256 + bit, s.tables.Get(6, word * 256 + bit));
    }
    s.tables.Start();  // with the configuration set up here
    return SetUartRate(s, options.uartRate);
  });
  modem_.SetLineWatch(SetUartRate);
  if (options.generation == Generation::Novar) AttachNovarClock(modem_, options.clock);

  // A packet to the modem's own node id comes back to it as a received one.
  const SimHandler below = modem_.GetHandler(hostframe::CommandByte(kDataType, kDataOp));
  modem_.SetHandler(hostframe::CommandByte(kDataType, kDataOp), [below](SimCall& call) {
    SimReply reply = below ? below(call) : SimReply::Status(0);
    const auto request = ParseDataRequest(call.request.payload, call.state.generation);
    if (!reply.send || reply.status != 1 || !request || request->addressing != kAddressingNodeId ||
        request->destination.size() != 2) {
      return reply;
    }
    const auto own = static_cast<uint16_t>(call.state.tables.Get(kAddressTable, kNodeIdIndex));
    if (le::Get16(request->destination, 0) != own) return reply;
    // A remote command (a host or agent frame on port 1) to the modem's own
    // node is answered by the download network's node 1; echoed, the request
    // would read as its own answer.
    if (request->port == kRemoteCommandPort && !request->data.empty() &&
        (request->data[0] == kHostFrameStart || request->data[0] == kAgentFrameStart)) {
      return reply;
    }
    SimRxPacket packet;
    packet.netId = static_cast<uint16_t>(call.state.tables.Get(kAddressTable, kNetIdIndex));
    packet.source = packet.destination = packet.originator = packet.finalDestination = own;
    packet.port = request->port;
    packet.signalQuality = 90;
    packet.payload.assign(request->data.begin(), request->data.end());
    call.Emit(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, EncodeReceived(packet, call.state),
              kLoopbackDelayMs);
    return reply;
  });

  BootLoaderOptions boot;
  boot.generation = options.generation;
  boot.helloWindowMs = options.helloWindowMs;
  boot.channelWhileRunning = true;  // the BSP window works without a reset first
  boot_ = std::make_unique<SimBootLoader>(modem_, boot);
  // The answer to a reset or restart comes once the modem's own program runs
  // again (after the boot-strap program's hello went unanswered), so that the
  // host's next command is not lost to the boot-strap program. A host that
  // answers the hello has the boot-strap program, and gets no answer.
  for (const uint8_t op : {kOpReset, kOpRestart}) {
    const uint8_t command = hostframe::CommandByte(kStateType, op);
    const SimHandler loader = modem_.GetHandler(command);
    modem_.SetHandler(command, [this, loader, op](SimCall& call) {
      const SimReply reply = loader(call);
      if (!reply.send) return reply;
      std::vector<uint8_t> payload{reply.status};
      payload.insert(payload.end(), reply.data.begin(), reply.data.end());
      {
        std::lock_guard guard(families_->mutex);
        families_->answers.push_back({op, std::move(payload)});
      }
      families_->wake.notify_all();
      return SimReply::Silent();
    });
  }
  answerer_ = std::jthread([this](std::stop_token stop) { AnswerLoop(stop); });
  if (options.trafficIntervalMs != 0) traffic_ = std::jthread([this](std::stop_token stop) { TrafficLoop(stop); });
}

SimWorkbench::~SimWorkbench() {
  for (std::jthread* thread : {&traffic_, &answerer_}) {
    if (!thread->joinable()) continue;
    thread->request_stop();
    families_->wake.notify_all();
    thread->join();
  }
}

void SimWorkbench::AnswerLoop(std::stop_token stop) {
  Families& f = *families_;
  for (;;) {
    Families::Answer answer;
    {
      std::unique_lock lock(f.mutex);
      if (!f.wake.wait(lock, stop, [&] { return !f.answers.empty(); })) return;
      answer = std::move(f.answers.front());
      f.answers.pop_front();
    }
    // The modem's own program runs again: a moment later it answers.
    if (!boot_->WaitForMode(BootMode::Application, kBackBoundMs)) continue;
    std::unique_lock lock(f.mutex);
    if (f.wake.wait_for(lock, stop, std::chrono::milliseconds(kBackMarginMs), [] { return false; }) ||
        stop.stop_requested()) {
      return;
    }
    lock.unlock();
    modem_.SendFrame(hostframe::kClassResponse, kStateType, answer.op, answer.payload);
  }
}

uint32_t SimWorkbench::TrafficSent() const { return families_->sent.load(); }

void SimWorkbench::TrafficLoop(std::stop_token stop) {
  Families& f = *families_;
  for (uint32_t n = 0;; ++n) {
    {
      std::unique_lock lock(f.mutex);
      if (f.wake.wait_for(lock, stop, std::chrono::milliseconds(options_.trafficIntervalMs),
                          [&] { return stop.stop_requested(); })) {
        return;
      }
    }
    // Only an online modem hears the line.
    std::vector<uint8_t> payload;
    const bool online = modem_.WithState([&](SimState& s) {
      if (!s.online) return false;
      SimRxPacket packet;
      packet.netId = static_cast<uint16_t>(s.tables.Get(kAddressTable, kNetIdIndex));
      packet.source = packet.originator = kPeers[n % std::size(kPeers)];
      packet.destination = packet.finalDestination = static_cast<uint16_t>(s.tables.Get(kAddressTable, kNodeIdIndex));
      packet.signalQuality = static_cast<uint8_t>(60 + (n * 7) % 30);
      const std::string stamp = Stamp(std::chrono::milliseconds(kTravelMs + (n * 5) % 20));
      packet.payload.assign(stamp.begin(), stamp.end());
      const auto pattern = MakePlTestData(n, kNumberDigits, kPatternBytes, true, static_cast<uint16_t>(n + 1));
      packet.payload.insert(packet.payload.end(), pattern.begin(), pattern.end());
      payload = EncodeReceived(std::move(packet), s, n);
      return true;
    });
    if (!online) continue;
    modem_.SendFrame(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, payload);
    ++f.sent;
    // The RF remotes' PLC nodes speak on the same line.
    f.rf->Round();
  }
}

}  // namespace sim
