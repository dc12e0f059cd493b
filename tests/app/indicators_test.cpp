// The Tx and Rx indicators and the elapsed-time field, with blink times of
// a millisecond and a clock the test moves.
#include "app/indicators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the threads show; waits for it without fixed sleeps.
struct Shown {
  std::mutex mutex;
  std::vector<bool> tx, rx;
  std::vector<std::string> elapsed;

  template <typename Pred>
  bool WaitFor(Pred pred) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard guard(mutex);
        if (pred()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

Indicators::Outputs Record(Shown& shown) {
  return {[&shown](bool v) {
            std::lock_guard guard(shown.mutex);
            shown.tx.push_back(v);
          },
          [&shown](bool v) {
            std::lock_guard guard(shown.mutex);
            shown.rx.push_back(v);
          },
          [&shown](const std::string& text) {
            std::lock_guard guard(shown.mutex);
            shown.elapsed.push_back(text);
          }};
}

TEST(Indicators, EachTriggerBlinksTheTxIndicatorOnceAndEndsHidden) {
  Shown shown;
  Indicators::Config config;
  config.txBlinkMs = 1;
  Indicators ind(config, Record(shown));
  ind.StartTxLed();
  ind.TriggerTx();
  ASSERT_TRUE(shown.WaitFor([&] { return shown.tx.size() == 2; }));
  ind.TriggerTx();
  ASSERT_TRUE(shown.WaitFor([&] { return shown.tx.size() == 4; }));
  ind.Stop();
  EXPECT_EQ(shown.tx, (std::vector<bool>{true, false, true, false}));
}

TEST(Indicators, RxTriggersDuringABlinkAreIgnored) {
  Shown shown;
  Indicators::Config config;
  config.rxBlinkMs = 60000;  // the blink lasts until Stop
  Indicators ind(config, Record(shown));
  ind.StartRxLed();
  ind.TriggerRx();
  ASSERT_TRUE(shown.WaitFor([&] { return shown.rx.size() == 1; }));
  for (int i = 0; i < 50; ++i) ind.TriggerRx();
  ind.Stop();  // ends the blink early: hidden again, nothing queued
  EXPECT_EQ(shown.rx, (std::vector<bool>{true, false}));
}

TEST(Indicators, ElapsedTimeCountsFromTheSessionStartOnlyWhileTransmitting) {
  Shown shown;
  std::atomic<uint32_t> now{10'000'000};  // ms since midnight
  Indicators::Config config;
  config.tickMs = 1;
  config.timeOfDayMs = [&] { return now.load(); };
  Indicators ind(config, Record(shown));
  ind.StartElapsedTime();
  ind.BeginSession();
  now += 12'345;
  ASSERT_TRUE(shown.WaitFor([&] { return !shown.elapsed.empty() && shown.elapsed.back() == "12.3 Sec"; }));
  EXPECT_EQ(ind.Elapsed(), 1234u);
  ind.EndSession();
  std::size_t seen;
  {
    std::lock_guard guard(shown.mutex);
    seen = shown.elapsed.size();
  }
  now += 5'000;
  ind.Stop();
  std::lock_guard guard(shown.mutex);
  // At most the tick that was running when the session ended shows more.
  EXPECT_LE(shown.elapsed.size(), seen + 1);
  EXPECT_NE(shown.elapsed.back(), "17.3 Sec");
}

TEST(Indicators, ElapsedTextShowsSecondsAndTenths) {
  const std::vector<std::pair<uint32_t, const char*>> cases = {
      {0, "0.0 Sec"}, {9, "0.0 Sec"}, {10, "0.1 Sec"}, {199, "1.9 Sec"}, {360000, "3600.0 Sec"}};
  for (const auto& [hundredths, text] : cases) EXPECT_EQ(Indicators::ElapsedText(hundredths), text) << hundredths;
}

}  // namespace
