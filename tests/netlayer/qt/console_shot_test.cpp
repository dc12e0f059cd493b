// The network-layer console and its message logger on the Qt renderer
// (offscreen), against a simulated modem that sends management indications:
// saves DlgZVLMain.png and DlgZVLLogger.png.

#include <gtest/gtest.h>

#include "netlayer/dlgzvladmission.h"
#include "netlayer/dlgzvlmain.h"
#include "netlayer/qt/console_on_screen.h"
#include "netlayer/zvlparams.h"
#include "sim/sim_netlayer.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

using netlayer_test::ConsoleOnScreen;
using netlayer_test::QtScreen;
using netlayer_test::SettleUntil;

// Takes pictures of the console and its side windows once they hold data. The first test plants
// station words and a serial number table, starts the console on them, plays a series of
// indications and then opens one window after another, waiting for a sign that its content has
// arrived. The second test needs no modem: it fills an admission table in memory and hands it to
// the dialog. Windows are waited for by their text or row count, because their data comes in while
// events are being processed.
TEST(ZvlConsoleOnScreen, ConsoleAndLoggerAfterIndications) {
  QtScreen screen;
  ui::qt::QtUi& ui = screen.ui;
  SimLink link(sim::SimOptions{sim::Generation::Mirot, 0, 6, 188});
  ASSERT_TRUE(link.Ok()) << link.Error();
  auto layer = sim::AttachNetLayer(link.modem());
  // Planted before the console is built, because ConsoleOnScreen runs Init in its constructor.
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, zvlword::kIndicationMaskLow, kEchoRxBit | kEchoTxBit);
    s.tables.Set(6, zvlword::kNcAddress, 1);
    s.tables.Set(6, zvlword::kParentAddress, 12);
    s.tables.Set(6, zvlword::kNcDistance, 2);
    s.tables.Set(7, zvlword::kStationState, 3);
    s.tables.Set(2, 81, 17);
    s.tables.Set(2, 82, 23);
    s.tables.Set(6, zvlword::kSerialBytes, 16);
    s.tables.Set(4, 47, 16);
    return 0;
  });
  std::vector<sim::SimNetLayer::SnEntry> sn(8);
  for (uint8_t i = 0; i < sn.size(); ++i) {
    if (i == 4) continue;  // a node that left: not listed
    // Gives the listed entries different serials. The sum is cut to a byte: entry 5 starts at 0x31
    // x 6 = 294, stored as 0x26.
    for (uint8_t k = 0; k < 16; ++k) sn[i].serial[k] = static_cast<uint8_t>(0x31 * (i + 1) + 7 * k);
    sn[i].age = static_cast<uint8_t>(i * 3);
  }
  // Handed over once complete and before the console exists, so the console cannot meet a
  // half-filled table.
  sim::SetSnTable(link.modem(), *layer, sn);
  {
    // The inner block makes the console stop and go away before the layer and the link it talks
    // to.
    ConsoleOnScreen onScreen(ui, link);
    DlgZVLMain& console = onScreen.console();
    console.Show();
    // A status text shows that the console has heard from the modem, so the indications reach a
    // console that is up and running.
    ASSERT_TRUE(SettleUntil([&] { return !console.StationStatusShown().text.empty(); }));

    const std::array<uint8_t, 16> serial = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                            0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    // Twelve indications of mixed kinds, the last with 4 where the others have 5. All twelve must
    // become log records, which is what the wait below counts.
    sim::PlayIndications(link.modem(), {{0, 5, 28, sim::ConnectedPayload(12, 1, 2)},
                                        {0, 5, 26, sim::ConnectedPayload(12, 1, 2)},
                                        {0, 5, 21, {0x0C, 0x00, 0x17, 0x00, 0x85, 0x03, 0x11, 0x22}},
                                        {0, 5, 22, {0x17, 0x00, 0x0C, 0x00, 0x05, 0x05, 0x33}},
                                        {0, 5, 21, {0x0C, 0x00, 0x17, 0x00, 0x07, 0x07}},
                                        {0, 5, 20, {3}},
                                        {0, 5, 30, {0x2A, 0x00, 0x17, 0x00}},
                                        {0, 5, 23, {4}},
                                        {0, 5, 24, sim::AdmissionRequestPayload(serial)},
                                        {0, 5, 25, {0, 0x20}},
                                        {0, 5, 31, {0x11, 0x00}},
                                        {0, 4, 9, {0xDE, 0xAD, 0xBE, 0xEF}}});
    ASSERT_TRUE(SettleUntil([&] { return console.Logger().RecordCount() == 12; }));
    // Records alone do not end the exchange: the layer must also have received an answer before
    // the picture is taken.
    ASSERT_TRUE(layer->WaitForAnswers(1, 10000));
    medrana_test::SettleEvents(300);
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, console, "DlgZVLMain"));

    console.Logger().Show();
    console.Logger().RefreshList();
    // 23 is word 82 of table 2, planted above; finding it in the title proves the node's identity
    // was read from the modem.
    ASSERT_TRUE(SettleUntil([&] { return console.Logger().Title().find("NodeID: 23") != std::string::npos; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, console.Logger(), "DlgZVLLogger", QSize(1300, 560)));

    console.DebugCounters().Show();
    ASSERT_TRUE(SettleUntil([&] { return console.DebugCounters().Title() == "NMng Debug - NodeID: 23"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, console.DebugCounters(), "DlgZVLDebugCounters"));

    console.Networks().Show();
    ASSERT_TRUE(SettleUntil([&] { return console.Networks().Get<ui::ListView>("list").ItemCount() == 10; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, console.Networks(), "DlgZVLNetworks"));

    console.SnTableWindow().Show();
    // The status is the sign that the whole table was read, so the picture does not catch it
    // partly filled.
    ASSERT_TRUE(SettleUntil([&] { return console.SnTableWindow().Text("status") == "Status: OK"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, console.SnTableWindow(), "DlgZVLCNC"));
  }
}

TEST(ZvlAdmissionOnScreen, ListWithThreeStations) {
  QtScreen screen;
  ui::qt::QtUi& ui = screen.ui;
  AdmissionTable table;
  const char* names[] = {"Meter 12 - north feeder", "Meter 40", "Street light 7"};
  for (uint8_t i = 0; i < 3; ++i) {
    SerialNumber sn;
    // Serials run from 0x10, 0x20 and 0x30 in steps of one, so the three stations share no serial.
    for (uint8_t k = 0; k < 16; ++k) sn[k] = static_cast<uint8_t>(0x10 * (i + 1) + k);
    // AddAdmission reports success with an empty text; anything else stops the test and is
    // printed.
    ASSERT_EQ(AddAdmission(table, sn, names[i]), "");
  }
  // Table and mutex are declared before the dialog they are attached to, so they are destroyed
  // after it.
  std::mutex lock;
  DlgZVLAdmission dialog(ui);
  dialog.Attach(table, lock, nullptr);
  // No waiting here: the rows come from the table in memory and not from a modem.
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dialog, "DlgZVLAdmission"));
  ui.DestroyModeless(dialog);
}

}  // namespace
