/*
 * Checks how the version table, the time-out factor and the MultiPHY switch are read from an ini
 * file, and how a row is found by its version number. The fixture writes a case's text into a
 * temporary folder and loads it from there. If the file gives no usable rows, the built-in rows
 * stand; if a value is out of range, the whole file is refused and an error says where. The lookup
 * test works without a file, on the built-in rows and on a table filled by hand.
 */
#include "link/versions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/inifilemngr.h"

namespace fs = std::filesystem;

namespace {

const std::vector<VersionRow> kBuiltIn(kBuiltInVersionRows.begin(), kBuiltInVersionRows.end());

// Takes the first rowCount entries, because the places after them in the fixed array hold no
// loaded row.
std::vector<VersionRow> Rows(const VersionsConfig& config) {
  return std::vector<VersionRow>(config.rows.begin(), config.rows.begin() + config.rowCount);
}

class VersionsIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "medrana-versions-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  VersionsConfig Load(const char* content) {
    const fs::path path = dir_ / kVersionsIniName;
    // Load runs many times within one test. Without this removal the "no file" case could read the
    // file of an earlier case.
    fs::remove(path);
    // Null and "" are different cases: null leaves no file, "" creates an empty one. The unnamed
    // stream closes the file before it is loaded.
    if (content != nullptr) std::ofstream(path, std::ios::binary) << content;
    return LoadVersionsIni(path);
  }

  fs::path dir_;
};

TEST_F(VersionsIniTest, TableAndSwitchesComeFromTheFileOrTheDefaults) {
  std::string allRows = "[Versions]\n";
  std::vector<VersionRow> allExpected;
  for (int n = 1; n <= 33; ++n) {
    allRows += "version" + std::to_string(n) + "=" + std::to_string(100 + n) + "\n";
    // Keys 1 to 33 carry versions 101 to 133. The table takes 32 rows, so version33=133 is dropped
    // without an error.
    if (n <= 32) allExpected.push_back({static_cast<uint8_t>(100 + n), 2, 0, 0});
  }

  // A row holds version, DLL, PHY and RVD_Mng; a missing DLL becomes 2 and the other missing
  // values 0, so version2=9 alone gives {9, 2, 0, 0}. Rows follow the key numbers, not the order
  // in the file: version5 written before version2 still comes second. A refused file leaves
  // nothing behind: MultiPHY=1 ahead of a bad TOFactor is expected as false.
  const struct {
    const char* scenario;
    const char* content;  // null: no file
    std::vector<VersionRow> rows;
    bool fromFile;
    uint32_t toFactor;
    bool multiPhy;
    const char* refusal = nullptr;  // the file is refused: the end of the error
  } cases[] = {
      {"no file", nullptr, kBuiltIn, false, 1, false},
      {"empty file", "", kBuiltIn, false, 1, false},
      {"only row 3", "[Versions]\nversion3=12\nDLL3=1\nPHY3=0\n", {{12, 1, 0, 0}}, true, 1, false},
      {"zero version skipped", "[Versions]\nversion1=0\nDLL1=1\nversion2=9\n", {{9, 2, 0, 0}}, true, 1, false},
      {"packed in key order", "[Versions]\nversion5=7\nPHY5=2\nversion2=3\nRVD_Mng2=1\n",
       {{3, 2, 0, 1}, {7, 2, 2, 0}}, true, 1, false},
      {"flag as 0 or 1", "[Versions]\nversion1=9\nRVD_Mng1=7\n", {{9, 2, 0, 1}}, true, 1, false},
      {"keys in another section", "[Configuration]\nversion1=9\n", kBuiltIn, false, 1, false},
      {"time-out factor", "[Configuration]\nTOFactor=4\n", kBuiltIn, false, 4, false},
      {"largest time-out factor", "[Configuration]\nTOFactor=100\n", kBuiltIn, false, 100, false},
      {"MultiPHY", "[NVParams]\nMultiPHY=1\n", kBuiltIn, false, 1, true},
      {"MultiPHY any non-zero", "[nvparams]\nmultiphy=0x10\n", kBuiltIn, false, 1, true},
      // Out of range: the whole file is refused and the defaults stay.
      {"version above a byte", "[Versions]\nversion1=265\n", kBuiltIn, false, 1, false,
       "line 2: version1=265 is not a whole number from 0 to 255"},
      {"DLL above a byte", "[Versions]\nversion1=9\nDLL1=258\n", kBuiltIn, false, 1, false,
       "line 3: DLL1=258 is not a whole number from 0 to 255"},
      {"generation -1", "[Versions]\nversion1=9\nPHY1=-1\n", kBuiltIn, false, 1, false,
       "line 3: PHY1=-1 is not a whole number from 0 to 255"},
      {"generation above a byte", "[Versions]\nversion1=9\nPHY1=256\n", kBuiltIn, false, 1, false,
       "line 3: PHY1=256 is not a whole number from 0 to 255"},
      {"a generation this program does not know", "[Versions]\nversion1=9\nPHY1=7\n", {{9, 2, 7, 0}}, true,
       1, false},
      {"time-out factor -1", "[NVParams]\nMultiPHY=1\n[Configuration]\nTOFactor=-1\n", kBuiltIn, false,
       1, false, "line 4: TOFactor=-1 is not a whole number from 1 to 100"},
      {"time-out factor 0", "[Configuration]\nTOFactor=0\n", kBuiltIn, false, 1, false,
       "line 2: TOFactor=0 is not a whole number from 1 to 100"},
      {"text after the number", "[Versions]\nversion1=9 rows\n", kBuiltIn, false, 1, false,
       "line 2: version1=9 rows is not a whole number from 0 to 255"},
      {"MultiPHY -1", "[NVParams]\nMultiPHY=-1\n", kBuiltIn, false, 1, false,
       "line 2: MultiPHY=-1 is not a whole number from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const VersionsConfig config = Load(c.content);
    EXPECT_EQ(Rows(config), c.rows);
    // This flag speaks of the rows alone: a file with just TOFactor=4 changes the factor but
    // leaves the flag false.
    EXPECT_EQ(config.loadedFromFile, c.fromFile);
    EXPECT_EQ(config.toFactor, c.toFactor);
    EXPECT_EQ(config.multiPhy, c.multiPhy);
    if (c.refusal == nullptr) {
      EXPECT_EQ(config.error, "");
    } else {
      const std::string tail = c.refusal;
      // Guards the subtraction below: with an error shorter than the tail it would wrap around and
      // substr would throw.
      ASSERT_GE(config.error.size(), tail.size()) << config.error;
      // Only the end is compared, since the error also contains the path of the temporary folder,
      // which differs in each run.
      EXPECT_EQ(config.error.substr(config.error.size() - tail.size()), tail);
      EXPECT_NE(config.error.find("versions.Ini"), std::string::npos) << config.error;
    }
  }

  SCOPED_TRACE("33 keys: only 32 rows");
  const VersionsConfig config = Load(allRows.c_str());
  EXPECT_EQ(Rows(config), allExpected);
}

TEST(VersionsTable, LookupTakesTheFirstMatchingRow) {
  const VersionsConfig builtIn = LoadVersionsIni(fs::path());  // no file at all
  ASSERT_FALSE(builtIn.loadedFromFile);
  const struct {
    uint8_t rom;
    bool found;
    VersionRow row;
  } cases[] = {
      {9, true, {9, 3, 1, 1}}, {5, true, {5, 2, 0, 0}}, {10, true, {10, 3, 2, 0}}, {7, false, {}}, {0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rom));
    const VersionRow* row = builtIn.Find(c.rom);
    // Compares found with not found first, so that a missing row stops the test here and is not
    // dereferenced.
    ASSERT_EQ(row != nullptr, c.found);
    if (row != nullptr) {
      EXPECT_EQ(*row, c.row);
    }
  }

  VersionsConfig twice;
  twice.rows[0] = {12, 1, 0, 0};
  // The same version 12 with other values. Find must return the row before it, so the order of
  // rows decides between duplicates.
  twice.rows[1] = {12, 3, 2, 1};
  twice.rowCount = 2;
  ASSERT_NE(twice.Find(12), nullptr);
  EXPECT_EQ(*twice.Find(12), (VersionRow{12, 1, 0, 0}));
}

}  // namespace
