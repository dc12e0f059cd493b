// The data logger's recording: files, counters and numbering, the side
// file's closing line, write errors, and Start/Stop while packets arrive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "support/file_size_limit.h"
#include "tools/datalogger.h"

namespace {

namespace fs = std::filesystem;
using datalog::DataLogger;

// Binary mode keeps the "\r\n" line ends that the tests look for. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each search starts one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The log prints this time as 2026-12-14 09:05:07:12: the third value, 1, is left out and the
// last, 120, comes out as 12.
RxPacketRecord Packet(uint16_t size = 3) {
  RxPacketRecord r;
  r.receptionTime = {2026, 12, 1, 14, 9, 5, 7, 120};
  r.netId = 1;
  r.finalDestination = 2;
  r.payloadSize = size;
  return r;
}

// Keeps what the logger reports for the assertions. The atomics and the lock let callbacks come
// from a thread other than the one reading the results. The counters are stored one after the
// other, so another thread may briefly see a new received beside an old saved.
struct Events : DataLogger::Observer {
  void CountersChanged(uint32_t r, uint32_t s) override {
    received = r;
    saved = s;
  }
  void RecordingFailed(const std::string& why) override {
    std::lock_guard guard(lock);
    failures.push_back(why);
  }
  std::atomic<uint32_t> received{0}, saved{0};
  std::mutex lock;
  std::vector<std::string> failures;
};

// Every test gets its own folder, named after the process and the test, so runs side by side do
// not share files. Tests that check file contents read them after Stop.
class Recording : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("datalog_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The logger is given addresses, so a test can still change generation_ after SetUp and have
    // the logger see it.
    logger_.SetInputs({&trailer_, &generation_, &level_});
  }
  void TearDown() override {
    // Ends a recording that a test left running before its folder is removed; it also runs after
    // tests whose Start failed.
    logger_.Stop();
    fs::remove_all(dir_);
  }
  std::string Log() { return ReadFile(dir_ / "PacketsCOM3.txt"); }
  std::string Side() { return ReadFile(dir_ / "SizeResults.txt"); }

  fs::path dir_;
  uint32_t trailer_ = 0;
  uint8_t generation_ = 0;
  int level_ = 1;
  Events events_;
  // Declared last and so destroyed first, while the observer and the inputs it points to still
  // exist.
  DataLogger logger_{&events_};
};

TEST_F(Recording, IdlePacketsAreCountedButNotWritten) {
  logger_.OnPacket(Packet());
  EXPECT_EQ(events_.received, 1u);
  EXPECT_EQ(events_.saved, 0u);
  std::string error;
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error)) << error;
  logger_.OnPacket(Packet());
  logger_.Stop();
  // rfind from position 0 tests for a prefix. The second packet received carries number 1, because
  // the idle one before it was not saved.
  EXPECT_EQ(Log().rfind("Data Logger Version: 6 \r\n00000001 2026-12-14 09:05:07:12 Kavel net:0001", 0), 0u);
  EXPECT_EQ(Side(), "Last received packet:0000 \r\n");
  EXPECT_EQ(events_.received, 2u);
  EXPECT_EQ(events_.saved, 1u);
}

TEST_F(Recording, NumbersContinueAcrossStartAndRestartAfterClear) {
  std::string error;
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error));
  logger_.OnPacket(Packet());
  logger_.OnPacket(Packet());
  logger_.Stop();
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error));
  logger_.OnPacket(Packet());
  logger_.Stop();
  // Two records went into the first recording, so the only one in the second is number 3.
  EXPECT_NE(Log().find("\r\n00000003 "), std::string::npos);
  logger_.Clear();
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error));
  logger_.OnPacket(Packet());
  logger_.Stop();
  // Each Start replaces the file, so this 1 cannot be left over from the first recording.
  EXPECT_NE(Log().find("\r\n00000001 "), std::string::npos);
  EXPECT_EQ(logger_.Saved(), 1u);
}

TEST_F(Recording, MirotSequenceReachesTheSideFileAndItsClosingLine) {
  generation_ = 1;
  std::string error;
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error));
  // In this set-up payloadSize acts as the running number: after 1 and 2 comes 5, so 3 and 4 are
  // each listed as not received, and 5 goes into the closing line.
  for (uint16_t size : {1, 2, 5}) {
    RxPacketRecord r = Packet(size);
    r.packetType = 0x12;
    r.plCheck = kPlOk;
    logger_.OnPacket(r);
  }
  logger_.Stop();
  EXPECT_EQ(Side(),
            " md:ZIVMT_0 size:0003 reason:Not received \r\n md:ZIVMT_0 size:0004 reason:Not received \r\n"
            "Last received packet:0005 \r\n");
}

TEST_F(Recording, FolderThatCannotBeMadeFailsTheStart) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  std::string error;
  // A regular file stands where the folder should be, so no folder can be made there.
  EXPECT_FALSE(logger_.Start((dir_ / "file").string(), "COM3", error));
  EXPECT_NE(error.find("PacketsCOM3.txt"), std::string::npos);
  EXPECT_FALSE(logger_.Recording());
}

TEST_F(Recording, ADeviceOrFifoInTheLogsPlaceFailsTheStartAtOnce) {
  fs::create_directories(dir_);
  // Writes to /dev/full fail, but opening it works, so Start has to look at the kind of file to
  // refuse it. The error names the link, not its target.
  fs::create_symlink("/dev/full", dir_ / "PacketsCOM3.txt");
  std::string error;
  EXPECT_FALSE(logger_.Start(dir_.string(), "COM3", error));
  EXPECT_EQ(error, (dir_ / "PacketsCOM3.txt").string() + ": it is not a regular file");
  // With the link gone the packet log is no longer the obstacle, and the refusal must come from
  // the side file.
  fs::remove(dir_ / "PacketsCOM3.txt");
  ASSERT_EQ(::mkfifo((dir_ / "SizeResults.txt").c_str(), 0600), 0);
  EXPECT_FALSE(logger_.Start(dir_.string(), "COM3", error));  // would block opened for writing
  EXPECT_EQ(error, (dir_ / "SizeResults.txt").string() + ": it is not a regular file");
  EXPECT_FALSE(logger_.Recording());
}

TEST_F(Recording, AFailedWriteStopsTheRecordingAndIsSaidOnce) {
  std::string error;
  ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error)) << error;
  {
    // The disk is full: every write from here on fails, the packet log's first.
    const medrana_test::FileSizeLimit full(0);
    // The failure may show some packets after the write that caused it, so the loop keeps feeding
    // until Recording turns false, for at most 2000 packets.
    for (int i = 0; i < 2000 && logger_.Recording(); ++i) {
      logger_.OnPacket(Packet());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stop runs while the limit still holds, so closing the files must not report a second
    // failure.
    logger_.Stop();
  }
  EXPECT_FALSE(logger_.Recording());
  std::lock_guard guard(events_.lock);
  ASSERT_EQ(events_.failures.size(), 1u) << "said once";
  EXPECT_EQ(events_.failures[0], "Cannot write to file: " + (dir_ / "PacketsCOM3.txt").string() + ": File too large");
}

TEST_F(Recording, StartAndStopWhilePacketsArriveKeepEveryRecordWhole) {
  std::atomic<bool> running{true};
  std::thread hook([&] {
    RxPacketRecord r = Packet(40);
    for (int i = 0; i < 40; ++i) r.payload[i] = static_cast<uint8_t>(i);
    while (running) logger_.OnPacket(r);
  });
  std::string all;
  for (int round = 0; round < 20; ++round) {
    std::string error;
    ASSERT_TRUE(logger_.Start(dir_.string(), "COM3", error));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    logger_.Stop();
    // The file is collected in each round, before the next Start replaces it.
    all += Log();
  }
  running = false;
  hook.join();
  const std::size_t headers = Count(all, "Data Logger Version");
  const std::size_t lines = Count(all, "\r\n");
  const std::size_t records = Count(all, " Data \r\n");
  EXPECT_EQ(headers, 20u);
  // A recording has one header line and a record has two lines, one ending in " Data " and one of
  // payload. With 20 headers and 3 records that makes 26 line ends; a torn or half-written record
  // breaks the sum.
  EXPECT_EQ(lines, headers + 2 * records);
  EXPECT_EQ(Count(all, "        00 01 02 03 04 05 06 07 08 09 0A"), records);
}

}  // namespace
