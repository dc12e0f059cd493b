// The logger window: the list newest first, the saved file byte for byte,
// the continuous log and its failures (at the open, and a disk that fills).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "netlayer/dlgzvllogger.h"
#include "support/file_size_limit.h"
#include "support/read_file.h"
#include "ui/testui_gtest.h"

namespace {

namespace fs = std::filesystem;

// Feeds hand-built indication frames to the logger window and reads back its list, counter, path
// field and files. The length byte counts the payload plus the two bytes before it, and the op
// sits in the low five bits of the last of those: op 31 gives 0xBF. A file dialog or message box
// must be announced to the test UI before the click or record that raises it. DrainPosted runs the
// window's posted work, so it comes before the checks of what a logged record changed.
std::vector<uint8_t> Indication(uint8_t op, std::vector<uint8_t> payload) {
  const std::size_t len = payload.size() + 2;
  std::vector<uint8_t> f = {0xCA, static_cast<uint8_t>(len), 0, 0x02, static_cast<uint8_t>(0xA0 | op)};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

using medrana_test::ReadFile;

class LoggerWindow : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not share files, and it is emptied
  // first in case an interrupted run left something behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zvllog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ui_.CreateModeless(logger_);
    logger_.Init(nullptr, nullptr);
  }
  void TearDown() override {
    ui_.DestroyModeless(logger_);
    fs::remove_all(dir_);
  }
  void Add(uint8_t op, std::vector<uint8_t> payload) {
    const auto f = Indication(op, std::move(payload));
    logger_.AddRecord(f.data(), static_cast<uint16_t>(f.size()), 0);
  }
  // The time column differs run to run: the saved text with each time blanked.
  static std::string WithoutTimes(std::string text) {
    const std::string key = "  Time: ";
    // Only the value goes: "  Time: 12:00" keeps its key and line end, so the search moves on by
    // one to avoid finding the same key again. With no line end after the key, the rest of the
    // text is erased.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      text.erase(at + key.size(), text.find("\r\n", at) - at - key.size());
    }
    return text;
  }

  ui::GTestUi ui_;
  // Built with ui_, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse.
  DlgZVLLogger logger_{ui_};
  fs::path dir_;
};

TEST_F(LoggerWindow, SaveWritesTheListNewestFirstNumberedDown) {
  // The net id comes low byte first: 11 00 is 17, as the saved text shows.
  Add(31, {0x11, 0x00});
  Add(20, {2});
  Add(27, {10});
  logger_.RefreshList();
  ASSERT_EQ(logger_.Get<ui::ListView>("list").ItemCount(), 3);
  ASSERT_TRUE(logger_.UserChecks("autorefresh", true));
  const fs::path file = dir_ / "saved.txt";
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(logger_.UserClicks("save"));
  EXPECT_EQ(WithoutTimes(ReadFile(file)),
            "Packet No: 0003\r\n  Time: \r\n  Subtype: Disconnected from BS\r\n"
            "  Param.1: Disconnect Reason: - BY REQUEST\r\n  Param.2: \r\n  Param.3: \r\n  Param.4: \r\n\r\n"
            "Packet No: 0002\r\n  Time: \r\n  Subtype: Child State Changed\r\n"
            "  Param.1: Current State: - NO PARENT\r\n  Param.2: \r\n  Param.3: \r\n  Param.4: \r\n\r\n"
            "Packet No: 0001\r\n  Time: \r\n  Subtype: Network Address Assigned\r\n"
            "  Param.1: Net ID: 17\r\n  Param.2: \r\n  Param.3: \r\n  Param.4: \r\n\r\n");
  EXPECT_TRUE(logger_.IsChecked("autorefresh"));  // restored after the save
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);
  ASSERT_TRUE(logger_.UserClicks("save"));  // cancelled: nothing happens
}

TEST_F(LoggerWindow, ContinuousLogAppendsEveryRecordAndCounts) {
  const fs::path file = dir_ / "log.txt";
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(logger_.UserClicks("browse"));
  EXPECT_EQ(logger_.Text("path"), file.string());
  ASSERT_TRUE(logger_.UserChecks("enable", true));
  Add(21, {});
  Add(31, {0x05, 0x00});
  ui_.DrainPosted();
  EXPECT_EQ(logger_.Text("count"), "2");
  const std::string text = WithoutTimes(ReadFile(file));
  // Searching backwards from position 0 can match only at the start, so this proves the log begins
  // with the first record added, the reverse of the saved list's order.
  EXPECT_EQ(text.rfind("  Time: \r\n  Subtype: Rx Echo\r\n", 0), 0u);
  EXPECT_NE(text.find("  Param.1: Net ID: 5\r\n  Param.2: \r\n  Param.3: \r\n  Param.4: \r\n\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Packet No"), std::string::npos);
}

TEST_F(LoggerWindow, UnwritableLogShowsWrongFileSaysWhyOnceAndStopsAppending) {
  const fs::path file = dir_ / "missing-folder" / "log.txt";
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(logger_.UserClicks("browse"));
  ASSERT_TRUE(logger_.UserChecks("enable", true));
  std::string status;
  logger_.SetStatusSink([&](const std::string& text) { status += text + "\n"; });
  // Expected only after the box is ticked, because the failure shows when a record is to be
  // written, not when logging is enabled.
  ui_.ExpectMessageBox({file.string() + ": No such file or directory", ui::IDOK, "Error"});
  Add(21, {});
  Add(21, {});  // said once
  ui_.DrainPosted();
  EXPECT_EQ(status, "Logger: " + file.string() + ": No such file or directory\n");
  EXPECT_EQ(logger_.Text("path"), "Wrong File");
  EXPECT_FALSE(logger_.IsChecked("enable"));
  EXPECT_EQ(logger_.RecordCount(), 2u);  // the frames are still kept in the ring
}

TEST_F(LoggerWindow, ADiskThatFillsAfterGoodRecordsIsSaidOnceAndTheLogStops) {
  const fs::path file = dir_ / "log.txt";
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(logger_.UserClicks("browse"));
  ASSERT_TRUE(logger_.UserChecks("enable", true));
  std::string status;
  logger_.SetStatusSink([&](const std::string& text) { status += text + "\n"; });
  Add(21, {});
  Add(31, {0x05, 0x00});
  ui_.DrainPosted();
  const std::string written = ReadFile(file);
  ASSERT_NE(written.find("Net ID: 5"), std::string::npos);
  {
    // The limit equals the bytes already in the file, so the next append has no room at all. It is
    // confined to this block so that the record added afterwards could be written, which shows
    // that logging itself has stopped.
    const medrana_test::FileSizeLimit full(written.size());  // the disk is full from here on
    ui_.ExpectMessageBox({file.string() + ": File too large", ui::IDOK, "Error"});
    Add(21, {});
    Add(21, {});  // said once
    ui_.DrainPosted();
  }
  Add(21, {});  // stopped: not written, though the disk has room again
  ui_.DrainPosted();
  EXPECT_EQ(status, "Logger: " + file.string() + ": File too large\n");
  EXPECT_EQ(logger_.Text("path"), "Wrong File");
  EXPECT_FALSE(logger_.IsChecked("enable"));
  EXPECT_EQ(ReadFile(file), written) << "the records written before stay whole";
}

TEST_F(LoggerWindow, ClearEmptiesTheList) {
  // One record more than the 300 rows the list is expected to show.
  for (int i = 0; i < 301; ++i) Add(21, {});
  logger_.RefreshList();
  EXPECT_EQ(logger_.Get<ui::ListView>("list").ItemCount(), 300);
  ASSERT_TRUE(logger_.UserClicks("clear"));
  EXPECT_EQ(logger_.Get<ui::ListView>("list").ItemCount(), 0);
}

}  // namespace
