/*
 * Checks the block pool, the FIFO queue and the queue with a wake-up signal by moving blocks
 * through them. Blocks come from a pool's Alloc, go through Put and come back from Get in the same
 * order, with null meaning empty on both sides. The waiting queue adds a signal that a consumer
 * must follow with a full drain, and a stop token that ends the wait.
 */
#include "platform/jbuffers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(BlockQueue, EmptyQueueAndNullBlock) {
  jbfque_c queue;
  EXPECT_EQ(queue.Get(), nullptr);
  queue.Put(nullptr);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Get(), nullptr);
}

TEST(BlockQueue, FifoOrderAndClearedLinks) {
  jmem_c pool(8);
  jbfque_c queue;
  JBlock* a = pool.Alloc();
  JBlock* b = pool.Alloc();
  queue.Put(a);
  queue.Put(b);
  EXPECT_EQ(queue.Get(), a);
  EXPECT_EQ(a->link, nullptr);
  EXPECT_EQ(queue.Get(), b);
  EXPECT_EQ(queue.Get(), nullptr);
}

TEST(BlockQueue, TwoProducersKeepEachOneOrder) {
  constexpr int kPerThread = 200;
  jmem_c pool(2 * kPerThread + 3);
  jbfque_c queue;
  auto produce = [&](uint8_t tag) {
    for (int i = 0; i < kPerThread; ++i) {
      JBlock* block = pool.Alloc();
      // A failed ASSERT here returns only from the lambda, so the test goes on and the totals at
      // the end fall short of 200.
      ASSERT_NE(block, nullptr);
      block->data[0] = tag;
      block->data[1] = static_cast<uint8_t>(i);
      queue.Put(block);
    }
  };
  std::thread first(produce, 1);
  std::thread second(produce, 2);
  first.join();
  second.join();
  // Indexed by tag, so slot 0 stays unused. The two producers may interleave freely; only the
  // sequence within each tag is checked.
  int next[3] = {0, 0, 0};
  while (JBlock* block = queue.Get()) {
    const int tag = block->data[0];
    EXPECT_EQ(block->data[1], static_cast<uint8_t>(next[tag]++));
    pool.Free(block);
  }
  EXPECT_EQ(next[1], kPerThread);
  EXPECT_EQ(next[2], kPerThread);
}

struct PoolCase {
  uint16_t count;
  std::size_t expected;
};

class PoolSize : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolSize, HandsOutExactlyItsBlocksThenNullUntilOneIsFreed) {
  jmem_c pool(GetParam().count);
  std::vector<JBlock*> taken;
  while (JBlock* block = pool.Alloc()) taken.push_back(block);
  ASSERT_EQ(taken.size(), GetParam().expected);
  EXPECT_EQ(pool.Alloc(), nullptr);
  // Counts 0 to 2 yield no blocks, and back() on an empty vector is undefined.
  if (taken.empty()) return;
  for (std::size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i], taken[i - 1] + 1) << "address order";
  // The pool is exhausted, so the one block freed is the only one the next Alloc can return.
  pool.Free(taken.back());
  EXPECT_EQ(pool.Alloc(), taken.back());
  EXPECT_EQ(pool.Alloc(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Counts, PoolSize,
                         ::testing::Values(PoolCase{0, 0}, PoolCase{1, 0}, PoolCase{2, 0}, PoolCase{3, 3},
                                           PoolCase{532, 532}),
                         [](const auto& param) { return "N" + std::to_string(param.param.count); });

TEST(Pool, BlocksAreZeroFilledAndFreeCountTracksThem) {
  jmem_c pool(4);
  EXPECT_EQ(pool.FreeCount(), 4u);
  JBlock* block = pool.Alloc();
  EXPECT_EQ(block->count, 0);
  EXPECT_EQ(block->data[JBlock::kDataSize - 1], 0);
  EXPECT_EQ(pool.FreeCount(), 3u);
  // Freeing null must not count as a block: the count stays 3, then the real Free makes it 4.
  pool.Free(nullptr);
  pool.Free(block);
  EXPECT_EQ(pool.FreeCount(), 4u);
}

TEST(WaitQueue, TwoPutsBeforeOneWakeUpAreBothDrained) {
  jmem_c pool(4);
  jwtbfque_c queue;
  JBlock* a = pool.Alloc();
  JBlock* b = pool.Alloc();
  queue.PutAndSignal(a);
  queue.PutAndSignal(b);
  // Two puts leave one pending signal, so a consumer that took one block per wake-up would strand
  // b.
  ASSERT_TRUE(queue.WaitNotEmpty());
  std::vector<JBlock*> drained;
  while (JBlock* block = queue.Get()) drained.push_back(block);
  EXPECT_EQ(drained, (std::vector<JBlock*>{a, b}));
  // The signal was consumed by the one wake-up.
  EXPECT_FALSE(queue.WaitNotEmpty({}, 10));
}

TEST(WaitQueue, StopWakesAWaitingConsumer) {
  jwtbfque_c queue;
  jos_thread_c consumer;
  std::atomic<bool> woke{false};
  consumer.Start([&](std::stop_token stop) { woke = !queue.WaitNotEmpty(stop); });
  // The stop may arrive before the consumer has begun to wait; the wait must return false either
  // way. Stop joins the thread, so woke is final when read.
  consumer.Stop();
  EXPECT_TRUE(woke);
}

}  // namespace
