// Runs a fuzz entry over its seed corpus (fuzz/corpus/<target>/) and a
// fixed number of deterministic mutations of it, so that every test run
// exercises the entry under the sanitizers. Returns the number of seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fuzz_corpus {

using Bytes = std::vector<uint8_t>;
using Entry = int (*)(const uint8_t* data, std::size_t size);

inline std::vector<Bytes> ReadSeeds(const std::filesystem::path& folder) {
  std::vector<Bytes> seeds;
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(file.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// One mutation of a seed: a few bytes changed, cut short, two seeds spliced,
// a byte inserted or random bytes.
inline Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random) {
  const Bytes& seed = seeds[random() % seeds.size()];
  Bytes input = seed;
  switch (random() % 5) {
    case 0:
      for (unsigned n = random() % 4 + 1; n > 0 && !input.empty(); --n) {
        input[random() % input.size()] = static_cast<uint8_t>(random());
      }
      break;
    case 1:
      input.resize(seed.empty() ? 0 : random() % seed.size());
      break;
    case 2: {
      const Bytes& other = seeds[random() % seeds.size()];
      input.resize(seed.empty() ? 0 : random() % seed.size());
      if (!other.empty()) input.insert(input.end(), other.begin() + static_cast<long>(random() % other.size()), other.end());
      break;
    }
    case 3:
      input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : random() % input.size()),
                   static_cast<uint8_t>(random()));
      break;
    default:
      input.assign(random() % 48, 0);
      for (uint8_t& b : input) b = static_cast<uint8_t>(random());
  }
  return input;
}

inline std::size_t Run(Entry entry, const std::filesystem::path& folder, int mutations, uint32_t seed) {
  const std::vector<Bytes> seeds = ReadSeeds(folder);
  for (const Bytes& s : seeds) entry(s.data(), s.size());
  if (seeds.empty()) return 0;
  std::mt19937 random(seed);
  for (int i = 0; i < mutations; ++i) {
    const Bytes input = Mutate(seeds, random);
    entry(input.data(), input.size());
  }
  return seeds.size();
}

}  // namespace fuzz_corpus
