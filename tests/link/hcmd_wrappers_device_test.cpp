// The device (type 0) and operating-state (type 1) commands: the request of
// each on the wire and its result for every kind of reply.
#include <cstring>

#include "link/hcmd_wrappers_sim_fixture.h"

namespace {

using namespace wrappers_test;

// Checks the HCmd command wrappers from both ends: the exact frame each one writes, and the result
// and outputs it makes of a reply. Three functions build tables of cases; the tests hand them to a
// fixture, which plays one reply per outcome and compares the text returned by the case's lambda.
// Many output variables start from marker values such as 9, 99 or 0xEE, so that text also shows
// whether a failed call left them alone. Multi-byte numbers in the payloads are little-endian. Two
// further tests cover requests refused before sending and the choice ResetModem makes.
const std::string kNo = "1";       // CmdStatus: no response
const std::string kRefused = "2";  // CmdStatus: refused
// Rows without outputs compare the bare CmdStatus digit. Rows with outputs put the same digit
// first, as in "2 9 9 9" for a refused call that left three values at 9.
const std::string kDone = "0";

// Ping stands apart from the other rows: a reply with status 0 still gives true, and only a
// missing reply gives false. The reads also refuse a reply of the wrong length, even when its
// status is 1.
std::vector<WrapperCase> DeviceCases() {
  return {
      {"Ping", 0x00, {}, [](HCmd& h) { return Str(h.Ping()); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "true"}, {Reply::None(), "false"}}},
      {"GetRomVersion", 0x01, {0x00},
       [](HCmd& h) {
         // The reply needs three data bytes, one per output. 0x21 comes back as 33, while a
         // two-byte reply sets none of the three, not even the two values it carries.
         uint32_t a = 9, b = 9, c = 9;
         const CmdStatus s = h.GetRomVersion(&a, &b, &c);
         // The casts are required: a uint32_t converts equally well to int and to bool, so Str
         // would be ambiguous.
         return Str(s) + " " + Str(int(a)) + " " + Str(int(b)) + " " + Str(int(c));
       },
       {{Reply::Ok({0x21, 0x03, 0x04}), "0 33 3 4"},
        {Reply::Status(0, {1, 2, 3}), "2 9 9 9"},
        {Reply::Ok({0x21, 0x03}), "2 9 9 9"},
        {Reply::None(), "1 9 9 9"}}},
      {"GetFreeMemory", 0x02, {0x00},
       [](HCmd& h) {
         // Unlike the ROM version outputs, this one does not keep its old value on failure: 77
         // becomes 0. On success the bytes 00 60 01 00 read as 0x00016000, which is 90112.
         uint32_t bytes = 77;
         const CmdStatus s = h.GetFreeMemory(&bytes);
         return Str(s) + " " + std::to_string(bytes);
       },
       {{Reply::Ok({0x00, 0x60, 0x01, 0x00}), "0 90112"},
        {Reply::Status(0, {0x00, 0x60, 0x01, 0x00}), "2 0"},
        {Reply::Ok({0x00, 0x60}), "2 0"},
        {Reply::None(), "1 0"}}},
      {"ReadDescriptor", 0x03, {0x04},
       [](HCmd& h) {
         StorageDescriptor d;
         // The index is an input and goes out as the single request byte. A full reply is 13
         // bytes: index, two 16-bit sizes and two 32-bit addresses.
         d.byIndex = 4;
         // Marks the descriptor so that a failed read shows: the 1 must survive a refusal, a short
         // reply and a missing reply, while success replaces it with 16.
         d.wImageSize = 1;
         const CmdStatus s = h.ReadDescriptor(&d);
         return Str(s) + " " + std::to_string(d.wImageSize) + " " + std::to_string(d.wStackSize) +
                " " + std::to_string(d.dwEEPROMAddress) + " " + std::to_string(d.dwRAMAddress);
       },
       {{Reply::Ok({4, 0x10, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}),
         "0 16 32 256 305419896"},
        {Reply::Status(0, {4, 0x10, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 1, 0, 0, 0}),
         "2 1 0 0 0"},
        {Reply::Ok({4, 0x10, 0x00, 0x20}), "2 1 0 0 0"},
        {Reply::None(), "1 1 0 0 0"}}},
      {"WriteDescriptor", 0x04,
       {2, 0x34, 0x12, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11},
       [](HCmd& h) {
         // Each field has a different value, so a swapped field or byte order changes the frame:
         // 0x1234 must go out as 34 12 and 0x11223344 as 44 33 22 11.
         StorageDescriptor d{2, 0x1234, 0x100, 0x8000, 0x11223344};
         return Str(h.WriteDescriptor(d));
       },
       {{Reply::Ok(), kDone}, {Reply::Status(0), kRefused}, {Reply::None(), kNo}}},
      {"ReadMemory", 0x07, {0x00, 0x10, 0x00, 0x00, 3},
       [](HCmd& h) {
         uint8_t out[3] = {0xEE, 0xEE, 0xEE};
         // The address takes four request bytes and the count one. The reply must hold exactly the
         // count asked for, so both two and four bytes are refused when three were requested.
         const CmdStatus s = h.ReadMemory(0x1000, out, 3);
         return Str(s) + " " + Hex(out, 3);
       },
       {{Reply::Ok({1, 2, 3}), "0 01 02 03"},
        {Reply::Ok({1, 2}), "2 ee ee ee"},  // fewer bytes than asked: nothing copied
        {Reply::Ok({1, 2, 3, 4}), "2 ee ee ee"},
        {Reply::Status(0, {1, 2, 3}), "2 ee ee ee"},
        {Reply::None(), "2 ee ee ee"}}},  // no reply is a refusal here
      {"WriteMemoryData", 0x08, {0x10, 0x00, 0x00, 0x00, 0xDE, 0xAD},
       [](HCmd& h) {
         // With a data pointer the bytes follow the four address bytes unchanged. With a null
         // pointer, as in the two fill rows below, the last argument picks the filler: 1 sends
         // zeros and 0 sends FF, repeated count times.
         const uint8_t data[2] = {0xDE, 0xAD};
         return Str(h.WriteMemory(0x10, data, 2, 0));
       },
       {{Reply::Ok(), kDone}, {Reply::Status(0), kRefused}, {Reply::None(), kNo}}},
      {"WriteMemoryZeroFill", 0x08, {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       [](HCmd& h) { return Str(h.WriteMemory(0x20, nullptr, 3, 1)); },
       {{Reply::Ok(), kDone}}},
      {"WriteMemoryOnesFill", 0x08, {0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF},
       [](HCmd& h) { return Str(h.WriteMemory(0x20, nullptr, 2, 0)); }, {{Reply::Ok(), kDone}}},
      {"ReadNoisePattern", 0x0F, {0, 7},
       [](HCmd& h) {
         uint8_t out[4] = {};
         // The count leaves out the two leading reply bytes, which are not copied either: 0A 0B 01
         // 02 03 gives a count of 3. It stays 99 when the call fails.
         uint16_t n = 99;
         const bool ok = h.ReadNoisePattern(7, out, &n);
         return Str(ok) + " " + std::to_string(n) + " " + Hex(out, 4);
       },
       {{Reply::Ok({0xA, 0xB, 1, 2, 3}), "true 3 01 02 03 00"},
        {Reply::Status(2, {0xA, 0xB, 1}), "false 99 00 00 00 00"},  // only status 1 counts
        {Reply::Ok({0xA}), "false 99 00 00 00 00"},
        {Reply::Ok({0xA, 0xB, 1, 2, 3, 4, 5}), "false 99 00 00 00 00"},  // longer than the row
        {Reply::None(), "false 99 00 00 00 00"}}},
      {"ReadNoisePatternInfo", 0x0F, {1, 0},
       [](HCmd& h) {
         // Again two leading bytes are skipped, so four reply bytes just fill this array and a
         // fifth makes the call fail with nothing copied.
         uint8_t out[2] = {};
         uint16_t n = 99;
         const bool ok = h.ReadNoisePatternInfo(out, &n);
         return Str(ok) + " " + std::to_string(n) + " " + Hex(out, 2);
       },
       {{Reply::Ok({0, 0, 5, 6}), "true 2 05 06"}, {Reply::Ok({}), "false 99 00 00"},
        {Reply::Ok({0, 0, 5, 6, 7}), "false 99 00 00"}}},
  };
}

// All but the last three rows share command byte 0x10 and are told apart by the first payload
// byte. TestCommand sends its second argument for 3, 6 and 10 but drops it for 7, where 0x42 never
// reaches the wire. StartCcp puts its arguments in another order than the call does: 5, then 0x70,
// 0xF0, 500 (F4 01 00 00), 10 and 11.
std::vector<WrapperCase> TestAccessCases() {
  return {
      {"SubBandRead", 0x10, {0},
       [](HCmd& h) {
         uint8_t out[3] = {};
         // Here status 5 counts as success and status 0 as failure, and the data is copied from
         // its first byte. A fourth byte would not fit the array, so that reply fails and the
         // count stays 99.
         uint16_t n = 99;
         const bool ok = h.SubBandRead(out, &n);
         return Str(ok) + " " + std::to_string(n) + " " + Hex(out, 3);
       },
       {{Reply::Status(5, {1, 2, 3}), "true 3 01 02 03"},
        {Reply::Status(5, {1, 2, 3, 4}), "false 99 00 00 00"},
        {Reply::Status(0, {1, 2, 3}), "false 99 00 00 00"},
        {Reply::None(), "false 99 00 00 00"}}},
      {"SendTestAccessForcesSubCommandOne", 0x10, {1, 0xAA, 0xBB},
       [](HCmd& h) {
         // The 0x77 must not appear on the wire: the wrapper sends 1 in the first position
         // whatever the caller put there, so callers keep that byte free and start their data at
         // the second.
         uint8_t buf[3] = {0x77, 0xAA, 0xBB};
         return Str(h.SendTestAccess(buf, 3));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
      {"TestCommandWithArgument", 0x10, {6, 0x42},
       [](HCmd& h) { return Str(h.TestCommand(6, 0x42)); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"TestCommand3HasArgument", 0x10, {3, 1}, [](HCmd& h) { return Str(h.TestCommand(3, 1)); },
       {{Reply::Ok(), "true"}}},
      {"TestCommand10HasArgument", 0x10, {10, 2},
       [](HCmd& h) { return Str(h.TestCommand(10, 2)); }, {{Reply::Ok(), "true"}}},
      {"TestCommandWithoutArgument", 0x10, {7}, [](HCmd& h) { return Str(h.TestCommand(7, 0x42)); },
       {{Reply::Ok(), "true"}, {Reply::None(), "false"}}},
      {"GetSubBandStatus", 0x10, {11},
       [](HCmd& h) {
         // The reply status is itself the output, so status 0 is a valid answer and gives true.
         // Only a missing reply fails, and it leaves the 99 in place.
         uint8_t st = 99;
         const bool ok = h.GetSubBandStatus(&st);
         return Str(ok) + " " + Str(int(st));
       },
       {{Reply::Status(4), "true 4"}, {Reply::Status(0), "true 0"}, {Reply::None(), "false 99"}}},
      {"SendScriptBlockAgent", 0x10, {12, 0x34, 0x12, 2, 0, 0xC1, 0xC2},
       [](HCmd& h) {
         // The caller reserves five bytes in front of the data for the header: sub-command, 0x1234
         // as 34 12, and the data count as 02 00. The last argument selects the sub-command, 12
         // for 1 and 18 for 0. The count passed covers only the data, not the header.
         uint8_t buf[7] = {0, 0, 0, 0, 0, 0xC1, 0xC2};
         return Str(h.SendScriptBlock(buf, 2, 0x1234, 1));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"SendScriptBlockPlain", 0x10, {18, 1, 0, 1, 0, 0xC1},
       [](HCmd& h) {
         uint8_t buf[6] = {0, 0, 0, 0, 0, 0xC1};
         return Str(h.SendScriptBlock(buf, 1, 1, 0));
       },
       {{Reply::Ok(), "true"}}},
      {"SendTestBlock20", 0x10, {20, 9, 0x02, 0x01, 1, 0, 0xD1},
       [](HCmd& h) {
         // This header is one byte longer than that of SendScriptBlock, because the last argument,
         // 9, goes out right after the sub-command. Data therefore starts at the seventh byte.
         uint8_t buf[7] = {0, 0, 0, 0, 0, 0, 0xD1};
         return Str(h.SendTestBlock20(buf, 1, 0x0102, 9));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"StartCcp", 0x10,
       {0x20, 0x05, 0x00, 0x70, 0xF0, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x0B,
        0x00},
       [](HCmd& h) { return Str(h.StartCcp(5, 10, 11, 0xF0, 0x70, 500)); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
      {"CcpCommand21", 0x10, {0x21}, [](HCmd& h) { return Str(h.CcpCommand21()); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"CcpCommand22", 0x10, {0x22}, [](HCmd& h) { return Str(h.CcpCommand22()); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"GetCcpDb", 0x10, {0x23},
       [](HCmd& h) {
         // The first two reply bytes form the head, 02 01 being 258, and the count covers only
         // what follows. A reply too short for the head or too long for the array changes none of
         // the outputs.
         uint16_t head = 9, n = 99;
         uint8_t db[3] = {};
         const bool ok = h.GetCcpDb(&head, db, &n);
         return Str(ok) + " " + std::to_string(head) + " " + std::to_string(n) + " " + Hex(db, 3);
       },
       {{Reply::Ok({0x02, 0x01, 7, 8}), "true 258 2 07 08 00"},
        {Reply::Ok({0x02, 0x01, 7, 8, 9, 10}), "false 9 99 00 00 00"},  // longer than the buffer
        {Reply::Ok({0x02}), "false 9 99 00 00 00"},
        {Reply::Status(0, {1, 2, 3}), "false 9 99 00 00 00"}}},
      {"GetCcpStatus", 0x10, {0x24},
       [](HCmd& h) {
         // The reply order differs from the argument order: power comes first, then rate, then the
         // 16-bit sent count. 70 03 10 00 thus gives 16, 112 and 3.
         uint16_t sent = 9;
         uint8_t power = 9, rate = 9;
         const bool ok = h.GetCcpStatus(&sent, &power, &rate);
         return Str(ok) + " " + std::to_string(sent) + " " + Str(int(power)) + " " +
                Str(int(rate));
       },
       {{Reply::Ok({0x70, 0x03, 0x10, 0x00}), "true 16 112 3"},
        {Reply::Ok({0x70, 0x03, 0x10}), "false 9 9 9"},
        {Reply::None(), "false 9 9 9"}}},
      {"ClearSubBandDb", 0x11, {0}, [](HCmd& h) { return Str(h.ClearSubBandDb()); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"ReadSubBandDb", 0x11, {1, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00},
       [](HCmd& h) {
         // One byte more than the three requested, so a copy beyond the count would show in the
         // last position. A short reply is the exception to all-or-nothing: its bytes are copied
         // although the call returns false.
         uint8_t out[4] = {};
         const bool ok = h.ReadSubBandDb(0x100, 3, out);
         return Str(ok) + " " + Hex(out, 4);
       },
       {{Reply::Ok({1, 2, 3}), "true 01 02 03 00"},
        {Reply::Ok({1, 2, 3, 4}), "true 01 02 03 00"},  // never more than asked
        {Reply::Ok({1, 2}), "false 01 02 00 00"},        // short: a failed read
        {Reply::Status(0, {1}), "false 00 00 00 00"}}},
      {"GetSubBandData", 0x11, {2},
       [](HCmd& h) {
         // The reply must be exactly four bytes, where 10 20 00 00 is 0x2010 or 8208. Both a
         // shorter and a longer one leave the 7.
         uint32_t freeBytes = 7;
         const bool ok = h.GetSubBandData(&freeBytes);
         return Str(ok) + " " + std::to_string(freeBytes);
       },
       {{Reply::Ok({0x10, 0x20, 0x00, 0x00}), "true 8208"},
        {Reply::Ok({0x10, 0x20}), "false 7"},  // not the one u32
        {Reply::Ok({0x10, 0x20, 0x00, 0x00, 0x01}), "false 7"},
        {Reply::Status(0, {1, 0, 0, 0}), "false 7"}}},
  };
}

// Reset and GoOnline translate the reply status into result codes. Reset gives 0 for 6, 7, 8, 64
// and 65, 128 for 66, and 2 for 9 and 0. GoOnline gives 0 for 1, 2 for 0, 3 for 2 and 4 for 3, and
// also 0 for 200. Restart hands the status through, 0x4A as 74, and keeps 255 for no reply, so its
// 0 means something else than the 0 of the other two.
std::vector<WrapperCase> StateCases() {
  return {
      {"Reset", 0x20, {}, [](HCmd& h) { return Str(h.Reset()); },
       {{Reply::Status(6), "0"},
        {Reply::Status(7), "0"},
        {Reply::Status(8), "0"},
        {Reply::Status(64), "0"},
        {Reply::Status(65), "0"},
        {Reply::Status(66), "128"},
        {Reply::Status(9), "2"},
        {Reply::Status(0), "2"},
        {Reply::None(), "1"}}},
      {"StartSingleDevice", 0x21, {0}, [](HCmd& h) { return Str(h.StartSingleDevice()); },
       {{Reply::Ok(), kDone}, {Reply::Status(0), kRefused}, {Reply::None(), kNo}}},
      {"GoOnline", 0x22, {}, [](HCmd& h) { return Str(h.GoOnline()); },
       {{Reply::Status(1), "0"},
        {Reply::Status(0), "2"},
        {Reply::Status(2), "3"},
        {Reply::Status(3), "4"},
        {Reply::Status(200), "0"},
        {Reply::None(), "1"}}},
      {"GoOffline", 0x23, {}, [](HCmd& h) { return Str(h.GoOffline()); },
       {{Reply::Ok(), kDone}, {Reply::Status(0), kRefused}, {Reply::None(), kNo}}},
      {"Restart", 0x24, {}, [](HCmd& h) { return Str(h.Restart()); },
       {{Reply::Status(0x4A), "74"}, {Reply::Status(0), "0"}, {Reply::None(), "255"}}},
      {"GetErrorCode", 0x25, {},
       [](HCmd& h) {
         // The code travels in the status byte, so a status of 0 cannot be reported as a code: the
         // call is refused and the 99 stays.
         uint8_t code = 99;
         const CmdStatus s = h.GetErrorCode(&code);
         return Str(s) + " " + Str(int(code));
       },
       {{Reply::Status(7), "0 7"}, {Reply::Status(0), "2 99"}, {Reply::None(), "1 99"}}},
  };
}

TEST(HCmdDeviceWrappers, EachRequestOnTheWireAndEachReplyKind) {
  // The fixture can fail to come up, so Ok is asserted before the table runs.
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(DeviceCases());
}

TEST(HCmdDeviceWrappers, TestAccessSubCommandsOnTheWireAndEachReplyKind) {
  // The scripted port delivers its reply from within Write, so this table needs no start-up check.
  WireFixture f;
  f.Run(TestAccessCases());
}

TEST(HCmdStateWrappers, EachRequestOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(StateCases());
}

TEST(HCmdDeviceWrappers, OverlongRequestsAreRefusedUnsent) {
  WireFixture f;
  // One byte beyond the limit and really allocated, so the count passed below never exceeds the
  // buffer.
  std::vector<uint8_t> data(HCmd::kMaxMemoryWrite + 1, 0x5A);
  EXPECT_EQ(f.hcmd().WriteMemory(0, data.data(), HCmd::kMaxMemoryWrite + 1, 0),
            CmdStatus::Refused);
  // A fill has a limit of its own, and no buffer is needed to exceed it.
  EXPECT_EQ(f.hcmd().WriteMemory(0, nullptr, HCmd::kMaxMemoryFill + 1, 1), CmdStatus::Refused);
  std::vector<uint8_t> block(2200, 0);
  // With its five header bytes this makes 2111 payload bytes, as do the 2105 below with their six.
  // The vector is larger than both.
  EXPECT_FALSE(f.hcmd().SendScriptBlock(block.data(), 2106, 0, 0));
  EXPECT_FALSE(f.hcmd().SendTestBlock20(block.data(), 2105, 0, 0));
  // A length of 0 leaves no room for the sub-command byte.
  EXPECT_FALSE(f.hcmd().SendTestAccess(block.data(), 0));
  // This is what proves the refusal for the calls returning bool: nothing is scripted, so a
  // request that did go out would time out and give false as well.
  EXPECT_TRUE(f.port().Writes().empty());

  // The largest ones still go out whole.
  f.port().Script({Reply::Ok()});
  EXPECT_EQ(f.hcmd().WriteMemory(0, data.data(), HCmd::kMaxMemoryWrite, 0), CmdStatus::Done);
  ASSERT_EQ(f.port().Writes().size(), 1u);
  // Four bytes for the CA mark, the length and the flags, two for the command and the checksum,
  // four for the address, then the data.
  EXPECT_EQ(f.port().Writes()[0].size(), 4u + 2u + 4u + HCmd::kMaxMemoryWrite);
}

// The reset type decides between the two ways of resetting the modem.
TEST(HCmdStateWrappers, ResetModemResetsOrRestartsByTheResetType) {
  // The expected value shows which path ran: 0 is what Reset makes of status 6, while 0x42 is the
  // status that Restart passes on unchanged.
  struct Case {
    const char* name;
    Reply resetType;  // reply to the read of table 6 index 517
    uint8_t wantedCommand;
    uint8_t expected;
  } cases[] = {
      {"TypeNonZeroUsesReset", Reply::Ok({0x01, 0x00}), 0x20, 0},
      {"TypeZeroUsesRestart", Reply::Ok({0x00, 0x00}), 0x24, 0x42},
      {"ReadRefusedUsesRestart", Reply::Status(0), 0x24, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireFixture f;
    // Answers by command byte, not from a queue, so the replies stay matched to their requests
    // however many reads come before the reset.
    f.port().Answer([&c](const std::vector<uint8_t>& req) {
      if (req[4] == 0x42) return c.resetType;
      if (req[4] == 0x20) return Reply::Status(6);
      return Reply::Status(0x42);
    });
    EXPECT_EQ(f.hcmd().ResetModem(), c.expected);
    const auto writes = f.port().Writes();
    ASSERT_FALSE(writes.empty());
    // The read of the reset type must come first; index 517 is 0x0205 and goes out as 05 02.
    EXPECT_EQ(Hex(writes.front()), Hex(Frame(0, 0x42, {6, 0x05, 0x02, 0x01, 0x00})));
    EXPECT_EQ(writes.back()[4], c.wantedCommand);
  }
}

}  // namespace
