// Runs the fuzz entry of the Host.cfg reader over its seed corpus and
// mutations of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/corpus_runner.h"
#include "support/source_path.h"
#include "fuzz/hostcfg_fuzz_entry.h"

namespace {

TEST(HostCfgFuzz, CorpusAndMutationsRunClean) {
  const std::size_t seeds = fuzz_corpus::Run(&file_fuzz::FuzzHostCfgInput,
                                             SourcePath(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "fuzz_hostcfg"), 2000, 20261214u);
  EXPECT_GE(seeds, 1u);
}

}  // namespace
