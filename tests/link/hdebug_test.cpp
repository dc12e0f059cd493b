/*
 * Checks that the counters are cleared by the read that returns them, ignore indexes outside their
 * range, and lose no increment when several threads count during the reads.
 */
#include "link/hdebug.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(HDebug, ReadAndClearReturnsTheCountOnceThenZero) {
  HDebug counters(10);
  EXPECT_EQ(counters.GetCount(), 10u);
  for (int i = 0; i < 3; ++i) counters.Increment(4);
  counters.Increment(9);
  EXPECT_EQ(counters.ReadAndClear(4), 3u);
  EXPECT_EQ(counters.ReadAndClear(4), 0u);
  EXPECT_EQ(counters.ReadAndClear(9), 1u);
  EXPECT_EQ(counters.ReadAndClear(0), 0u);
}

TEST(HDebug, IndexesOutOfRangeTouchNothing) {
  HDebug counters(10);
  // 10 is the first index past the end, and the largest value would expose a bounds check that
  // wraps around.
  for (uint32_t i : {10u, 11u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(i);
    counters.Increment(i);
    EXPECT_EQ(counters.ReadAndClear(i), 0u);
  }
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(counters.ReadAndClear(i), 0u);

  HDebug none(0);
  none.Increment(0);
  EXPECT_EQ(none.ReadAndClear(0), 0u);
}

TEST(HDebug, IncrementsFromLinkThreadsAreAllCounted) {
  HDebug counters(2);
  constexpr int kPerThread = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counters] {
      for (int i = 0; i < kPerThread; ++i) counters.Increment(1);
    });
  }
  uint32_t total = 0;
  for (int i = 0; i < 100; ++i) total += counters.ReadAndClear(1);  // the monitor reads meanwhile
  for (std::thread& thread : threads) thread.join();
  // This last read follows the joins, so it collects what the earlier reads missed. The sum must
  // be 4 * 10000 = 40000.
  total += counters.ReadAndClear(1);
  EXPECT_EQ(total, 4u * kPerThread);
}

}  // namespace
