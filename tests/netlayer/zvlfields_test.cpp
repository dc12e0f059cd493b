// The configuration windows' data: a typed text into words or a refusal,
// the host frames of the remote write, the fills per mode, the
// distributable-parameter table.
#include <gtest/gtest.h>

#include <variant>

#include "netlayer/dlgnlmngdistparams.h"
#include "netlayer/dlgzvlconfig.h"
#include "netlayer/zvlfields.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One case describes either outcome: the words a text becomes, or the message that refuses it. The
// side that does not apply is not compared.
struct ParseCase {
  const char* name;
  ZvlField field;
  const char* text;
  ZvlEdits edits;       // empty: refused
  const char* message;  // the refusal
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class FieldParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FieldParse, TextGivesWordsOrTheMessage) {
  const ParseCase& c = GetParam();
  const auto result = ParseField(c.field, c.text);
  if (c.edits.empty()) {
    // The assertion has to come before std::get, which throws when the variant holds the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<FieldRefusal>(result));
    EXPECT_EQ(std::get<FieldRefusal>(result).message, c.message);
  } else {
    ASSERT_TRUE(std::holds_alternative<ZvlEdits>(result));
    EXPECT_EQ(std::get<ZvlEdits>(result), c.edits);
  }
}

// The number is the field's first word in table 6. The text at the end is the refusal for input
// that is no number; a number too large gets a message naming the range of the field's form
// instead.
constexpr ZvlField kGain{"gain", 42, FieldForm::Byte, "Wrong Gain Value"};
constexpr ZvlField kSlot{"slotsize", 52, FieldForm::Word, "Wrong Slot Size Value"};
// A Dword field takes two words, here 35 and 36, so one edit yields two entries.
constexpr ZvlField kTimer{"findparent", 35, FieldForm::Dword, "Wrong Timer Value"};

// 70000 is 1 * 65536 + 4464, so the low word 4464 goes to 35 and the high word 1 to 36. In a Word
// field the same text is refused, as cutting it would store 4464; likewise 300 in a Byte field
// would become 44. Blanks around a number are accepted, other text after it is not.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldParse,
    ::testing::Values(
        ParseCase{"ByteInRange", kGain, "44", {{BlockPart::T6, 42, 44}}, ""},
        ParseCase{"ByteAtItsTop", kGain, "255", {{BlockPart::T6, 42, 255}}, ""},
        ParseCase{"ByteTooBigIsRefusedNotCut", kGain, "300", {}, "Please Enter Number between 0 and 255"},
        ParseCase{"WordWithBlanksAround", kSlot, " 25 ", {{BlockPart::T6, 52, 25}}, ""},
        ParseCase{"WordWithTrailingTextIsRefused", kSlot, "25 ms", {}, "Wrong Slot Size Value"},
        ParseCase{"WordTooBigIsRefusedNotCut", kSlot, "70000", {}, "Please Enter Number between 0 and 65535"},
        ParseCase{"NotANumber", kSlot, "x25", {}, "Wrong Slot Size Value"},
        ParseCase{"EmptyText", kSlot, "", {}, "Wrong Slot Size Value"},
        ParseCase{"DwordSplitsLowThenHigh", kTimer, "70000", {{BlockPart::T6, 35, 4464}, {BlockPart::T6, 36, 1}}, ""},
        ParseCase{"DwordAtItsTop", kTimer, "4294967295", {{BlockPart::T6, 35, 0xFFFF}, {BlockPart::T6, 36, 0xFFFF}}, ""},
        ParseCase{"DwordTooBig", kTimer, "4294967296", {}, "Please Enter Number between 0 and 4294967295"}),
    [](const auto& p) { return std::string(p.param.name); });

// Flag i of an array is bit i of its word: f256 belongs to word 1, f512 to word 2 and f1024 to
// word 4. Flags 1 and 6 of f512 therefore give 0x02 + 0x40 = 0x42.
TEST(ZvlFlags, WordsAndFlagArraysMirrorEachOther) {
  ZvlParamBlock b;
  b.f256[4] = 1;
  b.f512[1] = b.f512[6] = 1;
  b.f1024[12] = 1;
  FlagsToWords(b);
  EXPECT_EQ(b.t6[1], 0x0010);
  EXPECT_EQ(b.t6[2], 0x0042);
  EXPECT_EQ(b.t6[4], 0x1000);
  ZvlParamBlock back;
  // Only the words are copied, so the flags compared below must come from WordsToFlags.
  back.t6 = b.t6;
  WordsToFlags(back);
  EXPECT_EQ(back.f256, b.f256);
  EXPECT_EQ(back.f512, b.f512);
  EXPECT_EQ(back.f1024, b.f1024);
}

// The second byte counts what follows the four leading bytes, checksum included. The last byte is
// the sum of all bytes between 0xCA and itself, modulo 256: for the commit, 0x03 + 0x43 + 0x06 =
// 0x4C. Indexes, counts and words go low byte first, so 188 is sent as BC 00.
TEST(ZvlFrames, ReadOfTheWholeBlockIsTheKnownFrame) {
  EXPECT_EQ(zvlframe::Read(0, 188), (Bytes{0xCA, 0x07, 0x00, 0x00, 0x42, 0x06, 0x00, 0x00, 0xBC, 0x00, 0x0B}));
  EXPECT_EQ(zvlframe::Commit(6), (Bytes{0xCA, 0x03, 0x00, 0x00, 0x43, 0x06, 0x4C}));
  const uint16_t words[] = {0x1234, 0x0005};
  EXPECT_EQ(zvlframe::Write(57, words, 2),
            (Bytes{0xCA, 0x09, 0x00, 0x00, 0x41, 0x06, 0x39, 0x00, 0x34, 0x12, 0x05, 0x00, 0xD4}));
}

TEST(ZvlFrames, RemoteWriteCarriesTheImageWithItsFlagWords) {
  ZvlParamBlock image;
  // Every word gets a different value, so a frame cut from the wrong offset cannot match.
  for (uint16_t i = 0; i < image.t6.size(); ++i) image.t6[i] = static_cast<uint16_t>(0x100 + i);
  image.f512.fill(0);
  image.f512[3] = 1;  // word 2 becomes 0x0008 whatever it held
  const std::vector<ChainStep> expert = RemoteWriteSteps(image, false);
  // The expected image is set by hand and not through FlagsToWords, so the test does not lean on
  // the conversion it checks. Words 1 and 4 become 0 because none of their flags are set.
  ZvlParamBlock sent = image;
  sent.t6[1] = 0;
  sent.t6[2] = 0x0008;
  sent.t6[4] = 0;
  ASSERT_EQ(expert.size(), 5u);
  // The order is part of the check: word 56 goes alone and first, then words 0 to 55, 57 to 94 and
  // 104 to 109, with the commit last. Words 95 to 103 and those from 110 on are in no frame.
  EXPECT_EQ(expert[0].frame, zvlframe::Write(56, &sent.t6[56], 1));
  EXPECT_EQ(expert[1].frame, zvlframe::Write(0, &sent.t6[0], 56));
  EXPECT_EQ(expert[2].frame, zvlframe::Write(57, &sent.t6[57], 38));
  EXPECT_EQ(expert[3].frame, zvlframe::Write(104, &sent.t6[104], 6));
  EXPECT_EQ(expert[4].frame, zvlframe::Commit(6));
  EXPECT_EQ(expert[4].answer, zvlframe::kCommit);
  const std::vector<ChainStep> user = RemoteWriteSteps(image, true);
  ASSERT_EQ(user.size(), 6u);
  // The user variant adds a read of the whole block right after word 56 is written, which makes
  // six steps of the five.
  EXPECT_EQ(user[1].frame, zvlframe::Read(0, 188));
  EXPECT_EQ(user[1].answer, zvlframe::kRead);
}

// The enabling of one control after a fill.
struct FillCase {
  const char* name;
  uint8_t mode;
  const char* control;
  FillOp op;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class ExpertFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ExpertFill, ControlIsEnabledOrDisabledByMode) {
  const FillCase& c = GetParam();
  const std::vector<FillStep> steps = ExpertFillSteps(c.mode);
  // Caption is an outcome no case expects, so a control that the steps neither enable nor disable
  // fails the test.
  FillOp last = FillOp::Caption;
  for (const FillStep& s : steps) {
    // Steps apply in order, so the last enable or disable of a control decides its final state.
    // Caption steps change only text and are passed over.
    if (std::string(s.control) == c.control && s.op != FillOp::Caption) last = s.op;
  }
  EXPECT_EQ(last, c.op);
}

// The parent id shows how the modes differ: it is disabled in modes 0 and 1 and enabled in mode 2.
// The node id is enabled in mode 1 and disabled in mode 3.
INSTANTIATE_TEST_SUITE_P(
    Modes, ExpertFill,
    ::testing::Values(FillCase{"BaseEnablesNetIdSelectMode", 3, "netidmode", FillOp::Enable},
                      FillCase{"BaseEnablesAdmissionMode", 3, "admissionmode", FillOp::Enable},
                      FillCase{"BaseDisablesNodeId", 3, "nodeid", FillOp::Disable},
                      FillCase{"BaseDisablesFastJoin", 3, "fastjoin", FillOp::Disable},
                      FillCase{"BaseEnablesLegacyMode", 3, "legacy", FillOp::Enable},
                      FillCase{"AdaptiveDisablesNetworkId", 0, "netid", FillOp::Disable},
                      FillCase{"AdaptiveDisablesParentId", 0, "parentid", FillOp::Disable},
                      FillCase{"AdaptiveDisablesTheTableButton", 0, "distparams", FillOp::Disable},
                      FillCase{"AdaptiveEnablesBanList", 0, "bansize", FillOp::Enable},
                      FillCase{"ForcedAddressEnablesNodeId", 1, "nodeid", FillOp::Enable},
                      FillCase{"ForcedAddressDisablesParentId", 1, "parentid", FillOp::Disable},
                      FillCase{"ForcedParentEnablesParentId", 2, "parentid", FillOp::Enable},
                      FillCase{"NodeDisablesSnBytes", 2, "snbytes", FillOp::Disable}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ExpertFill, NodeModesEmptyTheBaseOnlyEdits) {
  for (uint8_t mode : {0, 1, 2}) {
    int emptied = 0;
    for (const FillStep& s : ExpertFillSteps(mode)) {
      // The null test must come first, as building a std::string from a null pointer is undefined.
      // A step with a null caption is not counted as emptying its edit.
      if (s.op == FillOp::Caption && s.caption != nullptr && std::string(s.caption).empty()) ++emptied;
    }
    EXPECT_EQ(emptied, 5) << "mode " << int(mode);
  }
}

TEST(DistParamTableEdit, ThirtyEntriesRefuseANewIndexButUpdateAnOldOne) {
  DistParamTable t;
  // An empty string means success; a refusal returns its message.
  for (uint32_t i = 0; i < DistParamTable::kMaxEntries; ++i) ASSERT_EQ(t.AddOrUpdate(i, i * 10), "");
  EXPECT_EQ(t.AddOrUpdate(200, 1), "Too Many Parameters");
  EXPECT_EQ(t.Entries().size(), 30u);
  // An index already in the table must be found before the limit is applied, or a full table could
  // no longer be edited. The entry keeps its position.
  EXPECT_EQ(t.AddOrUpdate(7, 65535), "");
  EXPECT_EQ(t.Entries()[7], (DistParam{7, 65535}));
  EXPECT_EQ(t.Entries().size(), 30u);
}

TEST(DistParamTableEdit, RemoveMovesTheLastIntoTheHoleAndWireIsPacked) {
  DistParamTable t;
  t.AddOrUpdate(1, 0x0102);
  t.AddOrUpdate(2, 0x0304);
  t.AddOrUpdate(3, 0x0506);
  EXPECT_EQ(t.Remove(9), "Can't Find Provided Index");
  EXPECT_EQ(t.Remove(1), "");
  // Removing 1 puts the last entry, 3, in its place, so the order is now 3, 2. Each entry takes
  // three bytes, the index and then the value low byte first: 0x0506 is sent as 06 05.
  EXPECT_EQ(t.Wire(), (Bytes{3, 0x06, 0x05, 2, 0x04, 0x03}));
  const Bytes wire = t.Wire();
  // The second argument counts entries, not bytes: 2 for these six bytes. Comparing with Entries()
  // also checks that the order survives.
  EXPECT_EQ(DistParamTable::FromWire(wire.data(), 2), t.Entries());
}

}  // namespace
