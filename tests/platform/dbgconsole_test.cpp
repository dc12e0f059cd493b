/*
 * Tests the debug trace: text from DbgPrintf reaches the sink, or standard error when none is set,
 * only while the console is open. The fixture's sink collects each text it is given as one entry,
 * so the tests can check count, content and order. Sink and open state outlive a single test,
 * which is why DbgInit runs both before and after each one.
 */
#include "platform/dbgconsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test starts and ends with a closed console writing to standard error.
class DbgConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { DbgInit(); }
  // The sink set by CaptureIntoLines holds `this`, so it must be dropped before the fixture is
  // destroyed.
  void TearDown() override { DbgInit(); }

  void CaptureIntoLines() {
    DbgSetConsoleSink([this](std::string_view text) {
      // Guards the list against Lines(), which returns a copy made under the same lock.
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.emplace_back(text);
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(DbgConsoleTest, TraceAppearsOnlyWhileTheConsoleIsOpen) {
  CaptureIntoLines();
  DbgPrintf("before open %d\n", 1);
  EXPECT_FALSE(DbgIsConsoleOpen());

  DbgOpenConsole();  // the Console command
  EXPECT_TRUE(DbgIsConsoleOpen());
  DbgPrintf("rx %02X len %u\n", 0xCA, 12u);

  DbgCloseConsole();  // the same command once more
  EXPECT_FALSE(DbgIsConsoleOpen());
  DbgPrintf("after close\n");

  EXPECT_EQ(Lines(), (std::vector<std::string>{"rx CA len 12\n"}));
}

TEST_F(DbgConsoleTest, OverlongTraceIsCutToTheLineBuffer) {
  CaptureIntoLines();
  DbgOpenConsole();
  const std::string longText(3000, 'x');
  DbgPrintf("%s", longText.c_str());
  DbgPrintf("%s", "");  // empty text writes nothing
  // One entry proves both points: the long text arrived in one piece, and the empty one never
  // reached the sink.
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], std::string(kDbgMaxLineLength, 'x'));
}

TEST_F(DbgConsoleTest, WithoutASinkTheOpenConsoleWritesToStandardError) {
  ::testing::internal::CaptureStderr();
  DbgPrintf("hidden\n");
  DbgOpenConsole();
  DbgPrintf("shown %s\n", "text");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "shown text\n");
}

TEST_F(DbgConsoleTest, TraceFromInsideTheSinkIsDroppedInsteadOfDeadlocking) {
  std::vector<std::string> seen;
  DbgSetConsoleSink([&seen](std::string_view text) {
    seen.emplace_back(text);
    // Runs while the outer call is still delivering its text; it must return without calling the
    // sink again, or this would recurse or block.
    DbgPrintf("nested\n");
  });
  DbgOpenConsole();
  DbgPrintf("outer\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"outer\n"}));
}

TEST_F(DbgConsoleTest, TextFromSeveralThreadsStaysWhole) {
  CaptureIntoLines();
  DbgOpenConsole();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) DbgPrintf("thread %d line %04d %s\n", t, i, "abcdefghijklmnop");
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Holds the next line number expected from each thread. Threads may interleave freely, but each
  // one's numbers must run 0, 1, 2 up to 299 without gap or repeat.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order";
    char whole[64];
    // sscanf checked only the start of the line; rebuilding it in full also catches a damaged tail
    // or text mixed in from another thread.
    std::snprintf(whole, sizeof whole, "thread %d line %04d %s\n", t, i, "abcdefghijklmnop");
    EXPECT_EQ(line, whole);
  }
}

}  // namespace
