// EEPROM sheet: strict input, the level rule, an image written, verified
// and read back through the simulated modem's EEPROM with progress, and
// every page locked while a job runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cfg_sim_fixture.h"
#include "config/eeprompages.h"
#include "link/hostframe.h"
#include "link/storagectl.h"
#include "sim/sim_eeprom.h"
#include "support/typed_attacks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One call of ParseNumber: the text as typed, the number base, the most digits taken, and the
// value wanted, where nullopt means refused.
struct NumberCase {
  const char* name;
  const char* text;
  int base;
  std::size_t digits;
  std::optional<uint32_t> value;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// Each refusal has one cause. 100000000 is hexadecimal but has nine digits where eight are
// allowed, while 999999999999 is given room for its twelve digits, so that what refuses it is
// passing 4294967295, the largest 32-bit value.
const NumberCase kNumbers[] = {
    {"HexBlockSize", "40", 16, 4, 0x40},
    {"HexLetterSuffixRefused", "1G", 16, 8, std::nullopt},
    {"EmptyRefused", "", 16, 8, std::nullopt},
    {"BlanksAroundTaken", " 1a0 ", 16, 8, 0x1A0},
    {"EightHexDigits", "FFFFFFFF", 16, 8, 0xFFFFFFFF},
    {"TooManyDigits", "100000000", 16, 8, std::nullopt},
    {"HexPrefixTaken", "0x10", 16, 8, 0x10},
    {"DecimalWithLetterRefused", "12a", 10, 9, std::nullopt},
    {"NegativeRefused", "-1", 10, 9, std::nullopt},
    {"Decimal", "4096", 10, 9, 4096},
    {"DecimalBeyond32BitsRefused", "999999999999", 10, 12, std::nullopt},
};

class EepromNumberTest : public ::testing::TestWithParam<NumberCase> {};
// Optionals are compared, so a refused text cannot pass for the number 0, as it would if failure
// were reported as a zero.
TEST_P(EepromNumberTest, ReadsOnlyWholeNumbers) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(eeprom::ParseNumber(c.text, c.base, c.digits), c.value);
}
// No name function is given, so the cases are numbered; the PrintTo above puts the readable name
// beside the number in the output.
INSTANTIATE_TEST_SUITE_P(Fields, EepromNumberTest, ::testing::ValuesIn(kNumbers));

struct HexDataCase {
  const char* name;
  const char* text;
  // Empty for a refused text: nothing of the pairs before the fault may be handed back.
  Bytes bytes;
  const char* error;
};
void PrintTo(const HexDataCase& c, std::ostream* os) { *os << c.name; }

// Blanks and line ends may stand between pairs. 0A1 holds three digits and is refused for the odd
// one; 0G has an even count, so it is the letter that refuses it.
const HexDataCase kHexData[] = {
    {"PairsWithBlanks", "0A 1b ff", {0x0A, 0x1B, 0xFF}, ""},
    {"OverLines", "0A\r\n1B", {0x0A, 0x1B}, ""},
    {"OddCount", "0A1", {}, eeprom::kOddHex},
    {"NotHex", "0G", {}, eeprom::kBadHex},
};
class EepromHexDataTest : public ::testing::TestWithParam<HexDataCase> {};
TEST_P(EepromHexDataTest, ParsesPairsOrNamesTheFault) {
  // Starts empty and must stay so for good input: the message is how a caller tells a fault from
  // data.
  std::string error;
  EXPECT_EQ(eeprom::ParseHexData(GetParam().text, error), GetParam().bytes);
  EXPECT_EQ(error, GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Typed, EepromHexDataTest, ::testing::ValuesIn(kHexData));

class EepromSheetTest : public CfgSimFixture {
 protected:
  // The base comes first: the memory is attached to its modem and the storage layer is built on
  // its HCmd.
  void SetUp() override {
    CfgSimFixture::SetUp();
    memory_ = sim::AttachEeprom(modem());
    storage_ = std::make_unique<StorageCtl>(hcmd(), nullptr, nullptr);
    // The process id and the test's name keep tests that run side by side in several processes out
    // of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("eeprom_pages_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // create_directories rather than create_directory: the name of a parameterised test ends in a
    // slash and its number, which adds a folder level.
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The storage layer holds a plain pointer to the HCmd that the base's TearDown destroys, so it
    // has to go first.
    storage_.reset();
    std::filesystem::remove_all(dir_);
    CfgSimFixture::TearDown();
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps the bytes as they are on every
    // platform.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which a comparison with the expected
    // bytes then reports.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for the whole sheet, not one page, and runs posted work meanwhile, so a job's closing
  // message box is shown inside this call.
  bool AwaitIdle(CPropSheetEEPROM& sheet) {
    return RunUntil([&] { return !sheet.AnyBusy(); });
  }

  std::shared_ptr<sim::SimEeprom> memory_;
  std::unique_ptr<StorageCtl> storage_;
  std::filesystem::path dir_;
};

// Level 1 gets the Application page alone and level 3 all four. The sheet has no OK button and
// Cancel reads Done, so IDCANCEL is its normal result and not a sign that something was given up.
TEST_F(EepromSheetTest, LevelDecidesThePages) {
  CPropSheetEEPROM user(ui_, *storage_, 1);
  ASSERT_EQ(user.PageCount(), 1);
  EXPECT_EQ(user.Page(0).Title(), "EEPROM Application Shell Control");
  CPropSheetEEPROM expert(ui_, *storage_, 3);
  ASSERT_EQ(expert.PageCount(), 4);
  EXPECT_EQ(expert.Page(1).Title(), "EEPROM Raw Data - Files");
  EXPECT_EQ(expert.Page(2).Title(), "EEPROM Raw Data - Binary");
  EXPECT_EQ(expert.Page(3).Title(), "EEPROM Erase");
  ui_.ScriptModal("EEPROM Module", [&](ui::Form& f) {
    EXPECT_FALSE(f.Ctl("ok").Visible());
    EXPECT_EQ(f.Text("cancel"), "Done");
    f.UserClicks("cancel");
  });
  EXPECT_EQ(expert.DoModal(), ui::IDCANCEL);
}

struct RefusalCase {
  const char* name;
  int page;
  // Typed in this order on the chosen page; fields not named keep what the sheet put there at its
  // opening.
  std::vector<std::pair<const char*, const char*>> typed;
  const char* button;
  const char* box;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The box shows which check refused, so the rows also fix the order of the checks. With no file
// opened, a wrong address is still answered with the address box; only with a good address is the
// missing file named. 65536 is one past what 16 bits hold.
const RefusalCase kRefusals[] = {
    {"AplAddressWithLetter", 0, {{"address", "1G"}}, "write", "Wrong Start Address"},
    {"AplAddressEmpty", 0, {{"address", ""}}, "verify", "Wrong Start Address"},
    {"AplNoImage", 0, {{"address", "100"}}, "write", "Open Source File First"},
    {"DescriptorFieldEmpty", 0, {{"stack", ""}}, "descwrite", "Descriptor Parameters Error"},
    {"DescriptorImageSizeBeyond16Bits", 0,
     {{"stack", "512"}, {"eepromaddr", "0"}, {"ramaddr", "0"}, {"imagesize", "65536"}}, "descwrite",
     "Descriptor Parameters Error"},
    {"RawBlockSizeZero", 1, {{"address", "0"}, {"blocksize", "0"}}, "write", "Wrong Block Size"},
    {"RawSizeZero", 1, {{"address", "0"}, {"size", "0"}}, "write", "Wrong File Size"},
    {"RawSizeWithLetter", 1, {{"address", "0"}, {"size", "10k"}}, "write", "Wrong File Size"},
    {"RawNoFile", 1, {{"address", "0"}, {"size", "10"}}, "write", "Open Source File First"},
    {"ReadSizeZero", 1, {{"readaddress", "0"}, {"readsize", "0"}}, "read", "Wrong File Size"},
    {"ReadNoFile", 1, {{"readaddress", "0"}, {"readsize", "16"}}, "read", "Open Destination File First"},
    {"TypedNothing", 2, {{"address", "0"}}, "write", eeprom::kNoData},
    {"TypedAddressWithLetter", 2, {{"text", "abc"}, {"address", "1G"}}, "write", "Wrong Start Address"},
    {"EraseSizeZero", 3, {{"address", "0"}, {"blocksize", "0"}}, "erase", "Wrong Size"},
    {"EraseAddressNegative", 3, {{"address", "-5"}, {"blocksize", "64"}}, "erase", "Wrong Start Address"},
    // The top of each field taken: the next check is what refuses. A number
    // past the top has more digits than the edit takes.
    {"AplAddressTopTaken", 0, {{"address", "FFFFFFFF"}}, "verify", "Open Source File First"},
    {"RawBlockSizeEmpty", 1, {{"address", "0"}, {"blocksize", ""}}, "write", "Wrong Block Size"},
    {"RawEdgesTaken", 1, {{"address", "FFFFFFFF"}, {"blocksize", "FFFF"}, {"size", "99999999"}}, "write",
     "Open Source File First"},
    {"ReadAddressNotHex", 1, {{"readaddress", "xyz"}, {"readsize", "16"}}, "read", "Wrong Start Address"},
    {"ReadSizeEmpty", 1, {{"readaddress", "0"}, {"readsize", ""}}, "read", "Wrong File Size"},
    {"ReadEdgesTaken", 1, {{"readaddress", "FFFFFFFF"}, {"readsize", "99999999"}}, "read",
     "Open Destination File First"},
    {"TypedAddressEmpty", 2, {{"text", "abc"}, {"address", ""}}, "write", "Wrong Start Address"},
    {"EraseSizeLetters", 3, {{"address", "0"}, {"blocksize", "6x"}}, "erase", "Wrong Size"},
};

// EepromSheetTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EepromRefusalTest : public EepromSheetTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EepromRefusalTest, RefusesBeforeAnythingStarts) {
  const RefusalCase& c = GetParam();
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  ui_.ExpectMessageBox({c.box, ui::IDOK, "Error", ui::MsgIcon::Error});
  // Taken before the sheet opens, so the check at the end also covers the opening and the change
  // of page: neither may send anything.
  const uint32_t requests = modem().RequestCount();
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    ASSERT_TRUE(sheet.UserSelectsPage(c.page));
    ui::Form& page = sheet.Page(c.page);
    for (const auto& [field, text] : c.typed) page.UserTypes(field, text);
    // The checks answer within the click. One box is expected, and the headless Ui fails the test
    // on a second one, such as a question put after the refusal.
    page.UserClicks(c.button);
    sheet.UserClicks("cancel");
  });
  sheet.DoModal();
  EXPECT_EQ(storage_->GetState(), kStorageIdle);
  EXPECT_EQ(modem().RequestCount(), requests) << "something reached the modem";
}
INSTANTIATE_TEST_SUITE_P(Inputs, EepromRefusalTest, ::testing::ValuesIn(kRefusals));

// Every attack on each number edit of the sheet, in one opening, the other
// fields holding good values: the field's box, no job and nothing to the
// modem. An edit that takes fewer characters cuts a longer text, and what
// it then holds is checked as typed.
TEST_F(EepromSheetTest, EveryTextAFieldCannotHoldIsRefused) {
  using Typed = std::vector<std::pair<const char*, const char*>>;
  // Good values for every descriptor field, the one under test included. It is typed over
  // afterwards, so this one list serves all the descwrite rows.
  const Typed descriptor = {{"index", "1"}, {"stack", "512"}, {"eepromaddr", "0"}, {"ramaddr", "0"}, {"imagesize", "10"}};
  struct Field {
    int page;
    const char* control;
    // Chooses the list of bad texts: those that are no hexadecimal number or those that are no
    // unsigned decimal one.
    bool hex;
    const char* button;
    const char* box;
    Typed others;
    // Well-formed numbers outside the field's range, which the general lists cannot know: index 9,
    // 65536 for a 16-bit field, or 0 where a size is wanted. Addresses have no such 0, since 0 is
    // a good address.
    std::vector<std::string> past;
  };
  const Field fields[] = {
      {0, "address", true, "verify", "Wrong Start Address", {}, {}},
      {0, "index", true, "descread", "Descriptor Parameters Error", {}, {"9"}},
      {0, "index", true, "descwrite", "Descriptor Parameters Error", descriptor, {"9"}},
      {0, "stack", false, "descwrite", "Descriptor Parameters Error", descriptor, {"65536"}},
      {0, "imagesize", false, "descwrite", "Descriptor Parameters Error", descriptor, {"65536"}},
      {0, "eepromaddr", true, "descwrite", "Descriptor Parameters Error", descriptor, {}},
      {0, "ramaddr", true, "descwrite", "Descriptor Parameters Error", descriptor, {}},
      {1, "address", true, "write", "Wrong Start Address", {{"size", "10"}, {"blocksize", "40"}}, {}},
      {1, "blocksize", true, "write", "Wrong Block Size", {{"address", "0"}, {"size", "10"}}, {"0"}},
      {1, "size", false, "write", "Wrong File Size", {{"address", "0"}, {"blocksize", "40"}}, {"0"}},
      {1, "readaddress", true, "read", "Wrong Start Address", {{"readsize", "16"}}, {}},
      {1, "readsize", false, "read", "Wrong File Size", {{"readaddress", "0"}}, {"0"}},
      {2, "address", false, "write", "Wrong Start Address", {{"text", "abc"}}, {}},
      {3, "address", false, "erase", "Wrong Start Address", {{"blocksize", "64"}}, {}},
      {3, "blocksize", false, "erase", "Wrong Size", {{"address", "0"}}, {"0"}},
  };
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  const uint32_t requests = modem().RequestCount();
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    for (const Field& field : fields) {
      ASSERT_TRUE(sheet.UserSelectsPage(field.page));
      ui::Form& page = sheet.Page(field.page);
      std::vector<std::string> texts = field.hex ? typed_attacks::NotHex() : typed_attacks::NotUnsigned();
      texts.insert(texts.end(), field.past.begin(), field.past.end());
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(field.control) + " " + field.button + " typed \"" + text.substr(0, 24) + "\"");
        const std::size_t limit = page.Ctl(field.control).TextLimit();
        // A limit of 0 means none. A longer text is passed over because the edit would cut it and
        // might be left with a good number: with a limit of 4, 1000z would become 1000 and be
        // taken.
        if (limit != 0 && text.size() > limit) continue;
        // Done again for every text, since the refusal before may have left anything in the
        // fields. The field under test comes last so that its bad text replaces the good one.
        for (const auto& [other, good] : field.others) page.UserTypes(other, good);
        ASSERT_TRUE(page.UserTypes(field.control, text));
        // Forgets the boxes of the passes before, so that the list compared below holds this pass
        // alone.
        ui_.ClearShown();
        ui_.ExpectMessageBox({field.box, ui::IDOK, "Error", ui::MsgIcon::Error});
        page.UserClicks(field.button);
        // A descriptor read or write that was wrongly started would still be running when the
        // click returns. Waiting for it, and then running what was posted, lets its box or request
        // show up in the checks below.
        ASSERT_TRUE(RunUntil([&] { return !sheet.Application().DescriptorBusy(); }));
        ui_.DrainPosted();
        EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{field.box});
        EXPECT_EQ(storage_->GetState(), kStorageIdle);
        EXPECT_EQ(modem().RequestCount(), requests) << "something reached the modem";
      }
    }
    sheet.UserClicks("cancel");
  });
  sheet.DoModal();
}

// A file either page cannot load is refused with the file named and why;
// nothing is taken from it.
TEST_F(EepromSheetTest, FilesThatCannotBeLoadedAreNamedWithWhy) {
  // A folder with an accepted extension, so that it has to be refused for what it is and not for
  // its name.
  std::filesystem::create_directory(dir_ / "folder.bin");
  const std::string missing = (dir_ / "missing.bin").string();
  const std::string folder = (dir_ / "folder.bin").string();
  const std::string badHex = WriteFile("bad.hex", {'j', 'u', 'n', 'k', '\n'});
  // The order counts twice: the dialogs and boxes are expected in this sequence, and the first two
  // entries are used again for the Raw page. The third is faulty only as a .hex file, which is why
  // the Raw page is not asked to refuse it.
  const std::pair<std::string, std::string> refusals[] = {
      {missing, missing + ": no such file"},
      {folder, folder + ": it is not a regular file"},
      {badHex, badHex + ":1: record does not start with ':'"},
  };
  for (const auto& [path, why] : refusals) {  // the Application page takes .bin and .hex
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    ui_.ExpectMessageBox({"Error Loading File\n" + why, ui::IDOK, "Error"});
  }
  for (int i = 0; i < 2; ++i) {  // the Raw page any file
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, refusals[i].first);
    ui_.ExpectMessageBox({"Error Loading File\n" + refusals[i].second, ui::IDOK, "Error"});
  }
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    DlgEEPROMApl& apl = sheet.Application();
    // One Browse for each refusal, in the order queued above. The path must stay empty after each,
    // so a refused file is never shown as chosen.
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
      apl.UserClicks("browse");
      EXPECT_EQ(apl.Text("path"), "");
    }
    ASSERT_TRUE(sheet.UserSelectsPage(1));
    DlgEEPROMRaw& raw = sheet.Raw();
    for (int i = 0; i < 2; ++i) {
      raw.UserClicks("browse");
      EXPECT_EQ(raw.Text("path"), "");
    }
    sheet.UserClicks("cancel");
  });
  EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
}

TEST_F(EepromSheetTest, ImageIsWrittenVerifiedAndReadBackWithProgress) {
  Bytes image(1000);
  // The values climb by 7 and wrap at 256: 3, 10, 17 and so on, 255 at index 36 and 6 at 37.
  // Neighbouring blocks of 64 bytes therefore differ, and a block written to the wrong place or
  // twice is noticed.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string source = WriteFile("app.bin", image);
  const std::string readBack = (dir_ / "back.bin").string();
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  // The boxes and file dialogs are listed in the order the script brings them up: open, confirm
  // and write, verify, then save and read.
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, source);
  ui_.ExpectMessageBox({eeprom::kConfirmWrite, ui::IDYES, eeprom::kConfirmWriteCaption});
  ui_.ExpectMessageBox({"Write Success", ui::IDOK});
  ui_.ExpectMessageBox({"Data Verified", ui::IDOK});
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, readBack);
  ui_.ExpectMessageBox({"Read Data Success", ui::IDOK});
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    DlgEEPROMApl& apl = sheet.Application();
    // Hexadecimal, so 64 bytes, whereas the file size below is shown in decimal.
    EXPECT_EQ(apl.Text("blocksize"), "40");
    apl.UserClicks("browse");
    EXPECT_EQ(apl.Text("path"), source);
    EXPECT_EQ(apl.Text("size"), "1000");
    apl.UserTypes("address", "1A0");
    apl.UserClicks("write");
    ASSERT_TRUE(AwaitIdle(sheet));
    auto& bar = apl.Get<ui::RangeControl>("progress");
    // Rules out an empty range, in which the position would equal the maximum without any progress
    // having been shown.
    EXPECT_GT(bar.Max(), 0);
    EXPECT_EQ(bar.Pos(), bar.Max()) << "progress did not reach its end";
    // The write fills in the descriptor fields with where the image went and how long it is, ready
    // for a descriptor to be written.
    EXPECT_EQ(apl.Text("eepromaddr"), "1A0");
    EXPECT_EQ(apl.Text("imagesize"), "1000");
    apl.UserClicks("verify");
    ASSERT_TRUE(AwaitIdle(sheet));

    ASSERT_TRUE(sheet.UserSelectsPage(1));
    DlgEEPROMRaw& raw = sheet.Raw();
    raw.UserClicks("readbrowse");
    raw.UserTypes("readaddress", "1a0");
    // The image's 1000 bytes and the four that the write puts before it.
    raw.UserTypes("readsize", "1004");
    raw.UserClicks("read");
    ASSERT_TRUE(AwaitIdle(sheet));
    EXPECT_EQ(raw.Get<ui::RangeControl>("readprogress").Pos(), raw.Get<ui::RangeControl>("readprogress").Max());
    sheet.UserClicks("cancel");
  });
  EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
  const uint16_t sum = StorageCtl::ImageChecksum(image.data(), static_cast<uint32_t>(image.size()));
  // What stands before the image: its checksum, low byte first, and then its length, 0x03E8 for
  // 1000, stored as E8 03. The sum is taken from StorageCtl itself, so the test checks where it is
  // stored and not how it is worked out.
  Bytes expected = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0xE8, 0x03};
  expected.insert(expected.end(), image.begin(), image.end());
  EXPECT_EQ(memory_->Read(0x1A0, expected.size()), expected);
  // The raw read returns the memory as it is, so the saved file begins with the four leading bytes
  // and is not a copy of the source.
  EXPECT_EQ(ReadFile(readBack), expected);
}

TEST_F(EepromSheetTest, TypedBytesAndEraseReachTheMemory) {
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  ui_.ExpectMessageBox({eeprom::kConfirmWrite, ui::IDYES, eeprom::kConfirmWriteCaption});
  ui_.ExpectMessageBox({"Write Success", ui::IDOK});
  // The same question is answered twice, first with No. That answer must start no job, which the
  // script checks before it presses Erase again.
  ui_.ExpectMessageBox({eeprom::kConfirmErase, ui::IDNO, eeprom::kConfirmEraseCaption});
  ui_.ExpectMessageBox({eeprom::kConfirmErase, ui::IDYES, eeprom::kConfirmEraseCaption});
  ui_.ExpectMessageBox({"EEPROM Erased Successfully", ui::IDOK});
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    ASSERT_TRUE(sheet.UserSelectsPage(2));
    DlgEEPROMBin& bin = sheet.Binary();
    // Text and hexadecimal bytes exclude each other: the check box enables one edit and disables
    // the other, so it is never in doubt which of them is sent.
    EXPECT_FALSE(bin.Ctl("hex").Enabled());
    bin.UserChecks("usehex", true);
    EXPECT_FALSE(bin.Ctl("text").Enabled());
    bin.UserTypes("hex", "0A 1b ff");
    // Decimal on this page, as on the Erase page: the bytes are looked for at 300 below, not at
    // 0x300.
    bin.UserTypes("address", "300");
    bin.UserClicks("write");
    EXPECT_EQ(bin.Text("datasize"), "3");
    ASSERT_TRUE(AwaitIdle(sheet));

    ASSERT_TRUE(sheet.UserSelectsPage(3));
    DlgEEPROMErase& erase = sheet.Erase();
    EXPECT_TRUE(erase.IsChecked("fill00"));
    erase.UserTypes("address", "512");
    erase.UserTypes("blocksize", "128");
    erase.UserClicks("erase");  // answered No
    EXPECT_EQ(storage_->GetState(), kStorageIdle);
    erase.UserClicks("erase");
    ASSERT_TRUE(AwaitIdle(sheet));
    sheet.UserClicks("cancel");
  });
  sheet.DoModal();
  EXPECT_EQ(memory_->Read(300, 3), (Bytes{0x0A, 0x1B, 0xFF}));
  // The erase covers 512 to 639. Byte 640 is the first one past it and must still hold 0xFF, which
  // would catch an erase that runs one byte or one block too far.
  EXPECT_EQ(memory_->Read(512, 128), Bytes(128, 0x00));
  EXPECT_EQ(memory_->Read(640, 1), Bytes{0xFF});
}

TEST_F(EepromSheetTest, SpinReadsTheDescriptorItMovesTo) {
  // The index, then the image size, stack, EEPROM address and RAM address, each with its low byte
  // first: 10 02 is 0x0210 or 528, 80 00 is 128, and the addresses are 0x2000 and 0x14000.
  memory_->SetDescriptor(1, {1, 0x10, 0x02, 0x80, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00});
  CPropSheetEEPROM sheet(ui_, *storage_, 1);
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    DlgEEPROMApl& apl = sheet.Application();
    apl.UserMoves("spin", 1);
    EXPECT_EQ(apl.Text("index"), "1");
    // Locked so that a second move cannot start another read while the first is under way and
    // leave the fields of one descriptor beside the index of another.
    EXPECT_FALSE(apl.Ctl("spin").Enabled()) << "while the descriptor is read";
    ASSERT_TRUE(RunUntil([&] { return !apl.DescriptorBusy(); }));
    EXPECT_TRUE(apl.Ctl("spin").Enabled());
    EXPECT_EQ(apl.Text("imagesize"), "528");
    EXPECT_EQ(apl.Text("stack"), "128");
    EXPECT_EQ(apl.Text("eepromaddr"), "2000");
    EXPECT_EQ(apl.Text("ramaddr"), "14000");
    // A read the modem refuses shows nothing of descriptor 1 beside index 3.
    const uint8_t descriptorRead = hostframe::CommandByte(0, 3);
    modem().SetFault({sim::FaultMode::ShortReply, 1, descriptorRead, 0, 1});
    apl.UserMoves("spin", 3);
    ASSERT_TRUE(RunUntil([&] { return !apl.DescriptorBusy(); }));
    for (const char* field : {"imagesize", "stack", "eepromaddr", "ramaddr"}) EXPECT_EQ(apl.Text(field), "") << field;
    // Removes the fault before the next move, whose read has to go through.
    modem().SetFault({});
    apl.UserMoves("spin", 2);
    // The read for index 2 has to end before the fields are typed; coming later, its result would
    // overwrite them.
    ASSERT_TRUE(RunUntil([&] { return !apl.DescriptorBusy(); }));
    apl.UserTypes("imagesize", "40000");
    apl.UserTypes("stack", "256");
    apl.UserTypes("eepromaddr", "1A0");
    apl.UserTypes("ramaddr", "20000");
    apl.UserClicks("descwrite");
    ASSERT_TRUE(RunUntil([&] { return !apl.DescriptorBusy() && !sheet.AnyBusy(); }));
    sheet.UserClicks("cancel");
  });
  // Queued after the script but still in time, because the script does not run until DoModal is
  // called below.
  ui_.ExpectMessageBox({"Descriptor Read Error", ui::IDOK});
  ui_.ExpectMessageBox({"Descriptor was Successfully Written", ui::IDOK});
  sheet.DoModal();
  // The typed values, low byte first: 40000 is 0x9C40 and becomes 40 9C, stack 256 becomes 00 01,
  // and the hexadecimal addresses 1A0 and 20000 fill four bytes each.
  EXPECT_EQ(memory_->Descriptor(2),
            (std::array<uint8_t, 13>{2, 0x40, 0x9C, 0x00, 0x01, 0xA0, 0x01, 0, 0, 0x00, 0x00, 0x02, 0x00}));
}

TEST_F(EepromSheetTest, EveryPageIsLockedWhileAJobRunsAndDoneIsRefused) {
  // The modem holds its first memory write until the test lets it go.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  Bytes written;
  // Blocks the modem's side until `release` is set, which keeps the job running for as long as the
  // script needs to look at the pages. It replaces the memory write, so the bytes are kept in
  // `written` and not stored.
  modem().SetHandler(hostframe::CommandByte(0, 8), [&](sim::SimCall& call) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    written.assign(call.request.payload.begin(), call.request.payload.end());
    return sim::SimReply::Status(1);
  });
  // Lets the modem go however the test ends. Without it a failed ASSERT in the script would leave
  // the handler waiting for good and the run would hang. A second call after the normal release
  // does no harm.
  struct ReleaseOnExit {
    std::function<void()> fn;
    ~ReleaseOnExit() { fn(); }
  } releaseOnExit{[&] {
    {
      std::lock_guard lock(m);
      // Set under the mutex so that the handler cannot check the flag, find it false and then miss
      // the notification just before it begins to wait.
      release = true;
    }
    cv.notify_all();
  }};
  CPropSheetEEPROM sheet(ui_, *storage_, 3);
  ui_.ExpectMessageBox({eeprom::kConfirmWrite, ui::IDYES, eeprom::kConfirmWriteCaption});
  ui_.ExpectMessageBox({eeprom::kBusy, ui::IDOK, "Error", ui::MsgIcon::Error});
  ui_.ExpectMessageBox({"Write Success", ui::IDOK});
  ui_.ScriptModal("EEPROM Module", [&](ui::Form&) {
    ASSERT_TRUE(sheet.UserSelectsPage(2));
    sheet.Binary().UserTypes("text", "hello");
    sheet.Binary().UserTypes("address", "0");
    sheet.Binary().UserClicks("write");
    // The pages may be locked by posted work after the click, so the lock is waited for on one
    // page that did not start the job; the others are then checked at once.
    ASSERT_TRUE(RunUntil([&] { return !sheet.Erase().Ctl("erase").Enabled(); }));
    EXPECT_FALSE(sheet.Application().Ctl("write").Enabled());
    EXPECT_FALSE(sheet.Application().Ctl("descread").Enabled());
    EXPECT_FALSE(sheet.Raw().Ctl("read").Enabled());
    EXPECT_FALSE(sheet.Raw().Ctl("browse").Enabled());
    EXPECT_FALSE(sheet.Binary().Ctl("write").Enabled());
    // Done during a job brings up the busy box, the second one expected above, and leaves the
    // sheet open.
    sheet.UserClicks("cancel");
    EXPECT_FALSE(sheet.Ended()) << "Done closed the sheet during a job";
    releaseOnExit.fn();
    ASSERT_TRUE(AwaitIdle(sheet));
    // Idle and unlocked are waited for separately: the controls may be enabled again by posted
    // work a little after the job has ended.
    ASSERT_TRUE(RunUntil([&] { return sheet.Application().Ctl("write").Enabled(); }));
    EXPECT_TRUE(sheet.Erase().Ctl("erase").Enabled());
    sheet.UserClicks("cancel");
  });
  sheet.DoModal();
  // `written` was filled on the modem's side, so it is read under the same mutex.
  std::lock_guard lock(m);
  // Four address bytes and five letters, nine in all: the text goes out without a terminating
  // zero.
  EXPECT_EQ(written, (Bytes{0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'})) << "address 0, then the typed text";
}

}  // namespace
