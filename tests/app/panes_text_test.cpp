// The statistics panes: golden label and value columns from fixture
// reports, Freeze, and the engines' reports reaching the GUI thread as one
// queued update per pane however many arrive.
#include <gtest/gtest.h>

#include <string>

#include "app/panes.h"
#include "resources/menus_panes.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/testui_gtest.h"

namespace {

// Most figures differ from one another, so a value shown on the wrong line changes the expected
// text. The fractions are chosen to exercise rounding: 12345.678 becomes 12.35 kb/s in one pane
// and 12345.68 bps in another.
RxStatBlock FixtureBlock() {
  RxStatBlock b;
  b.total = 1234;
  b.mine = 1000;
  b.other = 200;
  b.bad = 34;
  b.bitRate = b.bitRateCopy = 12345.678;
  b.windowBitRate = 9876.5;
  b.averagePhyRate = 2500000;
  b.windowPhyRate = 1250000.5;
  b.routed = 17;
  const uint32_t results[] = {10, 3, 2, 1, 1};
  for (int i = 0; i < 5; ++i) b.routingResults[i] = results[i];
  b.lastLatency = 5;
  b.minLatency = 2;
  b.maxLatency = 40;
  b.averageLatency = 12;
  b.windowLatency = 9;
  return b;
}

// accepted, routed, success, no ack, rx failed, blocked, timeout, error, total, encryption error
constexpr TxPaneCounters kTx = {100, 7, 90, 5, 1, 2, 3, 4, 120, 6};

// Each label column is checked with its starting zeros, which must have as many lines as there are
// labels. Chip generation 2 replaces the routing results by two rates, and the simple view leaves
// that pane empty. Line ends are part of the comparison, including whether the last line has one.
TEST(PaneText, LabelColumnsWithZeroValues) {
  struct Case {
    const char* name;
    PaneText text;
    const char* labels;
    const char* values;
  } cases[] = {
      {"receiver", RxStatisticsLabels(false), "Total\r\nMine\r\nOther\r\nBad\r\nAvg BR\r\nCur BR\r\n",
       "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"receiver, simple", RxStatisticsLabels(true), "Total\r\nMine\r\nOther\r\nBad\r\nAvg BR\r\n",
       "0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"routed, Kavel", RoutedLabels(false, 0), "Routed\r\n success\r\n no ack\r\n blocked\r\n rx failed\r\n no hops",
       "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"routed, Novar", RoutedLabels(false, 2), "Avg BR\r\nCur BR\r\n", "0\r\n0\r\n"},
      {"routed, simple", RoutedLabels(true, 0), "", ""},
      {"latency", LatencyLabels(), "Last\r\nMin\r\nMax\r\nAverage\r\nCurrent\r\n", "0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"bit rate", RxBitRateLabels(), "Average\r\nCurrent\r\n", "0\r\n0\r\n"},
      {"transmitter, statistics view", TxLabels(true),
       "Accepted\r\nSuccess\r\nNo Ack\r\nBlocked\r\nTimeout\r\nError\r\nRouted\r\nRx Failed\r\nTotal Tx\r\nEnc Err\r\n",
       "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"transmitter", TxLabels(false), "Accepted\r\nSuccess\r\nNo Ack\r\nBlocked\r\nTimeout\r\nError\r\n",
       "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"},
      {"rate, statistics view", TxRateLabels(true), "Tx Rate\r\nTotal Tx Rate\r\n", "0\r\n0\r\n"},
      {"rate", TxRateLabels(false), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text.labels, c.labels);
    EXPECT_EQ(c.text.values, c.values);
  }
}

// The transmit rates divide the counters by the elapsed time, given in hundredths of a second: 250
// is 2.5 s, so 100 accepted packets give 40.00 and 120 in total give 48.00. An elapsed time of 0
// yields plain zeros instead of a division by zero. The transmit columns follow the order of their
// labels, not that of kTx: routed, 7, comes after the errors.
TEST(PaneText, ValueColumnsOfFixtureReports) {
  const RxPaneValues v = RxPaneValuesOf(FixtureBlock());
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  } cases[] = {
      {"receiver", RxStatisticsValues(v), "1234\r\n1000\r\n200\r\n34\r\n12.35 kb/s\r\n9.88 kb/s\r\n"},
      {"routed, Kavel", RoutedValues(v, 0), "17\r\n10\r\n3\r\n2\r\n1\r\n1"},
      {"routed, Mirot", RoutedValues(v, 1), "17\r\n10\r\n3\r\n2\r\n1\r\n1"},
      {"PHY rates, Novar", RoutedValues(v, 2), "2500.00 kb/s\r\n1250.00 kb/s\r\n"},
      {"latency", LatencyValues(v), "5 mSec\r\n2 mSec\r\n40 mSec\r\n12 mSec\r\n9 mSec\r\n"},
      {"bit rate", RxBitRateValues(v), "12345.68 bps\r\n9876.50 bps\r\n"},
      {"transmitter, statistics view", TxValues(kTx, true), "100\r\n90\r\n5\r\n2\r\n3\r\n4\r\n7\r\n1\r\n120\r\n6"},
      {"transmitter", TxValues(kTx, false), "100\r\n90\r\n5\r\n2\r\n3\r\n4"},
      {"rates after 2.5 s", TxRateValues(kTx, 250), "40.00 pps\r\n48.00 pps"},
      {"rates before any time passed", TxRateValues(kTx, 0), "0\r\n0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.want);
  }
}

ui::FormSpec WindowSpec() {
  using namespace ui::lay;
  return {"Panes", Col({Check("freeze", "Freeze", 1414), Text("", "txtext", 1183), ProgressBar("progress", 1014),
                        resources::StatisticsPanes()})};
}

// The panes refer to the ui, the window and the context, so they are declared last and destroyed
// first. The lambdas capture this, so a Rig must not be copied or moved. They read the context
// when called, which lets a test change it after construction.
struct Rig {
  struct Values {
    uint8_t chipGeneration = 0;
    bool statisticsView = false;
    uint32_t elapsedHundredths = 0;
    bool transmitting = true;
  };
  ui::GTestUi ui;
  ui::Form window{WindowSpec()};
  Values context;
  StatisticsPanes panes{ui, window,
                        {[this] { return context.chipGeneration; }, [this] { return context.statisticsView; },
                         [this] { return context.elapsedHundredths; }, [this] { return context.transmitting; }}};
};

TEST(Panes, ReportsQueueOneUpdatePerPaneAndShowTheNewest) {
  Rig rig;
  rig.context.statisticsView = true;
  rig.context.elapsedHundredths = 250;
  RxStatBlock block = FixtureBlock();
  // Sends 3000 reports without draining the queue. Only three updates may be pending afterwards:
  // receive statistics, transmit counters and progress.
  for (uint32_t i = 1; i <= 1000; ++i) {
    block.total = i;
    StatisticsPanes::RxStatisticsHook(&rig.panes, &block);
    StatisticsPanes::TxCountersHook(&rig.panes, kTx);
    StatisticsPanes::TxProgressHook(&rig.panes, i, 1000);
  }
  EXPECT_EQ(rig.ui.PendingPosted(), 3u);
  rig.ui.DrainPosted();
  // The first line is 1000, the total of the last report, so the queued update shows the newest
  // data and not that of the report that queued it.
  EXPECT_EQ(rig.window.Text("rxvalues"), "1000\r\n1000\r\n200\r\n34\r\n12.35 kb/s\r\n9.88 kb/s\r\n");
  EXPECT_EQ(rig.window.Text("txvalues"), "100\r\n90\r\n5\r\n2\r\n3\r\n4\r\n7\r\n1\r\n120\r\n6");
  EXPECT_EQ(rig.window.Text("txratevalues"), "40.00 pps\r\n48.00 pps");
  // The bar empties as the session proceeds.
  auto& bar = rig.window.Get<ui::RangeControl>("progress");
  // The position is what remains: 1000 packets less 1000 sent is 0.
  EXPECT_EQ(bar.Max(), 1000);
  EXPECT_EQ(bar.Pos(), 0);
}

// Reports that come before the panes were given their labels (the link's
// wiring reports the transmit counters before the first update) bring the
// labels with them: no pane shows numbers without what they count.
TEST(Panes, AReportBeforeTheFirstLabelsShowsItsValuesWithTheirLabels) {
  for (const bool view : {false, true}) {
    SCOPED_TRACE(view ? "statistics view" : "plain view");
    Rig rig;
    rig.context.statisticsView = view;
    const RxStatBlock block = FixtureBlock();
    StatisticsPanes::RxStatisticsHook(&rig.panes, &block);
    StatisticsPanes::TxCountersHook(&rig.panes, kTx);
    rig.ui.DrainPosted();
    // The prefixes are joined with "values" and "labels" to form the names of the controls.
    for (const char* pane : {"rx", "routed", "latency", "bitrate", "tx"}) {
      EXPECT_NE(rig.window.Text(std::string(pane) + "values"), "") << pane;
      EXPECT_NE(rig.window.Text(std::string(pane) + "labels"), "") << pane << ": values without labels";
    }
    // The rate pane has labels only in the statistics view, so being empty must be the opposite of
    // view.
    EXPECT_EQ(rig.window.Text("txratelabels").empty(), !view);
  }
}

// The bar shows a running session's progress only: the session's end (its
// last packet, a Break) empties it, and a summary refreshed afterwards (the
// transmitter's Clear, a change of transmit mode) leaves it empty, so it
// never shows an old session's part beside the receive indicator.
TEST(Panes, TheProgressBarShowsOnlyARunningSession) {
  Rig rig;
  auto& bar = rig.window.Get<ui::RangeControl>("progress");
  StatisticsPanes::TxProgressHook(&rig.panes, 400, 1000);
  rig.ui.DrainPosted();
  // 400 of 1000 packets are sent, so 600 remain.
  EXPECT_EQ(bar.Pos(), 600);
  // The flag has to be cleared as well as the bar emptied: the late summary below carries the same
  // 400 of 1000 and would otherwise bring the 600 back.
  rig.context.transmitting = false;  // broken off after 400 packets
  rig.panes.EmptyProgress();
  rig.ui.DrainPosted();
  EXPECT_EQ(bar.Pos(), 0);
  EXPECT_EQ(bar.Max(), 0);
  StatisticsPanes::TxProgressHook(&rig.panes, 400, 1000);  // the Clear's summary
  rig.ui.DrainPosted();
  EXPECT_EQ(bar.Pos(), 0);
}

TEST(Panes, FreezeHoldsEveryValueButTheTransmitLabels) {
  Rig rig;
  // Marker texts that the panes wouldn't produce themselves, so an overwrite by a held update
  // shows at once.
  rig.window.SetText("rxvalues", "held");
  rig.window.SetText("txvalues", "held");
  rig.window.SetText("latencylabels", "held");
  rig.window.SetCheck("freeze", true);
  const RxStatBlock block = FixtureBlock();
  StatisticsPanes::RxStatisticsHook(&rig.panes, &block);
  StatisticsPanes::TxCountersHook(&rig.panes, kTx);
  rig.ui.DrainPosted();
  // A direct call, unlike the queued hooks above, yet Freeze must hold the labels here too.
  rig.panes.ShowBitRates(false);
  EXPECT_EQ(rig.window.Text("rxvalues"), "held");
  EXPECT_EQ(rig.window.Text("txvalues"), "held");
  EXPECT_EQ(rig.window.Text("latencylabels"), "held");

  // This call resets the transmit pane in spite of Freeze. It writes six zeros because the
  // statistics view is off by default in the context.
  rig.panes.ShowTxRates(false);
  EXPECT_EQ(rig.window.Text("txvalues"), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
}

TEST(Panes, WithoutTheStatisticsViewSixCountersAndTheRatePaneStaysEmpty) {
  Rig rig;
  rig.context.statisticsView = false;
  // A nonzero time, so that the empty rate pane can only be due to the view and not to a missing
  // duration.
  rig.context.elapsedHundredths = 100;
  rig.panes.ShowTxRates(false);
  StatisticsPanes::TxCountersHook(&rig.panes, kTx);
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.window.Text("txlabels"), "Accepted\r\nSuccess\r\nNo Ack\r\nBlocked\r\nTimeout\r\nError\r\n");
  EXPECT_EQ(rig.window.Text("txvalues"), "100\r\n90\r\n5\r\n2\r\n3\r\n4");
  EXPECT_EQ(rig.window.Text("txratevalues"), "");
}

// The generation is read again at each ShowBitRates, so the labels change in both directions
// without new panes.
TEST(Panes, LabelsFollowTheChipGenerationAfterAnUpdate) {
  Rig rig;
  rig.context.chipGeneration = 2;
  rig.panes.ShowBitRates(false);
  EXPECT_EQ(rig.window.Text("routedlabels"), "Avg BR\r\nCur BR\r\n");
  rig.context.chipGeneration = 0;
  rig.panes.ShowBitRates(false);
  EXPECT_EQ(rig.window.Text("routedlabels"), "Routed\r\n success\r\n no ack\r\n blocked\r\n rx failed\r\n no hops");
}

TEST(Panes, TransmitTextGoesToItsBox) {
  Rig rig;
  StatisticsPanes::TxTextHook(&rig.panes, "Session 3 of 5");
  // The hook only queues the text; the box changes when the queue is drained.
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.window.Text("txtext"), "Session 3 of 5");
}

}  // namespace
