// "TX Settings" headless: the read-back as a table of cases (controls in ->
// boxes in order, stored fields, whether the dialog closes), the enabling
// rules, the length refresh, the tone map and the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/dlgtxsns.h"
#include "resources/dlgtx_forms.h"
#include "support/typed_attacks.h"
#include "ui/testui_gtest.h"
#include "ui/valuex.h"

namespace {

namespace fs = std::filesystem;
using namespace ui;

// The default level 3 shows the expert controls and a non-legacy DLL allows end-to-end, so a case
// overrides only what it is about. In these tests generation 0 uses the Kavel fields, 1 is Mirot,
// 2 is Novar with tone boxes, and 3 stands for no platform.
TxDialogInputs Inputs(uint8_t generation, int level = 3, bool legacy = false) {
  TxDialogInputs in;
  in.chipGeneration = generation;
  in.userLevel = level;
  in.legacyDll = legacy;
  return in;
}

// One row of the read-back table. `prepare` and `act` are called without a test for empty, so a
// row with nothing to do passes `Nothing` or an empty lambda; only `check` may be null.
struct ReadBackCase {
  const char* name;
  TxDialogInputs inputs;
  std::function<void(TxSettings&)> prepare;  // the profile before opening
  std::function<void(Form&)> act;            // the user, before OK
  // Used twice: to script the answers before the dialog opens, and afterwards as the exact list
  // that must have appeared. An extra, missing or swapped box therefore fails the case.
  std::vector<std::string> boxes;            // texts shown at OK, in order
  std::function<void(const TxSettings&)> check;
  // Independent of `boxes`: a counter length of 0, 11 or "3x" brings up a warning, stores 1 and
  // still closes the dialog, while a refused field keeps it open.
  bool closes;
};
// gtest finds this by argument-dependent lookup, so a failure names the case instead of dumping
// the bytes of the struct.
void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

void Nothing(TxSettings&) {}
// The box has to be checked first, because the hex edit is disabled until then.
void Hex(Form& f, const std::string& text) {
  f.UserChecks("usehex", true);
  f.UserTypes("hexpayload", text);
}
// Enabling comes first, since the length edit is disabled without it. The stamp is set both ways
// explicitly, because it shifts the accepted length range by 13.
void Generator(Form& f, const char* length, bool stamp) {
  f.UserChecks("genenable", true);
  f.UserChecks("timestamp", stamp);
  f.UserTypes("genlen", length);
}
// Copies the payload into a vector so that it can be compared with a literal list and printed on
// failure.
std::vector<uint8_t> Payload(const TxSettings& p) { return {p.payload().begin(), p.payload().end()}; }

// Most rows change one thing on the built-in profile, whose destination id is 2, payload "ABCDE"
// and first serial byte 1; those values show up in the refused rows as proof that nothing was
// overwritten. A typed id of 0 means "keep the stored one": with 77 stored it stays 77 and the
// dialog closes, with 0 stored it is refused as a broadcast.
const std::vector<ReadBackCase> kReadBackCases = {
    {"BuiltInProfileUntouched", Inputs(1), Nothing, [](Form&) {}, {},
     [](const TxSettings& p) {
       // Comparing the whole image catches a change to any field caused merely by opening the
       // dialog and pressing OK. Only the tone mask may differ.
       TxSettings b = TxSettings::BuiltIn();
       b.SetToneMask(0);  // Mirot: no tone boxes
       EXPECT_EQ(p.image(), b.image());
     },
     true},
    {"IntraBroadcastWithAckStoresUnackSilently", Inputs(1), Nothing,
     [](Form& f) { f.UserSelects("packettype", 0); }, {},
     [](const TxSettings& p) {
       // Packet type 0 forces the service and the id to 0, replacing the built-in id 2, and no box
       // tells the user.
       EXPECT_EQ(p.addressing(), 0);
       EXPECT_EQ(p.service(), 0);
       EXPECT_EQ(p.destinationId(), 0);
     },
     true},
    {"UnicastAckToStoredIdZeroIsBroadcast", Inputs(1), [](TxSettings& p) { p.SetDestinationId(0); },
     [](Form& f) { f.UserTypes("destid", "0"); }, {DlgTxSnS::kAckBroadcast},
     [](const TxSettings& p) { EXPECT_EQ(p.destinationId(), 0); }, false},
    {"UnicastIdZeroKeepsStoredId", Inputs(1), [](TxSettings& p) { p.SetDestinationId(77); },
     [](Form& f) { f.UserTypes("destid", "0"); }, {},
     [](const TxSettings& p) { EXPECT_EQ(p.destinationId(), 77); }, true},
    {"UnicastId2048Refused", Inputs(1), Nothing, [](Form& f) { f.UserTypes("destid", "2048"); },
     {DlgTxSnS::kTargetId}, [](const TxSettings& p) { EXPECT_EQ(p.destinationId(), 2); }, false},
    {"UnicastId2047Stored", Inputs(1), Nothing, [](Form& f) { f.UserTypes("destid", "2047"); }, {},
     [](const TxSettings& p) { EXPECT_EQ(p.destinationId(), 2047); }, true},
    {"UnicastIdEmptyRefused", Inputs(1), Nothing, [](Form& f) { f.UserTypes("destid", ""); },
     {DlgTxSnS::kTargetId}, [](const TxSettings& p) { EXPECT_EQ(p.destinationId(), 2); }, false},
    {"HexPayloadPairsBecomeBytes", Inputs(1), Nothing, [](Form& f) { Hex(f, "0a 1B"); }, {},
     [](const TxSettings& p) {
       // The space is skipped and both letter cases are accepted: "0a 1B" gives 0x0A and 0x1B.
       EXPECT_EQ(Payload(p), (std::vector<uint8_t>{0x0A, 0x1B}));
       EXPECT_TRUE(p.payloadIsHex());
     },
     true},
    {"HexPayloadOddRefused", Inputs(1), Nothing, [](Form& f) { Hex(f, "0a 1"); }, {DlgTxSnS::kOddHex},
     [](const TxSettings& p) {
       // "0a 1" has three digits, so the last one has no partner. Neither the two good digits nor
       // the hex flag is stored, although the box is checked on screen.
       EXPECT_EQ(Payload(p), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E'}));
       EXPECT_FALSE(p.payloadIsHex());
     },
     false},
    {"HexPayloadLineBreakIsInvalid", Inputs(1), Nothing, [](Form& f) { Hex(f, "0a\r\n1b"); }, {DlgTxSnS::kBadHex},
     [](const TxSettings& p) { EXPECT_EQ(p.payloadLength(), 5); }, false},
    {"TextPayloadStoredWithItsLength", Inputs(1), Nothing, [](Form& f) { f.UserTypes("payload", "hello world"); },
     {}, [](const TxSettings& p) { EXPECT_EQ(p.payloadLength(), 11); }, true},
    {"GeneratorStamped22Stores9", Inputs(1), Nothing, [](Form& f) { Generator(f, "22", true); }, {},
     [](const TxSettings& p) {
       // The typed length includes the 13 bytes of the stamp, and the profile stores the rest: 22
       // - 13 = 9. A typed 21 would leave 8, below the minimum of 9, which is the next case.
       EXPECT_EQ(p.generatorLength(), 9);
       EXPECT_TRUE(p.timeStamp());
     },
     true},
    {"GeneratorStamped21WrongSize", Inputs(1), Nothing, [](Form& f) { Generator(f, "21", true); },
     {DlgTxSnS::kRandomSize}, nullptr, false},
    {"Generator1760Accepted", Inputs(1), Nothing, [](Form& f) { Generator(f, "1760", false); }, {},
     [](const TxSettings& p) { EXPECT_EQ(p.generatorLength(), 1760); }, true},
    {"Generator1761OverLimit", Inputs(1), Nothing, [](Form& f) { Generator(f, "1761", false); },
     {"Payload length must be less than 1761 "}, nullptr, false},
    {"Generator8OutOfRangeAndTooSmall", Inputs(1), Nothing, [](Form& f) { Generator(f, "8", false); },
     {DlgTxSnS::kRandomSize, DlgTxSnS::kRandomMin}, nullptr, false},
    {"InterUnicast100BytesOverLimit", Inputs(1), Nothing,
     [](Form& f) {
       // The type is stored before the length check refuses, so the profile holds 4 even though
       // the dialog ends with Cancel. A refusal does not undo the fields read before it.
       f.UserSelects("packettype", 4);
       f.UserTypes("payload", std::string(100, 'x'));
     },
     {"Payload length must be less than 88 "}, [](const TxSettings& p) { EXPECT_EQ(p.addressing(), 4); }, false},
    {"InterBroadcastNumberedTakesCounterBytesOff", Inputs(1), Nothing,
     [](Form& f) {
       // The payload alone is 100 bytes, under the 104 named in the box, but the four counter
       // bytes bring it to 104, which is no longer less than that.
       f.UserSelects("packettype", 3);
       f.UserChecks("addpktnum", true);
       f.UserTypes("counterbytes", "4");
       f.UserTypes("payload", std::string(100, 'x'));
     },
     {"Payload length must be less than 104 "}, nullptr, false},
    {"CounterBytesZeroWarnsAndStoresOne", Inputs(1), Nothing, [](Form& f) { f.UserTypes("counterbytes", "0"); },
     {DlgTxSnS::kCounterBytes}, [](const TxSettings& p) { EXPECT_EQ(p.counterBytes(), 1); }, true},
    {"CounterBytes11WarnsAndStoresOne", Inputs(1), Nothing, [](Form& f) { f.UserTypes("counterbytes", "11"); },
     {DlgTxSnS::kCounterBytes}, [](const TxSettings& p) { EXPECT_EQ(p.counterBytes(), 1); }, true},
    {"HopsAndPortOverBothReportedNotStored", Inputs(1), Nothing,
     [](Form& f) {
       // Each value is one above its top, 127 and 15. A bad hop count does not stop the port from
       // being checked, so both boxes appear in this order, unlike the serial number, where
       // reading stops at the first bad byte.
       f.UserTypes("hops", "128");
       f.UserTypes("destport", "16");
     },
     {DlgTxSnS::kHops, DlgTxSnS::kPort},
     [](const TxSettings& p) {
       // These prove only that the refused numbers were not stored, not which values remain.
       EXPECT_NE(p.hops(), 128);
       EXPECT_NE(p.port(), 16);
     },
     false},
    {"HopsAndPortEmptyBothReported", Inputs(1), Nothing,
     [](Form& f) {
       // An empty edit is not taken as 0, although 0 lies within the range; it is reported like a
       // number that is too large.
       f.UserTypes("hops", "");
       f.UserTypes("destport", "");
     },
     {DlgTxSnS::kHops, DlgTxSnS::kPort}, nullptr, false},
    {"HopsAndPortTopsStored", Inputs(1), Nothing,
     [](Form& f) {
       f.UserTypes("hops", "127");
       f.UserTypes("destport", "15");
     },
     {},
     [](const TxSettings& p) {
       EXPECT_EQ(p.hops(), 127);
       EXPECT_EQ(p.port(), 15);
     },
     true},
    {"CounterBytesTrailingTextWarnsAndStoresOne", Inputs(1), Nothing,
     [](Form& f) { f.UserTypes("counterbytes", "3x"); }, {DlgTxSnS::kCounterBytes},
     [](const TxSettings& p) { EXPECT_EQ(p.counterBytes(), 1); }, true},
    {"SerialWithoutNumberStopsReading", Inputs(1), Nothing,
     [](Form& f) {
       // The type has to be selected before typing, because the serial edits are disabled for
       // types without a serial number.
       f.UserSelects("packettype", 2);
       f.UserTypes("sn0", "7");
       f.UserTypes("sn1", "zz");
       f.UserTypes("sn2", "5");
     },
     {DlgTxSnS::kWrongSn},
     [](const TxSettings& p) {
       // Reading goes byte by byte and stores as it goes: the 7 is already in the profile when
       // "zz" is refused, and the 5 after it is never read.
       EXPECT_EQ(p.serial()[0], 7);
       EXPECT_EQ(p.serial()[2], 0);
     },
     false},
    {"SerialOfThreeDigitsRefused", Inputs(1), Nothing,
     [](Form& f) {
       // A byte takes at most two hex digits. "1FF" is refused whole instead of being cut to 1F or
       // FF, and the built-in 1 stays.
       f.UserSelects("packettype", 2);
       f.UserTypes("sn0", "1FF");
     },
     {DlgTxSnS::kWrongSn}, [](const TxSettings& p) { EXPECT_EQ(p.serial()[0], 1); }, false},
    {"SerialLongStoresBytesFirstFirst", Inputs(1), Nothing,
     [](Form& f) {
       // A single digit is enough for a byte, so "C" becomes 0x0C. The edits map to the array in
       // the same order, sn0 to index 0, with no reversal.
       f.UserSelects("packettype", 2);
       f.UserTypes("sn0", "ab");
       f.UserTypes("sn7", "C");
     },
     {},
     [](const TxSettings& p) {
       EXPECT_EQ(p.serial()[0], 0xAB);
       EXPECT_EQ(p.serial()[7], 0x0C);
       EXPECT_EQ(p.addressing(), 2);
       EXPECT_EQ(p.destinationId(), 0);
     },
     true},
    {"SerialNotReadAfterEarlierRefusal", Inputs(1), Nothing,
     [](Form& f) {
       // The bad text is typed while type 2 has the edit enabled, and only then does the type
       // change to 1. The leftover "zz" must not add a box of its own to the one for the target
       // id.
       f.UserSelects("packettype", 2);
       f.UserTypes("sn0", "zz");
       f.UserSelects("packettype", 1);
       f.UserTypes("destid", "5000");
     },
     {DlgTxSnS::kTargetId}, nullptr, false},
    {"KavelModulationSmIntoKavelField", Inputs(0), [](TxSettings& p) { p.SetModulation(9); },
     [](Form& f) { f.UserSelects("modulation", 1); }, {},
     [](const TxSettings& p) {
       // The generation decides which of the two modulation fields is written. Row 1 of the list
       // stands for code 6 here, so a row number must not be stored as a code; the 9 in the other
       // field stays.
       EXPECT_EQ(p.kavelModulation(), 6);
       EXPECT_EQ(p.modulation(), 9);
     },
     true},
    {"KavelUnknownCodeStoresAuto", Inputs(0), [](TxSettings& p) { p.SetKavelModulation(5); }, [](Form&) {}, {},
     [](const TxSettings& p) { EXPECT_EQ(p.kavelModulation(), 0); }, true},
    {"NoPlatformChangesNeitherCode", Inputs(3),
     [](TxSettings& p) {
       // Two distinct nonzero codes, so that a reset to 0 or a mix-up of the two fields would
       // show.
       p.SetKavelModulation(4);
       p.SetModulation(7);
     },
     [](Form&) {}, {},
     [](const TxSettings& p) {
       EXPECT_EQ(p.kavelModulation(), 4);
       EXPECT_EQ(p.modulation(), 7);
       EXPECT_EQ(p.chipGeneration(), 3);
     },
     true},
    {"MirotLevel1ShortPacketBecomesAuto", Inputs(1, 1), [](TxSettings& p) { p.SetModulation(24); }, [](Form&) {},
     {}, [](const TxSettings& p) { EXPECT_EQ(p.modulation(), 31); }, true},
    {"EnableTimeoutUncheckedSetsLongTimeout", Inputs(1), Nothing,
     [](Form& f) { f.UserChecks("enabletimeout", false); }, {},
     [](const TxSettings& p) { EXPECT_TRUE(p.longTimeout()); }, true},
    {"EndToEndValuesReadOnlyWhenChecked", Inputs(1), Nothing,
     [](Form& f) {
       // The retry and timeout edits are enabled only while end-to-end is checked, so the box goes
       // first.
       f.UserChecks("ete", true);
       f.UserTypes("eteretries", "9");
       f.UserTypes("etetimeout", "300");
     },
     {},
     [](const TxSettings& p) {
       EXPECT_TRUE(p.endToEnd());
       EXPECT_EQ(p.endToEndRetries(), 9);
       EXPECT_EQ(p.endToEndTimeoutSlots(), 300u);
     },
     true},
    // Typed numbers never wrap into their fields: refused with the range,
    // the field left as it was, the dialog kept open.
    {"GeneratorLengthAboveItsFieldRefused", Inputs(1), Nothing, [](Form& f) { Generator(f, "65545", false); },
     {RangeMessage(0, 65535)},
     [](const TxSettings& p) { EXPECT_EQ(p.generatorLength(), TxSettings::BuiltIn().generatorLength()); }, false},
    {"GeneratorLengthThatIsNoNumberRefused", Inputs(1), Nothing, [](Form& f) { Generator(f, "x9", false); },
     {RangeMessage(0, 65535)}, nullptr, false},
    {"FragmentSizeAboveItsFieldRefused", Inputs(1), Nothing, [](Form& f) { f.UserTypes("fragsize", "70000"); },
     {RangeMessage(0, 65535)},
     [](const TxSettings& p) { EXPECT_EQ(p.fragmentSize(), TxSettings::BuiltIn().fragmentSize()); }, false},
    {"EndToEndRetriesAboveTheirFieldRefused", Inputs(1), Nothing,
     [](Form& f) {
       // The field holds one byte, and a narrowing cast would silently store 300 - 256 = 44. In
       // the same way 65545 would wrap to 9, a valid generator length, which is why that number
       // was worth a case above.
       f.UserChecks("ete", true);
       f.UserTypes("eteretries", "300");
     },
     {RangeMessage(0, 255)},
     [](const TxSettings& p) { EXPECT_EQ(p.endToEndRetries(), TxSettings::BuiltIn().endToEndRetries()); }, false},
};

class TxSettingsReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// Everything the user will do or answer is scripted first, because `DoModal` runs the script and
// returns only afterwards. The checks on the boxes and the profile therefore come last.
TEST_P(TxSettingsReadBack, BoxesFieldsAndClosing) {
  const ReadBackCase& c = GetParam();
  GTestUi ui;
  for (const auto& text : c.boxes) ui.ExpectMessageBox({text, IDOK, "Error"});
  TxSettings profile = TxSettings::BuiltIn();
  c.prepare(profile);
  DlgTxSnS dlg(ui);
  bool closed = false;
  ui.ScriptModal("TX Settings", [&](Form& f) {
    c.act(f);
    f.UserClicks("ok");
    // Has to be read between OK and the fallback Cancel. After Cancel the form has ended in both
    // situations, and a refused OK could no longer be told from an accepted one.
    closed = f.Ended();
    if (!closed) f.UserClicks("cancel");
  });
  const int result = dlg.DoModal(profile, c.inputs);
  EXPECT_EQ(closed, c.closes);
  EXPECT_EQ(result, c.closes ? IDOK : IDCANCEL);
  EXPECT_EQ(ui.MessageTexts(), c.boxes);
  // Runs for refused cases too, where it sees what was stored before the refusal.
  if (c.check) c.check(profile);
}

// gtest requires unique suffixes of letters, digits and underscores, so a new case name must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Cases, TxSettingsReadBack, ::testing::ValuesIn(kReadBackCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Every attack on each number edit, one at a time in one opened dialog, the
// others as the profile fills them: OK is refused with that edit's own
// message alone, and the dialog stays open; Cancel hands nothing back.
TEST(TxSettingsTyped, EveryTextAFieldCannotHoldRefusesOk) {
  struct Field {
    const char* control;
    std::vector<std::string> texts;
    std::string message;
  };
  // Takes the vector by value, so the shared list stays unchanged and each row adds only its own
  // first number out of range.
  auto with = [](std::vector<std::string> v, std::initializer_list<const char*> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const auto notUnsigned = typed_attacks::NotUnsigned();
  // The added text is one above the top of the range: 65536 for 0xFFFF, 4294967296 for 0xFFFFFFFF,
  // and hex "100" for the single byte of sn5.
  const Field fields[] = {
      {"packets", with(notUnsigned, {"4294967296"}), RangeMessage(0, 0xFFFFFFFF)},
      {"hostdelay", with(notUnsigned, {"4294967296"}), RangeMessage(0, 0xFFFFFFFF)},
      {"vstartlen", with(notUnsigned, {"65536"}), RangeMessage(0, 0xFFFF)},
      {"vstopmod", with(notUnsigned, {"256"}), RangeMessage(0, 0xFF)},
      {"ttl", with(notUnsigned, {"4294967296"}), RangeMessage(0, 0xFFFFFFFF)},
      {"fragsize", with(notUnsigned, {"65536"}), RangeMessage(0, 0xFFFF)},
      {"hops", with(notUnsigned, {"128"}), DlgTxSnS::kHops},
      {"destport", with(notUnsigned, {"16"}), DlgTxSnS::kPort},
      {"destid", with(notUnsigned, {"2048"}), DlgTxSnS::kTargetId},
      {"eteretries", with(notUnsigned, {"256"}), RangeMessage(0, 0xFF)},
      {"etetimeout", with(notUnsigned, {"4294967296"}), RangeMessage(0, 0xFFFFFFFF)},
      {"sn5", with(typed_attacks::NotHex(), {"100"}), DlgTxSnS::kWrongSn},
  };
  GTestUi ui;
  TxSettings profile = TxSettings::BuiltIn();
  DlgTxSnS dlg(ui);
  ui.ScriptModal("TX Settings", [&](Form& f) {
    // Without this the two end-to-end edits would be disabled and their values not read, so bad
    // text in them would go unnoticed.
    f.UserChecks("ete", true);
    for (const Field& field : fields) {
      // The S/N goes with the long unicast, the last row.
      if (field.control == std::string("sn5")) f.UserSelects("packettype", 2);
      // Kept so that the edit can be put back after its texts. Otherwise its bad value would add a
      // second box to the rounds of the following fields.
      const std::string shown = f.Text(field.control);
      for (const std::string& text : field.texts) {
        SCOPED_TRACE(std::string(field.control) + " typed \"" + text.substr(0, 24) + "\"");
        // An edit that takes fewer characters cuts a longer text.
        const std::size_t limit = f.Ctl(field.control).TextLimit();
        // A limit of 0 means none. A cut text can turn into a valid number, as "100" cut to two
        // characters becomes "10", and OK would then close the dialog in the middle of the loop.
        if (limit != 0 && text.size() > limit) continue;
        ASSERT_TRUE(f.UserTypes(field.control, text));
        // Drops the boxes of earlier rounds, so the comparison below sees just the one raised by
        // this text.
        ui.ClearShown();
        ui.ExpectMessageBox({field.message, IDOK, "Error"});
        f.UserClicks("ok");
        // Fatal because the remaining rounds need an open form. Inside the lambda it leaves only
        // the script, not the test.
        ASSERT_FALSE(f.Ended());
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{field.message});
      }
      f.UserTypes(field.control, shown);
    }
    f.UserClicks("cancel");
  });
  EXPECT_EQ(dlg.DoModal(profile, Inputs(1)), IDCANCEL);
}

// ---- Opening and enabling rules

class TxSettingsDialog : public ::testing::Test {
 protected:
  // Runs the dialog with `body` as the user and then Cancel (when open).
  int Run(const TxDialogInputs& in, const std::function<void(Form&)>& body) {
    // The lambda captures `body` by reference, which holds because `DoModal` runs it before this
    // method returns.
    ui.ScriptModal("TX Settings", [&](Form& f) {
      body(f);
      if (!f.Ended()) f.UserClicks("cancel");
    });
    return dlg.DoModal(profile, in);
  }
  // Shared by all `Run` calls of one test: what one run leaves in `profile` is what the next one
  // opens with. `ui` has to be declared before `dlg`, which is constructed from it.
  GTestUi ui;
  DlgTxSnS dlg{ui};
  TxSettings profile = TxSettings::BuiltIn();
};

TEST_F(TxSettingsDialog, NovarAllowedTonesGateTheBoxesAndSelectAllChecksEvenDisabledOnes) {
  TxDialogInputs in = Inputs(2);
  // Bits 0 to 11 are allowed, so tone11 is the last usable box and 12 to 15 are the disabled ones.
  // A full mask of 0xFFFF is cut to 0x0FFF.
  in.allowedTones = 0x0FFF;
  profile.SetToneMask(0xFFFF);
  ui.ScriptModal("TX Settings", [&](Form& f) {
    for (int bit = 12; bit < 16; ++bit) {
      EXPECT_FALSE(f.Ctl("tone" + std::to_string(bit)).Enabled()) << bit;
      EXPECT_FALSE(f.IsChecked("tone" + std::to_string(bit))) << bit;
    }
    EXPECT_TRUE(f.IsChecked("tone11"));
    EXPECT_EQ(profile.toneMask(), 0x0FFFu);  // cut at opening ...
    f.UserClicks("selectall");
    f.UserClicks("ok");
  });
  EXPECT_EQ(dlg.DoModal(profile, in), IDOK);
  EXPECT_EQ(profile.toneMask(), 0xFFFFu);  // ... and Select All checks every box
}

TEST_F(TxSettingsDialog, ReducedToneSetDropsTheSixRightmostTones) {
  TxDialogInputs in = Inputs(2);
  in.reducedToneSet = 1;
  profile.SetToneMask(0xFFFF);
  Run(in, [](Form& f) {
    for (int bit = 0; bit < 16; ++bit) {
      EXPECT_EQ(f.Ctl("tone" + std::to_string(bit)).Enabled(), bit > 5) << bit;
    }
  });
  // Bits 0 to 5 are gone: 0xFFFF without 0x003F is 0xFFC0. The run ends with Cancel, so this too
  // comes from the cut made at opening, not from OK.
  EXPECT_EQ(profile.toneMask(), 0xFFC0u);
}

TEST_F(TxSettingsDialog, ToneMapOnlyForNovarAndZeroOtherwise) {
  profile.SetToneMask(0xFFFF);
  ui.ScriptModal("TX Settings", [](Form& f) {
    EXPECT_FALSE(f.Ctl("tonegroup").Visible());
    EXPECT_FALSE(f.Ctl("tone3").Visible());
    f.UserClicks("ok");
  });
  // Starting from a full mask shows that OK actively writes 0 when the boxes are hidden, rather
  // than leaving the old tones in place.
  EXPECT_EQ(dlg.DoModal(profile, Inputs(0)), IDOK);
  EXPECT_EQ(profile.toneMask(), 0u);
}

TEST_F(TxSettingsDialog, PacketTypeGatesIdServiceAndSerialHalves) {
  struct Gate {
    int type;
    bool destId, service;
    int serialEnabled;  // enabled S/N edits, counted from sn0
  };
  // Selected one after another in the same dialog, so a control must also become enabled or
  // disabled again when the type changes, not only at opening.
  const Gate gates[] = {{0, false, false, 0}, {1, true, true, 0}, {2, false, true, 8},
                        {3, false, false, 0}, {4, false, false, 8}};
  for (bool legacy : {false, true}) {
    Run(Inputs(1, 3, legacy), [&](Form& f) {
      for (const auto& g : gates) {
        SCOPED_TRACE(testing::Message() << "type " << g.type << " legacy " << legacy);
        f.UserSelects("packettype", g.type);
        EXPECT_EQ(f.Ctl("destid").Enabled(), g.destId);
        EXPECT_EQ(f.Ctl("service").Enabled(), g.service);
        // A legacy DLL widens the serial number from 8 to 16 edits, but only for the types that
        // use one; 0 stays 0.
        const int expected = legacy && g.serialEnabled ? 16 : g.serialEnabled;
        for (int byte = 0; byte < 16; ++byte) {
          EXPECT_EQ(f.Ctl("sn" + std::to_string(byte)).Enabled(), byte < expected) << byte;
        }
        EXPECT_EQ(f.Ctl("ete").Enabled(), !legacy);
      }
    });
  }
}

TEST_F(TxSettingsDialog, LegacyClearsEndToEndAndBroadcastUnchecksIt) {
  profile.SetEndToEnd(true);
  Run(Inputs(1, 3, true), [](Form& f) {
    EXPECT_FALSE(f.IsChecked("ete"));
    EXPECT_FALSE(f.Ctl("ete").Enabled());
  });
  // The flag is cleared in the profile itself at opening, even though the dialog was cancelled. It
  // has to be set again for the second run.
  EXPECT_FALSE(profile.endToEnd());
  profile.SetEndToEnd(true);
  Run(Inputs(1), [](Form& f) {
    EXPECT_TRUE(f.Ctl("eteretries").Enabled());
    f.UserSelects("packettype", 3);
    EXPECT_FALSE(f.IsChecked("ete"));
    EXPECT_FALSE(f.Ctl("eteretries").Enabled());
  });
}

TEST_F(TxSettingsDialog, GeneratorAndHexadecimalSwapTheEditors) {
  Run(Inputs(1), [](Form& f) {
    EXPECT_TRUE(f.Ctl("payload").Enabled());
    EXPECT_FALSE(f.Ctl("hexpayload").Enabled());
    EXPECT_FALSE(f.Ctl("genlen").Enabled());
    f.UserChecks("usehex", true);
    EXPECT_FALSE(f.Ctl("payload").Enabled());
    EXPECT_TRUE(f.Ctl("hexpayload").Enabled());
    // The generator overrides the hex choice made just before: both editors and the hex box itself
    // go off, whichever editor was active.
    f.UserChecks("genenable", true);
    for (const char* off : {"payload", "hexpayload", "usehex", "addpktnum", "load", "saveas", "clear"}) {
      EXPECT_FALSE(f.Ctl(off).Enabled()) << off;
    }
    for (const char* on : {"genlen", "inccounter", "resetcounter", "ascii"}) EXPECT_TRUE(f.Ctl(on).Enabled()) << on;
  });
  // At opening the editors follow the hex flag alone, generator or not.
  profile.SetGeneratorFlag(true);
  profile.SetPayloadIsHex(true);
  // The same two settings made by clicks above left the hex box and its editor disabled, so the
  // opening state and the clicked state differ on purpose here.
  Run(Inputs(1), [](Form& f) {
    EXPECT_TRUE(f.Ctl("usehex").Enabled());
    EXPECT_TRUE(f.Ctl("hexpayload").Enabled());
    EXPECT_FALSE(f.Ctl("payload").Enabled());
  });
}

TEST_F(TxSettingsDialog, LengthCountsNumberAndStampAndTypingRestoresEnableTimeout) {
  Run(Inputs(1), [](Form& f) {
    EXPECT_EQ(f.Text("length"), "5");  // "ABCDE"
    f.UserTypes("counterbytes", "3");
    f.UserChecks("addpktnum", true);
    // Five characters plus a 3-byte packet number. The number also takes room from the edit, 2048
    // - 3 = 2045.
    EXPECT_EQ(f.Text("length"), "8");
    EXPECT_EQ(f.Ctl("payload").TextLimit(), 2045u);
    f.UserChecks("timestamp", true);
    // The stamp adds 13 to the 8. While it is on, the text limit is back at 2048 even though the
    // number is still checked, and the generator range 9..1760 is shown shifted to 22..1773.
    EXPECT_EQ(f.Text("length"), "21");
    EXPECT_EQ(f.Ctl("payload").TextLimit(), 2048u);
    EXPECT_EQ(f.Text("genlenlabel"), "Length (22..1773):");
    f.UserChecks("enabletimeout", false);
    f.UserTypes("payload", "AB");
    EXPECT_TRUE(f.IsChecked("enabletimeout"));
    // Two characters, three number bytes and 13 stamp bytes.
    EXPECT_EQ(f.Text("length"), "18");
  });
}

TEST_F(TxSettingsDialog, ExpertControlsHiddenForLevels1And5And10) {
  for (int level : {1, 2, 3, 5, 10}) {
    Run(Inputs(1, level), [&](Form& f) {
      // Levels are not a scale where higher shows more: 2 and 3 show the controls, while 5 and 10
      // hide them just as 1 does.
      const bool shown = level == 2 || level == 3;
      for (const char* name : {"timestamp", "encrypted", "formernsk", "addcs", "noflow", "vargroup", "vstartlen"}) {
        EXPECT_EQ(f.Ctl(name).Visible(), shown) << name << " level " << level;
      }
    });
  }
}

TEST_F(TxSettingsDialog, AddCsAppendsTheSumWithoutTheFirstByte) {
  Run(Inputs(1), [](Form& f) {
    // 03 + 00 + 20 + 01 = 24 in hex. Including the leading CA would give EE, so the result tells
    // the two rules apart.
    Hex(f, "CA 03 00 20 01");
    f.UserClicks("addcs");
    EXPECT_EQ(f.Text("hexpayload"), "CA 03 00 20 01 24");
  });
}

TEST_F(TxSettingsDialog, StoredPayloadShownAsTextAndHex) {
  // The zero byte ends the text view after "Hi", while the hex view shows all four bytes, with a
  // space after the last one as well.
  const uint8_t bytes[] = {'H', 'i', 0, 0x7F};
  profile.SetPayload(bytes);
  Run(Inputs(1), [](Form& f) {
    EXPECT_EQ(f.Text("payload"), "Hi");
    EXPECT_EQ(f.Text("hexpayload"), "48 69 00 7F ");
  });
}

// ---- Files

class TxSettingsFiles : public TxSettingsDialog {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's files.
    dir_ = fs::temp_directory_path() / ("txsns_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const char* name) const { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty vector, so a missing output shows up as a failed
  // comparison.
  static std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the dialog reads it. An existing file is truncated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir_;
};

// This source's folder. A relative __FILE__ (a compiler cache may make it
// so) is relative to the build folder, the parent of the programs' bin/.
fs::path SourceDir() {
  const fs::path file(__FILE__);
  if (file.is_absolute()) return file.parent_path();
  // The first parent is bin/, the second the build folder. This relies on Linux's /proc and on
  // where the program is placed.
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / file).parent_path();
}

TEST_F(TxSettingsFiles, GoldenImageOpensAndSavesByteForByte) {
  const fs::path golden = SourceDir().parent_path() / "link" / "fixtures" / "tx" / "builtin.lmxt";
  ASSERT_TRUE(fs::exists(golden)) << golden;
  ui.ExpectFileDialog(FileDialogKind::Open, golden.string());
  ui.ExpectFileDialog(FileDialogKind::Save, P("out.lmxt"));
  TxSettings other;  // all zero: Open must replace it whole
  profile = other;
  Run(Inputs(1), [](Form& f) {
    f.UserChoosesMenu(resources::txcmd::kOpen);
    EXPECT_EQ(f.Text("payload"), "ABCDE");
    EXPECT_EQ(f.Get<ListBox>("modulation").SelectedText(), "AUTO");
    f.UserChoosesMenu(resources::txcmd::kSaveAs);
  });
  TxSettings expected = TxSettings::BuiltIn();
  expected.SetToneMask(0);  // the tone boxes of a Mirot modem store 0
  // The output is compared with the built-in settings, not with the bytes of the golden file, so
  // the fixture has to hold those same settings.
  EXPECT_EQ(ReadAll(P("out.lmxt")), std::vector<uint8_t>(expected.image().begin(), expected.image().end()));
}

TEST_F(TxSettingsFiles, OpenRefusesShortAndBrokenImagesAndKeepsTheProfile) {
  WriteAll(P("short.lmxt"), std::vector<uint8_t>(100, 0x41));
  const TxSettings built = TxSettings::BuiltIn();
  std::vector<uint8_t> broken(built.image().begin(), built.image().end());
  // The length is stored low byte first, FF then 0F, giving 4095. The file has the right size and
  // is otherwise valid, so only the length check can refuse it.
  broken[TxSettings::kOffPayloadLength] = 0xFF;  // 0x0FFF bytes: past the payload area
  broken[TxSettings::kOffPayloadLength + 1] = 0x0F;
  WriteAll(P("broken.lmxt"), broken);
  const std::pair<const char*, std::string> cases[] = {
      {"short.lmxt", P("short.lmxt") + ": not a transmit settings file (100 bytes, expected 2184)"},
      {"broken.lmxt", P("broken.lmxt") + ": bad transmit settings: payload length 4095 exceeds 2048 bytes"}};
  for (const auto& [name, box] : cases) {
    SCOPED_TRACE(name);
    ui.ExpectFileDialog(FileDialogKind::Open, P(name));
    ui.ExpectMessageBox({box, IDOK, "File"});
    const TxSettings before = profile;
    Run(Inputs(1), [](Form& f) { f.UserChoosesMenu(resources::txcmd::kOpen); });
    EXPECT_EQ(profile, before);
  }
}

// What cannot be read at all is refused under "Cannot open file" with the
// file named and why, and the profile stays.
TEST_F(TxSettingsFiles, OpenOfWhatCannotBeReadNamesTheFileAndWhy) {
  fs::create_directory(P("folder.lmxt"));
  // Opening a FIFO without a writer for reading would block, and /dev/zero has no end. The file
  // type therefore has to be checked before reading, or this test would hang.
  ASSERT_EQ(::mkfifo(P("fifo.lmxt").c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {P("missing.lmxt"), "no such file"},
      {P("folder.lmxt"), "it is not a regular file"},
      {P("fifo.lmxt"), "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {"/proc/self/mem", "Input/output error"},  // a regular file whose bytes cannot be read
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    ui.ExpectFileDialog(FileDialogKind::Open, path);
    ui.ExpectMessageBox({std::string(DlgTxSnS::kCannotOpen) + "\n" + path + ": " + why, IDOK, "File"});
    // Copied before the run so that the comparison covers every field, not just those a failed
    // read would be likely to touch.
    const TxSettings before = profile;
    Run(Inputs(1), [](Form& f) { f.UserChoosesMenu(resources::txcmd::kOpen); });
    EXPECT_EQ(profile, before);
  }
}

TEST_F(TxSettingsFiles, SaveAsWritesOnlyAPassingProfileAndKeepsTheOldFile) {
  WriteAll(P("keep.lmxt"), {1, 2, 3});
  ui.ExpectFileDialog(FileDialogKind::Save, P("keep.lmxt"));
  ui.ExpectMessageBox({DlgTxSnS::kHops, IDOK, "Error"});
  Run(Inputs(1), [](Form& f) {
    f.UserTypes("hops", "200");
    f.UserChoosesMenu(resources::txcmd::kSaveAs);
  });
  // The old bytes prove that the refusal comes before the file is opened for writing, since
  // opening it would already have emptied it.
  EXPECT_EQ(ReadAll(P("keep.lmxt")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(TxSettingsFiles, PayloadLoadSaveAndClear) {
  // The zero byte in the middle ends the loaded text, so the "x" after it must appear neither in
  // the edit, nor in the length, nor in the saved file.
  WriteAll(P("in.txt"), {'h', 'e', 'y', 0, 'x'});
  ui.ExpectFileDialog(FileDialogKind::Open, P("in.txt"));
  ui.ExpectFileDialog(FileDialogKind::Save, P("out.txt"));
  ui.ExpectFileDialog(FileDialogKind::Open, P("none.txt"));
  ui.ExpectMessageBox({std::string(DlgTxSnS::kCannotOpen) + "\n" + P("none.txt") + ": no such file", IDOK, "File"});
  Run(Inputs(1), [](Form& f) {
    f.UserClicks("load");
    EXPECT_EQ(f.Text("payload"), "hey");
    EXPECT_EQ(f.Text("length"), "3");
    f.UserClicks("saveas");
    // This load gets the missing file. The earlier text has to survive the failure, so the edit
    // may be replaced only after a successful read.
    f.UserClicks("load");
    EXPECT_EQ(f.Text("payload"), "hey");
    f.UserClicks("clear");
    EXPECT_EQ(f.Text("payload"), "");
    EXPECT_EQ(f.Text("length"), "0");
  });
  EXPECT_EQ(ReadAll(P("out.txt")), (std::vector<uint8_t>{'h', 'e', 'y'}));
  // Holds the file dialogs in the order shown: load, save, load. Index 1 is the save, and the size
  // check guards that access.
  const auto saves = ui.Shown(ShownKind::FileDialog);
  ASSERT_GE(saves.size(), 2u);
  EXPECT_EQ(saves[1]->file.defaultName, "payload");
  EXPECT_EQ(saves[1]->file.defaultExt, ".txt");
  EXPECT_TRUE(saves[1]->file.overwritePrompt);
}

}  // namespace
