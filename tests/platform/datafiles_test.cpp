/*
 * Checks which names are accepted for data files and in which folder a file is found. The lookup
 * takes a list of folders and returns the first match in list order, or an empty path. Most
 * lookups run on two scratch folders made anew for each test; the last test uses the real working
 * directory and the program's own folder, and so must remove its files itself.
 */
#include "platform/datafiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two scratch folders standing for the working directory and the program's.
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "medrana-datafiles-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so `pattern` holds the real folder name only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    first_ = root_ / "work";
    second_ = root_ / "program";
    fs::create_directories(first_);
    fs::create_directories(second_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parent folders first, since opening a stream for writing does not; the
  // temporary stream closes the file at the end of the statement.
  static void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  fs::path root_, first_, second_;
};

TEST(DataFileName, UnsafeNamesAreRefused) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"versions.Ini", true},
      {"PHY_params/ram_0_50.a30", true},
      {"", false},
      {"/etc/passwd", false},
      {"../versions.Ini", false},
      {"PHY_params/../../secret", false},
      {"./versions.Ini", false},
      {"PHY_params/..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeDataFileName(c.name), c.safe);
  }
  // The length is given explicitly because a view made from the plain literal would end at the NUL
  // and test just "a".
  EXPECT_FALSE(IsSafeDataFileName(std::string_view("a\0b", 3)));
}

TEST_F(DataFilesTest, TheWorkingDirectoryComesBeforeTheProgramFolder) {
  const std::vector<fs::path> folders = {first_, second_};
  EXPECT_EQ(FindDataFileIn("versions.Ini", folders), fs::path());

  Touch(second_ / "versions.Ini");
  EXPECT_EQ(FindDataFileIn("versions.Ini", folders), second_ / "versions.Ini");

  Touch(first_ / "versions.Ini");
  EXPECT_EQ(FindDataFileIn("versions.Ini", folders), first_ / "versions.Ini");

  // Only the second folder has this file, so a subfolder path must fall through to it as a plain
  // name does.
  Touch(second_ / "PHY_params" / "ram_0_50.a30");
  EXPECT_EQ(FindDataFileIn("PHY_params/ram_0_50.a30", folders), second_ / "PHY_params" / "ram_0_50.a30");
}

TEST_F(DataFilesTest, AFolderOfTheNameIsNoFile) {
  // The folder sits in the place searched first, so a check for mere existence would return it
  // instead of the real file.
  fs::create_directories(first_ / "SubBandTbl.bin");
  Touch(second_ / "SubBandTbl.bin");
  const std::vector<fs::path> folders = {first_, second_};
  EXPECT_EQ(FindDataFileIn("SubBandTbl.bin", folders), second_ / "SubBandTbl.bin");
}

TEST_F(DataFilesTest, NoLookupLeavesTheFolders) {
  // The file really exists, so the empty results below come from refusing the name and not from a
  // failed search.
  Touch(root_ / "outside.bin");
  const std::vector<fs::path> folders = {first_, second_};
  EXPECT_EQ(FindDataFileIn("../outside.bin", folders), fs::path());
  EXPECT_EQ(FindDataFileIn((root_ / "outside.bin").string(), folders), fs::path());
}

TEST(DataFileLookup, FindsAFileBesideTheRunningProgram) {
  const fs::path programDir = ProgramDir();
  ASSERT_FALSE(programDir.empty());
  // With both folders the same, the two paths would be equal and the search order could not be
  // seen.
  if (fs::equivalent(programDir, fs::current_path())) GTEST_SKIP() << "runs in the program's folder";

  // The process ID keeps test programs running at the same time from sharing a file.
  const std::string name = "medrana-datafile-" + std::to_string(::getpid()) + ".bin";
  const fs::path besideProgram = programDir / name;
  const fs::path inWorkingDir = fs::current_path() / name;
  std::ofstream(besideProgram) << "p";
  EXPECT_EQ(FindDataFile(name), besideProgram);
  std::ofstream(inWorkingDir) << "w";
  EXPECT_EQ(FindDataFile(name), inWorkingDir);
  fs::remove(besideProgram);
  fs::remove(inWorkingDir);
}

}  // namespace
