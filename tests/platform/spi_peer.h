// A simulated modem on the SPI link, behind the parallel-port registers.
//
// It watches the output lines written to the data register the way the
// modem's SPI slave does: select low starts a word; at each falling clock
// edge it puts its next bit on the data-in line, at each rising edge it
// latches the host's data bit; select high ends the word. After each whole
// word it changes its ready line to ask for the next one (unless told to
// stall). The status register it presents follows the link's wiring: data
// and ready read inverted.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/parport.h"
#include "platform/spilink.h"

class SpiPeer {
 public:
  // Bytes the modem has for the host, sent one per word in order.
  void Queue(const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(mutex_);
    to_host_.insert(to_host_.end(), bytes.begin(), bytes.end());
  }
  // Bytes the modem took from the host.
  std::vector<uint8_t> Received() {
    std::lock_guard guard(mutex_);
    return from_host_;
  }
  std::vector<uint16_t> WordsFromHost() {
    std::lock_guard guard(mutex_);
    return words_from_host_;
  }
  bool QueueEmpty() {
    std::lock_guard guard(mutex_);
    return to_host_.empty();
  }
  // A stalled modem never changes its ready line.
  void SetStalled(bool stalled) {
    std::lock_guard guard(mutex_);
    stalled_ = stalled;
  }
  // Changes the ready line once (a stalled modem waking up).
  void ToggleReady() {
    std::lock_guard guard(mutex_);
    ready_ = !ready_;
  }
  int ResetPulses() {
    std::lock_guard guard(mutex_);
    return reset_pulses_;
  }
  uint8_t Lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  int WordsCut() {
    std::lock_guard guard(mutex_);
    return words_cut_;
  }
  int Writes() {
    std::lock_guard guard(mutex_);
    return writes_;
  }

  void WriteData(uint8_t value) {
    std::lock_guard guard(mutex_);
    ++writes_;
    const uint8_t before = lines_;
    lines_ = value;
    auto fell = [&](uint8_t line) { return (before & line) && !(value & line); };
    auto rose = [&](uint8_t line) { return !(before & line) && (value & line); };
    if (rose(spi::kReset)) ++reset_pulses_;
    if (fell(spi::kSelect)) {
      bits_ = 0;
      in_word_ = 0;
      out_word_ = to_host_.empty() ? 0 : static_cast<uint16_t>(spi::kWordHasByte | to_host_.front());
      return;
    }
    if (value & spi::kSelect) {
      if (rose(spi::kSelect)) EndWord();
      return;
    }
    if (fell(spi::kClock) && bits_ < 10) out_bit_ = (out_word_ >> (9 - bits_)) & 1u;
    if (rose(spi::kClock)) {
      in_word_ = static_cast<uint16_t>((in_word_ << 1) | ((value & spi::kDataOut) ? 1u : 0u));
      ++bits_;
    }
  }

  uint8_t ReadStatus() {
    std::lock_guard guard(mutex_);
    uint8_t status = 0x07;  // unused low lines float high
    if (!out_bit_) status |= spi::kStatusDataIn;
    if (!ready_) status |= spi::kStatusReady;
    return status;
  }

 private:
  void EndWord() {
    if (bits_ != 10) {
      ++words_cut_;
      return;
    }
    words_from_host_.push_back(in_word_);
    if (in_word_ & spi::kWordHasByte) from_host_.push_back(static_cast<uint8_t>(in_word_));
    if ((out_word_ & spi::kWordHasByte) && !to_host_.empty()) to_host_.pop_front();
    if (!stalled_) ready_ = !ready_;
  }

  std::mutex mutex_;
  uint8_t lines_ = spi::kAllOutputs;
  int bits_ = 0;
  uint16_t in_word_ = 0;
  uint16_t out_word_ = 0;
  bool out_bit_ = false;
  bool ready_ = false;
  bool stalled_ = false;
  int reset_pulses_ = 0;
  int words_cut_ = 0;
  int writes_ = 0;
  std::deque<uint8_t> to_host_;
  std::vector<uint8_t> from_host_;
  std::vector<uint16_t> words_from_host_;
};

// The registers the link drives, wired to a shared simulated modem.
class SpiPeerRegisters final : public ParallelPortRegisters {
 public:
  explicit SpiPeerRegisters(std::shared_ptr<SpiPeer> peer) : peer_(std::move(peer)) {}
  void WriteData(uint8_t value) override { peer_->WriteData(value); }
  uint8_t ReadStatus() override { return peer_->ReadStatus(); }

 private:
  std::shared_ptr<SpiPeer> peer_;
};
