// Loading EEPROM images: Intel HEX files (good ones with every line-end
// form, and a table of malformed ones, each refused with its line and
// leaving nothing to write) and binary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/imageloader.h"
#include "storagectl_fixture.h"
#include "support/source_path.h"

namespace {

namespace fs = std::filesystem;
using storage_test::Bytes;
using Lines = std::vector<std::string>;

fs::path HexDir() { return SourcePath(fs::path(__FILE__).parent_path() / "fixtures" / "hex"); }
std::string HexFile(const std::string& name) { return (HexDir() / name).string(); }

class StorageLoad : public storage_test::StorageFixture {};

struct GoodHex {
  const char* file;
  uint32_t length;
  std::vector<std::pair<uint32_t, Bytes>> at;  // expected bytes at positions
};

TEST_F(StorageLoad, GoodHexFilesLoadAtTheirAddresses) {
  const GoodHex cases[] = {
      // Linear base 0x0001 and a data record at 0x0010; CR LF line ends.
      {"linear_crlf.hex", 65554, {{65552, {0xAA, 0xBB}}, {0, {0}}}},
      // Segment base 0x1000 x 16; data after the end record still count; the
      // last line has no line end.
      {"segment_no_final_eol.hex", 65545, {{0, {1, 2}}, {65540, {0x11, 0x22, 0x33}}, {65544, {0x44}}}},
      // Data ending exactly at the last byte of the 1 MiB buffer; a blank line.
      {"top_edge.hex", 1048576, {{1048574, {0x5A, 0xA5}}}},
  };
  for (const GoodHex& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = imageloader::LoadHex(HexFile(c.file));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.image.size(), c.length);
    for (const auto& [position, bytes] : c.at) {
      ASSERT_LE(position + bytes.size(), result.image.size());
      EXPECT_EQ(Bytes(result.image.begin() + position, result.image.begin() + position + bytes.size()),
                bytes)
          << "at " << position;
    }
    uint32_t length = 0;
    EXPECT_TRUE(storage_->LoadHexImage(HexFile(c.file), &length));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(storage_->GetFileSize(), c.length);
    EXPECT_EQ(storage_->GetLoadError(), "");
  }
}

struct BadHex {
  const char* file;
  int line;
  const char* reason;
};

TEST_F(StorageLoad, MalformedHexFilesAreRefusedWithTheirLineAndNothingIsWritten) {
  const BadHex cases[] = {
      {"bad_sum.hex", 2, "wrong record checksum"},
      {"type3.hex", 2, "unsupported record type 3"},
      {"beyond_buffer.hex", 2, "data beyond the 1048576-byte image"},
      {"straddles_end.hex", 2, "data beyond the 1048576-byte image"},
      {"count_mismatch.hex", 1, "byte count 4 does not match the record's length"},
      {"no_colon.hex", 3, "record does not start with ':'"},
      {"bad_digit.hex", 1, "not hexadecimal digit pairs"},
      {"odd_digits.hex", 1, "not hexadecimal digit pairs"},
      {"short_record.hex", 2, "record too short"},
      {"address_record_nonzero.hex", 1, "address record with a non-zero address"},
      {"address_record_size.hex", 1, "address record without 2 data bytes"},
      {"long_line.hex", 2, "line longer than 511 characters"},
  };
  for (const BadHex& c : cases) {
    SCOPED_TRACE(c.file);
    // A good image first: a refused file must not leave it (or part of the
    // bad one) to be written.
    uint32_t length = 0;
    ASSERT_TRUE(storage_->LoadHexImage(HexFile("linear_crlf.hex"), &length));
    rec_.Clear();
    eeprom_->ClearWrites();

    const std::string path = HexFile(c.file);
    length = 12345;
    EXPECT_FALSE(storage_->LoadHexImage(path, &length));
    EXPECT_EQ(length, 0u);
    const std::string expected = path + ":" + std::to_string(c.line) + ": " + c.reason;
    EXPECT_EQ(storage_->GetLoadError(), expected);
    EXPECT_EQ(rec_.Lines(), Lines{"log ERROR: " + expected});
    EXPECT_EQ(storage_->GetLength(), 0u);

    rec_.Clear();
    ASSERT_TRUE(storage_->StartWriteImage(0, 64));
    rec_.WaitJobEnd();
    EXPECT_TRUE(eeprom_->Writes().empty());
    EXPECT_EQ(rec_.With("msg"), Lines{"msg Write Error|Error|E"});
  }
}

// Files that are well formed (or not files at all) but hold no image: none
// may load "ok" as an image of 0 bytes.
TEST(HexLoader, FilesThatHoldNoImageAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"end record only", ":00000001FF\n"},
      {"base record and end record", ":020000040001F9\n:00000001FF\n"},
      {"data record of 0 bytes", ":00001000F0\n:00000001FF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = imageloader::ParseHex(c.text, "x.hex");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.image.empty());
    EXPECT_EQ(result.error, "x.hex: no data records, so no image");
  }
  // A device that never ends is not read at all.
  const auto zero = imageloader::LoadHex("/dev/zero");
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.error, "/dev/zero: it is not a regular file");
  const auto binary = imageloader::LoadBinary("/dev/zero", 16);
  EXPECT_FALSE(binary.ok);
  EXPECT_EQ(binary.error, "/dev/zero: it is not a regular file");
}

TEST_F(StorageLoad, MissingHexFileAndOverlongPathAreRefused) {
  uint32_t length = 1;
  const std::string missing = TempPath("absent.hex");
  EXPECT_FALSE(storage_->LoadHexImage(missing, &length));
  EXPECT_EQ(storage_->GetLoadError(), missing + ": cannot open the file");
  const std::string longPath(600, 'x');
  EXPECT_FALSE(storage_->LoadHexImage(longPath, &length));
  EXPECT_NE(storage_->GetLoadError().find("path too long"), std::string::npos);
  EXPECT_EQ(length, 0u);
}

TEST_F(StorageLoad, BinaryLoadNeedsEveryRequestedByte) {
  const std::string path = TempFile("six.bin", Bytes{1, 2, 3, 4, 5, 6});
  struct Case {
    uint32_t size;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {6, true, ""},
      {4, true, ""},
      {7, false, ": the file holds 6 bytes, 7 requested"},
      {0, false, ": size 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(storage_->LoadBinImage(path, c.size), c.ok);
    EXPECT_EQ(storage_->GetLength(), c.ok ? c.size : 0u);
    EXPECT_EQ(storage_->GetFileSize(), c.ok ? c.size : 0u);
    EXPECT_EQ(storage_->GetFileName(), path);
    EXPECT_EQ(storage_->GetLoadError(), c.ok ? std::string() : path + c.error);
  }
}

}  // namespace
