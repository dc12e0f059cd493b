// The pseudo-random generator behind the PL-test pattern.
//
// Modem peers regenerate and check the pattern byte for byte, so the sequence
// is fixed by the wire: a 32-bit linear congruential generator
//   state := state * 214013 + 2531011   (mod 2^32)
//   value := (state >> 16) & 0x7FFF     (0 to 32767)
// whose state is set to the seed (the packet's session id) before the first
// value. It is spelled out here instead of calling the C library's rand(),
// whose sequence differs between libraries and is shared between threads.
#pragma once

#include <cstdint>

class LcgRandom {
 public:
  static constexpr uint32_t kMultiplier = 214013;
  static constexpr uint32_t kIncrement = 2531011;
  static constexpr int kMax = 0x7FFF;

  explicit LcgRandom(uint32_t seed) : state_(seed) {}

  // The next value, 0 to 32767.
  int Next() {
    state_ = state_ * kMultiplier + kIncrement;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};
