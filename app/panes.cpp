/*
 * Builds the texts of the statistics panes and brings the engines' reports to them. Free functions
 * produce label and value columns without touching a control; StatisticsPanes writes them to the
 * window. A report enters through a static hook whose ctx is the StatisticsPanes object, is
 * copied, and is posted as a closure that does the control access. Label and value functions come
 * in pairs, so a line added or moved in one needs the same change in the other.
 */
#include "app/panes.h"

#include <cstdio>
#include <initializer_list>

#include "link/chipgeneration.h"
#include "platform/strprintf.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace {

// Each label followed by CR LF, with a "0" value for each.
PaneText Column(std::initializer_list<const char*> labels) {
  // Both strings get the same number of lines, which keeps each zero beside its label in the
  // neighbouring control.
  PaneText t;
  for (const char* label : labels) {
    t.labels += std::string(label) + "\r\n";
    t.values += "0\r\n";
  }
  return t;
}

}  // namespace

// The routing results are taken by position, from success at 0 to no hops at 4. The window bit
// rate fills both currentBitRate and pairCurrent because two panes show it, one in kb/s and one in
// bps.
RxPaneValues RxPaneValuesOf(const RxStatBlock& b) {
  RxPaneValues v;
  v.total = b.total;
  v.mine = b.mine;
  v.other = b.other;
  v.bad = b.bad;
  v.averageBitRate = b.bitRate;
  v.currentBitRate = b.windowBitRate;
  v.averagePhyRate = b.averagePhyRate;
  v.currentPhyRate = b.windowPhyRate;
  v.routed = b.routed;
  v.success = b.routingResults[0];
  v.noAck = b.routingResults[1];
  v.blocked = b.routingResults[2];
  v.rxFailed = b.routingResults[3];
  v.noHops = b.routingResults[4];
  v.lastLatency = b.lastLatency;
  v.minLatency = b.minLatency;
  v.maxLatency = b.maxLatency;
  v.averageLatency = b.averageLatency;
  v.currentLatency = b.windowLatency;
  v.pairAverage = b.bitRateCopy;
  v.pairCurrent = b.windowBitRate;
  return v;
}

PaneText RxStatisticsLabels(bool simple) {
  return simple ? Column({"Total", "Mine", "Other", "Bad", "Avg BR"})
                : Column({"Total", "Mine", "Other", "Bad", "Avg BR", "Cur BR"});
}

PaneText RoutedLabels(bool simple, uint8_t chipGeneration) {
  // Empty texts blank the pane in the simple view, whatever the chip generation.
  if (simple) return {};
  if (chipGeneration == kChipNovar) return Column({"Avg BR", "Cur BR"});
  PaneText t = Column({"Routed", " success", " no ack", " blocked", " rx failed", " no hops"});
  // CR LF is two characters, so this cuts just the final line break and the labels end as the text
  // from RoutedValues does.
  t.labels.resize(t.labels.size() - 2);  // the last label without CR LF
  return t;
}

PaneText LatencyLabels() { return Column({"Last", "Min", "Max", "Average", "Current"}); }

PaneText RxBitRateLabels() { return Column({"Average", "Current"}); }

// The first six labels are the same in both views, which lets TxValues use one order table and
// simply stop earlier.
PaneText TxLabels(bool statisticsView) {
  if (statisticsView) {
    return Column({"Accepted", "Success", "No Ack", "Blocked", "Timeout", "Error", "Routed", "Rx Failed",
                   "Total Tx", "Enc Err"});
  }
  return Column({"Accepted", "Success", "No Ack", "Blocked", "Timeout", "Error"});
}

PaneText TxRateLabels(bool statisticsView) {
  return statisticsView ? Column({"Tx Rate", "Total Tx Rate"}) : PaneText{};
}

// Rates come in bits per second, so 12500 is shown as "12.50 kb/s". The text has six lines, which
// fits the labels built with `simple` false.
std::string RxStatisticsValues(const RxPaneValues& v) {
  return StrPrintf("%u\r\n%u\r\n%u\r\n%u\r\n%.2f kb/s\r\n%.2f kb/s\r\n", v.total, v.mine, v.other, v.bad,
                   v.averageBitRate / 1000, v.currentBitRate / 1000);
}

std::string RoutedValues(const RxPaneValues& v, uint8_t chipGeneration) {
  // This choice must follow the one in RoutedLabels: two PHY rates on Novar, six counts otherwise.
  if (chipGeneration == kChipNovar) {
    return StrPrintf("%.2f kb/s\r\n%.2f kb/s\r\n", v.averagePhyRate / 1000, v.currentPhyRate / 1000);
  }
  return StrPrintf("%u\r\n%u\r\n%u\r\n%u\r\n%u\r\n%u", v.routed, v.success, v.noAck, v.blocked, v.rxFailed, v.noHops);
}

std::string LatencyValues(const RxPaneValues& v) {
  return StrPrintf("%u mSec\r\n%u mSec\r\n%u mSec\r\n%u mSec\r\n%u mSec\r\n", v.lastLatency, v.minLatency, v.maxLatency,
                   v.averageLatency, v.currentLatency);
}

std::string RxBitRateValues(const RxPaneValues& v) {
  return StrPrintf("%2.2f bps\r\n%2.2f bps\r\n", v.pairAverage, v.pairCurrent);
}

std::string TxValues(const TxPaneCounters& c, bool statisticsView) {
  enum { kAccepted, kRouted, kSuccess, kNoAck, kRxFailed, kBlocked, kTimeout, kError, kTotal, kEncError };
  // The enum gives a counter's index in the engine's array, this table its place on the pane.
  // Blocked is the fourth line but reads c[5]; c[4], rx failed, comes eighth and so appears only
  // with the statistics view.
  static constexpr int kLabelOrder[] = {kAccepted, kSuccess, kNoAck,    kBlocked, kTimeout,
                                        kError,    kRouted,  kRxFailed, kTotal,   kEncError};
  const int shown = statisticsView ? 10 : 6;
  std::string text;
  for (int i = 0; i < shown; ++i) {
    if (i > 0) text += "\r\n";
    text += StrPrintf("%u", c[static_cast<std::size_t>(kLabelOrder[i])]);
  }
  return text;
}

std::string TxRateValues(const TxPaneCounters& c, uint32_t elapsedHundredths) {
  // A session that has just begun has no elapsed time yet; answering here avoids a division by
  // zero.
  if (elapsedHundredths == 0) return "0\r\n0\r\n";
  // 250 hundredths are 2.5 seconds, so 50 accepted and 60 total packets give "20.00 pps" and
  // "24.00 pps".
  const double seconds = elapsedHundredths / 100.0;
  return StrPrintf("%2.2f pps\r\n%2.2f pps", c[0] / seconds, c[8] / seconds);
}

// ---- StatisticsPanes

StatisticsPanes::StatisticsPanes(ui::Ui& ui, ui::Form& window, Context context)
    : window_(window), context_(std::move(context)), poster_(ui) {
  char key[48];
  // The object's address makes the keys of two live instances differ, so one's updates are not
  // coalesced with the other's.
  std::snprintf(key, sizeof key, "panes-%p-", static_cast<void*>(this));
  key_prefix_ = key;
}

// Reads a control, so it belongs on the GUI thread. The receive and counter hooks leave this test
// to the Show methods their closures call.
bool StatisticsPanes::Frozen() { return window_.IsChecked(panes::kFreeze); }

// Each `what` makes a key of its own, so a burst of one kind of report does not displace the
// update of another pane.
void StatisticsPanes::Post(const char* what, std::function<void()> fn) {
  poster_.PostCoalesced(key_prefix_ + what, std::move(fn));
}

void StatisticsPanes::ShowBitRates(bool simple) {
  if (Frozen()) return;
  auto put = [this](const char* labels, const char* values, const PaneText& t) {
    window_.SetText(labels, t.labels);
    window_.SetText(values, t.values);
  };
  put(panes::kRxLabels, panes::kRxValues, RxStatisticsLabels(simple));
  put(panes::kRoutedLabels, panes::kRoutedValues, RoutedLabels(simple, ChipGeneration()));
  put(panes::kLatencyLabels, panes::kLatencyValues, LatencyLabels());
  put(panes::kBitRateLabels, panes::kBitRateValues, RxBitRateLabels());
}

// Without the statistics view both rate texts become empty here, the state that ShowTxStatistics
// then leaves alone.
void StatisticsPanes::ShowTxRates(bool /*simple*/) {
  const bool view = StatisticsView();
  const PaneText tx = TxLabels(view);
  const PaneText rate = TxRateLabels(view);
  window_.SetText(panes::kTxLabels, tx.labels);
  window_.SetText(panes::kTxValues, tx.values);
  window_.SetText(panes::kTxRateLabels, rate.labels);
  window_.SetText(panes::kTxRateValues, rate.values);
}

// A report's values come with the labels that say what they count: a
// report before the first update's labels (the link's wiring reports the
// transmit counters) never shows bare numbers.
void StatisticsPanes::ShowRxStatistics(const RxPaneValues& v) {
  if (Frozen()) return;
  // Uses the full labels even after ShowBitRates(true), since the values below always have six
  // lines.
  window_.SetText(panes::kRxLabels, RxStatisticsLabels(false).labels);
  window_.SetText(panes::kRxValues, RxStatisticsValues(v));
  window_.SetText(panes::kRoutedLabels, RoutedLabels(false, ChipGeneration()).labels);
  window_.SetText(panes::kRoutedValues, RoutedValues(v, ChipGeneration()));
  window_.SetText(panes::kLatencyLabels, LatencyLabels().labels);
  window_.SetText(panes::kLatencyValues, LatencyValues(v));
  window_.SetText(panes::kBitRateLabels, RxBitRateLabels().labels);
  window_.SetText(panes::kBitRateValues, RxBitRateValues(v));
}

void StatisticsPanes::ShowTxStatistics(const TxPaneCounters& counters) {
  if (Frozen()) return;
  // Read once, so the labels and counts of one report are built for the same view.
  const bool view = StatisticsView();
  window_.SetText(panes::kTxLabels, TxLabels(view).labels);
  window_.SetText(panes::kTxValues, TxValues(counters, view));
  if (view) {
    window_.SetText(panes::kTxRateLabels, TxRateLabels(view).labels);
    window_.SetText(panes::kTxRateValues, TxRateValues(counters, Elapsed()));
  }
  // Without the statistics view the rate pane keeps its (empty) text.
}

void StatisticsPanes::RxStatisticsHook(void* ctx, const RxStatBlock* overall) {
  if (overall == nullptr) return;
  auto* self = static_cast<StatisticsPanes*>(ctx);
  {
    // The lock covers only the copy of the values, here and in the closure, so the engine's thread
    // never waits for the controls to be written.
    std::lock_guard guard(self->rx_mutex_);
    self->rx_latest_ = RxPaneValuesOf(*overall);
  }
  // Called for every received packet: only the first report after an update
  // queues one; that update shows the newest values.
  if (self->rx_queued_.exchange(true)) return;
  self->Post("rx", [self] {
    // The flag is cleared before the values are read. In the other order, a report arriving
    // between the two steps would queue nothing and stay unseen until the next one.
    self->rx_queued_.store(false);
    RxPaneValues values;
    {
      std::lock_guard guard(self->rx_mutex_);
      values = self->rx_latest_;
    }
    self->ShowRxStatistics(values);
  });
}

void StatisticsPanes::TxCountersHook(void* ctx, const std::array<uint32_t, 10>& counters) {
  auto* self = static_cast<StatisticsPanes*>(ctx);
  // The closure owns a copy of the array, so this path needs no lock or shared latest value.
  self->Post("tx", [self, counters] { self->ShowTxStatistics(counters); });
}

void StatisticsPanes::TxTextHook(void* ctx, const char* text) {
  auto* self = static_cast<StatisticsPanes*>(ctx);
  // The text is copied because the closure runs later, when the caller's pointer may no longer be
  // valid; null becomes an empty text.
  self->Post("txtext", [self, t = std::string(text != nullptr ? text : "")] {
    self->window_.SetText(panes::kTxText, t);
  });
}

void StatisticsPanes::TxProgressHook(void* ctx, uint32_t done, uint32_t total) {
  auto* self = static_cast<StatisticsPanes*>(ctx);
  self->Post("progress", [self, done, total] {
    // The bar empties as the session proceeds; without a session it stays
    // empty (a summary refreshed after a Break or a Clear still counts the
    // packets of the session that ended).
    auto& bar = self->window_.Get<ui::RangeControl>(panes::kProgress);
    // With 30 of 100 packets done the bar stands at 70. Testing done < total first also keeps the
    // unsigned subtraction from wrapping.
    const uint32_t left = done < total && self->Transmitting() ? total - done : 0;
    // The control takes int, so counts above INT32_MAX are capped rather than turned negative.
    bar.SetRange(0, static_cast<int>(total > INT32_MAX ? INT32_MAX : total));
    bar.SetPos(static_cast<int>(left > INT32_MAX ? INT32_MAX : left));
  });
}

// Shares its key with TxProgressHook, so both coalesce as updates of the same bar.
void StatisticsPanes::EmptyProgress() {
  Post("progress", [this] { window_.Get<ui::RangeControl>(panes::kProgress).SetRange(0, 0); });
}
