/*
 * Runs three loops on their own threads: two wait for a signal and flash an indicator, the third
 * polls a session flag and publishes the elapsed time. Callers reach the loops through atomics and
 * the two signals.
 */
#include "app/indicators.h"

#include <cstdio>

#include "link/calendartime.h"

Indicators::Indicators(Config config, Outputs outputs) : config_(std::move(config)), out_(std::move(outputs)) {
  // BeginSession and ElapsedLoop call the clock unchecked, and an empty std::function would throw.
  if (!config_.timeOfDayMs) config_.timeOfDayMs = LocalTimeOfDayMs;
}

uint32_t Indicators::LocalTimeOfDayMs() { return LocalCalendarTime().MsOfDay(); }

// Tenths are cut, not rounded: 1239 gives "12.3 Sec".
std::string Indicators::ElapsedText(uint32_t hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu.%lu Sec", static_cast<unsigned long>(hundredths / 100),
                static_cast<unsigned long>((hundredths / 10) % 10));
  return text;
}

void Indicators::StartTxLed() {
  tx_thread_.Start([this](std::stop_token stop) { TxLoop(stop); }, JosPriority::BelowNormal, "tx-led");
}

void Indicators::StartRxLed() {
  rx_thread_.Start([this](std::stop_token stop) { RxLoop(stop); }, JosPriority::BelowNormal, "rx-led");
}

void Indicators::StartElapsedTime() {
  elapsed_thread_.Start([this](std::stop_token stop) { ElapsedLoop(stop); }, JosPriority::Normal, "elapsed");
}

void Indicators::Stop() {
  tx_thread_.Stop();
  rx_thread_.Stop();
  elapsed_thread_.Stop();
}

void Indicators::TriggerRx() {
  bool expected = false;
  // Only the caller that turns the flag from false to true sets the signal; RxLoop reopens it
  // after the blink.
  if (rx_busy_.compare_exchange_strong(expected, true)) rx_signal_.Set();
}

void Indicators::BeginSession() {
  // Start time and zero are stored before the flag, so a tick that sees the new session also sees
  // its start.
  session_start_.store(config_.timeOfDayMs());
  elapsed_.store(0);
  transmitting_.store(true);
}

void Indicators::TxLoop(std::stop_token stop) {
  while (tx_signal_.Wait(kJosForever, stop)) {
    if (out_.showTx) out_.showTx(true);
    const bool full = jos_sleep(config_.txBlinkMs, stop);
    // Hiding comes before the stop check, so a blink cut short does not leave the indicator lit.
    if (out_.showTx) out_.showTx(false);
    if (!full) break;
  }
}

void Indicators::RxLoop(std::stop_token stop) {
  while (rx_signal_.Wait(kJosForever, stop)) {
    if (out_.showRx) out_.showRx(true);
    const bool full = jos_sleep(config_.rxBlinkMs, stop);
    if (out_.showRx) out_.showRx(false);
    rx_busy_.store(false);
    if (!full) break;
  }
}

void Indicators::ElapsedLoop(std::stop_token stop) {
  while (jos_sleep(config_.tickMs, stop)) {
    if (!transmitting_.load()) continue;
    // Time of day only: a session across midnight counts from 0 again.
    const uint32_t now = config_.timeOfDayMs(), start = session_start_.load();
    const uint32_t hundredths = (now >= start ? now - start : 0) / 10;
    elapsed_.store(hundredths);
    if (out_.showElapsed) out_.showElapsed(ElapsedText(hundredths));
  }
}
