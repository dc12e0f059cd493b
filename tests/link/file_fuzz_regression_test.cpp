// Runs the fuzz entry of every reader of outside files over its seed corpus
// and mutations of it (the frame entry has fuzz_regression_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include <ostream>
#include <string>

#include "fuzz/corpus_runner.h"
#include "support/source_path.h"
#include "fuzz/file_fuzz_entries.h"

namespace {

struct ReaderCase {
  const char* target;
  fuzz_corpus::Entry entry;
  int mutations;  // fewer for the readers that write and sync files
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.target; }

class FileReaderFuzz : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FileReaderFuzz, CorpusAndMutationsRunClean) {
  const ReaderCase& c = GetParam();
  const std::size_t seeds =
      fuzz_corpus::Run(c.entry, SourcePath(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / c.target), c.mutations, 20261214u);
  EXPECT_GE(seeds, 1u) << "no seed corpus for " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FileReaderFuzz,
    ::testing::Values(ReaderCase{"fuzz_settings", &file_fuzz::FuzzSettingsInput, 300},
                      ReaderCase{"fuzz_versions_ini", &file_fuzz::FuzzVersionsIniInput, 1000},
                      ReaderCase{"fuzz_lmxt", &file_fuzz::FuzzTxSettingsInput, 300},
                      ReaderCase{"fuzz_lmxm", &file_fuzz::FuzzMsTableInput, 200},
                      ReaderCase{"fuzz_hex", &file_fuzz::FuzzHexInput, 150},
                      ReaderCase{"fuzz_payload_text", &file_fuzz::FuzzPayloadTextInput, 2000},
                      ReaderCase{"fuzz_cwrejratio", &file_fuzz::FuzzCwRejRatioInput, 2000}),
    [](const auto& c) { return std::string(c.param.target).substr(5); });

}  // namespace
