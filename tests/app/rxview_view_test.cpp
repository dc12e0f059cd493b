// The received-packet view over a reception engine fed directly: which
// records it shows and in what order, its two menu switches, Freeze, the
// RF level's filter, and the receive indicator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/rxview.h"
#include "link/irec.h"
#include "resources/main_window.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/testui_gtest.h"

namespace {

namespace cmd = resources::cmd;

// Handed to the engine as its time source, so that records do not depend on when the test runs.
RxTime Noon() {
  RxTime t;
  t.hour = 12;
  return t;
}

ui::FormSpec ViewSpec() {
  using namespace ui::lay;
  return {"View", Col({MultiEdit("rxview", 1341).ReadOnly(), Check("freeze", "Freeze", 1414)})};
}

// Members are destroyed in reverse order, so view goes before irec; the destructor therefore
// unhooks the view from the engine first. It checks irec because one test resets it. The lambdas
// read generation and level when called, so a test may set level after construction.
struct Rig {
  Rig() {
    irec->SetMainPacketHook(&view, &RxView::ReaderHook);
    view.SetReceiver(irec.get());
    view.Initialize();
  }
  ~Rig() {
    if (irec) irec->SetMainPacketHook(nullptr, nullptr);
  }

  // Calls the engine's indication entry directly, with no modem or command layer behind it.
  // Records are numbered from 1 in the order fed. The text changes only when the test drains the
  // queue.
  void Feed(uint16_t port, const std::string& payload, uint16_t source = 3) {
    static const uint8_t kSerial[16] = {};
    IRec::OnDataIndication(irec.get(), 0, 0x02, 252, 30, 10, 0, 5, 1, source, 4, 5, 6, 0, 0, port,
                           static_cast<uint16_t>(payload.size()), reinterpret_cast<const uint8_t*>(payload.data()),
                           kSerial, 0, 0, 0);
  }
  // Serial numbers of the packet lines shown, top to bottom.
  std::vector<int> ShownNumbers() {
    // The first CR LF ends the header, so reading starts after it. Each later line begins with its
    // number, 0011 giving 11. The size check stops at the last CR LF, which no line follows; an
    // empty text gives an empty list.
    std::vector<int> numbers;
    const std::string& text = form.Text("rxview");
    std::size_t at = text.find("\r\n");
    while (at != std::string::npos && at + 2 < text.size()) {
      numbers.push_back(std::stoi(text.substr(at + 2, 4)));
      at = text.find("\r\n", at + 2);
    }
    return numbers;
  }

  ui::GTestUi ui;
  ui::Form form{ViewSpec()};
  ui::Menu menu{resources::MainMenu()};
  uint32_t tail = 0;
  uint8_t generation = 0;
  int level = 1;
  int blinks = 0;
  std::unique_ptr<IRec> irec = std::make_unique<IRec>(nullptr, &tail, &generation, Noon);
  RxView view{{ui, menu, form.Ctl("rxview"), &form.Get<ui::CheckBox>("freeze"),
               [this] {
                 RxLineContext c;
                 c.chipGeneration = generation;
                 c.userLevel = level;
                 return c;
               },
               [this] { ++blinks; }}};
};

TEST(RxViewShow, StartsOffAndHiddenAndShowsNothingUntilSwitchedOn) {
  Rig rig;
  EXPECT_FALSE(rig.menu.IsChecked(cmd::kShowRxWindow));
  EXPECT_FALSE(rig.form.Ctl("rxview").Visible());
  rig.Feed(0, "early");
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.form.Text("rxview"), "");

  rig.view.OnShowRxWindow();
  EXPECT_TRUE(rig.menu.IsChecked(cmd::kShowRxWindow));
  EXPECT_TRUE(rig.form.Ctl("rxview").Visible());
  rig.Feed(0, "later");
  rig.ui.DrainPosted();
  // The packet fed while the view was off had still been recorded, so it appears as number 1.
  EXPECT_EQ(rig.ShownNumbers(), (std::vector<int>{2, 1}));

  // Off again: the last text stays, new packets no longer change it.
  rig.view.OnShowRxWindow();
  const std::string shown = rig.form.Text("rxview");
  rig.Feed(0, "after");
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.form.Text("rxview"), shown);
  EXPECT_FALSE(rig.menu.IsChecked(cmd::kShowRxWindow));
}

TEST(RxViewShow, HeaderThenTheEightNewestNewestFirstInOneUpdate) {
  Rig rig;
  rig.view.OnShowRxWindow();
  for (int i = 0; i < 11; ++i) rig.Feed(0, "p" + std::to_string(i));
  EXPECT_EQ(rig.ui.PendingPosted(), 1u) << "eleven packets ask for one rebuild";
  EXPECT_EQ(rig.ui.DrainPosted(), 1u);
  EXPECT_EQ(rig.form.Text("rxview").rfind(RxViewHeader(0), 0), 0u);
  EXPECT_EQ(rig.ShownNumbers(), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4}));
  // The indicator blinks once for the rebuild, not once for each packet.
  EXPECT_EQ(rig.blinks, 1);
}

TEST(RxViewShow, FreezeKeepsTheTextAndTheIndicatorStill) {
  Rig rig;
  rig.view.OnShowRxWindow();
  rig.Feed(0, "one");
  rig.ui.DrainPosted();
  const std::string shown = rig.form.Text("rxview");
  rig.form.SetCheck("freeze", true);
  // The engine records this packet although the view stands still; it shows up as number 2 after
  // the release.
  rig.Feed(0, "two");
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.form.Text("rxview"), shown);
  EXPECT_EQ(rig.blinks, 1);

  rig.form.SetCheck("freeze", false);
  rig.Feed(0, "three");
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.ShownNumbers(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(rig.blinks, 2);
}

TEST(RxViewShow, RfLevelNeverSeesRfRemotePackets) {
  struct Case {
    int level;
    std::vector<int> shown;
  } cases[] = {{9, {4, 2}}, {3, {4, 3, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Rig rig;
    rig.level = c.level;
    rig.view.OnShowRxWindow();
    // The length 3 keeps the leading NUL; without it the string would be empty. Level 9 drops
    // packets 1 and 3, while packet 2 shares the port but starts with r, so 4 and 2 remain.
    rig.Feed(2, std::string("\0rf", 3));  // RF remote: port 2, first byte 0
    rig.Feed(2, "rf-like but data");
    rig.Feed(2, std::string("\0rf", 3));
    rig.Feed(0, "plain");
    rig.ui.DrainPosted();
    EXPECT_EQ(rig.ShownNumbers(), c.shown);
  }
}

TEST(RxViewShow, HexadecimalViewAppliesFromTheNextRebuild) {
  Rig rig;
  rig.view.OnShowRxWindow();
  rig.Feed(0, "AB");
  rig.ui.DrainPosted();
  EXPECT_NE(rig.form.Text("rxview").find("    AB  \r\n"), std::string::npos);
  rig.view.OnHexView();
  EXPECT_TRUE(rig.menu.IsChecked(cmd::kHexView));
  rig.Feed(0, "CD");
  rig.ui.DrainPosted();
  EXPECT_NE(rig.form.Text("rxview").find("    43 44   \r\n"), std::string::npos);
  // AB came in before the switch and still turns to hexadecimal, because a rebuild formats the
  // records anew instead of adding a line.
  EXPECT_NE(rig.form.Text("rxview").find("    41 42   \r\n"), std::string::npos);
  rig.view.OnHexView();
  EXPECT_FALSE(rig.menu.IsChecked(cmd::kHexView));
}

TEST(RxViewShow, ClearEmptiesAndAClearedEngineNeitherRewritesNorBlinks) {
  Rig rig;
  rig.view.OnShowRxWindow();
  rig.Feed(0, "x");
  rig.ui.DrainPosted();
  rig.view.Clear();
  EXPECT_EQ(rig.form.Text("rxview"), "");
  rig.irec->Clear();  // reader notification "cleared"
  rig.ui.DrainPosted();
  // A rebuild that wrote anything would have put the header back.
  EXPECT_EQ(rig.form.Text("rxview"), "");
  EXPECT_EQ(rig.blinks, 1);
}

TEST(RxViewShow, RebuildQueuedWhenTheEngineGoesAwayReadsNothing) {
  Rig rig;
  rig.view.OnShowRxWindow();
  rig.Feed(0, "x");
  // View and engine must let go of each other before the reset. The queued rebuild then finds no
  // receiver and does not write even a header.
  rig.view.SetReceiver(nullptr);
  rig.irec->SetMainPacketHook(nullptr, nullptr);
  rig.irec.reset();
  rig.ui.DrainPosted();
  EXPECT_EQ(rig.form.Text("rxview"), "");
}

TEST(RxViewShow, QueuedRebuildOfADestroyedViewDoesNotRun) {
  ui::GTestUi ui;
  ui::Form form{ViewSpec()};
  ui::Menu menu{resources::MainMenu()};
  {
    RxView view{{ui, menu, form.Ctl("rxview"), nullptr, {}, {}}};
    view.OnReaderEvent(kRxEventRecord);
  }
  // The queued call still counts as run, but its view is gone and it leaves the control alone. The
  // form stands outside the block so that the control outlives the view.
  EXPECT_EQ(ui.DrainPosted(), 1u);
  EXPECT_EQ(form.Text("rxview"), "");
}

}  // namespace
