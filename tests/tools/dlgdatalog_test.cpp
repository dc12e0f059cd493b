// The Data Logger window through the GUI layer's test backend, fed by the
// simulated modem: recording, the counters, the overwrite question, a disk
// that fills while recording, the receiver check and the parser front end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/read_file.h"
#include "support/run_until.h"
#include "support_datalog_rig.h"
#include "ui/testui_gtest.h"

namespace {

namespace fs = std::filesystem;

using medrana_test::ReadFile;

// Five packets arrive before the recording and twenty during it, so the two counters must end
// apart, at 25 and 20.
TEST(DataLoggerWindow, RecordsWhatTheModemSendsAndShowsTheCounters) {
  ui::GTestUi ui;
  DataLogRig rig(ui, "records");
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(rig.irec.get(), "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  EXPECT_EQ(rig.window.PortName(), "COM7");
  EXPECT_TRUE(rig.window.IsChecked("hexview"));
  EXPECT_EQ(rig.window.Text("state"), "Idle");

  ASSERT_TRUE(rig.Send(5));
  // The count runs from the start of the test, not from the last Send, which is why the next wait
  // is for 25.
  ASSERT_TRUE(rig.WaitReceived(5));
  ASSERT_TRUE(rig.window.UserClicks("start"));
  EXPECT_EQ(rig.window.Text("state"), "Recording");
  // Switched off in the middle of the setting-up, before any recorded packet arrives, so the
  // payloads are written as text; the "Packet 19" line below depends on it.
  ASSERT_TRUE(rig.window.UserChecks("hexview", false));
  ASSERT_TRUE(rig.Send(20));
  ASSERT_TRUE(rig.WaitReceived(25));
  ASSERT_TRUE(rig.window.UserClicks("stop"));
  EXPECT_EQ(rig.window.Text("state"), "Idle");
  // The counters reach the window through posted work, so it has to run before their text is read.
  ui.DrainPosted();
  EXPECT_EQ(rig.window.Text("counters"), "Received:\t25\r\nSaved:  \t20");

  const std::string log = ReadFile(rig.folder / "PLCDataLogger" / "PacketsCOM7.txt");
  // Numbering follows the saved packets: the first record is 1 although five packets came before
  // it.
  EXPECT_EQ(log.rfind("Data Logger Version: 6 \r\n00000001 ", 0), 0u);
  EXPECT_NE(log.find(" md:ZIVM_RM  sq:20 "), std::string::npos);
  EXPECT_NE(log.find("\r\n        Packet 19\r\n"), std::string::npos);
  EXPECT_NE(log.find("00000020 "), std::string::npos);
}

TEST(DataLoggerWindow, StartAsksBeforeReplacingAnEarlierRecording) {
  ui::GTestUi ui;
  DataLogRig rig(ui, "overwrite");
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(rig.irec.get(), "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  const fs::path log = rig.folder / "PLCDataLogger" / "PacketsCOM7.txt";
  fs::create_directories(log.parent_path());
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the click.
  std::ofstream(log, std::ios::binary) << "earlier";

  // The answer is queued before the click that opens the box. With No, the window stays idle and
  // the old file keeps its content.
  ui.ExpectMessageBox({log.string() + " holds an earlier recording.\nOverwrite it?", ui::IDNO, "Data Logger"});
  ASSERT_TRUE(rig.window.UserClicks("start"));
  EXPECT_EQ(rig.window.Text("state"), "Idle");
  EXPECT_EQ(ReadFile(log), "earlier");

  ui.ExpectMessageBox({log.string() + " holds an earlier recording.\nOverwrite it?", ui::IDYES});
  ASSERT_TRUE(rig.window.UserClicks("start"));
  EXPECT_EQ(rig.window.Text("state"), "Recording");
  rig.window.UserClicks("stop");
  // No packet was sent, so after Yes the new file holds its header line and nothing of the old
  // text.
  EXPECT_EQ(ReadFile(log), "Data Logger Version: 6 \r\n");
}

// The first failed write is said once, in a box and the status log; the
// recording stops with the records written before it whole, and the window
// still closes at once.
TEST(DataLoggerWindow, ADiskThatFillsWhileRecordingIsSaidOnceAndTheRecordingStops) {
  ui::GTestUi ui;
  DataLogRig rig(ui, "fills");
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(rig.irec.get(), "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  std::string status;
  rig.window.SetStatusSink([&](const std::string& text) { status += text + "\n"; });
  const fs::path log = rig.folder / "PLCDataLogger" / "PacketsCOM7.txt";
  ASSERT_TRUE(rig.window.UserClicks("start"));
  ASSERT_TRUE(rig.Send(5));
  // Waits until record 5 can be read from the file itself; the counters alone would not prove that
  // it reached the disk.
  ASSERT_TRUE(medrana_test::RunUntil(
      ui, [&] { return ReadFile(log).find("\r\n00000005 ") != std::string::npos; }, 20000));
  const std::string written = ReadFile(log);

  const std::string why = "Cannot write to file: " + log.string() + ": File too large";
  {
    // The limit equals the present file size, so the bytes already there stay and the next one
    // appended is refused.
    const medrana_test::FileSizeLimit full(written.size());  // the disk is full from here on
    ui.ExpectMessageBox({why, ui::IDOK, "Data Logger Error"});
    ASSERT_TRUE(rig.Send(5));
    // The window goes back to idle by itself, with no click on stop, once the failure has been
    // handled.
    ASSERT_TRUE(medrana_test::RunUntilSettled(ui, [&] { return rig.window.Text("state") == "Idle"; }, 20000));
  }
  // The limit is lifted here and writing would work again, so an unchanged file proves that the
  // recording really ended.
  ASSERT_TRUE(rig.Send(3));  // nothing more is written, nothing more said
  // 5 + 5 + 3 packets: receiving goes on being counted after the recording has stopped.
  ASSERT_TRUE(rig.WaitReceived(13));
  ui.DrainPosted();
  EXPECT_EQ(status, "Data Logger: " + why + "\n");
  EXPECT_EQ(ReadFile(log), written);
  const auto start = std::chrono::steady_clock::now();
  ui.DestroyModeless(rig.window);
  // A close that waited on the ended recording would overrun this second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(DataLoggerWindow, WithoutReceiverSaysSo) {
  ui::GTestUi ui;
  DataLogRig rig(ui, "noreceiver");
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(nullptr, "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  // The box is opened by posted work, not inside SetReceiver, so it can still be announced here,
  // just before the posts run.
  ui.ExpectMessageBox({"Receiver module not found", ui::IDOK, "Data Logger Error"});
  ui.DrainPosted();
}

TEST(DataLoggerWindow, SnifferParserWritesBesideTheLogAndReports) {
  ui::GTestUi ui;
  DataLogRig rig(ui, "parser");
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(rig.irec.get(), "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  // A real recording of ten packets is made first, as the parser's input.
  ASSERT_TRUE(rig.window.UserClicks("start"));
  ASSERT_TRUE(rig.Send(10));
  ASSERT_TRUE(rig.WaitReceived(10));
  ASSERT_TRUE(rig.window.UserClicks("stop"));
  ui.DrainPosted();

  const fs::path log = rig.folder / "PLCDataLogger" / "PacketsCOM7.txt";
  // Remembered because choosing a file and parsing it must leave the process's working folder as
  // it was.
  const fs::path cwd = fs::current_path();
  ui.ExpectFileDialog(ui::FileDialogKind::Open, log.string());
  ASSERT_TRUE(rig.window.UserClicks("parser"));
  // No posts have run since the click, so the progress text still stands, and the disabled button
  // keeps a second parse from starting.
  EXPECT_EQ(rig.window.Text("counters"), "Sniffer Parsing in Process...");
  EXPECT_FALSE(rig.window.Ctl("parser").Enabled());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The result arrives as posted work, so the loop has to drain it; the time limit keeps a parse
  // that never ends from hanging the test.
  while (rig.window.Text("counters") == "Sniffer Parsing in Process..." &&
         std::chrono::steady_clock::now() < limit) {
    ui.DrainPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(rig.window.Text("counters"), "Sniffer Parsing Success!");
  EXPECT_TRUE(rig.window.Ctl("parser").Enabled());
  EXPECT_EQ(fs::current_path(), cwd);
  const std::string csv = ReadFile(log.parent_path() / "Parsed_PacketsCOM7.txt");
  EXPECT_NE(csv.find("10;"), std::string::npos);
  // The report's total must equal the ten packets sent. Both output files lie beside the log and
  // carry its name behind a prefix.
  EXPECT_NE(ReadFile(log.parent_path() / "Report_PacketsCOM7.txt").find("Total Packets = 10"), std::string::npos);
}

}  // namespace
