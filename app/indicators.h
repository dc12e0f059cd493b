// The main window's small threads: the Tx and Rx indicators and the
// elapsed-time field.
//
//   Tx indicator   a trigger shows it for txBlinkMs (300); triggers during a
//                  blink merge into one further blink
//   Rx indicator   a trigger shows it for rxBlinkMs (400); triggers while it
//                  is shown are ignored
//   elapsed time   every tickMs (100) while a session runs: "%lu.%lu Sec"
//                  of the time since the session start (seconds and tenths,
//                  from the time of day in ms)
// The show functions run on the indicator threads and must not wait for
// the GUI thread (they post). Every thread stops cooperatively in Stop().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/jos.h"

class Indicators {
 public:
  struct Config {
    uint32_t txBlinkMs = 300;
    uint32_t rxBlinkMs = 400;
    uint32_t tickMs = 100;
    // ms since local midnight
    std::function<uint32_t()> timeOfDayMs;
  };
  struct Outputs {
    std::function<void(bool visible)> showTx;
    std::function<void(bool visible)> showRx;
    std::function<void(const std::string& text)> showElapsed;
  };

  Indicators(Config config, Outputs outputs);
  ~Indicators() { Stop(); }
  Indicators(const Indicators&) = delete;
  Indicators& operator=(const Indicators&) = delete;

  void StartTxLed();
  void StartRxLed();
  void StartElapsedTime();
  bool ElapsedTimeRunning() const { return elapsed_thread_.Running(); }
  void StopTxLed() { tx_thread_.Stop(); }
  void Stop();

  // Any thread.
  void TriggerTx() { tx_signal_.Set(); }
  void TriggerRx();
  void BeginSession();
  void EndSession() { transmitting_.store(false); }
  // Receiver Clear: the elapsed transmit time starts again from 0.
  void ResetElapsed() { elapsed_.store(0); }
  bool Transmitting() const { return transmitting_.load(); }
  // Hundredths of a second of the current or last session.
  uint32_t Elapsed() const { return elapsed_.load(); }

  static std::string ElapsedText(uint32_t hundredths);
  static uint32_t LocalTimeOfDayMs();

 private:
  void TxLoop(std::stop_token stop);
  void RxLoop(std::stop_token stop);
  void ElapsedLoop(std::stop_token stop);

  Config config_;
  Outputs out_;
  jos_signal_c tx_signal_;
  jos_signal_c rx_signal_;
  std::atomic<bool> rx_busy_{false};
  std::atomic<bool> transmitting_{false};
  std::atomic<uint32_t> session_start_{0};
  std::atomic<uint32_t> elapsed_{0};
  jos_thread_c tx_thread_;
  jos_thread_c rx_thread_;
  jos_thread_c elapsed_thread_;
};
