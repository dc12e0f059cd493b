#include "platform/jos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// Both waiters wait without a limit: the one Set releases one of them and
// the other ends only by its stop, however the threads are scheduled.
TEST(Signal, OneSetReleasesExactlyOneOfTwoWaiters) {
  jos_signal_c signal;
  jos_signal_c one;  // a waiter was released
  std::atomic<int> released{0};
  const auto waiter = [&](std::stop_token stop) {
    if (signal.Wait(kJosForever, stop)) {
      ++released;
      one.Set();
    }
  };
  jos_thread_c a, b;
  ASSERT_TRUE(a.Start(waiter));
  ASSERT_TRUE(b.Start(waiter));
  signal.Set();
  ASSERT_TRUE(one.Wait(10000));
  EXPECT_FALSE(signal.Wait(0)) << "the Set was consumed by the waiter it released";
  a.Stop();
  b.Stop();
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

// Each loop waits up to a minute at a time: Stop cuts the wait it is in (or
// the loop sees the stop before it waits) and joins the thread; no wait runs
// its full minute, however slowly the machine gets there.
TEST(Thread, StopCutsTheWaitOfALoopingThreadAndJoinsIt) {
  static constexpr uint32_t kMinuteMs = 60000;
  struct Case {
    const char* name;
    // One wait of the loop; true when it ran its full time.
    std::function<bool(std::stop_token, jos_signal_c&)> wait;
  };
  const Case cases[] = {
      {"waits on a signal",
       [](std::stop_token stop, jos_signal_c& s) {
         const auto start = Clock::now();
         return !s.Wait(kMinuteMs, stop) && Clock::now() - start >= milliseconds(kMinuteMs);
       }},
      {"sleeps", [](std::stop_token stop, jos_signal_c&) { return jos_sleep(kMinuteMs, stop); }},
      {"spins",
       [](std::stop_token stop, jos_signal_c&) {
         while (!stop.stop_requested()) std::this_thread::yield();
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jos_signal_c signal;  // never set
    jos_signal_c looping;
    std::atomic<bool> fullTime{false};
    jos_thread_c thread;
    ASSERT_TRUE(thread.Start(
        [&](std::stop_token stop) {
          while (!stop.stop_requested()) {
            looping.Set();
            if (c.wait(stop, signal)) fullTime = true;
          }
        },
        JosPriority::AboveNormal, "loop"));
    EXPECT_TRUE(thread.Running());
    ASSERT_TRUE(looping.Wait(10000));
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(fullTime) << "a wait ran its full minute";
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
