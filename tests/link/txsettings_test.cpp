/*
 * Checks that the transmit settings are one block of 2184 bytes whose setters write at fixed
 * offsets, and that the file format is exactly that block. Tests without files inspect the image
 * directly or against a golden file; the others pass it through Save and Load in a scratch folder.
 * Load must refuse a wrong size or a field out of range with an error code and a message. A
 * refused payload or file must leave the object equal to what it was before.
 */
#include "link/txsettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tx_file_fixture.h"

namespace {

using namespace txfile;

// Copies the image into a vector so that it compares with what ReadAll returns and so that the
// damage cases can shorten or lengthen it.
Bytes ImageBytes(const TxSettings& s) { return Bytes(s.image().begin(), s.image().end()); }

class TxSettingsFileTest : public ScratchDirTest {
 protected:
  TxSettingsFileTest() : ScratchDirTest("medrana_tx_") {}
};

TEST(TxSettingsTest, BuiltInProfileMatchesTheGoldenLmxtImage) {
  const TxSettings s = TxSettings::BuiltIn();
  // A golden file regenerated after a layout change would still pass here; the literal offsets and
  // bytes below would then fail.
  EXPECT_EQ(ImageBytes(s), ReadAll(FixtureDir() / "builtin.lmxt"));

  struct Expect {
    std::size_t offset;
    Bytes bytes;
  };
  // Values are little-endian: 64 00 00 00 at offset 8 is a packet count of 100, and 02 00 at
  // offset 4 is destination node id 2.
  const Expect expected[] = {
      {4, {0x02, 0x00}},
      {8, {0x64, 0x00, 0x00, 0x00}},
      {38, {'A', 'B', 'C', 'D', 'E'}},
      {2088, {0xFF, 0xFF, 0x00, 0x00}},
      {2151, {0x01}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.offset);
    EXPECT_EQ(Bytes(s.image().begin() + static_cast<long>(e.offset),
                    s.image().begin() + static_cast<long>(e.offset + e.bytes.size())),
              e.bytes);
  }
}

// Fields whose built-in value is 0 are not covered by the golden image:
// each setter must land on its documented offset, little-endian.
TEST(TxSettingsTest, FieldsAreStoredAtTheirOffsetsLittleEndian) {
  struct Case {
    const char* name;
    std::function<void(TxSettings&)> set;
    std::size_t offset;
    Bytes bytes;
  };
  // The byte order can be read from the values: 70000 is 0x00011170 and is stored as 70 11 01 00;
  // 300 is 0x012C and is stored as 2C 01 00 00.
  const Case cases[] = {
      {"packet count", [](TxSettings& s) { s.SetPacketCount(0x01020304); }, 8, {4, 3, 2, 1}},
      {"packet number", [](TxSettings& s) { s.SetPacketNumberFlag(true); }, 16, {1, 0, 0, 0}},
      {"long time-out", [](TxSettings& s) { s.SetLongTimeout(true); }, 24, {1, 0, 0, 0}},
      {"host delay", [](TxSettings& s) { s.SetHostDelayMs(0xA0B0C0D0); }, 28, {0xD0, 0xC0, 0xB0, 0xA0}},
      {"port", [](TxSettings& s) { s.SetPort(15); }, 33, {15}},
      {"generator", [](TxSettings& s) { s.SetGeneratorFlag(true); }, 2092, {1, 0, 0, 0}},
      {"reset request", [](TxSettings& s) { s.SetResetCounterRequest(true); }, 2104, {1, 0, 0, 0}},
      {"encrypted", [](TxSettings& s) { s.SetEncrypted(true); }, 2112, {1, 0, 0, 0}},
      {"former NSK", [](TxSettings& s) { s.SetFormerNsk(true); }, 2116, {1, 0, 0, 0}},
      {"time stamp", [](TxSettings& s) { s.SetTimeStamp(true); }, 2120, {1, 0, 0, 0}},
      {"sweep start mod", [](TxSettings& s) { s.SetSweepStartModulation(5); }, 2130, {5, 0}},
      {"serial last", [](TxSettings& s) { s.serialArea()[15] = 0xEE; }, 2150, {0xEE}},
      {"TTL", [](TxSettings& s) { s.SetTtlMs(70000); }, 2152, {0x70, 0x11, 0x01, 0x00}},
      {"Kavel code", [](TxSettings& s) { s.SetKavelModulation(6); }, 2156, {6}},
      {"flow control", [](TxSettings& s) { s.SetDisableFlowControl(true); }, 2160, {1, 0, 0, 0}},
      {"hex payload", [](TxSettings& s) { s.SetPayloadIsHex(true); }, 2164, {1, 0, 0, 0}},
      {"fragment", [](TxSettings& s) { s.SetFragmentSize(0x1234); }, 2168, {0x34, 0x12}},
      {"end-to-end", [](TxSettings& s) { s.SetEndToEnd(true); }, 2172, {1, 0, 0, 0}},
      {"e2e time-out", [](TxSettings& s) { s.SetEndToEndTimeoutSlots(300); }, 2180, {0x2C, 0x01, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxSettings s;
    c.set(s);
    // The expected image is zero except for the one field. The comparison therefore also fails if
    // a default-constructed object is not all zero or if a setter writes outside its field.
    Bytes expected(TxSettings::kSize, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(ImageBytes(s), expected);
  }
}

TEST(TxSettingsTest, OversizedPayloadIsRefusedAndTheOldOneKept) {
  TxSettings s = TxSettings::BuiltIn();
  // One byte over the capacity. The comparison with the built-in profile covers the length field
  // too, so a refused payload may not leave a new length behind.
  const Bytes tooLong(TxSettings::kPayloadCapacity + 1, 'x');
  EXPECT_FALSE(s.SetPayload(tooLong));
  EXPECT_EQ(s, TxSettings::BuiltIn());

  const Bytes full(TxSettings::kPayloadCapacity, 'y');
  ASSERT_TRUE(s.SetPayload(full));
  EXPECT_EQ(s.payloadLength(), TxSettings::kPayloadCapacity);
  // The payload starts at offset 38, so a full one of 2048 bytes ends at 2085. The next byte,
  // 2086, must stay 0, which shows that no terminator or extra byte is written past the end.
  EXPECT_EQ(s.image()[TxSettings::kOffPayload + TxSettings::kPayloadCapacity], 0);  // reserved +2086
}

TEST_F(TxSettingsFileTest, SavedProfileIsTheRawBlockAndLoadsBackUnchanged) {
  TxSettings s = TxSettings::BuiltIn();
  s.SetTtlMs(1234);
  s.SetAddressing(kAddrInterUnicast);
  // serialArea gives write access to the image itself, so this byte must reach the file like a
  // value set through a setter.
  s.serialArea()[7] = 0x5A;
  ASSERT_TRUE(s.Save(Path("a.lmxt")).ok());

  EXPECT_EQ(ReadAll(Path("a.lmxt")), ImageBytes(s));
  // Nothing may remain under the temporary name once Save has succeeded.
  EXPECT_FALSE(fs::exists(Path("a.lmxt.tmp")));

  // Starts from the all-zero default, which differs from s, so the equality below can come only
  // from Load.
  TxSettings loaded;
  const ImageFileResult r = loaded.Load(Path("a.lmxt"));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(loaded, s);
}

TEST_F(TxSettingsFileTest, ProfileOfASessionWithAnUnknownGenerationLoadsAgain) {
  TxSettings s = TxSettings::BuiltIn();
  // The unknown marker is a legal stored value, while generations 4 and 254 are refused in the
  // table of bad images. A range check on this byte has to let the marker through.
  s.SetChipGeneration(kChipUnknown);
  ASSERT_TRUE(s.Save(Path("unknown.lmxt")).ok());
  TxSettings loaded;
  const ImageFileResult r = loaded.Load(Path("unknown.lmxt"));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(loaded, s);
  EXPECT_EQ(loaded.chipGeneration(), kChipUnknown);
}

TEST_F(TxSettingsFileTest, BadImagesAreRefusedAndTheProfileIsKept) {
  // The damage function changes a copy of the valid built-in image, so the refusal can be traced
  // to that one change.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    ImageFileError error;
    const char* message;  // expected part of the message
  };
  // Multi-byte fields are damaged low byte first: 01 08 at 36 gives 0x0801, or 2049. The tone mask
  // is FF FF 00 00 in the built-in image, so setting byte 2090 to 1 gives 0x0001FFFF, or 131071.
  // The two pattern cases also set byte 2092, the generator flag, because the pattern length is
  // checked only while the generator is on; A9 07 is 1961.
  const Case cases[] = {
      {"short file", [](Bytes& b) { b.resize(100); }, ImageFileError::kTooShort,
       "not a transmit settings file (100 bytes, expected 2184)"},
      {"empty file", [](Bytes& b) { b.clear(); }, ImageFileError::kTooShort, "(0 bytes, expected 2184)"},
      {"payload length", [](Bytes& b) { b[36] = 0x01; b[37] = 0x08; }, ImageFileError::kBadContent,
       "payload length 2049 exceeds 2048 bytes"},
      {"no counter bytes", [](Bytes& b) { b[2134] = 0; }, ImageFileError::kBadContent,
       "packet-number bytes 0"},
      {"eleven counter bytes", [](Bytes& b) { b[2134] = 11; }, ImageFileError::kBadContent,
       "packet-number bytes 11"},
      {"addressing", [](Bytes& b) { b[2151] = 5; }, ImageFileError::kBadContent, "addressing 5"},
      {"generation", [](Bytes& b) { b[2124] = 4; }, ImageFileError::kBadContent, "chip generation 4"},
      {"generation 254", [](Bytes& b) { b[2124] = 254; }, ImageFileError::kBadContent,
       "chip generation 254"},
      {"trailing bytes", [](Bytes& b) { b.insert(b.end(), 100, 0xAB); }, ImageFileError::kTooLong,
       "more than the 2184 bytes"},
      {"one trailing byte", [](Bytes& b) { b.push_back(0); }, ImageFileError::kTooLong,
       "more than the 2184 bytes"},
      {"destination id", [](Bytes& b) { b[4] = 0x00; b[5] = 0x08; }, ImageFileError::kBadContent,
       "destination node id 2048"},
      {"service", [](Bytes& b) { b[12] = 2; }, ImageFileError::kBadContent, "service 2"},
      {"priority", [](Bytes& b) { b[13] = 3; }, ImageFileError::kBadContent, "priority 3"},
      {"gain", [](Bytes& b) { b[14] = 8; }, ImageFileError::kBadContent, "gain 8"},
      {"hops", [](Bytes& b) { b[32] = 128; }, ImageFileError::kBadContent, "hops 128"},
      {"port", [](Bytes& b) { b[33] = 16; }, ImageFileError::kBadContent, "destination port 16"},
      {"tone mask", [](Bytes& b) { b[2090] = 1; }, ImageFileError::kBadContent, "tone mask 131071"},
      {"modulation", [](Bytes& b) { b[2125] = 28; }, ImageFileError::kBadContent, "modulation code 28"},
      {"Kavel modulation", [](Bytes& b) { b[2156] = 5; }, ImageFileError::kBadContent,
       "Kavel modulation code 5"},
      {"sweep stop", [](Bytes& b) { b[2128] = 0x01; b[2129] = 0x08; }, ImageFileError::kBadContent,
       "sweep stop length 2049"},
      {"pattern too short", [](Bytes& b) { b[2092] = 1; b[2096] = 8; b[2097] = 0; },
       ImageFileError::kBadContent, "PL-test pattern length 8"},
      {"pattern too long", [](Bytes& b) { b[2092] = 1; b[2096] = 0xA9; b[2097] = 0x07; },
       ImageFileError::kBadContent, "PL-test pattern length 1961"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ImageBytes(TxSettings::BuiltIn());
    c.damage(bytes);
    WriteAll(Path("bad.lmxt"), bytes);
    TxSettings kept;
    // 77 differs from the default 0 and from the 100 in the built-in image, so both a reset and a
    // partly applied file would show in the final comparison.
    kept.SetPacketCount(77);
    const TxSettings before = kept;
    const ImageFileResult r = kept.Load(Path("bad.lmxt"));
    EXPECT_EQ(r.error, c.error);
    // Only a part of the message is compared because the full text also carries the scratch
    // folder's path, which changes from run to run.
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("bad.lmxt"), std::string::npos) << r.message;
    EXPECT_EQ(kept, before);
  }
}

TEST_F(TxSettingsFileTest, PatternLengthIsNotCheckedWhileTheGeneratorIsOff) {
  TxSettings s = TxSettings::BuiltIn();
  // Length 0 lies below the accepted range, where 8 is already refused with the generator on. The
  // built-in profile has it off, so the value must be saved and loaded unchanged.
  s.SetGeneratorLength(0);
  ASSERT_TRUE(s.Save(Path("off.lmxt")).ok());
  TxSettings loaded;
  EXPECT_TRUE(loaded.Load(Path("off.lmxt")).ok());
  EXPECT_EQ(loaded, s);
}

TEST_F(TxSettingsFileTest, MissingFileAndUnwritablePlaceAreReported) {
  TxSettings s;
  const ImageFileResult read = s.Load(Path("absent.lmxt"));
  // A missing file has its own error code; an existing but empty one gives kTooShort instead.
  EXPECT_EQ(read.error, ImageFileError::kCannotOpen);
  EXPECT_NE(read.message.find("absent.lmxt"), std::string::npos);

  // Save does not create the missing parent folder but reports that it cannot open the file.
  const ImageFileResult write = s.Save(Path("no_such_folder/x.lmxt"));
  EXPECT_EQ(write.error, ImageFileError::kCannotOpen);
}

TEST_F(TxSettingsFileTest, SaveReplacesAnExistingFileWhole) {
  // The old file is longer than the 2184 bytes of a profile. A leftover tail would break this
  // comparison and would make Load refuse the file as too long.
  WriteAll(Path("old.lmxt"), Bytes(5000, 0x77));
  const TxSettings s = TxSettings::BuiltIn();
  ASSERT_TRUE(s.Save(Path("old.lmxt")).ok());
  EXPECT_EQ(ReadAll(Path("old.lmxt")), ImageBytes(s));
}

}  // namespace
