// Runs the fuzz entry of every reader of outside files above the link layer
// over its seed corpus and mutations of it (the link layer's readers have
// tests/link/file_fuzz_regression_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/corpus_runner.h"
#include "fuzz/reader_fuzz_entries.h"
#include "support/source_path.h"

namespace {

struct ReaderCase {
  const char* target;
  fuzz_corpus::Entry entry;
  int mutations;  // fewer for the readers that write files
  // A reader whose every input costs much (the noise table draws two maps
  // of it) runs its mutations in shards, each a test of its own with a seed
  // of its own, so that no one test grinds for minutes on a busy machine.
  int shards = 1;
  int shard = 0;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.target; }

class ReaderFuzz : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderFuzz, CorpusAndMutationsRunClean) {
  const ReaderCase& c = GetParam();
  const std::filesystem::path corpus =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / c.target;
  EXPECT_GE(fuzz_corpus::Run(c.entry, SourcePath(corpus), c.mutations / c.shards,
                             20261214u + static_cast<uint32_t>(c.shard)),
            1u)
      << "no seed corpus for " << c.target;
}

std::vector<ReaderCase> Readers() {
  const ReaderCase readers[] = {ReaderCase{"fuzz_a30", &file_fuzz::FuzzSymbolFileInput, 1000},
                                ReaderCase{"fuzz_bandimage", &file_fuzz::FuzzBandImageInput, 500},
                                ReaderCase{"fuzz_lst", &file_fuzz::FuzzNodeListInput, 2000},
                                ReaderCase{"fuzz_remote_image", &file_fuzz::FuzzRemoteImageInput, 500},
                                ReaderCase{"fuzz_local_image", &file_fuzz::FuzzLocalImageInput, 500},
                                ReaderCase{"fuzz_script", &file_fuzz::FuzzScriptInput, 300},
                                ReaderCase{"fuzz_packet_log", &file_fuzz::FuzzPacketLogInput, 300},
                                ReaderCase{"fuzz_zva", &file_fuzz::FuzzAdmissionInput, 500},
                                ReaderCase{"fuzz_noise_table", &file_fuzz::FuzzNoiseTableInput, 2000, 4},
                                ReaderCase{"fuzz_subband_table", &file_fuzz::FuzzSubBandTableInput, 2000}};
  std::vector<ReaderCase> cases;
  for (const ReaderCase& r : readers) {
    for (int shard = 0; shard < r.shards; ++shard) {
      cases.push_back(r);
      cases.back().shard = shard;
    }
  }
  return cases;
}

std::string CaseName(const ReaderCase& c) {
  std::string name = std::string(c.target).substr(5);
  if (c.shards > 1) name += "_" + std::to_string(c.shard + 1) + "of" + std::to_string(c.shards);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderFuzz, ::testing::ValuesIn(Readers()),
                         [](const auto& c) { return CaseName(c.param); });

}  // namespace
