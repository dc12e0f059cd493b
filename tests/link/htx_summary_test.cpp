// The transmit engine without a modem: summary texts and what the hooks
// receive, the time-stamp table and its ._tx file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/htx.h"

namespace {

// Collects what the hooks hand over. A hook is a plain function plus a context pointer, so the
// functions are static and cast ctx back to the Seen given when the hook was set. Text, progress
// and packet values keep only the latest call; tables counts calls.
struct Seen {
  std::string text;
  uint32_t done = 0, total = 0;
  int tables = 0;
  uint32_t tablePackets = 0;

  // Assigning to a std::string copies the characters, so the check does not depend on how long the
  // pointer stays valid.
  static void Text(void* ctx, const char* text) { static_cast<Seen*>(ctx)->text = text; }
  static void Progress(void* ctx, uint32_t done, uint32_t total) {
    static_cast<Seen*>(ctx)->done = done;
    static_cast<Seen*>(ctx)->total = total;
  }
  static void Table(void* ctx, const MsTable& table) {
    ++static_cast<Seen*>(ctx)->tables;
    static_cast<Seen*>(ctx)->tablePackets = table.packetsInAll();
  }
};

// change edits a copy of the built-in profile, so a case lists only its differences. name becomes
// part of the test name, so it must be unique and use only letters, digits or underscores.
struct SummaryCase {
  const char* name;
  std::function<void(TxSettings&)> change;
  const char* text;
};

// Gives every byte its own value, 1 to 16, so the expected text reveals the byte order: index 15
// is printed first (10) and index 0 last (01), with a break after eight bytes.
void SerialOneToSixteen(TxSettings& p) {
  for (std::size_t i = 0; i < TxSettings::kSerialSize; ++i) {
    p.serialArea()[i] = static_cast<uint8_t>(i + 1);
  }
}

const SummaryCase kSummaryCases[] = {
    {"BuiltInProfile", [](TxSettings&) {},
     "Intranetworking Unicast\r\nDestination ID: 2 port: 0\r\n"
     "Priority:             normal\r\nService:           ack\r\nPayload:          5\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              8\r\n"},
    {"BroadcastWithNumberAndStamp",
     [](TxSettings& p) {
       // Compared with the built-in case, these settings raise the printed payload from 5 to 21. A
       // broadcast has no destination ID, so the port gets its own line.
       p.SetAddressing(kAddrIntraBroadcast);
       p.SetPort(3);
       p.SetPriority(1);
       p.SetService(0);
       // Zero hops is printed as the word "default", not as a number.
       p.SetHops(0);
       p.SetPacketNumberFlag(true);
       p.SetCounterBytes(3);
       p.SetTimeStamp(true);
     },
     "Intranetworking Broadcast\r\nPort: 3\r\n"
     "Priority:             high\r\nService:           unack\r\nPayload:          21\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              default\r\n"},
    {"LongUnicastShowsTheSerialNumber",
     [](TxSettings& p) {
       p.SetAddressing(kAddrIntraUnicastLong);
       SerialOneToSixteen(p);
       p.SetPriority(2);
       p.SetGeneratorFlag(true);
       // The generator length takes the place of the built-in payload size, so 40 is printed
       // instead of 5.
       p.SetGeneratorLength(40);
       p.SetPacketNumberFlag(true);  // the pattern's length counts alone
     },
     "Intranetworking Unicast:\r\n100F0E0D0C0B0A09 -\r\n0807060504030201\r\nPort: 0\r\n"
     "Priority:             emergency\r\nService:           ack\r\nPayload:          40\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              8\r\n"},
    {"InternetworkingUnicast",
     [](TxSettings& p) {
       p.SetAddressing(kAddrInterUnicast);
       SerialOneToSixteen(p);
       p.SetPort(15);
     },
     "Internetworking Unicast:\r\n100F0E0D0C0B0A09 -\r\n0807060504030201\r\nPort: 15\r\n"
     "Priority:             normal\r\nService:           ack\r\nPayload:          5\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              8\r\n"},
    {"InternetworkingBroadcast", [](TxSettings& p) { p.SetAddressing(kAddrInterBroadcast); },
     "Internetworking Broadcast\r\nPort: 0\r\n"
     "Priority:             normal\r\nService:           ack\r\nPayload:          5\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              8\r\n"},
    {"UnknownAddressingHasNoAddressLine", [](TxSettings& p) { p.SetAddressing(7); },
     "Priority:             normal\r\nService:           ack\r\nPayload:          5\r\n"
     "Packets:         100\r\nGain:               7\r\nHops:              8\r\n"},
};

class HTxSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(HTxSummary, TextFollowsTheProfile) {
  // Passed by address, so it is declared before the engine and outlives it.
  const uint8_t generation = 1;
  HTx htx(nullptr, nullptr, &generation);
  Seen seen;
  // The hook has to be in place before SetProfile, whose summary is the text compared below.
  htx.SetTextHook(&Seen::Text, &seen);
  TxSettings p = TxSettings::BuiltIn();
  GetParam().change(p);
  htx.SetProfile(p);
  EXPECT_EQ(seen.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Profiles, HTxSummary, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(HTxSummaryHooks, ProgressAndTablesReachTheirHooks) {
  const uint8_t generation = 1;
  HTx htx(nullptr, nullptr, &generation);
  Seen seen;
  htx.SetProgressHook(&Seen::Progress, &seen);  // refreshes at once
  EXPECT_EQ(seen.done, 100u);  // packets done = the built-in packet count
  EXPECT_EQ(seen.total, 100u);

  htx.SetResultHook(&Seen::Table, &seen);  // called once when set
  EXPECT_EQ(seen.tables, 1);
  EXPECT_EQ(seen.tablePackets, 100u);

  htx.SetTextHook(&Seen::Text, &seen);
  MsTable table = MsTable::BuiltIn();
  // Rows 0 and 2 give 10 + 5 = 15 packets a cycle, and 3 cycles make 45. The total also shows that
  // the rows left alone add nothing.
  table.row(0).SetPackets(10);
  table.row(2).SetPackets(5);
  table.SetCycles(3);
  // This one call refreshes the text, table and progress hooks, so all three were set beforehand.
  htx.SetMultiSessionSettings(table);
  EXPECT_EQ(seen.text, "Multisession mode\r\n Cycles:\t3\r\n Packets:\t45\r\n");
  EXPECT_EQ(seen.tables, 2);
  EXPECT_EQ(seen.tablePackets, 45u);
  EXPECT_EQ(seen.done, 45u);  // packets done (+ 1, the packet on its way, only while a session sends)
  EXPECT_EQ(seen.total, 45u);
  // The test never sets packetsDone itself; the 45 arrives with the table read back from the
  // engine.
  MsTable stored;
  htx.GetMultiSessionSettings(stored);
  EXPECT_EQ(stored.packetsDone(), 45u);
}

// ---- Time-stamp table.

bool Stamped(const TxSystemTime& t) { return t.year != 0xFFFF; }

TEST(HTxTimestamps, RecordsWrapAfterAThousandAndStartClean) {
  HTx htx(nullptr, nullptr, nullptr);
  htx.StampTimestamp(0, TxStamp::kRegister, 5);  // session id 0 is never noted
  EXPECT_EQ(htx.GetTimestampTable().count, 0);

  // Ids 2 to 1001 fill records 0 to 999, so an id sits in record id - 2. Starting at 2 avoids 0,
  // which is ignored, and 1, the engine's current session id.
  for (uint16_t id = 2; id < 2 + 1000; ++id) htx.StampTimestamp(id, TxStamp::kRegister, id);
  htx.StampTimestamp(2, TxStamp::kSent);  // record 0, before the wrap shows
  TxTimestampTable t = htx.GetTimestampTable();
  EXPECT_EQ(t.count, 0);  // 1000 wrapped to 0
  EXPECT_EQ(t.records[999].sessionId, 1001);
  EXPECT_FALSE(Stamped(t.records[0].sent));  // no record in use: nothing written

  // After the wrap the next registration reuses record 0, which held id 2, and raises the count to
  // 1.
  htx.StampTimestamp(5000, TxStamp::kRegister, 7);
  htx.StampTimestamp(5000, TxStamp::kResult);
  // Id 700 still stands in record 698 from the first round, but with a count of 1 only record 0 is
  // searched, so no stamp is written.
  htx.StampTimestamp(700, TxStamp::kResult);  // beyond the records in use
  t = htx.GetTimestampTable();
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.records[0].sessionId, 5000);
  EXPECT_EQ(t.records[0].packetNumber, 7u);
  EXPECT_TRUE(Stamped(t.records[0].result));
  EXPECT_FALSE(Stamped(t.records[0].sent));  // the reused record starts clean
  EXPECT_FALSE(Stamped(t.records[698].result));

  // Clearing resets the records as well as the count: the id goes back to the unused mark 0xFFFF.
  htx.ClearStatistics();
  t = htx.GetTimestampTable();
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.records[0].sessionId, 0xFFFF);
}

// Registering the current session id a second time overwrites its record instead of adding one, so
// the count stays 1 and the later packet number, 11, wins.
TEST(HTxTimestamps, RequestBuiltAgainKeepsOneRecord) {
  HTx htx(nullptr, nullptr, nullptr);  // current session id: 1
  htx.StampTimestamp(1, TxStamp::kRegister, 10);
  htx.StampTimestamp(1, TxStamp::kRegister, 11);
  const TxTimestampTable t = htx.GetTimestampTable();
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.records[0].packetNumber, 11u);
}

// Removes the folder in its destructor, so cleanup also happens when an ASSERT leaves the test
// early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/htx_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(HTxTimestamps, FileHoldsTheWholeTableLittleEndian) {
  HTx htx(nullptr, nullptr, nullptr);
  htx.StampTimestamp(0x0102, TxStamp::kRegister, 0x0A0B0C0D);
  htx.StampTimestamp(0x0102, TxStamp::kSent);
  // The stamp comes from the clock, so the expected bytes are taken from the table in memory.
  const TxSystemTime sent = htx.GetTimestampTable().records[0].sent;
  TempDir dir;
  const std::string path = dir.File("stats._tx");
  ASSERT_TRUE(htx.SaveTimestampStats(path).ok());

  // One byte of spare room makes a file that is too long show up as 72001 bytes instead of being
  // cut to the right size.
  std::vector<uint8_t> bytes(TxTimestampTable::kFileSize + 1);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_EQ(bytes.size(), 72000u);
  // The id 0x0102 fills four bytes, low byte first, then the packet number four more. The sent
  // time starts at offset 8 with year and month, two bytes each.
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 12);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A,
                                        static_cast<uint8_t>(sent.year),
                                        static_cast<uint8_t>(sent.year >> 8),
                                        static_cast<uint8_t>(sent.month), 0x00}));
  // Offset 22 is 8 + 14, the last two-byte field of the sent time; only its low byte is compared.
  EXPECT_EQ(bytes[22], static_cast<uint8_t>(sent.milliseconds));
  // Covers the rest of record 0 and all 999 unused records, which are saved too. ASSERT stops at
  // the first wrong byte instead of reporting thousands.
  for (std::size_t i = 24; i < bytes.size(); ++i) {  // accepted time onwards: never stamped
    ASSERT_EQ(bytes[i], 0xFF) << i;
  }
  // A file that cannot be created: an error, and nothing is left behind.
  const ImageFileResult bad = htx.SaveTimestampStats(dir.File("missing/stats._tx"));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
