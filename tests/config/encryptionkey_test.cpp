// Encryption key: the box and counter formats, and the key record and its
// command form against the simulated modem.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cfg_sim_fixture.h"
#include "config/dlgencryptionkey.h"

namespace {

// A row for the parser tables. An empty value means the text must be refused, which keeps a
// refusal apart from a parsed 0.
struct TextCase {
  const char* name;
  const char* text;
  std::optional<uint8_t> value;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// One or two hexadecimal digits of either case make a byte, with blanks around them allowed: "7"
// gives 0x07. "1FF" must be refused rather than cut to 0xFF, and an empty box is no byte.
const TextCase kKeyByteCases[] = {
    {"TwoUpperDigits", "A5", 0xA5},
    {"LowerCase", "ff", 0xFF},
    {"OneDigit", "7", 0x07},
    {"Zero", "00", 0x00},
    {"BlanksAround", " 3C ", 0x3C},
    {"Empty", "", std::nullopt},
    {"BlanksOnly", "  ", std::nullopt},
    {"NotHex", "G1", std::nullopt},
    {"ThreeDigitsAreMoreThanAByte", "1FF", std::nullopt},
    {"HexPrefix", "0x", std::nullopt},
    {"Negative", "-1", std::nullopt},
};

class KeyByteTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(KeyByteTest, ReadsOneByteOrRefuses) {
  EXPECT_EQ(enckey::ParseKeyByte(GetParam().text), GetParam().value);
}
INSTANTIATE_TEST_SUITE_P(Key, KeyByteTest, ::testing::ValuesIn(kKeyByteCases));

// Decimal here, and unlike a key byte the empty text is accepted as 0. "1000" must be refused
// rather than wrapped to 1000 mod 256 = 232.
const TextCase kCounterCases[] = {
    {"EmptyIsZero", "", 0},
    {"Zero", "0", 0},
    {"Top", "255", 255},
    {"OneTooMany", "256", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"Letters", "1a", std::nullopt},
    {"FourDigits", "1000", std::nullopt},
    {"LeadingZeros", "007", 7},
};

class CounterTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(CounterTest, ReadsZeroTo255) { EXPECT_EQ(enckey::ParseCounter(GetParam().text), GetParam().value); }
INSTANTIATE_TEST_SUITE_P(Key, CounterTest, ::testing::ValuesIn(kCounterCases));

class EncryptionDialogTest : public CfgSimFixture {
 protected:
  // Types key byte i as (0x10 + i), i.e. "1F" in the leftmost box down to
  // "10" in the rightmost.
  static void TypeKey(ui::Form& f) {
    // The value differs from box to box, so swapped or reversed boxes would show up in the record
    // the modem received.
    for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) {
      char text[4];
      std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(0x10 + i));
      f.UserTypes(DlgEnc::KeyBoxName(i), text);
    }
  }
  // Copies the count while holding the network's mutex. A caller must not already hold that lock.
  uint32_t KeyWrites() {
    std::lock_guard guard(network().mutex);
    return network().keyWrites;
  }
};

struct KeyTypeCase {
  const char* name;
  int entry;            // list entry selected; -1 none
  uint8_t wireCommand;  // command byte the modem saw
  uint8_t simKeyType;   // 0: type 2 op 14, 1: type 3 op 12
};
void PrintTo(const KeyTypeCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in the gtest base class, so the parameter comes through
// WithParamInterface; TestWithParam would bring in that base a second time.
class EncryptionKeyTypeTest : public EncryptionDialogTest,
                              public ::testing::WithParamInterface<KeyTypeCase> {};

TEST_P(EncryptionKeyTypeTest, SendsTheRecordInTheTypesCommandForm) {
  const KeyTypeCase& c = GetParam();
  DlgEnc dlg(ui_);
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
  // The script is registered here and runs once DoModal opens the form, so it may refer to dlg and
  // c on this stack frame.
  ui_.ScriptModal("Encryption", [&](ui::Form& f) {
    EXPECT_EQ(f.Get<ui::ListBox>("type").SelectedText(), "Active NSK");
    TypeKey(f);
    f.UserTypes("counter", "255");
    // An entry is preselected when the form opens, so the case without an entry has to clear the
    // selection through the control itself.
    if (c.entry >= 0) f.UserSelects("type", c.entry);
    else f.Get<ui::ListBox>("type").SetCurSel(ui::ListBox::kNone);
    f.UserClicks("set");
    // Checked right after the click and before events are pumped, because the button's state
    // during sending is what counts here.
    EXPECT_FALSE(f.Ctl("set").Enabled()) << "unavailable while the worker sends";
    ASSERT_TRUE(medrana_test::RunUntil(ui_, [&] { return !dlg.Busy(); }, 20000));
    EXPECT_EQ(f.Text("status"), enckey::kSuccess);
    for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) {
      EXPECT_EQ(f.Text(DlgEnc::KeyBoxName(i)), "") << "the key stays on screen after it was sent";
    }
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
  // The guard is held to the end of the test, so the count is read directly; KeyWrites() would
  // lock the same mutex again.
  std::lock_guard guard(network().mutex);
  EXPECT_EQ(network().keyWrites, 1u);
  EXPECT_EQ(network().lastKeyType, c.simKeyType);
  // The record is the counter followed by sixteen key bytes: expected[0] = 255, expected[1] = 0x10
  // from box 0, expected[16] = 0x1F from box 15.
  std::array<uint8_t, 17> expected{255};
  for (std::size_t i = 0; i < 16; ++i) expected[1 + i] = static_cast<uint8_t>(0x10 + i);
  EXPECT_EQ(network().lastKey, expected) << "byte 0 is the rightmost box";
  bool seen = false;
  for (const auto& frame : modem().Log()) {
    // The command byte sits at offset 4 of a frame, and the size test keeps shorter frames from
    // being indexed past their end.
    if (frame.direction == sim::Direction::HostToModem && frame.bytes.size() > 4 && frame.bytes[4] == c.wireCommand) {
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

const KeyTypeCase kKeyTypes[] = {
    {"DllAsType2Op14", 0, hostframe::CommandByte(2, 14), 0},
    {"ActiveNskAsType3Op12", 1, hostframe::CommandByte(3, 12), 1},
    {"NoEntryAsType3Op12", -1, hostframe::CommandByte(3, 12), 1},
};
INSTANTIATE_TEST_SUITE_P(Key, EncryptionKeyTypeTest, ::testing::ValuesIn(kKeyTypes));

TEST_F(EncryptionDialogTest, BadInputSendsNothingAndKeepsTheTextForCorrection) {
  DlgEnc dlg(ui_);
  // The question comes before the boxes are judged: each of the first two clicks uses up a
  // confirmation and then a refusal, the third a confirmation alone.
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
  ui_.ExpectMessageBox({enckey::kWrongKey, ui::IDOK});
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
  ui_.ExpectMessageBox({enckey::kWrongCounter, ui::IDOK});
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDNO, enckey::kConfirmCaption});
  ui_.ScriptModal("Encryption", [&](ui::Form& f) {
    TypeKey(f);
    f.UserTypes(DlgEnc::KeyBoxName(7), "");
    f.UserClicks("set");  // one empty box
    EXPECT_EQ(f.Text(DlgEnc::KeyBoxName(0)), "10");
    // Restores what TypeKey put there, 0x10 + 7 = 0x17, so that the counter is the one bad input
    // left.
    f.UserTypes(DlgEnc::KeyBoxName(7), "17");
    f.UserTypes("counter", "256");
    f.UserClicks("set");  // counter out of range
    EXPECT_EQ(f.Text("counter"), "256");
    f.UserTypes("counter", "1");
    f.UserClicks("set");  // the user answers No
    EXPECT_EQ(f.Text("status"), ".");
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
  EXPECT_EQ(KeyWrites(), 0u);
  EXPECT_EQ(dlg.Text(DlgEnc::KeyBoxName(0)), "") << "closing clears the key boxes";
}

TEST_F(EncryptionDialogTest, KeyBoxesAreMaskedUntilRevealed) {
  DlgEnc dlg(ui_);
  ui_.ScriptModal("Encryption", [&](ui::Form& f) {
    for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) EXPECT_TRUE(f.Ctl(DlgEnc::KeyBoxName(i)).Masked());
    f.UserChecks("reveal", true);
    for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) EXPECT_FALSE(f.Ctl(DlgEnc::KeyBoxName(i)).Masked());
    f.UserChecks("reveal", false);
    EXPECT_TRUE(f.Ctl(DlgEnc::KeyBoxName(15)).Masked());
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(EncryptionDialogTest, ARefusedKeyShowsUpdateFailed) {
  // Replaces the type 3 op 12 command, the form used for "Active NSK", which stays selected
  // because this script picks no entry.
  modem().SetHandler(hostframe::CommandByte(3, 12), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  DlgEnc dlg(ui_);
  ui_.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
  ui_.ScriptModal("Encryption", [&](ui::Form& f) {
    TypeKey(f);
    f.UserClicks("set");
    ASSERT_TRUE(medrana_test::RunUntil(ui_, [&] { return !dlg.Busy(); }, 20000));
    EXPECT_EQ(f.Text("status"), enckey::kFailure);
    EXPECT_EQ(f.Text(DlgEnc::KeyBoxName(3)), "13") << "a failed key stays for another try";
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

}  // namespace
