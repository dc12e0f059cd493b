// The receive list's rows, the receive statistics dialog fed from the
// reception engine's thread, the versions dialog against the simulated
// modem and the session statistics over a small fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/dlgrxlst.h"
#include "app/dlgrxstat.h"
#include "app/dlgsessionstatistics.h"
#include "app/dlgversions.h"
#include "app/rxlist_format.h"
#include "app/sessionstats.h"
#include "link/hcmd.h"
#include "link/irec.h"
#include "resources/dlgrx_forms.h"
#include "support/run_until.h"
#include "support/silent_modem.h"
#include "support/sim_link.h"
#include "ui/testui_gtest.h"

namespace {

namespace fs = std::filesystem;
using namespace ui;

// Builds packet records, source tables and timestamp fixtures by hand and compares the texts the
// dialogs and row formatters make of them, cell by cell. Dialogs run without a screen: a script is
// registered first, and DoModal then runs it against the open form. Where a reception engine is
// involved, packets enter through Feed, in one test from a second thread, and the list changes
// only when the GUI thread drains what was posted to it. The version tests put a simulated modem
// behind a command object and wait for the dialog's worker to finish. Expected file dialogs and
// message boxes are queued in advance, in the order the user actions meet them.
RxPacketRecord Record(uint32_t number, uint8_t service, const std::string& payload) {
  RxPacketRecord r;
  r.serialNumber = number;
  r.receptionTime = {2026, 12, 1, 14, 9, 5, 7, 345};
  r.packetType = 2;  // mine
  r.modulation = 18;
  r.service = service;
  r.priority = 2;
  r.netId = 3;
  r.source = 12;
  r.destination = 0;
  r.originator = 12;
  r.finalDestination = 0;
  r.signalQuality = 0xAB;
  r.cw = 6;
  r.port = 0;
  r.packetNumber = 41;
  r.plCheck = kPlOk;
  r.toneMap = 0x0000FFF0;
  r.payloadSize = static_cast<uint16_t>(payload.size());
  std::memcpy(r.payload, payload.data(), payload.size());
  for (int i = 0; i < 16; ++i) r.originSerial[i] = static_cast<uint8_t>(0x10 + i);
  return r;
}

using Row = std::vector<std::string>;

// One record is formatted twice, and only the hex flag differs. Destination 0 reads "BC", the time
// 09:05:07.345 is cut to tenths, and signal quality 0xAB becomes 171.
TEST(ReceiveListRows, IntraNetworkRowOnNovarInDecimalAndHex) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x01C" would be
  // the single byte 0x1C, not 0x01 and 'C'.
  RxPacketRecord r = Record(7, 10, std::string("AB\x01") + "C");
  RxListContext c{2, 1, false, false, false};
  const auto rows = FormatRxListRows(r, c);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"7", "09:05:07.3", "mine", "Novar", "INTRANETWORK-BROADCAST", "", "0000FFF0", "3", "12",
                          "BC", "12", "BC", "171", "high", "ack", "6", "", "0", "4", "41", "AB.C", "good"}));
  c.hexView = true;
  const auto hex = FormatRxListRows(r, c);
  // Cell 12 is the signal quality, which also follows the hex view.
  EXPECT_EQ(hex[0][12], "AB");
  // Each payload byte takes two digits and a space, the last one included, so 4 bytes give 12
  // characters. In the text view the byte 0x01 showed as a dot.
  EXPECT_EQ(hex[0][20], "41 42 01 43 ");
}

// With service 16 the address cells hold "-" and the packet number stays empty. Modulation code
// 18, which leaves its cell blank for service 10, is written out here at the same user level.
TEST(ReceiveListRows, InterNetworkRowOnNovarAndMirot) {
  RxPacketRecord r = Record(8, 16, "hello");
  r.serialPresent = 0;  // the serial number is shown whatever the record says
  const auto novar = FormatRxListRows(r, {2, 1, false, false, false});
  // The originator's serial bytes run from 0x10 upwards and are printed last byte first: bytes 7
  // to 0 give 1716151413121110.
  EXPECT_EQ(novar[0], (Row{"8", "09:05:07.3", "mine", "Novar", "INTERNETWORK-UNICAST", "BPSK  x64\t", "0000FFF0",
                           "-", "-", "-", "-", "-", "171", "-", "unack", "6", "1716151413121110", "0", "5", "",
                           "hello", "good"}));
  // The same record is turned into a Mirot one, so the fields not set again keep their earlier
  // values.
  r.service = 13;
  r.packetType = 0x12;  // Mirot format
  r.modulation = 24;
  const auto mirot = FormatRxListRows(r, {1, 1, false, false, true});
  EXPECT_EQ(mirot[0][4], "INTERNETWORK-BROADCAST");
  EXPECT_EQ(mirot[0][3], "Mirot");
  EXPECT_EQ(mirot[0][5], "Short Packet");  // expert names at any level
  EXPECT_EQ(mirot[0][16], "1F1E1D1C1B1A19181716151413121110");  // legacy: 16 bytes
}

// Each case gives generation, packet type, modulation code and user level. Service 8 is used
// throughout, since the service also decides what is shown: code 24 at level 1 is "invalid" here
// but "Short Packet" for service 13 above.
TEST(ReceiveListRows, ModulationCellsByGenerationAndLevel) {
  struct Case {
    uint8_t generation, packetType, code;
    int level;
    const char* shown;
  };
  const Case cases[] = {{0, 2, 251, 1, "ZIVM_ERM"},  {0, 2, 7, 1, "N/A"},          {1, 2, 254, 3, "ZIVM_SM"},
                        {1, 0x12, 13, 1, "ZIVMT_TD1"}, {1, 0x12, 12, 1, "ZIVMT_12"}, {1, 0x12, 24, 1, "invalid"},
                        {1, 0x12, 24, 3, "Short Packet"}, {1, 0x12, 22, 3, "BPSK_5_TD"}, {2, 2, 18, 1, ""},
                        {2, 2, 12, 1, "BPSK  x1"},    {2, 2, 10, 1, "QPSK x16"},    {3, 2, 4, 1, ""}};
  for (const auto& c : cases) {
    RxPacketRecord r = Record(1, 8, "x");
    r.packetType = c.packetType;
    r.modulation = c.code;
    EXPECT_EQ(FormatRxListRows(r, {c.generation, c.level, false, false, false})[0][5], c.shown)
        << int(c.generation) << "/" << int(c.code) << " level " << c.level;
  }
}

// 100 bytes make 300 characters in hex. The first row takes 255 of them, which is exactly 85 bytes
// of 3 characters, so no byte is cut in two; the other 15 bytes make the 45 characters of the
// second row.
TEST(ReceiveListRows, HundredBytesInHexSplitOverTwoRows) {
  RxPacketRecord r = Record(9, 8, std::string(100, 'Z'));
  const auto rows = FormatRxListRows(r, {1, 1, true, false, false});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][20].size(), 255u);
  EXPECT_EQ(rows[1][20].size(), 45u);
  // The continuation row carries a single space instead of a number, and its time is empty. The
  // list test below tells such rows apart by that space.
  EXPECT_EQ(rows[1][0], " ");
  EXPECT_EQ(rows[1][1], "");
}

TEST(ReceiveListRows, SerialOfUnicastAndTrailerSize) {
  RxPacketRecord r = Record(5, 9, std::string(40, 'q'));
  r.serialPresent = 1;
  r.port = 2;
  // Has to follow Record, which fills the payload with 'q'. The value comes back in parentheses
  // behind the serial number.
  r.payload[1] = 77;
  // 0x52 is the Mirot type 0x12 with 0x40 added, and that bit gives the "/e" behind "mine".
  r.packetType = 0x52;  // Mirot format, /e
  const auto rows = FormatRxListRows(r, {1, 1, false, true, false});
  EXPECT_EQ(rows[0][2], "mine/e");
  EXPECT_EQ(rows[0][10], "");  // origin shown as a serial number instead
  EXPECT_EQ(rows[0][16], "1716151413121110(77)");
  EXPECT_EQ(rows[0][18], "23");  // 40 - 17 trailer bytes
}

// ---- The dialog over a reception engine

class ReceiveEngine : public ::testing::Test {
 protected:
  // Calls the engine's static indication callback with the engine itself as context, the way a
  // packet would arrive. Net 1 and originator 4 are fixed, so all packets fed here belong to one
  // source in the statistics; only port, payload and service vary. The length is passed as 16
  // bits, so a payload has to stay below 65536 bytes.
  void Feed(uint16_t port, const std::string& payload, uint8_t service = 8) {
    IRec::OnDataIndication(&rec, 0, 2, 0, 5, service, 0, 0, 1, 4, 0, 4, 0, 0, 0, port,
                           static_cast<uint16_t>(payload.size()), reinterpret_cast<const uint8_t*>(payload.data()),
                           serial, 0, 0, 0);
  }
  uint32_t trailer = 0;
  // 1 is Mirot, the same numbering the row context uses for its generation.
  uint8_t generation = 1;
  uint8_t serial[16] = {};
  // Takes pointers to the two fields above, so those are declared first: they exist before the
  // engine and are destroyed after it.
  IRec rec{nullptr, &trailer, &generation};
  GTestUi ui;
};

// The engine numbers records from 1, so after 150 packets the list runs from 150 down to 51. With
// the long packet added, 101 records are shown: 151 takes two rows and 150 to 51 take one each,
// 102 rows in all.
TEST_F(ReceiveEngine, ListShowsTheHundredNewestAndLongPayloadsTakeMoreRecords) {
  for (int i = 0; i < 150; ++i) Feed(0, "p" + std::to_string(i));
  DlgRxLst dlg(ui);
  // The script has to be registered before DoModal, which runs it and returns once the script has
  // closed the form.
  ui.ScriptModal("Received Packets", [](Form& f) {
    auto& list = f.Get<ListView>("list");
    EXPECT_EQ(list.ItemCount(), 100);
    EXPECT_EQ(list.ItemText(0, 0), "150");
    EXPECT_EQ(list.ItemText(99, 0), "51");
    // One column for each of the 22 cells that FormatRxListRows returns.
    EXPECT_EQ(list.Columns().size(), 22u);
    f.UserCloses();
  });
  dlg.DoModal(rec, {});
  // A long payload in hex view adds a row, and one more record is taken.
  Feed(0, std::string(100, 'L'));
  ui.ScriptModal("Received Packets", [](Form& f) {
    auto& list = f.Get<ListView>("list");
    EXPECT_EQ(list.ItemCount(), 102);
    EXPECT_EQ(list.ItemText(0, 0), "151");
    EXPECT_EQ(list.ItemText(1, 0), " ");
    EXPECT_EQ(list.ItemText(2, 0), "150");
    EXPECT_EQ(list.ItemText(101, 0), "51");
    f.UserCloses();
  });
  // The options hold the row context, here with hex view on, and then the flag that keeps RF
  // packets visible.
  dlg.DoModal(rec, {{1, 1, true, false, false}, true});
}

TEST_F(ReceiveEngine, HiddenRfPacketsLeaveNoRowButCountInTheHundred) {
  // All payloads are alike and only the port alternates between 2 and 0, so the port alone decides
  // which half is hidden. The leading zero byte is built with a count because a plain C string
  // would end at it.
  for (int i = 0; i < 100; ++i) Feed(i % 2 == 0 ? 2 : 0, std::string(1, '\0') + "rf");
  DlgRxLst dlg(ui);
  ui.ScriptModal("Received Packets", [](Form& f) {
    EXPECT_EQ(f.Get<ListView>("list").ItemCount(), 50);
    f.UserCloses();
  });
  DlgRxLst::Options options;
  options.rfVisible = false;
  dlg.DoModal(rec, options);
}

// The feeder thread plays the reception engine while the GUI thread owns the list. After the
// dialog closes, packets must go on arriving without changing a single cell.
TEST_F(ReceiveEngine, StatisticsRowsFollowTheEngineAndStopAtClose) {
  Feed(0, "a");
  DlgRxStat dlg(ui);
  std::atomic<bool> stop{false};
  // Raised after Feed returns, so it counts packets the engine has finished with, not those under
  // way.
  std::atomic<uint32_t> fed{0};
  std::thread feeder;
  ui.ScriptModal("Receiver Statistics", [&](Form& f) {
    auto& list = f.Get<ListView>("list");
    // The list has 200 rows from the start; rows without a source stay empty.
    EXPECT_EQ(list.ItemCount(), 200);
    EXPECT_EQ(list.Columns().size(), 7u);  // simple: basic counters only
    // Updates from the engine are posted, so the row for the packet fed earlier appears only after
    // the queue has been drained.
    ui.DrainPosted();  // the engine called the new listener at once
    EXPECT_EQ(list.ItemText(0, 0), "0");
    EXPECT_EQ(list.ItemText(0, 1), "1");
    EXPECT_EQ(list.ItemText(0, 2), "4");
    EXPECT_EQ(list.ItemText(0, 3), "1");
    EXPECT_EQ(list.ItemText(1, 0), "");
    feeder = std::thread([&] {
      for (; !stop.load(); ++fed) Feed(0, "b");
    });
    // The total stands at 1 until an update from the feeder thread arrives, so any other text
    // proves that the list follows the engine.
    EXPECT_TRUE(medrana_test::RunUntil(ui, [&] { return list.ItemText(0, 3) != "1"; }, 20000));
    f.UserCloses();  // while the feeder keeps the engine busy
  });
  // True asks for the simple view with 7 columns; the test below passes false and gets 13.
  dlg.DoModal(rec, true);
  const std::string last = dlg.Get<ListView>("list").ItemText(0, 3);
  // The engine goes on taking packets, and the GUI thread runs what is
  // posted meanwhile.
  const uint32_t fedAtClose = fed.load();
  // Waits for 50 more packets after the close, so that a listener still attached would have had
  // its chance to post. EXPECT is used because an ASSERT would return with the feeder still
  // joinable, and destroying a joinable std::thread ends the program.
  EXPECT_TRUE(medrana_test::RunUntil(ui, [&] { return fed.load() >= fedAtClose + 50; }, 20000));
  stop.store(true);
  feeder.join();
  // Runs whatever is still queued before the comparison, so a late update could not go unnoticed.
  ui.DrainPosted();
  EXPECT_EQ(dlg.Get<ListView>("list").ItemText(0, 3), last);
}

// Shows a hand-made table of two sources, one keyed by net and originator and one by serial
// number, then saves the list as text and reads it back.
TEST(ReceiveStatisticsRows, SerialKeyedSourcesAndTheFullColumnsAndSavedText) {
  RxSourceTable table;
  table.count = 2;
  table.blocks[0].keyNetId = 5;
  table.blocks[0].keyOriginator = 9;
  table.blocks[0].total = 10;
  // Entry 4 of the routing results ends up in the last column, "No Hops".
  table.blocks[0].routingResults[4] = 3;
  table.blocks[1].keyKind = kKeySerial;
  for (int i = 0; i < 16; ++i) table.blocks[1].keySerial[i] = static_cast<uint8_t>(i);
  GTestUi ui;
  DlgRxStat dlg(ui);
  // The process id in the name keeps test processes running at the same time from writing to one
  // file.
  const fs::path file = fs::temp_directory_path() / ("rxstat_" + std::to_string(::getpid()) + ".lmxd");
  ui.ExpectFileDialog(FileDialogKind::Save, file.string());
  ui.ScriptModal("Receiver Statistics", [&](Form& f) {
    // Called from inside the script because the list it fills belongs to the open form.
    dlg.ShowRows(ExtractRxStatRows(table));
    auto& list = f.Get<ListView>("list");
    EXPECT_EQ(list.Columns().size(), 13u);
    // A source keyed by serial shows all 16 bytes in the source cell, highest index first, and
    // leaves the net cell empty.
    EXPECT_EQ(list.ItemText(1, 2), "0F0E0D0C0B0A09080706050403020100");
    EXPECT_EQ(list.ItemText(1, 1), "");
    EXPECT_EQ(list.ItemText(0, 12), "3");  // No Hops
    f.UserChoosesMenu(resources::rxcmd::kStatSaveAs);
    f.UserClicks("ok");
  });
  // No packet goes through this engine. DoModal needs one to listen to, while the rows come from
  // the table above.
  IRec rec(nullptr, nullptr, nullptr);
  dlg.DoModal(rec, false);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Lines end in CR LF. Were that missing, find would return npos, substr would give the whole
  // text, and the comparison would fail.
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "#\tNet\tSource\tTotal\tMine\tOther\tBad\tRouted\tOkay\tNo Ack\tBlocked\tRx Fail\tNo Hops");
  EXPECT_NE(text.find("0\t5\t9\t10\t"), std::string::npos);
  fs::remove(file);
}

// ---- Versions against the simulated modem

// The versions command (type 2 op 5) answered with a reply too short for
// its fields: the command layer reports no reply at once, without waiting
// out the command's time-out.
constexpr uint8_t kVersionsCommand = 0x45;
// The handler is installed for this one command and stays in place. Set before the dialog opens it
// spoils the first read; set later it spoils only the refresh.
void AnswerVersionsUnusably(sim::SimModem& modem) {
  modem.SetHandler(kVersionsCommand, [](sim::SimCall&) { return sim::SimReply{true, 1, {3, 0}}; });
}

// Runs the same course for two generations, each with its own link, command object and dialog.
// After a good first read the modem's answers are spoiled, and a refresh must leave the old texts
// standing.
TEST(VersionsDialog, FieldsFromTheModemAndKeptWhenItFallsSilent) {
  struct Case {
    sim::Generation generation;
    const char* phy;
  };
  for (const Case& c : {Case{sim::Generation::Novar, "2.01.05"}, Case{sim::Generation::Mirot, "1.00.00"}}) {
    SimLink link(sim::SimOptions{c.generation});
    ASSERT_TRUE(link.Ok()) << link.Error();
    uint32_t ack = 0;
    // The command object takes the generation as a number, and the enum values match it: Kavel 0,
    // Mirot 1, Novar 2.
    uint8_t chip = static_cast<uint8_t>(c.generation);
    HCmd cmd(&link.port(), &ack, &chip);
    GTestUi ui;
    DlgVersions dlg(ui);
    ui.ScriptModal("Versions", [&](Form& f) {
      // Opening the dialog starts a read on a worker, so the fields may be compared only once Busy
      // has gone false.
      ASSERT_TRUE(medrana_test::RunUntil(ui, [&] { return !dlg.Busy(); }, 20000));
      EXPECT_EQ(f.Text("lintrova"), "4.01.18");
      EXPECT_EQ(f.Text("phy"), c.phy);
      if (c.generation == sim::Generation::Novar) {
        EXPECT_EQ(f.Text("protocol"), "3.01.00");
        EXPECT_EQ(f.Text("app"), "10.01.07");
        EXPECT_EQ(f.Text("uploaded"), "10.01.07");
        EXPECT_EQ(f.Text("bsp"), "1.04.00");
        EXPECT_EQ(f.Text("stack"), "3.00");
      }
      AnswerVersionsUnusably(link.modem());
      f.UserClicks("refresh");
      // Checked before anything posted is run: the button is off from the click until the worker's
      // result has been handled, which rules out a second read in between.
      EXPECT_FALSE(f.Ctl("refresh").Enabled());
      ASSERT_TRUE(medrana_test::RunUntil(ui, [&] { return !dlg.Busy(); }, 20000));
      EXPECT_TRUE(f.Ctl("refresh").Enabled());
      EXPECT_EQ(f.Text("lintrova"), "4.01.18");
      EXPECT_EQ(f.Text("phy"), c.phy);
      f.UserClicks("ok");
    });
    dlg.DoModal(&cmd);
  }
}

// The handler is in place before the dialog opens, so there are no earlier values to fall back on.
// A failed read still ends Busy, and the fields stay blank.
TEST(VersionsDialog, StaysEmptyWhenTheFirstReadFails) {
  SimLink link(sim::SimOptions{sim::Generation::Kavel});
  ASSERT_TRUE(link.Ok()) << link.Error();
  AnswerVersionsUnusably(link.modem());
  uint32_t ack = 0;
  uint8_t chip = 0;
  HCmd cmd(&link.port(), &ack, &chip);
  GTestUi ui;
  DlgVersions dlg(ui);
  ui.ScriptModal("Versions", [&](Form& f) {
    ASSERT_TRUE(medrana_test::RunUntil(ui, [&] { return !dlg.Busy(); }, 20000));
    EXPECT_EQ(f.Text("lintrova"), "");
    EXPECT_EQ(f.Text("app"), "");
    f.UserClicks("ok");
  });
  dlg.DoModal(&cmd);
}

TEST(VersionsDialog, ASilentModemNeitherFreezesNorHoldsTheWindow) {
  SimLink link(sim::SimOptions{sim::Generation::Novar});
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().SetFault({sim::FaultMode::NoReply});
  uint32_t ack = 0;
  uint8_t chip = 2;
  HCmd cmd(&link.port(), &ack, &chip);
  GTestUi ui;
  DlgVersions dlg(ui);
  // Lives outside the script because it is set just before the closing click and read after
  // DoModal has returned.
  std::chrono::steady_clock::time_point closed;
  ui.ScriptModal("Versions", [&](Form& f) {
    // The command waits on the worker (5 s per try); the GUI thread runs
    // what is posted to it meanwhile.
    EXPECT_TRUE(dlg.Busy());
    EXPECT_FALSE(f.Ctl("refresh").Enabled());
    // Waits until the modem has seen the request. From then on the worker is really waiting for a
    // reply, which is the state the close has to break off.
    ASSERT_TRUE(medrana_test::RunUntil(ui, [&] { return link.modem().RequestCount() > 0; }, 20000));
    // Measures how long a task posted to the GUI thread waits to be run; a command blocking that
    // thread would push it over the bound.
    EXPECT_LT(medrana_test::PostedTaskDelay(ui), medrana_test::kGuiTaskBound);
    EXPECT_TRUE(dlg.Busy());
    closed = std::chrono::steady_clock::now();
    f.UserClicks("ok");
  });
  dlg.DoModal(&cmd);
  // Closing stopped the waiting command: far sooner than its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, medrana_test::kCloseBound);
  EXPECT_FALSE(dlg.Busy());
}

// ---- Session statistics

CalendarTime At(uint16_t h, uint16_t m, uint16_t s, uint16_t ms) { return {2026, 12, 1, 14, h, m, s, ms}; }
// All fields 0xFFFF mark a time never recorded, which the statistics show as "N/A".
CalendarTime Unset() { return {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; }

// Six slots, of which 2 and 5 stay empty. Slot 2 lies between used ones, so the statistics have to
// skip it rather than stop there: slots 3 and 4 become result rows 2 and 3.
std::vector<TxTimestampRecord> TxFixture() {
  const TxTimestampRecord empty{0xFFFF, 0xFFFF, 0xFFFFFFFF, Unset(), Unset(), Unset(), Unset()};
  std::vector<TxTimestampRecord> tx(6, empty);
  auto set = [&](int i, uint16_t handle, uint32_t number, CalendarTime report) {
    tx[i].sessionId = handle;
    tx[i].packetNumber = number;
    tx[i].sent = At(10, 0, 0, 0);
    tx[i].accepted = At(10, 0, 0, 5);
    tx[i].result = Unset();
    tx[i].report = report;
  };
  set(0, 1, 1, At(12, 0, 0, 0));        // received after 150 ms
  set(1, 2, 2, At(12, 0, 1, 0));        // lost
  set(3, 3, 3, Unset());                // received, no Tx time: no latency
  set(4, 4, 4, At(23, 59, 59, 900));    // received after midnight, 200 ms
  return tx;
}

// The records are not in packet order, and packet 1 occurs twice, so matching goes by number and
// the earlier entry counts.
std::vector<RxTimestampRecord> RxFixture() {
  return {{4, At(0, 0, 0, 100)}, {1, At(12, 0, 0, 150)}, {3, At(12, 0, 2, 0)}, {1, At(13, 0, 0, 0)}};
}

TEST(SessionStatistics, MatchesPacketsAndFiguresLatencyAndLoss) {
  // Packet 4 goes from 23:59:59.900 to 00:00:00.100, 200 ms across midnight. The average is (150 +
  // 200) / 2 = 175; packet 3 counts as received but has no latency to add. One packet of four is
  // lost, 25 %.
  const SessionStatsResult r = ComputeSessionStatistics(TxFixture(), RxFixture(), std::nullopt);
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].packet, "1");
  EXPECT_EQ(r.rows[0].txTime, "12:00:00.000");
  EXPECT_EQ(r.rows[0].rxTime, "12:00:00.150");  // the first record of that number
  EXPECT_EQ(r.rows[0].latency, "150");
  EXPECT_EQ(r.rows[0].resultTime, "N/A");
  EXPECT_EQ(r.rows[0].acceptedTime, "10:00:00.005");
  EXPECT_EQ(r.rows[1].rxTime, "N/A");
  EXPECT_EQ(r.rows[1].latency, "N/A");
  EXPECT_EQ(r.rows[2].txTime, "N/A");
  EXPECT_EQ(r.rows[2].rxTime, "12:00:02.000");
  EXPECT_EQ(r.rows[2].latency, "N/A");
  EXPECT_EQ(r.rows[3].latency, "200");  // over midnight, not four billion
  EXPECT_EQ(r.maxText, "200 mSec");
  EXPECT_EQ(r.minText, "150 mSec");
  EXPECT_EQ(r.averageText, "175 mSec");
  EXPECT_EQ(r.txText, "4");
  EXPECT_EQ(r.rxText, "3");
  EXPECT_EQ(r.lostText, "1 (25.00%)");

  // With a limit of 180 ms packet 4 at 200 ms counts as lost, which makes 2 of 4. Packet 3 has no
  // latency to hold against the limit and stays received.
  const SessionStatsResult limited = ComputeSessionStatistics(TxFixture(), RxFixture(), 180u);
  EXPECT_EQ(limited.rows[3].rxTime, "N/A");
  EXPECT_EQ(limited.rows[3].latency, "N/A");
  EXPECT_EQ(limited.maxText, "150 mSec");
  EXPECT_EQ(limited.lostText, "2 (50.00%)");

  // Without sent packets there is no total to divide by, so the loss text stays empty instead of
  // showing a percentage.
  const SessionStatsResult none = ComputeSessionStatistics({}, RxFixture(), std::nullopt);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.lostText, "");
}

TEST(SessionStatistics, DialogLoadsFilesChecksSourcesAndShowsTheFigures) {
  const fs::path dir = fs::temp_directory_path() / ("sessstat_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Filled with 0xFF, the mark of an empty slot, so only the two records written below count, and
  // their other times read as unset.
  std::vector<uint8_t> tx(TxTimestampTable::kFileSize, 0xFF);
  for (const auto& [i, number, h, ms] : {std::tuple{0, 7u, 8, 0}, std::tuple{1, 8u, 8, 500}}) {
    // A record has 72 bytes: session id at 0, packet number at 4, then four times of 16 bytes each
    // from 8 on. The report time is the last of them, at 56.
    uint8_t* p = tx.data() + i * 72;
    p[0] = 1, p[1] = 0;
    std::memcpy(p + 4, &number, 4);
    const uint16_t report[8] = {2026, 12, 1, 14, static_cast<uint16_t>(h), 0, 0, static_cast<uint16_t>(ms)};
    std::memcpy(p + 56, report, 16);
  }
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the dialog opens it.
  std::ofstream(dir / "s._tx", std::ios::binary).write(reinterpret_cast<const char*>(tx.data()), tx.size());
  std::vector<uint8_t> rx(IRec::kRxStatsFileSize, 0);
  RxTimestampRecord rec{7, At(8, 0, 0, 40)};
  uint8_t encoded[kRxTimestampRecordSize];
  EncodeRxTimestampRecord(rec, encoded);
  std::memcpy(rx.data(), encoded, sizeof encoded);
  std::ofstream(dir / "s._rx", std::ios::binary).write(reinterpret_cast<const char*>(rx.data()), rx.size());
  std::ofstream(dir / "short._rx", std::ios::binary).write(reinterpret_cast<const char*>(rx.data()), 100);

  GTestUi ui;
  DlgSessionStatistics dlg(ui);
  ui.CreateModeless(dlg);
  // The queue follows the clicks below: display without data, the Tx file, the Rx file that is too
  // short, then the good one.
  ui.ExpectMessageBox({DlgSessionStatistics::kNoStatistics, IDOK, "Error", MsgIcon::Error});
  ui.ExpectFileDialog(FileDialogKind::Open, (dir / "s._tx").string());
  ui.ExpectFileDialog(FileDialogKind::Open, (dir / "short._rx").string());
  ui.ExpectMessageBox({std::string(DlgSessionStatistics::kErrorLoading) + "\n" + (dir / "short._rx").string() +
                           ": 100 bytes, the file has " + std::to_string(IRec::kRxStatsFileSize),
                       IDOK, "Error", MsgIcon::Error});
  ui.ExpectFileDialog(FileDialogKind::Open, (dir / "s._rx").string());
  dlg.Show();
  EXPECT_FALSE(dlg.Ctl("rxbrowse").Enabled());
  dlg.UserClicks("display");
  dlg.UserClicks("txbrowse");
  EXPECT_EQ(dlg.Text("txpath"), (dir / "s._tx").string());
  // The local source and a file exclude each other, so ticking this box turns the browse button
  // off and clearing it turns the button on again.
  dlg.UserChecks("localrx", true);
  EXPECT_FALSE(dlg.Ctl("rxbrowse").Enabled());
  dlg.UserChecks("localrx", false);
  EXPECT_TRUE(dlg.Ctl("rxbrowse").Enabled());
  dlg.UserClicks("rxbrowse");
  // A refused file leaves no path behind.
  EXPECT_EQ(dlg.Text("rxpath"), "");
  dlg.UserClicks("rxbrowse");
  dlg.UserChecks("advanced", true);
  EXPECT_TRUE(dlg.Ctl("limit").Visible());
  dlg.UserClicks("display");
  auto& list = dlg.Get<ListView>("list");
  ASSERT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.Columns().size(), 7u);
  // Packet 7 was sent at 08:00:00.000 and received at .040, hence 40 ms. Packet 8 has no Rx record
  // and makes the loss 1 of 2.
  EXPECT_EQ(list.Row(0), (std::vector<std::string>{"7", "08:00:00.000", "08:00:00.040", "40", "N/A", "N/A", "N/A"}));
  EXPECT_EQ(dlg.Text("average"), "40 mSec");
  EXPECT_EQ(dlg.Text("lost"), "1 (50.00%)");
  // A limit that is no number is dropped with a box.
  ui.ExpectMessageBox({DlgSessionStatistics::kWrongLimit, IDOK, "Error", MsgIcon::Error});
  dlg.UserChecks("limitenable", true);
  dlg.UserTypes("limit", "abc");
  dlg.UserClicks("display");
  // The dialog clears the tick itself, and the Rx count is the same as without a limit.
  EXPECT_FALSE(dlg.IsChecked("limitenable"));
  EXPECT_EQ(dlg.Text("rx"), "1");
  // A modeless dialog does not end by itself as a modal one does, so it is taken down before its
  // object goes out of scope.
  ui.DestroyModeless(dlg);
  fs::remove_all(dir);
}

}  // namespace
