// SimWorkbench: the simulated modem as `medrana --simulated` runs it, with
// every command family the tests make it answer, a boot-strap program, and
// two peers on the line, so that each window of the workbench has something
// to show.
//
// What it holds, on top of the families every SimModem has:
//   routing tables (table routing to each peer; the source routing of the
//   tree is the download network's node table, which Src Route edits),
//   embedded applications (ops 16, 17, table 18), network layer (the modem
//   the base station of the network: operation mode Base, its own
//   concentrator, the serial numbers of nodes 1 to 3 in its S/N table),
//   node table,
//   debug counters, the download network (node 1 the modem, peers 2 and 3
//   below it) with its download manager, the CCP test, an RF remote behind
//   each peer, the Novar PHY tables (Novar only), table 6 with all its 188
//   words (the network-layer block; on Novar table 18), the network id and
//   node id 1, factory values (table 8)
//   for every parameter but the serial-number words, the real-time clock
//   (Novar, sim_clock.h), and the boot-strap program that says hello after
//   every reset or restart; the modem answers the reset or restart once its
//   own program runs again (unless the host answered the hello); its
//   boot-strap channel (0xCC frames) is also served while the modem's own
//   program runs, so that the BSP window reads and pings without a reset.
// Its UART runs at the rate of the line the host opened: the "UART Rate"
// word (table 6 word 5, and its factory value) says that rate in the unit
// of the generation, as the configuration pages read and write it (tens of
// bit/s on Kavel, hundreds on the others). A rate the word cannot say (on
// Kavel, above 655350 bit/s: 921600) is one the modem does not run at: the
// line is then noise both ways, as with a real modem set to another rate.
// Packets on the line:
//   - a data request is accepted; one addressed to a node of the network
//     (the modem's own, a peer) by id or serial number, or to every node, is
//     acknowledged (a successful result report), and a peer answers its
//     frames on port 1 as a remote node does; one addressed to any other
//     node gets no acknowledge (a failed result report, code 2);
//   - a data request addressed to the modem's own node id (table 2 index 82)
//     comes back as a received packet from that node, but for a remote
//     command (0xCA or 0xCB frame on port 1), which the download network's
//     node 1 answers as the remote-download agent does;
//   - every trafficIntervalMs a peer sends a packet unasked (addressed to
//     the modem): "$hh:mm:ss.mmm" (its send time, local clock, a few ms
//     before the packet arrives), a one-byte packet number (packed BCD) and
//     the test pattern, in the generation's layout; in the same round the
//     peers report their RF remotes until the host acknowledges them, and
//     a remote in periodic mode sends its value (sim_rf.h).
// Every packet the modem receives carries the tone map it reports for its
// band (table 13 index 29), and comes in the form of its generation: the
// packet-type bit, a modulation code the generation names, and the quality
// bytes a Mirot modem adds while its flag says so (sim_rx.h, EncodeReceived).
// The words the network layer runs with (table 3 word 8, the management
// interface that "NL Manager Enabled" turns on; table 4 word 47) follow the
// configuration from the start and after each reset or restart
// (sim_tables.h).
// The traffic thread is joined by the destructor; everything else lives as
// long as the modem.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "sim/sim_bootloader.h"
#include "sim/sim_clock.h"
#include "sim/simmodem.h"

namespace sim {

class SimDownloadNetwork;
class SimRfNetwork;

// "kavel", "mirot" or "novar"; nullopt for any other name.
std::optional<Generation> GenerationFromName(std::string_view name);

// The modem of `generation` runs its UART at `rate` bit/s: its "UART Rate"
// word can say it (a Kavel word counts tens, the others hundreds). At any
// other rate the simulated modem's line is noise.
bool RunsAt(Generation generation, uint32_t rate);

struct WorkbenchOptions {
  Generation generation = Generation::Mirot;
  uint32_t trafficIntervalMs = 2000;  // 0: no packet arrives unasked
  uint32_t helloWindowMs = 400;       // how long the boot-strap hello waits for the host
  // The rate (bit/s) the modem's UART runs at until a host opens its line.
  uint32_t uartRate = 115200;
  // The wall clock the real-time clock runs on; empty: the system clock.
  WallClock clock;
};

class SimWorkbench {
 public:
  static constexpr uint16_t kPeers[] = {2, 3};  // node ids of the peers

  explicit SimWorkbench(const WorkbenchOptions& options = {});
  ~SimWorkbench();
  SimWorkbench(const SimWorkbench&) = delete;
  SimWorkbench& operator=(const SimWorkbench&) = delete;

  SimModem& Modem() { return modem_; }
  SimBootLoader& BootLoader() { return *boot_; }
  // The download network: node 1 the modem, the peers below it.
  SimDownloadNetwork& DownloadNetwork();
  // The RF remotes behind the peers.
  SimRfNetwork& RfNetwork();
  // Packets sent unasked so far.
  uint32_t TrafficSent() const;

 private:
  struct Families;
  void TrafficLoop(std::stop_token stop);
  void AnswerLoop(std::stop_token stop);

  const WorkbenchOptions options_;
  SimModem modem_;
  std::unique_ptr<Families> families_;
  std::unique_ptr<SimBootLoader> boot_;
  // Declared last: stopped before the rest goes away.
  std::jthread traffic_;
  std::jthread answerer_;  // answers resets and restarts
};

}  // namespace sim
