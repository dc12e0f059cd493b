// The SPI link to the modem, bit-banged over the two registers of a PC
// parallel port.
//
// Lines:
//   data register    bit 0  clock            (output)
//                    bit 1  reset            (output, active low)
//                    bit 2  data to modem    (output)
//                    bit 3  select           (output, active low)
//   status register  bit 7  data from modem  (input, inverted: reads 0 for a 1)
//                    bit 3  ready            (input, inverted: reads 0 for a 1)
// Every change of an output line is one write of the whole data byte; the
// repeated writes are the bit timing, there is no other delay.
//
// A word is 10 bits, most significant first, exchanged in both directions
// at once:
//   bit 9     0
//   bit 8     1: bits 7..0 carry a byte (host to modem: the byte sent; modem
//             to host: a byte for the host); the host sends the word 0 when
//             it has nothing to send
//   bits 7..0 the byte
// The modem asks for each exchange by changing its ready line; one word is
// exchanged per change, so one byte goes out per change at most.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/byteport.h"
#include "platform/jos.h"
#include "platform/parport.h"

namespace spi {
inline constexpr uint8_t kClock = 0x01;
inline constexpr uint8_t kReset = 0x02;
inline constexpr uint8_t kDataOut = 0x04;
inline constexpr uint8_t kSelect = 0x08;
inline constexpr uint8_t kAllOutputs = kClock | kReset | kDataOut | kSelect;
inline constexpr uint8_t kStatusDataIn = 0x80;
inline constexpr uint8_t kStatusReady = 0x08;
inline constexpr uint16_t kWordHasByte = 0x100;
}  // namespace spi

// Exchanges one 10-bit word: select low (6 writes); per bit, 9 down to 0:
// clock low, the data bit (2 writes), clock high, sample the status
// register, clock high once more; then data high and select high (6 writes).
// `shadow` is the last byte written to the data register. Returns the word
// received.
uint16_t SpiExchangeWord(ParallelPortRegisters& regs, uint8_t& shadow, uint16_t word);

// Called with each debug-console line of the link.
using SpiTraceHook = void (*)(void* ctx, const char* text);

class SpiLink {
 public:
  struct Timing {
    uint32_t settle_ms = 250;   // after raising the lines, before the first word
    uint32_t stall_ms = 5000;   // a send fails when no byte went out for this long
  };

  // `sink` gets every byte the modem sends, on the worker thread.
  SpiLink(std::unique_ptr<ParallelPortRegisters> regs, void* sink_ctx, ByteCallback sink,
          Timing timing, void* trace_ctx = nullptr, SpiTraceHook trace = nullptr);
  ~SpiLink();
  SpiLink(const SpiLink&) = delete;
  SpiLink& operator=(const SpiLink&) = delete;

  // Starts the worker (time critical) and the ready-line poll thread (below
  // normal). False when either cannot be started.
  bool Start();
  // Fails a send in progress, then stops and joins both threads.
  void Stop();
  // Hands `count` bytes to the worker and waits until the modem has clocked
  // out all of them. False for no bytes, when the modem stopped asking for
  // words (no byte went out for Timing::stall_ms), or when the link stops.
  // One send at a time: the caller serialises sends.
  bool Send(const uint8_t* data, uint16_t count);
  // True on the worker thread, which delivers the bytes.
  bool OnLinkThread() const { return worker_.IsCurrent(); }
  // Reset line low for 200 ms, then high.
  void ResetModem();

 private:
  enum class SendState { Idle, Sending, Done, Cancelled };

  void Trace(const char* text);
  void WorkerLoop(std::stop_token stop);
  void PollLoop(std::stop_token stop);
  bool ReadyLevel();

  std::unique_ptr<ParallelPortRegisters> regs_;
  void* const sink_ctx_;
  const ByteCallback sink_;
  const Timing timing_;
  void* const trace_ctx_;
  const SpiTraceHook trace_;

  std::mutex mutex_;  // the pending send and the data-register shadow
  uint8_t shadow_ = 0;
  const uint8_t* pending_ = nullptr;
  uint16_t length_ = 0;
  uint16_t index_ = 0;
  SendState state_ = SendState::Idle;
  bool stopping_ = true;  // no send is taken before Start or after Stop

  jos_signal_c send_done_;
  jos_signal_c line_changed_;
  jos_thread_c worker_;
  jos_thread_c poll_;
};
