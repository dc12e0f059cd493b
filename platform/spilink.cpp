/*
 * Drives a parallel port's data lines by hand to swap 10-bit words with the modem, using two
 * threads. PollLoop watches the ready level and sets line_changed_; WorkerLoop wakes on it,
 * exchanges one word under mutex_ and passes a received byte to the sink. Send only publishes a
 * pointer to the caller's buffer, then sleeps on send_done_ until state_ tells how the send ended.
 * Start has to come before Send, because stopping_ begins true and makes Send return false.
 */
#include "platform/spilink.h"

#include <sched.h>

#include <cstdint>
#include <cstdio>

namespace {

void WriteTimes(ParallelPortRegisters& regs, uint8_t value, int times) {
  for (int i = 0; i < times; ++i) regs.WriteData(value);
}

}  // namespace

uint16_t SpiExchangeWord(ParallelPortRegisters& regs, uint8_t& shadow, uint16_t word) {
  uint16_t received = 0;
  shadow &= static_cast<uint8_t>(~spi::kSelect);
  WriteTimes(regs, shadow, 6);
  for (int bit = 9; bit >= 0; --bit) {
    shadow &= static_cast<uint8_t>(~spi::kClock);
    regs.WriteData(shadow);
    if ((word >> bit) & 1u) {
      shadow |= spi::kDataOut;
    } else {
      shadow &= static_cast<uint8_t>(~spi::kDataOut);
    }
    WriteTimes(regs, shadow, 2);
    shadow |= spi::kClock;
    regs.WriteData(shadow);
    const uint8_t status = regs.ReadStatus();
    // The input reads 0 for a 1, hence the flip. Status bytes 0x80, 0x00, then eight times 0x80
    // shift in 0, 1 and eight zeros, giving 0x100.
    received = static_cast<uint16_t>((received << 1) | ((status & spi::kStatusDataIn) ? 0u : 1u));
    regs.WriteData(shadow);
  }
  shadow |= spi::kDataOut;
  regs.WriteData(shadow);
  shadow |= spi::kSelect;
  WriteTimes(regs, shadow, 6);
  return received;
}

SpiLink::SpiLink(std::unique_ptr<ParallelPortRegisters> regs, void* sink_ctx, ByteCallback sink,
                 Timing timing, void* trace_ctx, SpiTraceHook trace)
    : regs_(std::move(regs)),
      sink_ctx_(sink_ctx),
      sink_(sink),
      timing_(timing),
      trace_ctx_(trace_ctx),
      trace_(trace) {}

SpiLink::~SpiLink() { Stop(); }

void SpiLink::Trace(const char* text) {
  if (trace_ != nullptr) trace_(trace_ctx_, text);
}

bool SpiLink::Start() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = false;
  }
  if (!worker_.Start([this](std::stop_token stop) { WorkerLoop(stop); }, JosPriority::TimeCritical,
                     "spi-worker")) {
    return false;
  }
  if (!poll_.Start([this](std::stop_token stop) { PollLoop(stop); }, JosPriority::BelowNormal,
                   "spi-poll")) {
    // The worker already runs at this point; ending it means a false return leaves neither thread
    // behind.
    worker_.Stop();
    return false;
  }
  return true;
}

void SpiLink::Stop() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    // Cancelling under the lock wakes a waiting Send at once instead of after its stall time, and
    // keeps the worker from reading the caller's buffer again.
    if (state_ == SendState::Sending) {
      state_ = SendState::Cancelled;
      pending_ = nullptr;
      send_done_.Set();
    }
  }
  poll_.Stop();
  worker_.Stop();
}

bool SpiLink::ReadyLevel() { return (regs_->ReadStatus() & spi::kStatusReady) == 0; }

void SpiLink::PollLoop(std::stop_token stop) {
  bool last = ReadyLevel();
  // Signalled once without a change, so the worker makes a first exchange even if the line moved
  // before it was first read.
  line_changed_.Set();
  while (!stop.stop_requested()) {
    sched_yield();
    const bool now = ReadyLevel();
    if (now != last) {
      last = now;
      line_changed_.Set();
    }
  }
}

void SpiLink::WorkerLoop(std::stop_token stop) {
  {
    std::lock_guard guard(mutex_);
    shadow_ = spi::kAllOutputs;
    regs_->WriteData(shadow_);
  }
  if (!jos_sleep(timing_.settle_ms, stop)) return;
  while (!stop.stop_requested()) {
    if (!line_changed_.Wait(kJosForever, stop)) continue;
    uint16_t received;
    {
      std::lock_guard guard(mutex_);
      const bool sending = state_ == SendState::Sending && index_ < length_;
      // Byte 0x41 goes out as 0x141. With nothing to send the word is 0, but the exchange still
      // runs, since the modem may have a byte for the host.
      const uint16_t word = sending ? static_cast<uint16_t>(spi::kWordHasByte | pending_[index_]) : 0;
      received = SpiExchangeWord(*regs_, shadow_, word);
      if (sending && ++index_ == length_) {
        state_ = SendState::Done;
        pending_ = nullptr;
        send_done_.Set();
      }
    }
    // Called after mutex_ is released, so a slow sink does not hold up Send or Stop. A sink must
    // not call Send: it would wait for the very thread it runs on.
    if (received & spi::kWordHasByte) sink_(sink_ctx_, static_cast<uint8_t>(received & 0xFF));
  }
}

bool SpiLink::Send(const uint8_t* data, uint16_t count) {
  if (data == nullptr || count == 0) {
    Trace("SPI_send_data: FAILURE\n");
    return false;
  }
  char line[64];
  std::snprintf(line, sizeof line, "SPI_send_data: ptr=0x%08X  len=%u\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(data) & 0xFFFFFFFFu), count);
  Trace(line);
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return false;
    pending_ = data;
    length_ = count;
    index_ = 0;
    state_ = SendState::Sending;
    // Clears the signal left by an earlier send. Doing so under the lock that publishes the buffer
    // means the worker cannot finish this send before the reset and have its signal lost.
    send_done_.Reset();
  }
  uint16_t seen = 0;
  for (;;) {
    const bool signalled = send_done_.Wait(timing_.stall_ms);
    std::lock_guard guard(mutex_);
    if (state_ == SendState::Done) {
      state_ = SendState::Idle;
      return true;
    }
    if (state_ == SendState::Cancelled) {
      state_ = SendState::Idle;
      return false;
    }
    // Fails only after a full wait without progress: if index_ is 3 at the first timeout, seen
    // becomes 3, and a second timeout still at 3 gives up. Done is tested earlier, so a send
    // completing right at the timeout still succeeds.
    if (!signalled && index_ == seen) {
      // The modem has stopped asking for words: give the buffer back.
      state_ = SendState::Idle;
      pending_ = nullptr;
      return false;
    }
    seen = index_;
  }
}

void SpiLink::ResetModem() {
  // Held through the 200 ms pulse, so no word is exchanged while reset is low; Send and Stop wait
  // that long too.
  std::lock_guard guard(mutex_);
  shadow_ &= static_cast<uint8_t>(~spi::kReset);
  regs_->WriteData(shadow_);
  jos_sleep(200);
  shadow_ |= spi::kReset;
  regs_->WriteData(shadow_);
}
