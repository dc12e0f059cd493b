// The main window's statistics panes: pairs of static controls, one holding
// the labels and its neighbour the values, each a CR LF separated column.
//
//   pane (labels / values)          labels
//   Receiver Statistics 1342/1343   Total, Mine, Other, Bad, Avg BR[, Cur BR]
//   Routed Statistics   1346/1347   Novar: Avg BR, Cur BR (PHY rates);
//                                   else Routed, success, no ack, blocked,
//                                   rx failed, no hops
//   Latency             1515/1516   Last, Min, Max, Average, Current (ms)
//   Rx Bit Rate         1517/1518   Average, Current (bits per second)
//   Transmitter         1344/1345   Accepted, Success, No Ack, Blocked, Timeout,
//                                   Error[, Routed, Rx Failed, Total Tx, Enc Err]
//   Total Tx Packet Rate 1521/1522  [Tx Rate, Total Tx Rate] (packets per second)
// The bracketed parts need the statistics view (or, for Cur BR, a full view).
//
// The engines report from their own threads; the hooks copy the values and
// ask the GUI thread for one update per pane (coalesced posts), so the panes
// keep up with any packet rate. While Freeze is ticked no value changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/guiposter.h"
#include "link/rxstats.h"

namespace ui {
class Form;
class Ui;
}  // namespace ui

struct PaneText {
  std::string labels;
  std::string values;
};

// The overall statistics block's values the panes show.
struct RxPaneValues {
  uint32_t total = 0, mine = 0, other = 0, bad = 0;
  double averageBitRate = 0, currentBitRate = 0;   // bits per second
  double averagePhyRate = 0, currentPhyRate = 0;   // bits per second
  uint32_t routed = 0, success = 0, noAck = 0, blocked = 0, rxFailed = 0, noHops = 0;
  uint32_t lastLatency = 0, minLatency = 0, maxLatency = 0, averageLatency = 0, currentLatency = 0;  // ms
  double pairAverage = 0, pairCurrent = 0;         // bits per second
};
RxPaneValues RxPaneValuesOf(const RxStatBlock& overall);

// Ten transmit counters in the engine's order: accepted, routed, success,
// no ack, rx failed, blocked, timeout, error, total, encryption error.
using TxPaneCounters = std::array<uint32_t, 10>;

// Labels with a "0" value per label (the state after a configuration update).
PaneText RxStatisticsLabels(bool simple);
PaneText RoutedLabels(bool simple, uint8_t chipGeneration);
PaneText LatencyLabels();
PaneText RxBitRateLabels();
PaneText TxLabels(bool statisticsView);
PaneText TxRateLabels(bool statisticsView);

std::string RxStatisticsValues(const RxPaneValues& v);
std::string RoutedValues(const RxPaneValues& v, uint8_t chipGeneration);
std::string LatencyValues(const RxPaneValues& v);
std::string RxBitRateValues(const RxPaneValues& v);
std::string TxValues(const TxPaneCounters& counters, bool statisticsView);
// Accepted and total packets per second of the session so far.
std::string TxRateValues(const TxPaneCounters& counters, uint32_t elapsedHundredths);

// Control names of the panes in the main window's layout.
namespace panes {
inline constexpr const char* kRxLabels = "rxlabels";
inline constexpr const char* kRxValues = "rxvalues";
inline constexpr const char* kRoutedLabels = "routedlabels";
inline constexpr const char* kRoutedValues = "routedvalues";
inline constexpr const char* kLatencyLabels = "latencylabels";
inline constexpr const char* kLatencyValues = "latencyvalues";
inline constexpr const char* kBitRateLabels = "bitratelabels";
inline constexpr const char* kBitRateValues = "bitratevalues";
inline constexpr const char* kTxLabels = "txlabels";
inline constexpr const char* kTxValues = "txvalues";
inline constexpr const char* kTxRateLabels = "txratelabels";
inline constexpr const char* kTxRateValues = "txratevalues";
inline constexpr const char* kStatsGroup = "statsgroup";
inline constexpr const char* kFreeze = "freeze";
inline constexpr const char* kRxGroup = "rxgroup";    // frame of the received-packet view
inline constexpr const char* kTxText = "txtext";
inline constexpr const char* kProgress = "progress";
}  // namespace panes

class StatisticsPanes {
 public:
  // What the values depend on besides the reports, each read on the GUI
  // thread only by the pane that needs it; an empty function reads 0.
  struct Context {
    std::function<uint8_t()> chipGeneration;
    std::function<bool()> statisticsView;
    std::function<uint32_t()> elapsedHundredths;  // of the current transmit session
    // A transmit session runs: the progress bar shows only a running
    // session's progress, and is empty otherwise.
    std::function<bool()> transmitting;
  };

  // `window` holds the controls named in `panes`.
  StatisticsPanes(ui::Ui& ui, ui::Form& window, Context context);
  StatisticsPanes(const StatisticsPanes&) = delete;
  StatisticsPanes& operator=(const StatisticsPanes&) = delete;

  // GUI thread: the label panes with zero values (ShowBitRates, ShowTxRates).
  void ShowBitRates(bool simple);
  void ShowTxRates(bool simple);

  // Hooks of the reception engine (main statistics) and the transmit engine
  // (counters, text, progress); any thread, never wait for the GUI thread.
  static void RxStatisticsHook(void* ctx, const RxStatBlock* overall);
  static void TxCountersHook(void* ctx, const std::array<uint32_t, 10>& counters);
  static void TxTextHook(void* ctx, const char* text);
  static void TxProgressHook(void* ctx, uint32_t done, uint32_t total);
  // Any thread: the progress bar empty (the session ended, broken or not).
  void EmptyProgress();

  // GUI thread: the values of one report.
  void ShowRxStatistics(const RxPaneValues& values);
  void ShowTxStatistics(const TxPaneCounters& counters);

 private:
  bool Frozen();
  uint8_t ChipGeneration() const { return context_.chipGeneration ? context_.chipGeneration() : 0; }
  bool StatisticsView() const { return context_.statisticsView && context_.statisticsView(); }
  uint32_t Elapsed() const { return context_.elapsedHundredths ? context_.elapsedHundredths() : 0; }
  bool Transmitting() const { return context_.transmitting && context_.transmitting(); }
  void Post(const char* what, std::function<void()> fn);

  // The newest receive values; one update at a time is queued for them.
  std::mutex rx_mutex_;
  RxPaneValues rx_latest_;
  std::atomic<bool> rx_queued_{false};

  ui::Form& window_;
  Context context_;
  GuiPoster poster_;  // drops the updates still queued once the panes are gone
  std::string key_prefix_;
};
