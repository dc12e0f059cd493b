// The admission list: look-ups and answers, editing, and the .zva file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "netlayer/admission.h"

namespace {

// Checks the admission list from three sides: the answer built for a request frame, adding and
// removing with their exact refusal texts, and saving and loading the file. Serials come from Sn
// as sixteen rising bytes (seed 0x10 gives 10 to 1F), and tables are filled through AddAdmission
// itself. A request carries its serial last byte first, so a look-up test passes the reversed
// serial to get a hit. Tests of a refusal copy the table first and compare all its bytes
// afterwards.
SerialNumber Sn(uint8_t seed) {
  SerialNumber s;
  for (uint8_t i = 0; i < 16; ++i) s[i] = static_cast<uint8_t>(seed + i);
  return s;
}

// The request frame as the hook gives it: CA, L, flags, command, payload.
std::vector<uint8_t> Request(std::vector<uint8_t> payload) {
  // The length counts the flags and command bytes as well as the payload, low byte first: a
  // 16-byte serial gives 18, sent as 12 00. The payload therefore starts at offset 5 of the frame.
  const std::size_t len = payload.size() + 2;
  std::vector<uint8_t> f = {0xCA, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 0x02, 0xB8};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

std::vector<uint8_t> Reversed(const SerialNumber& s) { return {s.rbegin(), s.rend()}; }
std::vector<uint8_t> InOrder(const SerialNumber& s) { return {s.begin(), s.end()}; }

AdmissionTable TableWith(std::initializer_list<uint8_t> seeds) {
  AdmissionTable t;
  // An empty string from AddAdmission means the entry was added. EXPECT is used because the ASSERT
  // macros can't stand in a function that returns a value.
  for (uint8_t seed : seeds) EXPECT_EQ(AddAdmission(t, Sn(seed), "node"), "");
  return t;
}

struct LookupCase {
  const char* name;
  std::vector<uint8_t> requestSerial;  // as the frame carries it
  bool admitted;
};
// GoogleTest calls this to show the parameter in its messages, so a failure gives the case's name
// instead of raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class AdmissionLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AdmissionLookup, AnswersWithTheVerdictAndTheRequest) {
  AdmissionTable t = TableWith({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80});
  // Reads the same in both directions, so it is found whichever way the bytes are compared.
  std::array<uint8_t, 16> palindrome = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(AddAdmission(t, palindrome, "p"), "");
  const auto frame = Request(GetParam().requestSerial);
  const auto answer = BuildAdmissionAnswer(t, frame.data(), static_cast<uint16_t>(frame.size()));
  ASSERT_TRUE(answer);
  // Byte 1 carries the verdict, 0x00 for admitted and 0x20 for not. The serial follows in the
  // order the request had it, not in table order.
  std::vector<uint8_t> expected = {0x00, static_cast<uint8_t>(GetParam().admitted ? 0x00 : 0x20)};
  expected.insert(expected.end(), GetParam().requestSerial.begin(), GetParam().requestSerial.end());
  EXPECT_EQ(*answer, expected);
}

// Sn(0x80) is the eighth entry added, index 7. It is sent both ways round: only the reversed form
// may match, which pins the byte order of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Requests, AdmissionLookup,
    ::testing::Values(LookupCase{"Entry7ReadBackwards", Reversed(Sn(0x80)), true},
                      LookupCase{"Entry7InTableOrder", InOrder(Sn(0x80)), false},
                      LookupCase{"Palindrome", {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1}, true},
                      LookupCase{"AllZeroNeverFound", std::vector<uint8_t>(16, 0), false},
                      LookupCase{"Unknown", Reversed(Sn(0x90)), false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(AdmissionAnswer, ShortRequestIsIgnoredAndLongOneFitsTheBuffer) {
  const AdmissionTable t = TableWith({0x10});
  // Fifteen bytes are one short of a serial, so there is no answer at all, not even a refusing
  // one.
  const auto shortFrame = Request(std::vector<uint8_t>(15, 1));
  EXPECT_FALSE(BuildAdmissionAnswer(t, shortFrame.data(), static_cast<uint16_t>(shortFrame.size())));
  std::vector<uint8_t> payload = Reversed(Sn(0x10));
  // Keeps the serial in the first 16 bytes and pads behind it. The answer must be cut to
  // kMaxAdmissionAnswer, and the padding must not change the verdict.
  payload.resize(300, 0xEE);
  const auto longFrame = Request(payload);
  const auto answer = BuildAdmissionAnswer(t, longFrame.data(), static_cast<uint16_t>(longFrame.size()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), kMaxAdmissionAnswer);
  EXPECT_EQ((*answer)[1], 0x00);
}

TEST(AdmissionEdit, ParsesTwoHexDigitsPerEdit) {
  std::array<std::string, 16> edits;
  // All sixteen edits have to parse, so the rest hold a valid "00" and only the edit being changed
  // can cause a refusal.
  edits.fill("00");
  edits[0] = "01";
  edits[1] = "ab";
  edits[2] = "7";
  const auto s = ParseSerialEdits(edits);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0], 0x01);
  EXPECT_EQ((*s)[1], 0xAB);
  EXPECT_EQ((*s)[2], 0x07);
  edits[5] = "G1";
  EXPECT_FALSE(ParseSerialEdits(edits));
  edits[5] = "1G";  // not the 1 before the G
  EXPECT_FALSE(ParseSerialEdits(edits));
  edits[5] = "";
  EXPECT_FALSE(ParseSerialEdits(edits));
}

TEST(AdmissionEdit, RefusalsLeaveTheTableUnchanged) {
  AdmissionTable t = TableWith({0x10});
  const AdmissionTable before = t;
  EXPECT_EQ(AddAdmission(t, std::nullopt, "x"), "Wrong CNC Address");
  EXPECT_EQ(AddAdmission(t, Sn(0x10), "x"), "CNC Address is Already in the List");
  EXPECT_EQ(AddAdmission(t, SerialNumber{}, "x"), "CNC Address is Already in the List");
  EXPECT_EQ(RemoveAdmission(t, SerialNumber{}), "CNC Not Exit in the List");
  EXPECT_EQ(RemoveAdmission(t, std::nullopt), "CNC Address Wrong");
  // Compares names and unused entries too, so a refused edit that had written part of an entry
  // would show here.
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);

  AdmissionTable full;
  // Seeds 1 to 50 differ in their first byte, so none is refused as a duplicate before the table
  // is full.
  for (uint8_t i = 0; i < 50; ++i) ASSERT_EQ(AddAdmission(full, Sn(static_cast<uint8_t>(i + 1)), ""), "");
  EXPECT_EQ(AddAdmission(full, std::nullopt, "x"), "CNC Address List is Full");  // before the edits are looked at
}

TEST(AdmissionEdit, RemoveMovesTheLastEntryIntoTheHoleAndNamesAreCut) {
  AdmissionTable t;
  ASSERT_EQ(AddAdmission(t, Sn(0x10), "first"), "");
  ASSERT_EQ(AddAdmission(t, Sn(0x20), "second"), "");
  ASSERT_EQ(AddAdmission(t, Sn(0x30), std::string(40, 'n')), "");
  // A name has 30 bytes in its entry; 40 characters are cut to 29 to leave room for the
  // terminating zero.
  EXPECT_EQ(EntryName(t.entries[2]), std::string(29, 'n'));
  ASSERT_EQ(RemoveAdmission(t, Sn(0x10)), "");
  ASSERT_EQ(UsedCount(t), 2u);
  // The entry with serial 30... has moved from slot 2 to slot 0 while slot 1 stayed put: removal
  // keeps the entries gapless but not in their order.
  EXPECT_EQ(SerialText(t.entries[0]), "303132333435363738393a3b3c3d3e3f");
  EXPECT_EQ(SerialText(t.entries[1]), "202122232425262728292a2b2c2d2e2f");
  EXPECT_FALSE(IsUsed(t.entries[2]));
}

class AdmissionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so tests of this fixture don't share a
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("zva-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test loads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_;
};

TEST_F(AdmissionFile, SavedTableLoadsBackByteForByte) {
  const AdmissionTable t = TableWith({0x10, 0x20});
  ASSERT_TRUE(SaveAdmissionFile(Path("a.zva"), t));
  // Fifty entries of 46 bytes each, 16 for the serial and 30 for the name; unused entries are
  // written too.
  EXPECT_EQ(std::filesystem::file_size(Path("a.zva")), 2300u);
  AdmissionTable loaded;
  ASSERT_TRUE(LoadAdmissionFile(Path("a.zva"), loaded));
  EXPECT_EQ(std::memcmp(&loaded, &t, sizeof t), 0);
}

TEST_F(AdmissionFile, ShortOrMissingFileIsRefusedAndTheTableKept) {
  AdmissionTable t = TableWith({0x10});
  const AdmissionTable before = t;
  // One byte less than a full file, filled with ones so that anything copied before the refusal
  // would change the table.
  WriteBytes(Path("short.zva"), std::vector<char>(2299, 1));
  EXPECT_FALSE(LoadAdmissionFile(Path("short.zva"), t));
  EXPECT_FALSE(LoadAdmissionFile(Path("missing.zva"), t));
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  EXPECT_FALSE(SaveAdmissionFile(Path("no/such/folder/a.zva"), t));
}

TEST_F(AdmissionFile, EntryAfterAHoleIsStillFound) {
  std::vector<char> bytes(2300, 0);
  // Entries 0..2 and 4 used (serial 'A'..., name "AAA"), entry 3 unused.
  for (int e : {0, 1, 2, 4}) {
    // Entry e starts at e * 46, so entry 4 at 184. The name follows the serial at offset 16, and
    // the zeros left behind its three letters end it.
    for (int k = 0; k < 16; ++k) bytes[e * 46 + k] = 'A';
    for (int k = 16; k < 19; ++k) bytes[e * 46 + k] = 'A';
  }
  WriteBytes(Path("hole.zva"), bytes);
  AdmissionTable t;
  ASSERT_TRUE(LoadAdmissionFile(Path("hole.zva"), t));
  // Four entries are used, but the count stops at the first unused one.
  EXPECT_EQ(UsedCount(t), 3u);
  EXPECT_EQ(EntryName(t.entries[0]), "AAA");
  const std::vector<uint8_t> request = Request(std::vector<uint8_t>(16, 'A'));
  EXPECT_TRUE(FindSerialNumber(t, request.data() + 5));
  EXPECT_EQ(AddAdmission(t, Sn(0x10), "n"), "");
  // The new entry went into the hole at index 3, not behind entry 4.
  EXPECT_TRUE(IsUsed(t.entries[3]));
}

// A longer file, or a used entry whose name runs past its 30 bytes, is no
// list: refused with the file's name, the table kept.
TEST_F(AdmissionFile, LongFileOrUnterminatedNameIsRefused) {
  const AdmissionTable before = TableWith({0x10});
  WriteBytes(Path("long.zva"), std::vector<char>(3000, 'A'));
  // This one has the right size, but with no zero byte in it every name runs through all its 30
  // bytes.
  WriteBytes(Path("junk.zva"), std::vector<char>(2300, 'A'));
  for (const char* name : {"long.zva", "junk.zva"}) {
    // Each file starts from a fresh copy, so what one load does can't hide or cause a failure of
    // the next.
    AdmissionTable t = before;
    std::string reason;
    EXPECT_FALSE(LoadAdmissionFile(Path(name), t, &reason)) << name;
    EXPECT_NE(reason.find(Path(name)), std::string::npos) << reason;
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << name;
  }
}

}  // namespace
