#include "platform/jos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Signal, TimesOutWhenNotSet) {
  jos_signal_c signal;
  const auto start = Clock::now();
  EXPECT_FALSE(signal.Wait(30));
  EXPECT_GE(Clock::now() - start, milliseconds(30));
}

TEST(Signal, SetBeforeWaitIsKeptAndConsumedOnce) {
  jos_signal_c signal;
  signal.Set();
  signal.Set();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_FALSE(signal.Wait(0));
}

TEST(Signal, ResetClearsAPendingSet) {
  jos_signal_c signal;
  signal.Set();
  signal.Reset();
  EXPECT_FALSE(signal.Wait(0));
}

TEST(Signal, OneSetReleasesExactlyOneOfTwoWaiters) {
  jos_signal_c signal;
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (signal.Wait(400)) ++released;
  };
  std::thread a(waiter);
  std::thread b(waiter);
  std::this_thread::sleep_for(milliseconds(50));
  signal.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 1);
}

TEST(Lock, IsNotOwnedAndSerialisesTwoThreads) {
  jos_lock_c lock;
  lock.lock();
  EXPECT_FALSE(lock.try_lock());
  std::thread other([&] { lock.unlock(); });  // any thread may release
  other.join();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();

  int counter = 0;
  auto bump = [&] {
    for (int i = 0; i < 10000; ++i) {
      std::lock_guard guard(lock);
      ++counter;
    }
  };
  std::thread a(bump);
  std::thread b(bump);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
}

TEST(Thread, LoopingThreadStopsAndIsJoinedWithin100ms) {
  struct Case {
    const char* name;
    std::function<void(std::stop_token, jos_signal_c&)> loop;
  };
  const Case cases[] = {
      {"waits on a signal", [](std::stop_token stop, jos_signal_c& s) { while (!stop.stop_requested()) s.Wait(kJosForever, stop); }},
      {"sleeps", [](std::stop_token stop, jos_signal_c&) { while (jos_sleep(60000, stop)) {} }},
      {"spins", [](std::stop_token stop, jos_signal_c&) { while (!stop.stop_requested()) std::this_thread::yield(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jos_signal_c signal;
    jos_thread_c thread;
    ASSERT_TRUE(thread.Start([&](std::stop_token stop) { c.loop(stop, signal); }, JosPriority::AboveNormal, "loop"));
    EXPECT_TRUE(thread.Running());
    std::this_thread::sleep_for(milliseconds(20));
    const auto start = Clock::now();
    thread.Stop();
    EXPECT_LT(Clock::now() - start, milliseconds(100));
    EXPECT_FALSE(thread.Running());
  }
}

TEST(Thread, StopRunsTheWakeForWaitsTheTokenCannotReach) {
  jos_signal_c plain;  // waited on without the token
  jos_thread_c thread;
  thread.Start([&](std::stop_token) { plain.Wait(kJosForever); });
  thread.Stop([&] { plain.Set(); });
  EXPECT_FALSE(thread.Running());
}

TEST(Thread, CannotStartTwiceAndRefusedPriorityIsNoFailure) {
  jos_thread_c thread;
  ASSERT_TRUE(thread.Start([](std::stop_token stop) { jos_sleep(kJosForever, stop); }, JosPriority::TimeCritical));
  EXPECT_FALSE(thread.Start([](std::stop_token) {}));
  thread.Stop();
  EXPECT_TRUE(thread.Start([](std::stop_token) {}));  // restartable after a stop
}

TEST(Sleep, TakesThirtyTwoBitDelaysAndWakesOnStop) {
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(20));
    source.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(jos_sleep(100000, source.get_token()));  // beyond 16 bits
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  stopper.join();
  EXPECT_TRUE(jos_sleep(5));
}

}  // namespace
