// Runs the fuzz entry of the host-frame receiver and the received-packet
// readers over a seed corpus and deterministic pseudo-random mutations of
// it, so that every test run exercises them under the sanitizers.
#include "fuzz/frame_fuzz_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Wire(uint8_t type, uint8_t op, uint8_t flags, const Bytes& payload) {
  Bytes out(payload.size() + 6);
  out.resize(hostframe::Encode(hostframe::kStart, flags, hostframe::CommandByte(type, op), payload, out.data(),
                               out.size()));
  return out;
}

// A received-packet indication: header bytes 5 to 13, the layout's address
// part, then the PL-test style payload `tail`.
Bytes Indication(uint8_t service, uint8_t serialFlag, uint8_t format, const Bytes& tail) {
  Bytes p = {0x82, format, 4, 50, service, 0, 1, 1, 0};
  const std::size_t start = (service == 13 || service == 16) ? 31 : (serialFlag != 0 ? 40 : 26);
  p.resize(start - 5, 0x11);
  p[20 - 5] = service == 13 || service == 16 ? 0x11 : serialFlag;
  p.insert(p.end(), tail.begin(), tail.end());
  return Wire(3, 8, hostframe::kClassIndication, p);
}

std::vector<Bytes> Seeds() {
  const Bytes pattern = {0x12, 0x34, '^', 'A', 'B', 'C', 'D', 'E', 0x00};
  const std::string stamp = "$12:00:01.500";
  Bytes stamped(stamp.begin(), stamp.end());
  stamped.insert(stamped.end(), pattern.begin(), pattern.end());
  std::vector<Bytes> seeds = {
      Wire(1, 0, 1, {}),
      {0xAA, 0x55},
      {0xAA, 0x13},
      Indication(8, 0, 0x00, pattern),
      Indication(10, 1, 0x02, pattern),
      Indication(13, 0, 0x00, pattern),
      Indication(16, 0, 0x02, stamped),
      Indication(8, 0, 0x00, Bytes(1901, 0x41)),  // too long
      Indication(8, 0, 0x00, {}),
  };
  // Options byte first (stamps, numbers, N = 1), the frames back to back.
  for (Bytes& s : seeds) s.insert(s.begin(), 0x07);
  Bytes all = {0x0B};
  for (const Bytes& s : seeds) all.insert(all.end(), s.begin() + 1, s.end());
  seeds.push_back(all);
  return seeds;
}

TEST(FrameFuzzRegression, SeedCorpusReachesTheIndicationReaders) {
  frame_fuzz::State& state = frame_fuzz::GlobalState();
  const uint32_t framesBefore = state.frames;
  const uint32_t indicationsBefore = state.indications;
  const uint32_t tooLongBefore = state.drops.tooLong;
  for (const Bytes& seed : Seeds()) frame_fuzz::FuzzHostFrameInput(seed.data(), seed.size());
  EXPECT_GE(state.frames - framesBefore, 16u);
  // Six indications per pass (seeds alone, then all together), each read
  // with and without the forced extra bytes; the 1901-byte payload is too
  // long only when its extra bytes are not forced.
  EXPECT_GE(state.indications - indicationsBefore, 12u);
  EXPECT_EQ(state.drops.tooLong - tooLongBefore, 2u);
}

TEST(FrameFuzzRegression, HundredThousandMutatedInputsRunClean) {
  const std::vector<Bytes> seeds = Seeds();
  std::mt19937 random(20240611u);
  Bytes input;
  for (int run = 0; run < 100000; ++run) {
    const Bytes& seed = seeds[random() % seeds.size()];
    switch (random() % 4) {
      case 0: {  // random bytes, sometimes after a valid start
        input.assign(random() % 64, 0);
        for (uint8_t& b : input) b = static_cast<uint8_t>(random());
        if (!input.empty() && random() % 2 == 0) input[random() % input.size()] = hostframe::kStart;
        break;
      }
      case 1: {  // a seed with a few bytes changed
        input = seed;
        for (unsigned n = random() % 4 + 1; n > 0; --n)
          input[random() % input.size()] = static_cast<uint8_t>(random());
        break;
      }
      case 2: {  // a seed cut short
        input.assign(seed.begin(), seed.begin() + static_cast<long>(random() % seed.size()));
        break;
      }
      default: {  // two seeds spliced
        const Bytes& other = seeds[random() % seeds.size()];
        input.assign(seed.begin(), seed.begin() + static_cast<long>(random() % seed.size()));
        input.insert(input.end(), other.begin() + static_cast<long>(random() % other.size()), other.end());
        break;
      }
    }
    frame_fuzz::FuzzHostFrameInput(input.data(), input.size());
  }
  SUCCEED() << frame_fuzz::GlobalState().indications << " indications read";
}

}  // namespace
