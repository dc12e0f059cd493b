// The received-packet view and the receive panes keep up with the reception
// engine at its full rate: 100,000 indications from the simulated modem, as
// fast as the port takes them, while the view is shown. The engine loses
// nothing, the GUI thread's queue holds at most one update per view and
// pane, and the view ends showing the newest packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/panes.h"
#include "app/rxview.h"
#include "link/hcmd.h"
#include "link/irec.h"
#include "resources/main_window.h"
#include "resources/menus_panes.h"
#include "sim/fakeport.h"
#include "sim/sim_rx.h"
#include "sim/simmodem.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/testui_gtest.h"

namespace {

constexpr uint32_t kPackets = 100000;

ui::FormSpec WindowSpec() {
  using namespace ui::lay;
  return {"Flood", Col({MultiEdit("rxview", 1341).ReadOnly(), Check("freeze", "Freeze", 1414),
                        Text("", "txtext", 1183), ProgressBar("progress", 1014), resources::StatisticsPanes()})};
}

struct Counter {
  std::atomic<uint32_t> records{0};
  static void Take(void* ctx, const RxPacketRecord*) { static_cast<Counter*>(ctx)->records.fetch_add(1); }
};

TEST(RxViewFlood, HundredThousandIndicationsAtFullSpeedWhileTheViewIsShown) {
  ui::GTestUi ui;
  ui::Form window(WindowSpec());
  ui::Menu menu(resources::MainMenu());
  uint32_t sendAck = 0, tail = 0;
  uint8_t generation = 0;

  sim::FakePort port;
  sim::SimModem modem;
  sim::ConnectModem(modem, port);
  auto hcmd = std::make_unique<HCmd>(&port, &sendAck, &generation);
  auto irec = std::make_unique<IRec>(hcmd.get(), &tail, &generation);
  Counter counter;
  irec->SetDataLogHook(&counter, &Counter::Take);

  RxView view({ui, menu, window.Ctl("rxview"), &window.Get<ui::CheckBox>("freeze"),
               [] { return RxLineContext{}; }, {}});
  StatisticsPanes panes(ui, window, {});
  view.Initialize();
  view.SetReceiver(irec.get());
  view.OnShowRxWindow();
  irec->SetMainPacketHook(&view, &RxView::ReaderHook);
  irec->SetMainStatsHook(&panes, &StatisticsPanes::RxStatisticsHook);

  // The modem sends as fast as the port takes the frames, in bursts that the
  // command layer's block pool can hold (the fake port has no line rate to
  // pace it); the next burst starts as soon as the engine has the last one.
  // Meanwhile the GUI thread drains its queue and notes the most ever queued.
  // Only a stall ends the run early (the engine taking no packet for half a
  // minute): how long the whole flood takes is the machine's matter.
  sim::SimRxEmitter emitter(modem);
  auto make = [](uint32_t base) {
    return [base](uint32_t i) {
      sim::SimRxPacket p;
      const std::string text = "pkt" + std::to_string(base + i + 1);
      p.payload.assign(text.begin(), text.end());
      return p;
    };
  };
  constexpr uint32_t kBurst = 256;
  uint32_t sent = 0;
  std::size_t mostQueued = 0, rebuilds = 0;
  constexpr auto kStall = std::chrono::seconds(30);
  uint32_t seen = 0;
  auto progressAt = std::chrono::steady_clock::now();
  while (counter.records.load() < kPackets) {
    const auto now = std::chrono::steady_clock::now();
    if (const uint32_t records = counter.records.load(); records != seen) {
      seen = records;
      progressAt = now;
    } else if (now - progressAt > kStall) {
      break;
    }
    if (counter.records.load() == sent) {
      ASSERT_TRUE(emitter.WaitDone(10000));
      const uint32_t n = std::min(kBurst, kPackets - sent);
      ASSERT_TRUE(emitter.Start(make(sent), n, 0));
      sent += n;
    }
    mostQueued = std::max(mostQueued, ui.PendingPosted());
    const std::size_t ran = ui.DrainPosted();
    rebuilds += ran;
    if (ran == 0) std::this_thread::yield();
  }
  ASSERT_TRUE(emitter.WaitDone(10000));
  mostQueued = std::max(mostQueued, ui.PendingPosted());
  rebuilds += ui.DrainPosted();

  EXPECT_EQ(counter.records.load(), kPackets);
  EXPECT_EQ(irec->GetDroppedCount(), 0u);
  EXPECT_EQ(hcmd->GetCounters().indicationsDropped, 0u);
  EXPECT_EQ(hcmd->GetCounters().outOfBlocks, 0u);
  EXPECT_LE(mostQueued, 2u) << "one view rebuild and one pane update at most";
  EXPECT_LT(rebuilds, kPackets);

  // The newest packet on top, then the seven before it.
  const std::string& text = window.Text("rxview");
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2) {
    lines.push_back(text.substr(at, next - at));
  }
  ASSERT_EQ(lines.size(), 9u);
  for (uint32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const uint32_t number = kPackets - k;
    // The record number column holds four digits or more.
    EXPECT_EQ(lines[k + 1].substr(0, lines[k + 1].find(' ')), std::to_string(number));
    EXPECT_NE(lines[k + 1].find("pkt" + std::to_string(number)), std::string::npos);
  }
  EXPECT_EQ(window.Text("rxvalues").substr(0, 8), "100000\r\n");

  irec->SetMainPacketHook(nullptr, nullptr);
  irec->SetMainStatsHook(nullptr, nullptr);
  hcmd.reset();
  irec.reset();
  modem.Detach();
}

}  // namespace
