// StorageCtl's jobs against the simulated EEPROM: the exact command
// sequences, progress, messages and log texts, failures part-way, the
// single-job rule, reads to files and the descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storagectl_fixture.h"

namespace {

using storage_test::Bytes;
using storage_test::Repeat;
using Lines = std::vector<std::string>;

// Every test gets a newly built fixture, so memory, recorded lines and controller state do not
// carry over between tests, only between the cases inside one.
class StorageJobs : public storage_test::StorageFixture {};

// A fill of 1 erases with 0x00 and the other values tried here with 0xFF. The three lists are
// compared whole, so order and number of lines matter too.
struct EraseCase {
  const char* name;
  uint32_t address, size, fill;
  Lines writes;
  Lines progress;
  Lines logs;
};

// 130 bytes from 1000 split into 64 at 1000, 64 at 1064 and 2 at 1128. Progress counts full chunks
// only: after the opening 100 100 it goes 2 2, 2 1, 2 0, and the 2-byte rest adds no step. With 3
// bytes there is no full chunk, so the total is 0.
TEST_F(StorageJobs, EraseSendsFullChunksThenTheRestWithTheFill) {
  const std::string zeros64 = Repeat(" 00", 64);
  const std::string ffs64 = Repeat(" ff", 64);
  const EraseCase cases[] = {
      {"130 bytes at 1000 with 0x00",
       1000, 130, 1,
       {"1000:" + zeros64, "1064:" + zeros64, "1128: 00 00"},
       {"progress erase 100 100", "progress erase 2 2", "progress erase 2 1", "progress erase 2 0"},
       {"log   erasing 1000, 64 bytes", "log   erasing 1064, 64 bytes",
        "log   erasing 1128, 2 bytes", "log OK: Erased (1000,130)"}},
      {"one whole chunk with 0xFF",
       0, 64, 0,
       {"0:" + ffs64},
       {"progress erase 100 100", "progress erase 1 1", "progress erase 1 0"},
       {"log   erasing 0, 64 bytes", "log OK: Erased (0,64)"}},
      {"less than a chunk, any fill other than 1 gives 0xFF",
       7, 3, 5,
       {"7: ff ff ff"},
       {"progress erase 100 100", "progress erase 0 0"},
       {"log   erasing 7, 3 bytes", "log OK: Erased (7,3)"}},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    eeprom_->ClearWrites();
    // WaitJobEnd looks for the first message, so the lines of the case before have to go.
    rec_.Clear();
    // True means that the job was started; how it ended is known only from the hooks, after
    // WaitJobEnd.
    ASSERT_TRUE(storage_->Erase(c.address, c.size, c.fill));
    rec_.WaitJobEnd();
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(rec_.With("progress"), c.progress);
    EXPECT_EQ(rec_.With("log"), c.logs);
    EXPECT_EQ(rec_.With("msg"), Lines{"msg EEPROM Erased Successfully|Success|I"});
    EXPECT_EQ(rec_.With("busy1"), (Lines{"busy1 1", "busy1 0"}));
    EXPECT_EQ(rec_.With("busy4"), (Lines{"busy4 1", "busy4 0"}));
    // Nothing waits between the last busy line and this check, so the controller has to be idle by
    // the time it makes that call.
    EXPECT_EQ(storage_->GetState(), kStorageIdle);
  }
}

TEST_F(StorageJobs, EraseStopsAtTheFirstRefusedCommand) {
  // 1070 is inside the second chunk, 1064 to 1127, not at its start: the refusal hits a command
  // whose range covers the address. Of the 200 bytes only the first chunk is written, and the
  // third chunk and the rest are not attempted.
  eeprom_->RefuseAddress(1070);
  ASSERT_TRUE(storage_->Erase(1000, 200, 1));
  rec_.WaitJobEnd();
  EXPECT_EQ(Writes(), Lines{"1000:" + Repeat(" 00", 64)});
  EXPECT_EQ(rec_.With("msg"), Lines{"msg EEPROM Erase Error|Error|E"});
  EXPECT_EQ(rec_.With("log").back(), "log ERROR: Cannot erase storage");
}

TEST_F(StorageJobs, WriteImageSendsChecksumLengthBlocksAndRest) {
  const Bytes image = {0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_TRUE(storage_->LoadBinImage(TempFile("five.bin", image), 5));
  // The checksum comes from the code under test, so this test settles where it is stored and in
  // which byte order; its value is checked in MatchesVectorsWorkedOutByHand.
  const uint16_t sum = StorageCtl::ImageChecksum(image.data(), 5);
  char sumText[16];
  // Low byte first: a sum of 0x2B20 would read "0: 20 2b".
  std::snprintf(sumText, sizeof sumText, "0: %02x %02x", sum & 0xFF, sum >> 8);

  ASSERT_TRUE(storage_->StartWriteImage(0, 2));
  rec_.WaitJobEnd();
  // The image gets a 4-byte header, checksum at 0 and length at 2, and its own bytes begin at 4.
  // Five bytes in blocks of 2 make two blocks and a rest of 1.
  EXPECT_EQ(Writes(), (Lines{sumText, "2: 05 00", "4: 11 22", "6: 33 44", "8: 55"}));
  // The total of 2 is the number of full blocks; the two header writes and the last byte are not
  // counted.
  EXPECT_EQ(rec_.With("progress"), (Lines{"progress apl 100 100", "progress apl 2 2",
                                          "progress apl 2 1", "progress apl 2 0"}));
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Write Success|Success|I"});
  EXPECT_EQ(rec_.Lines().back(), "log OK: Data Written (0,5)");

  // Verify right after the write passes; one changed byte makes it fail.
  struct VerifyCase {
    const char* name;
    uint32_t pokeAt;  // 0xFFFFFFFF: nothing changed
    const char* message;
    const char* log;
  };
  // Address 6 is the third image byte, after the 4 header bytes. Address 3 is the high byte of the
  // length, so flipping its lowest bit turns 5 into 261.
  const VerifyCase verifies[] = {
      {"as written", 0xFFFFFFFF, "msg Data Verified|Success|I", "log OK: Verified (0,5)"},
      {"one image byte changed", 6, "msg Data Verification Failed|Error|E",
       "log Data Verification Failed"},
      {"length field changed", 3, "msg Data Verification Failed|Error|E",
       "log Data Verification Failed"},
  };
  for (const VerifyCase& v : verifies) {
    SCOPED_TRACE(v.name);
    if (v.pokeAt != 0xFFFFFFFF) {
      // Flipping one bit is undone by flipping it again, which is how the memory is restored after
      // the check and the next case starts from the data as written.
      const Bytes changed = {static_cast<uint8_t>(eeprom_->Read(v.pokeAt, 1)[0] ^ 0x01)};
      eeprom_->Poke(v.pokeAt, changed);
    }
    rec_.Clear();
    ASSERT_TRUE(storage_->StartVerify(0));
    rec_.WaitJobEnd();
    EXPECT_EQ(rec_.With("msg"), Lines{v.message});
    EXPECT_EQ(rec_.With("log"), Lines{v.log});
    EXPECT_EQ(rec_.With("progress"),
              (Lines{"progress apl 100 100", "progress apl 0 0"}));  // 9 bytes: the rest only
    if (v.pokeAt != 0xFFFFFFFF) {
      const Bytes restored = {static_cast<uint8_t>(eeprom_->Read(v.pokeAt, 1)[0] ^ 0x01)};
      eeprom_->Poke(v.pokeAt, restored);
    }
  }

  // The EEPROM as written, but one byte of the loaded image differs.
  const Bytes changed = {0x11, 0x22, 0x33, 0x44, 0x56};
  // The checksum in the EEPROM still fits the bytes stored with it, so this failure can come only
  // from comparing them with the image now loaded.
  ASSERT_TRUE(storage_->LoadBinImage(TempFile("five-changed.bin", changed), 5));
  rec_.Clear();
  ASSERT_TRUE(storage_->StartVerify(0));
  rec_.WaitJobEnd();
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Data Verification Failed|Error|E"});
}

// Vectors worked out by hand from the rule (x0 = 0x1D0C2B7A, each step
// x := (x * 1103515245 + 12345) mod 2^31, so x1 = 0x2DC9DF2B):
//   5A:        0x5A ^ x0 = 0x1D0C2B20                              -> 0x2B20
//   01 02 03:  0x0201 ^ x0 = 0x1D0C297B; 0x03 ^ x1 = 0x2DC9DF28;
//              sum 0x4AD608A3                                      -> 0x08A3
//   FF FF FF FF: 0xFFFF ^ x0 = 0x1D0CD485; x1 ^ 0xFFFF = 0x2DC920D4;
//              sum 0x4AD5F559                                      -> 0xF559
TEST(ImageChecksum, MatchesVectorsWorkedOutByHand) {
  // Bytes are taken in pairs, low byte first, and an odd last byte stands alone as a word. The sum
  // is kept wider than the result: 0x297B + 0xDF28 carries out of the low half, and the low 16
  // bits, 0x08A3, are returned.
  const struct {
    Bytes image;
    uint16_t sum;
  } cases[] = {
      {{}, 0x0000},
      {{0x5A}, 0x2B20},
      {{0x01, 0x02, 0x03}, 0x08A3},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xF559},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image.size());
    // For the empty vector data() may be null, so a length of 0 must return 0 without reading.
    EXPECT_EQ(StorageCtl::ImageChecksum(c.image.data(), static_cast<uint32_t>(c.image.size())), c.sum);
  }
}

TEST_F(StorageJobs, ChecksumOfAnImageTracksEveryByte) {
  // Each byte and its position matter; an odd last byte counts too.
  const Bytes base = {1, 2, 3, 4, 5, 6, 7};
  const uint16_t sum = StorageCtl::ImageChecksum(base.data(), 7);
  // Flipping the top bit of a byte changes its word by 0x80 or 0x8000 and leaves the others alone,
  // so the 16-bit sum is bound to differ. Seven bytes cover three pairs and the odd last byte.
  for (std::size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes changed = base;
    changed[i] ^= 0x80;
    EXPECT_NE(StorageCtl::ImageChecksum(changed.data(), 7), sum);
  }
  // Swapping within a pair turns the word 0x0201 into 0x0102, which a plain sum of bytes would not
  // notice.
  const Bytes swapped = {2, 1, 3, 4, 5, 6, 7};
  EXPECT_NE(StorageCtl::ImageChecksum(swapped.data(), 7), sum);
  EXPECT_EQ(StorageCtl::ImageChecksum(base.data(), 0), 0);
}

TEST_F(StorageJobs, WriteRangeWritesThePrefixOfTheLoadedFile) {
  const Bytes file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(storage_->LoadBinImage(TempFile("ten.bin", file), 10));
  // Unlike an image write, a range write sends no checksum or length: the first file byte goes
  // straight to address 100. Seven bytes in blocks of 3 make two blocks and a rest of 1.
  ASSERT_TRUE(storage_->StartWriteRange(100, 7, 3));
  rec_.WaitJobEnd();
  EXPECT_EQ(Writes(), (Lines{"100: 00 01 02", "103: 03 04 05", "106: 06"}));
  EXPECT_EQ(rec_.With("progress"), (Lines{"progress write 100 100", "progress write 2 2",
                                          "progress write 2 1", "progress write 2 0"}));
  EXPECT_EQ(rec_.Lines().back(), "log OK: Data Written (100,7)");
}

TEST_F(StorageJobs, StartersRefuseBadSizesWithTheirMessage) {
  // Loaded once for the whole table. The refused starts must leave it in place, since the last
  // case writes these 10 bytes.
  ASSERT_TRUE(storage_->LoadBinImage(TempFile("ten.bin", Bytes(10, 0xAB)), 10));
  struct Case {
    const char* name;
    std::function<bool(StorageCtl&)> start;
    const char* message;  // nullptr: started
  };
  // Block sizes are tried on both sides of the upper limit, 1900 accepted and 1901 refused, and 0
  // has a message of its own. The read case asks for one byte more than 16777216.
  const Case cases[] = {
      {"image block 1901", [](StorageCtl& s) { return s.StartWriteImage(0, 1901); },
       "msg Buffer Size is too Big|Size Error|E"},
      {"image block 0", [](StorageCtl& s) { return s.StartWriteImage(0, 0); },
       "msg Wrong Block Size|Size Error|E"},
      {"range block 1901", [](StorageCtl& s) { return s.StartWriteRange(0, 5, 1901); },
       "msg Buffer Size is too Big|Size Error|E"},
      {"range block 0", [](StorageCtl& s) { return s.StartWriteRange(0, 5, 0); },
       "msg Wrong Block Size|Size Error|E"},
      {"range longer than the file", [](StorageCtl& s) { return s.StartWriteRange(0, 11, 4); },
       "msg Requested Size is Bigger than File Size|Size Error|E"},
      {"read above 16 MiB", [](StorageCtl& s) { return s.StartRead(0, (16u << 20) + 1); },
       "msg Wrong File Size|Size Error|E"},
      {"image block 1900", [](StorageCtl& s) { return s.StartWriteImage(0, 1900); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.Clear();
    eeprom_->ClearWrites();
    const bool started = c.start(*storage_);
    if (c.message == nullptr) {
      EXPECT_TRUE(started);
      rec_.WaitJobEnd();
      EXPECT_EQ(Writes().size(), 3u);  // checksum, length, the 10 bytes
      continue;
    }
    EXPECT_FALSE(started);
    // The message is the only line: a refused start raises no busy signal and logs nothing, so
    // there is no job end to wait for.
    EXPECT_EQ(rec_.Lines(), Lines{c.message});
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(StorageJobs, ImageTooLargeForItsLengthFieldIsNotWrittenOrVerified) {
  // The length is stored in 2 bytes, which reach 65535; 65536 would be stored as 0. Loading such a
  // file is allowed, and it is the two starters that refuse it.
  ASSERT_TRUE(storage_->LoadBinImage(TempFile("big.bin", Bytes(65536, 1)), 65536));
  EXPECT_FALSE(storage_->StartWriteImage(0, 1900));
  EXPECT_FALSE(storage_->StartVerify(0));
  EXPECT_EQ(rec_.With("msg"), (Lines{"msg Image Size is too Big|Size Error|E",
                                     "msg Image Size is too Big|Size Error|E"}));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(StorageJobs, TypedBytesGoOutIn64ByteBlocks) {
  Bytes typed(70);
  for (std::size_t i = 0; i < typed.size(); ++i) typed[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(storage_->StartWriteHex(500, 70, typed.data()));
  rec_.WaitJobEnd();
  const auto writes = eeprom_->Writes();
  ASSERT_EQ(writes.size(), 2u);
  // 70 bytes are one block of 64 at 500 and 6 bytes at 564; the single full block gives the
  // progress total of 1.
  EXPECT_EQ(writes[0].address, 500u);
  EXPECT_EQ(writes[0].bytes, Bytes(typed.begin(), typed.begin() + 64));
  EXPECT_EQ(writes[1].address, 564u);
  EXPECT_EQ(writes[1].bytes, Bytes(typed.begin() + 64, typed.end()));
  EXPECT_EQ(rec_.With("progress"),
            (Lines{"progress bin 100 100", "progress bin 1 1", "progress bin 1 0"}));
  // The typed bytes count as the loaded data afterwards, with their own length.
  EXPECT_EQ(storage_->GetLength(), 70u);
}

TEST_F(StorageJobs, WriteWithoutLoadedImageFailsAndWritesNothing) {
  // A missing image does not stop the start, unlike a bad size. The job runs, fails before its
  // first write and reports it through the message.
  ASSERT_TRUE(storage_->StartWriteImage(0, 64));
  rec_.WaitJobEnd();
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Write Error|Error|E"});
  EXPECT_EQ(rec_.Lines().back(), "log Data Write Failed");
}

// The expected content is computed from the memory bytes, so binary and text cases share one loop.
struct ReadCase {
  const char* name;
  uint32_t length;
  bool text;
  std::function<std::string(const Bytes&)> expected;  // file content from the memory
};

TEST_F(StorageJobs, ReadWritesBinaryOrHexText) {
  Bytes memory(70);
  // The cast wraps after 0xFF: byte 15 is 0xFF and byte 16 is 0x00, so the file has to carry zero
  // bytes and high values unchanged.
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0xF0 + i);
  eeprom_->Poke(0x200, memory);
  auto hexText = [](const Bytes& m, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x ", m[i]);
      s += b;
      // A line end follows every 32nd byte except the last of the read: with 70 bytes after 32 and
      // 64, with 64 bytes after 32 only. The space after each byte stays, even before a line end.
      if ((i + 1) % 32 == 0 && i + 1 != n) s += "\r\n";
    }
    return s;
  };
  const ReadCase cases[] = {
      {"binary 70", 70, false,
       [](const Bytes& m) { return std::string(m.begin(), m.begin() + 70); }},
      {"text 70: line ends after bytes 32 and 64", 70, true,
       [&](const Bytes& m) { return hexText(m, 70); }},
      {"text 64: no line end after the last byte", 64, true,
       [&](const Bytes& m) { return hexText(m, 64); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.Clear();
    const std::string path = TempPath(c.text ? "read.txt" : "read.bin");
    // Path and format are set before the start, because StartRead takes only address and length.
    storage_->SetReadFile(path, c.text ? 1 : 0);
    ASSERT_TRUE(storage_->StartRead(0x200, c.length));
    rec_.WaitJobEnd();
    const Bytes file = ReadFile(path);
    EXPECT_EQ(std::string(file.begin(), file.end()), c.expected(memory));
    EXPECT_EQ(rec_.With("msg"), Lines{"msg Read Data Success|Success|I"});
    EXPECT_EQ(rec_.Lines().back(), "log OK: Data Read (512," + std::to_string(c.length) + ")");
    // 70 and 64 bytes both hold one full chunk of 64, so the total is 1 in all three cases.
    EXPECT_EQ(rec_.With("progress").back(), "progress read 1 0");
  }
  // The read took the place of the loaded image: nothing is left to write.
  EXPECT_EQ(storage_->GetLength(), 0u);
}

TEST_F(StorageJobs, ReadOfARefusedRangeLeavesNoFile) {
  // 0x240 is 64 bytes into the range, so the first chunk can be read and the second is refused.
  // The data already read must not be left behind as a partial file.
  eeprom_->RefuseAddress(0x240);
  const std::string path = TempPath("never.bin");
  storage_->SetReadFile(path, 0);
  ASSERT_TRUE(storage_->StartRead(0x200, 128));
  rec_.WaitJobEnd();
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Read Data Error|Error|E"});
  EXPECT_EQ(rec_.Lines().back(), "log Data Read Failed");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StorageJobs, ReadIntoAFolderSaysWhereAndWhy) {
  const std::string path = TempPath("folder.bin");
  // The EEPROM read itself can succeed here; it is saving to a path taken by a folder that fails.
  // In that case the message gains a second line with path and reason, still recorded as one
  // entry.
  std::filesystem::create_directory(path);
  storage_->SetReadFile(path, 0);
  ASSERT_TRUE(storage_->StartRead(0x200, 16));
  rec_.WaitJobEnd();
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Read Data Error\n" + path + ": it is a folder|Error|E"});
  EXPECT_TRUE(std::filesystem::is_directory(path));
  std::filesystem::remove(path);
}

TEST_F(StorageJobs, NoJobStartsWhileAnotherRuns) {
  // Holding the port's writes keeps the erase running for as long as the test needs. The wait
  // below makes sure the job has reached the port before the other starts are tried.
  port_.StallWrites();
  ASSERT_TRUE(storage_->Erase(0, 64, 1));
  ASSERT_TRUE(port_.WaitForStalledWriter(5000));
  const Bytes typed = {1, 2, 3};
  // The four refused starts give no message and no busy signal: the one message recorded below
  // comes from ReadDescriptor.
  EXPECT_FALSE(storage_->StartWriteHex(10, 3, typed.data()));
  EXPECT_FALSE(storage_->Erase(100, 64, 1));
  EXPECT_FALSE(storage_->StartVerify(0));
  EXPECT_FALSE(storage_->StartRead(0, 10));
  EXPECT_EQ(storage_->GetState(), kStorageErase);
  EXPECT_EQ(rec_.With("busy1"), Lines{"busy1 1"});
  // The output pointers are null, so the call has to be refused before it stores a result.
  EXPECT_FALSE(storage_->ReadDescriptor(0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(rec_.With("msg"), Lines{"msg Descriptor Read Error|Error|E"});
  // The descriptor's message would otherwise be taken for the end of the erase. Clearing comes
  // before Release, so that the erase's own message cannot be wiped.
  rec_.Clear();
  port_.Release();
  rec_.WaitJobEnd();
  EXPECT_EQ(Writes(), Lines{"0:" + Repeat(" 00", 64)});
  EXPECT_EQ(rec_.With("msg"), Lines{"msg EEPROM Erased Successfully|Success|I"});
  // The matching "busy1 1" went with the clear above.
  EXPECT_EQ(rec_.With("busy1"), Lines{"busy1 0"});
  // Once idle, the next job starts.
  rec_.Clear();
  EXPECT_TRUE(storage_->StartWriteHex(10, 3, typed.data()));
  rec_.WaitJobEnd();
}

TEST_F(StorageJobs, DescriptorsRoundTripAndRefuseIndexNine) {
  // Runs to its end inside the call, so the lines can be compared at once without WaitJobEnd. It
  // raises busy signals 1 and 2 only.
  ASSERT_TRUE(storage_->WriteDescriptor(3, 4000, 512, 0x12340, 0x8000));
  EXPECT_EQ(rec_.Lines(), (Lines{"busy1 1", "busy2 1",
                                 "msg Descriptor was Successfully Written|Success|I", "busy1 0",
                                 "busy2 0"}));
  const auto record = eeprom_->Descriptor(3);
  // The 13 bytes are the index, then image size and stack size in 2 bytes each, then EEPROM and
  // RAM address in 4 bytes each, low byte first: 4000 is 0x0FA0, stored as A0 0F, and 0x12340 is
  // stored as 40 23 01 00.
  EXPECT_EQ(Bytes(record.begin(), record.end()),
            (Bytes{3, 0xA0, 0x0F, 0x00, 0x02, 0x40, 0x23, 0x01, 0, 0x00, 0x80, 0, 0}));
  uint16_t image = 0, stack = 0;
  uint32_t eepromAddress = 0, ram = 0;
  ASSERT_TRUE(storage_->ReadDescriptor(3, &image, &stack, &eepromAddress, &ram));
  EXPECT_EQ(image, 4000);
  EXPECT_EQ(stack, 512);
  EXPECT_EQ(eepromAddress, 0x12340u);
  EXPECT_EQ(ram, 0x8000u);

  rec_.Clear();
  EXPECT_FALSE(storage_->ReadDescriptor(9, &image, &stack, &eepromAddress, &ram));
  EXPECT_FALSE(storage_->WriteDescriptor(9, 1, 1, 1, 1));
  // Both calls refuse index 9 before any busy signal.
  EXPECT_EQ(rec_.Lines(), (Lines{"msg Descriptor Read Error|Error|E",
                                 "msg Descriptor Write Error|Error|E"}));
  // The refused read leaves the caller's variables as they were.
  EXPECT_EQ(image, 4000);
}

}  // namespace
