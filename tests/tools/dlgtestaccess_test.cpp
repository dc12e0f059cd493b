// The test-access dialog against the simulated modem through the real
// serial code: constant test data in blocks, the abort script, the PN
// sequence, the data-base download with its conversion, and the script list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "link/hcmd.h"
#include "link/lebytes.h"
#include "support/sim_link.h"
#include "tools/dlgtestaccess.h"

#include "platform/datafiles.h"
#include "tools/testaccess_db.h"
#include "ui/testui_gtest.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;
using hostframe::CommandByte;

// Value that Blocks() and Sent() compare with byte 4 of a logged frame.
constexpr uint8_t kTestCommand = CommandByte(0, 16);

// Header of one data block as decoded from a sent frame; the data bytes are not kept. The
// defaulted comparison lets a test check order, offsets and lengths of a whole transfer in one
// EXPECT_EQ on vectors.
struct Block {
  uint8_t sub;
  int band;  // -1: none
  uint16_t offset, length;
  bool operator==(const Block&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails. The cast of `sub`
// matters: a uint8_t streamed as it is would print as a character.
void PrintTo(const Block& b, std::ostream* os) {
  *os << "{sub " << int(b.sub) << " band " << b.band << " at " << b.offset << " n " << b.length << "}";
}

using medrana_test::ReadFile;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Byte i is (7i + 3) mod 256: 3, 10, 17, and so on, with byte 36 at 255 and byte 37 wrapping to 6.
// The sequence repeats every 256 bytes, so aligned full blocks look alike and must be told apart
// by the offset in their header.
std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// Fixture that joins the real HCmd and dialog to a simulated modem and a scripted user interface.
// A test queues its file-dialog answers, passes the user's actions to Run(), then inspects the
// modem's log and the files in dir_.
class TestAccessDialog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    // Process id and test name keep test programs running at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("testaccess_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The plural form is needed: a parameterized test's name contains a slash, so dir_ can be a
    // nested path whose parent does not exist yet.
    fs::create_directories(dir_);
    // The working directory belongs to the whole process, so it is saved before the change and put
    // back in TearDown().
    old_dir_ = fs::current_path();
    fs::current_path(dir_);  // the data files are looked up here first
    // HCmd is handed addresses of fixture members. They are declared ahead of hcmd_, so they are
    // destroyed after it.
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &ack_, &generation_);
    hcmd_->SetMultiPhy(1);
  }
  void TearDown() override {
    // The dialog goes before the HCmd that DoModal() was given, and the working directory is moved
    // out of dir_ before that folder is deleted.
    dlg_.reset();
    hcmd_.reset();
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  // Runs the dialog; `script` acts as the user, then OK closes it.
  void Run(const std::function<void(CDlg_TestAccessNovar&)>& script) {
    // The dialog stays in dlg_ after Run() returns, so its texts can still be read until the next
    // Run() or TearDown().
    dlg_ = std::make_unique<CDlg_TestAccessNovar>(ui_);
    // The script has to be registered first because DoModal() returns only after the window
    // closes. A failed ASSERT inside a test's script leaves just that lambda; the OK click below
    // still follows, so the modal loop ends.
    ui_.ScriptModal("Novar Test Access Dialog", [&](ui::Form&) {
      script(*dlg_);
      dlg_->UserClicks("ok");
    });
    EXPECT_EQ(dlg_->DoModal(hcmd_.get()), ui::IDOK);
  }
  // Waits for the work the button started, so a caller can check the status on its next line. A
  // failed ASSERT here returns from Click() alone, and the calling script goes on.
  void Click(CDlg_TestAccessNovar& d, const std::string& button) {
    ASSERT_TRUE(d.UserClicks(button)) << button;
    WaitIdle(d);
  }
  void WaitIdle(CDlg_TestAccessNovar& d) {
    // The steady clock keeps the 60-second limit independent of changes to the system time. It
    // bounds a hang: when it runs out, the ASSERT below fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.Busy() && std::chrono::steady_clock::now() < deadline) {
      // Posted work is run on this thread, so the loop must keep draining while it waits; sleeping
      // alone would leave that work undone.
      ui_.DrainPosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Picks up what was posted between the last drain in the loop and the moment Busy() turned
    // false, such as a final status text.
    ui_.DrainPosted();
    ASSERT_FALSE(d.Busy());
  }
  // Sub-commands 12, 18 and 20 the host sent, in order.
  std::vector<Block> Blocks() {
    std::vector<Block> blocks;
    for (const auto& f : link_.modem().Log()) {
      // A frame here is five leading bytes, with the command in the last of them, then the payload
      // and one trailing byte. Requiring 7 bytes guarantees at least one payload byte, so p[0]
      // below exists.
      if (f.direction != sim::Direction::HostToModem || f.bytes.size() < 7 || f.bytes[4] != kTestCommand) continue;
      const std::span<const uint8_t> p(f.bytes.data() + 5, f.bytes.size() - 6);
      // Payload layout for 12 and 18: sub-command, two bytes of offset, two bytes of length, then
      // data from index 5.
      if (p[0] == 12 || p[0] == 18) blocks.push_back({p[0], -1, le::Get16(p, 1), le::Get16(p, 3)});
      // Sub-command 20 has a band byte after the sub-command, which moves offset, length and data
      // one place further.
      if (p[0] == 20) blocks.push_back({p[0], p[1], le::Get16(p, 2), le::Get16(p, 4)});
    }
    return blocks;
  }
  // Payloads of the host's frames with this command byte.
  std::vector<std::vector<uint8_t>> Sent(uint8_t command) {
    // Strips the five leading bytes and the trailing one; a 6-byte frame therefore gives an empty
    // payload. The results are copies in log order, so front() is the earliest frame and back()
    // the latest.
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : link_.modem().Log()) {
      if (f.direction == sim::Direction::HostToModem && f.bytes.size() >= 6 && f.bytes[4] == command) {
        out.emplace_back(f.bytes.begin() + 5, f.bytes.end() - 1);
      }
    }
    return out;
  }
  // Needs a dialog, so call it from inside a Run() script or after Run().
  std::string Status() { return dlg_->Text("status"); }

  SimLink link_{{sim::Generation::Novar}};
  uint32_t ack_ = 0;
  uint8_t generation_ = 2;
  std::unique_ptr<HCmd> hcmd_;
  ui::GTestUi ui_;
  std::unique_ptr<CDlg_TestAccessNovar> dlg_;
  fs::path dir_, old_dir_;
};

// One entry of the "datatoset" list, chosen by its index, with the sub-command and band its blocks
// must carry; band -1 means the header has no band byte.
struct SetCase {
  const char* name;
  int entry;
  uint8_t sub;
  int band;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class TestAccessSet : public TestAccessDialog, public testing::WithParamInterface<SetCase> {};

TEST_P(TestAccessSet, SixHundredBytesGoAsThreeBlocks) {
  const auto data = Pattern(600);
  WriteFile(dir_ / "data.bin", data);
  // The answer is queued before Run() because the click on "set" opens the file dialog during the
  // modal loop.
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "data.bin").string());
  Run([&](CDlg_TestAccessNovar& d) {
    ASSERT_TRUE(d.UserSelects("datatoset", GetParam().entry));
    Click(d, "set");
    EXPECT_EQ(Status(), "Success");
  });
  const uint8_t s = GetParam().sub;
  const int b = GetParam().band;
  // 600 = 256 + 256 + 88, so the last block starts at 512 and is short rather than padded.
  EXPECT_EQ(Blocks(), (std::vector<Block>{{s, b, 0, 256}, {s, b, 256, 256}, {s, b, 512, 88}}));
  const auto last = Sent(kTestCommand).back();
  // Bytes ahead of the data: sub-command, offset and length make 5, and a band byte makes 6.
  const std::size_t head = b < 0 ? 5 : 6;
  EXPECT_EQ(std::vector<uint8_t>(last.begin() + head, last.end()),
            std::vector<uint8_t>(data.begin() + 512, data.end()));
}

// Entries 3 and 4 share sub-command 20 and differ in the band byte alone, 0 against 1.
INSTANTIATE_TEST_SUITE_P(Entries, TestAccessSet,
                         testing::Values(SetCase{"ConfigurationAgent", 0, 12, -1},
                                         SetCase{"ScriptInterpreter", 1, 18, -1},
                                         SetCase{"BaselineFcc", 3, 20, 0},
                                         SetCase{"BaselineCenelec", 4, 20, 1}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Six clicks on "set" use up the six queued dialog answers in order, so the order of the
// ExpectFileDialog calls must match the clicks in the script.
TEST_F(TestAccessDialog, SetLimitsEmptyFilesRefusalsAndTheWholeConfiguration) {
  WriteFile(dir_ / "empty.bin", {});
  // One byte over the limit, 65537 in all, to hit the boundary exactly; bigconfig.bin does the
  // same with 2110 bytes against 2109.
  WriteFile(dir_ / "big.bin", Pattern(CDlg_TestAccessNovar::kMaxBlockFile + 1));
  WriteFile(dir_ / "config.bin", Pattern(10));
  WriteFile(dir_ / "bigconfig.bin", Pattern(CDlg_TestAccessNovar::kMaxConfigBytes + 1));
  WriteFile(dir_ / "three.bin", Pattern(700));
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "empty.bin").string());
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "big.bin").string());
  // No path stands for a cancelled dialog, which ends in a plain "Failure" without a reason.
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, std::nullopt);
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "bigconfig.bin").string());
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "config.bin").string());
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, (dir_ / "three.bin").string());
  // The modem refuses the block at offset 256: the third is never sent.
  auto normal = link_.modem().GetHandler(kTestCommand);
  // Refuses one block and passes the rest to the handler that was installed before, captured by
  // value. The size test comes first so that reading the offset stays inside the payload.
  link_.modem().SetHandler(kTestCommand, [normal](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() > 5 && p[0] == 18 && le::Get16(p, 1) == 256) return sim::SimReply::Status(0);
    return normal(call);
  });
  Run([&](CDlg_TestAccessNovar& d) {
    Click(d, "set");
    EXPECT_EQ(Status(), "Success");
    Click(d, "set");
    EXPECT_EQ(Status(), "Failure - " + (dir_ / "big.bin").string() + ": it is larger than 65536 bytes");
    Click(d, "set");
    EXPECT_EQ(Status(), "Failure");
    ASSERT_TRUE(d.UserSelects("datatoset", CDlg_TestAccessNovar::kSubBandConfig));
    Click(d, "set");
    EXPECT_EQ(Status(), "Failure - " + (dir_ / "bigconfig.bin").string() + ": it is larger than 2109 bytes");
    // Nothing has gone out after four clicks: an empty file succeeds without a frame, and the
    // oversized and cancelled ones stop before sending.
    EXPECT_TRUE(Sent(kTestCommand).empty());
    Click(d, "set");
    EXPECT_EQ(Status(), "Success");
    ASSERT_TRUE(d.UserSelects("datatoset", CDlg_TestAccessNovar::kInterpreter));
    Click(d, "set");
    EXPECT_EQ(Status(), "Failure");
  });
  const auto sent = Sent(kTestCommand);
  // One frame for the configuration and two for three.bin. Its 700 bytes would need 256 + 256 +
  // 188, but the refusal at 256 ends the transfer.
  ASSERT_EQ(sent.size(), 3u);
  // The configuration travels whole behind the single byte 1, without offset or length, which is
  // why Blocks() does not list it.
  std::vector<uint8_t> config{1};
  const auto ten = Pattern(10);
  config.insert(config.end(), ten.begin(), ten.end());
  EXPECT_EQ(sent[0], config);
  EXPECT_EQ(Blocks(), (std::vector<Block>{{18, -1, 0, 256}, {18, -1, 256, 256}}));
}

TEST_F(TestAccessDialog, AbortSendsTheFirst2048BytesOfClearScriptThenResets) {
  WriteFile(dir_ / "Clear_Script.bin", Pattern(3000));
  // Resets and restarts are added together, so the test accepts either way of resetting the modem.
  const uint32_t resetsBefore = link_.modem().WithState([](sim::SimState& s) { return s.resets + s.restarts; });
  Run([&](CDlg_TestAccessNovar& d) {
    Click(d, "abort");
    EXPECT_EQ(Status(), "All Scripts were Aborted");
    // With the file gone the second abort must fail before it reaches the modem; the checks below
    // find one set of blocks and one reset for the two clicks.
    fs::remove(dir_ / "Clear_Script.bin");
    Click(d, "abort");
    EXPECT_EQ(Status(), "Failed to Abort");
  });
  std::vector<Block> expected;
  // Eight blocks of 256 make 2048 bytes, so the last 952 of the 3000 stay unsent. The cast is
  // needed because i * 256 is an int, which braces would refuse to narrow.
  for (uint16_t i = 0; i < 8; ++i) expected.push_back({18, -1, static_cast<uint16_t>(i * 256), 256});
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(link_.modem().WithState([](sim::SimState& s) { return s.resets + s.restarts; }), resetsBefore + 1);
}

TEST_F(TestAccessDialog, PnSequenceStartsOnTheChosenSubBandAndStopsByAReset) {
  std::string table;
  // 25 rows, numbered 100 to 124, are more than the list takes: it stops at 20, with band_19 last.
  for (int i = 0; i < 25; ++i) table += std::to_string(100 + i) + ",band_" + std::to_string(i) + "\n";
  WriteFile(dir_ / "SubBandTbl.bin", std::vector<uint8_t>(table.begin(), table.end()));
  Run([&](CDlg_TestAccessNovar& d) {
    EXPECT_EQ(d.Get<ui::ListBox>("subband").Count(), 20);
    EXPECT_EQ(d.Get<ui::ListBox>("subband").ItemText(19), "band_19");
    EXPECT_EQ(d.Get<ui::ListBox>("datatoset").SelectedText(), "Script Interpreter");
    ASSERT_TRUE(d.UserSelects("subband", 2));
    Click(d, "start");
    EXPECT_EQ(Status(), "Success");
    EXPECT_FALSE(d.Ctl("start").Enabled());
    EXPECT_TRUE(d.Ctl("stop").Enabled());
    Click(d, "stop");
    EXPECT_EQ(Status(), "PN Sequence stopped");
    EXPECT_TRUE(d.Ctl("start").Enabled());
    EXPECT_FALSE(d.Ctl("stop").Enabled());
  });
  // Index 2 in the list is the row "102,band_2". The frame carries the number from the table, 102,
  // not the list index.
  EXPECT_EQ(Sent(kTestCommand).front(), (std::vector<uint8_t>{3, 102}));
  EXPECT_EQ(link_.modem().WithState([](sim::SimState& s) { return s.tables.Get(13, 61); }), 65535u);
  const auto pn = Sent(CommandByte(3, 0));
  ASSERT_FALSE(pn.empty());
  EXPECT_EQ(pn[0], std::vector<uint8_t>(CDlg_TestAccessNovar::kPnRequest.begin(),
                                        CDlg_TestAccessNovar::kPnRequest.end()));
}

TEST_F(TestAccessDialog, ASubBandTableThatCannotBeReadIsNamedInTheStatus) {
  // A regular file whose first byte cannot be read (a missing table, or a
  // folder of that name, is no table and is left unsaid).
  fs::create_symlink("/proc/self/mem", dir_ / "SubBandTbl.bin");
  Run([&](CDlg_TestAccessNovar& d) {
    EXPECT_EQ(d.Get<ui::ListBox>("subband").Count(), 0);
    // Just the file name and colon are matched, leaving the wording of the error that follows
    // open.
    EXPECT_NE(Status().find("SubBandTbl.bin: "), std::string::npos) << Status();
  });
}

// Without SubBandTbl.bin the window names the file and the folders it
// looked in, at once and again when Start finds no sub band.
TEST_F(TestAccessDialog, StartWithoutSubBandTableIsRefusedNamingTheTableAndItsFolders) {
  // The text lists the working directory before the program's folder, and this status must match
  // it exactly.
  const std::string missing = "SubBandTbl.bin not found in " + dir_.string() + " and " + ProgramDir().string() +
                              ": no sub band to choose";
  Run([&](CDlg_TestAccessNovar& d) {
    EXPECT_EQ(d.Get<ui::ListBox>("subband").Count(), 0);
    EXPECT_EQ(Status(), missing);
    Click(d, "start");
    EXPECT_EQ(Status(), "Failure - " + missing);
    EXPECT_TRUE(d.Ctl("start").Enabled());
  });
  EXPECT_TRUE(Sent(kTestCommand).empty());
}

// The table exists and can be read but yields no entry, so Start gives a different reason from the
// one for a missing table.
TEST_F(TestAccessDialog, ATableWithoutAnEntryIsNamed) {
  WriteFile(dir_ / "SubBandTbl.bin", std::vector<uint8_t>{'x', '\n'});
  Run([&](CDlg_TestAccessNovar& d) {
    EXPECT_EQ(d.Get<ui::ListBox>("subband").Count(), 0);
    Click(d, "start");
    EXPECT_EQ(Status(), "Failure - " + (dir_ / "SubBandTbl.bin").string() + " holds no sub band (lines \"number,name\")");
  });
}

// Covers a carriage return before the newline, spaces before number and name, a number that wraps
// to a byte (300 becomes 44), and a 105-character name cut to the limit. "bad line" ends the
// parsing, so the valid row 9 after it is not returned.
TEST(SubBandTable, ReadsNumberCommaNameAndStopsAtTheFirstBadEntry) {
  const auto entries = CDlg_TestAccessNovar::ParseSubBandTable(
      "1,low\r\n300,wraps\n 7, spaced\n8,name_" + std::string(100, 'x') + "\nbad line\n9,never\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].number, 1);
  EXPECT_EQ(entries[0].name, "low");
  EXPECT_EQ(entries[1].number, 300 % 256);
  EXPECT_EQ(entries[2].name, "spaced");
  EXPECT_EQ(entries[3].name.size(), CDlg_TestAccessNovar::kMaxSubBandName);
}

// The simulated data base holds `dump`, then erased bytes, in one sector.
void ServeDatabase(SimLink& link, std::vector<uint8_t> dump) {
  // Pads with 0xFF to the sector size. A dump must not itself end in 0xFF, since the free-space
  // count below would take those bytes as erased.
  dump.resize(CDlg_TestAccessNovar::kSectorBytes, 0xFF);
  // Shared ownership keeps the bytes alive inside the handler after this function has returned.
  auto db = std::make_shared<std::vector<uint8_t>>(std::move(dump));
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(18, 10, 0);
    s.tables.Set(18, 11, 1);
    return 0;
  });
  // Answers three requests: {2} gives the free byte count, {1, offset, length} reads a range, and
  // {0} merely succeeds, which is what "cleardb" relies on. Anything else gets status 0.
  link.modem().SetHandler(CommandByte(0, 17), [db](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() == 1 && p[0] == 2) {
      uint32_t free = 0;
      // Counts erased bytes back from the end to the last one in use. With the 504-byte dump the
      // result is the sector size less 504.
      for (auto it = db->rbegin(); it != db->rend() && *it == 0xFF; ++it) ++free;
      sim::SimReply reply = sim::SimReply::Status(1);
      le::Append32(reply.data, free);
      return reply;
    }
    // 7 bytes: the sub-command, a four-byte offset and a two-byte length.
    if (p.size() == 7 && p[0] == 1) {
      const uint32_t at = le::Get32(p, 1);
      const uint16_t n = le::Get16(p, 5);
      if (at + n > db->size()) return sim::SimReply::Status(0);
      return sim::SimReply{true, 1, std::vector<uint8_t>(db->begin() + at, db->begin() + at + n)};
    }
    return sim::SimReply::Status(p.size() == 1 && p[0] == 0 ? 1 : 0);
  });
}

// Builds a 12-byte header plus data, filled with 1. Bytes 0 and 1 hold the whole record's length,
// low byte first, and byte 4 the type. With 156 data bytes the length is 168, stored as 168 and 0.
std::vector<uint8_t> SyncRecord(std::size_t dataBytes) {
  std::vector<uint8_t> r(12 + dataBytes, 1);
  r[0] = static_cast<uint8_t>(r.size());
  r[1] = static_cast<uint8_t>(r.size() >> 8);
  r[4] = 11;
  return r;
}

// A dump of three whole sync-count records (504 bytes).
std::vector<uint8_t> ThreeSyncRecords() {
  std::vector<uint8_t> dump;
  for (int i = 0; i < 3; ++i) {
    const auto r = SyncRecord(testaccess::kSyncCountData);
    dump.insert(dump.end(), r.begin(), r.end());
  }
  return dump;
}

TEST_F(TestAccessDialog, DownloadDbCopiesTheUsedRangeAndConvertsIt) {
  const std::vector<uint8_t> dump = ThreeSyncRecords();
  ServeDatabase(link_, dump);
  // The chosen name has no extension; the download adds ".bin", "_SyncCnt.csv" and "_scanRes.csv"
  // to it.
  const std::string base = (dir_ / "db").string();
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, base);
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);
  Run([&](CDlg_TestAccessNovar& d) {
    Click(d, "downloaddb");
    EXPECT_EQ(Status(), "Download DB status: Success");
    Click(d, "downloaddb");
    EXPECT_EQ(Status(), "Download DB status: Failure");
    Click(d, "cleardb");
    EXPECT_EQ(Status(), "Clearing DB status: Success");
  });
  const std::string bin = ReadFile(base + ".bin");
  // Equality with the unpadded dump shows that the erased filler was left out of the file.
  EXPECT_EQ(bin, std::string(dump.begin(), dump.end()));
  const std::string sync = ReadFile(base + "_SyncCnt.csv");
  // Three records give five lines, two more than the records themselves.
  EXPECT_EQ(std::count(sync.begin(), sync.end(), '\n'), 5);
  EXPECT_TRUE(fs::exists(base + "_scanRes.csv"));
}

TEST_F(TestAccessDialog, DownloadDbOfAMalformedDumpFailsNamingTheRecord) {
  // The record's own length, 12 + 152 = 164, is consistent, so the failure comes from comparing
  // its data size with what type 11 needs.
  auto bad = SyncRecord(testaccess::kSyncCountData - 4);
  ServeDatabase(link_, bad);
  const std::string base = (dir_ / "db").string();
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, base);
  Run([&](CDlg_TestAccessNovar& d) {
    Click(d, "downloaddb");
    EXPECT_EQ(Status(),
              "Download DB status: Failure - record 1 at byte 0: type 11 needs 156 data bytes, has 152");
  });
  EXPECT_EQ(ReadFile(base + ".bin").size(), bad.size());  // the dump itself is kept
}

// A modem that answers one request of the download with fewer data bytes
// than its reply holds, or whose adapter is pulled at it: the download fails
// (saying how much came when it was the data base), writes no dump and no
// table, and an earlier dump stays.
struct ShortCase {
  const char* name;
  uint8_t command;  // the request that answers short: op 17 (data base) or the parameter read
  // For op 17, request 1 asks for the free space, 2 reads the first block and 3 the second.
  uint32_t nth;
  // Data bytes left in the shortened reply.
  uint32_t keepBytes;
  const char* status;
  // Last and defaulted, so that rows for a short reply can leave it out.
  sim::FaultMode mode = sim::FaultMode::ShortReply;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class TestAccessShortReply : public TestAccessDialog, public testing::WithParamInterface<ShortCase> {};

TEST_P(TestAccessShortReply, DownloadFailsAndWritesNothing) {
  const ShortCase& c = GetParam();
  const std::vector<uint8_t> dump = ThreeSyncRecords();
  ServeDatabase(link_, dump);
  const std::string base = (dir_ / "db").string();
  // Stands for the earlier dump; its three bytes must come through the failed download unchanged.
  WriteFile(base + ".bin", {1, 2, 3});
  link_.modem().SetFault({c.mode, c.nth, c.command, 0, c.keepBytes});
  // The save dialog comes after the free space and the range have been read. It is expected only
  // when the fault hits a block read; the other cases fail before a name is asked for.
  if (c.command == CommandByte(0, 17) && c.nth > 1) ui_.ExpectFileDialog(ui::FileDialogKind::Save, base);
  Run([&](CDlg_TestAccessNovar& d) {
    Click(d, "downloaddb");
    EXPECT_EQ(Status(), c.status);
  });
  if (c.mode == sim::FaultMode::RemovedDevice) link_.modem().PlugBack();
  EXPECT_EQ(ReadFile(base + ".bin"), std::string("\x01\x02\x03"));
  EXPECT_FALSE(fs::exists(base + "_SyncCnt.csv"));
}

// The 504 bytes are read as 256 + 248. Keeping 247 bytes of the second block gives 256 + 247 =
// 503, the count in the message. "FreeSpace" keeps 3 of the 4 bytes of the free count, so no total
// is known to report.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestAccessShortReply,
    testing::Values(ShortCase{"FreeSpace", CommandByte(0, 17), 1, 3, "Download DB status: Failure"},
                    ShortCase{"DataBaseRange", CommandByte(2, 2), 0, 0,
                              "Download DB status: Failure - the data-base range could not be read"},
                    ShortCase{"FirstBlock", CommandByte(0, 17), 2, 0,
                              "Download DB status: Failure - 0 of 504 bytes read"},
                    ShortCase{"SecondBlockOneByteShort", CommandByte(0, 17), 3, 247,
                              "Download DB status: Failure - 503 of 504 bytes read"},
                    ShortCase{"PulledAtTheFreeSpace", CommandByte(0, 17), 1, 0, "Download DB status: Failure",
                              sim::FaultMode::RemovedDevice},
                    ShortCase{"PulledAtTheFirstBlock", CommandByte(0, 17), 2, 0,
                              "Download DB status: Failure - 0 of 504 bytes read", sim::FaultMode::RemovedDevice}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The script's start time, typed field by field, goes into the schedule
// files: a field that is no number, empty, or one past either end of its
// range is refused before the script is asked for; the ends are taken.
struct StartTimeCase {
  const char* name;
  const char* field;
  const char* typed;
  bool taken;
};
void PrintTo(const StartTimeCase& c, std::ostream* os) { *os << c.name; }

// Values sit on and just past the ends of each range. The day's upper end depends on the month:
// the test types month 4, so 30 is taken and 31 refused. Hour 256 would become a valid 0 if it
// were cut to a byte before the check.
const StartTimeCase kStartTimes[] = {
    {"MinuteLetters", "startmin", "5x", false},     {"MinuteEmpty", "startmin", "", false},
    {"MinuteNegative", "startmin", "-1", false},    {"MinutePastTop", "startmin", "60", false},
    {"MinuteTop", "startmin", "59", true},          {"MinuteBottom", "startmin", "0", true},
    {"HourPastTop", "starthour", "24", false},      {"HourTop", "starthour", "23", true},
    {"HourPastAByte", "starthour", "256", false},   {"HourEmpty", "starthour", "", false},
    {"DayBelowBottom", "startday", "0", false},     {"DayBottom", "startday", "1", true},
    {"DayPastAprilsEnd", "startday", "31", false},  {"DayAprilsEnd", "startday", "30", true},
    {"MonthBelowBottom", "startmonth", "0", false}, {"MonthBottom", "startmonth", "1", true},
    {"MonthPastTop", "startmonth", "13", false},    {"MonthLetters", "startmonth", "IV", false},
    {"YearPastTop", "startyear", "100", false},     {"YearTop", "startyear", "99", true},
    {"YearBottom", "startyear", "0", true},         {"YearFraction", "startyear", "2.5", false},
};

class TestAccessStartTime : public TestAccessDialog, public testing::WithParamInterface<StartTimeCase> {};

TEST_P(TestAccessStartTime, IsRefusedOrTaken) {
  const StartTimeCase& c = GetParam();
  // Cancelling the dialog ends an accepted case early. For a refused case no dialog is expected.
  if (c.taken) ui_.ExpectFileDialog(ui::FileDialogKind::Open, std::nullopt);  // the script is asked for
  Run([&](CDlg_TestAccessNovar& d) {
    d.UserTypes("startmin", "5");
    d.UserTypes("starthour", "9");
    d.UserTypes("startday", "3");
    d.UserTypes("startmonth", "4");
    d.UserTypes("startyear", "26");
    // Typed last, over a complete valid time, so the field under test is the only possible cause
    // of a refusal.
    d.UserTypes(c.field, c.typed);
    Click(d, "addscript");
    // rfind with position 0 tests for a prefix; the result must be the opposite of `taken`.
    EXPECT_EQ(Status().rfind("Invalid start time", 0) == 0, !c.taken) << Status();
    // Zero in both outcomes: a refused time adds nothing, and neither does a cancelled script
    // dialog.
    EXPECT_EQ(d.Get<ui::ListBox>("timings").Count(), 0);
  });
}
INSTANTIATE_TEST_SUITE_P(Fields, TestAccessStartTime, testing::ValuesIn(kStartTimes),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(TestAccessDialog, ScriptsListGeneratesBothScheduleFilesAndEmpties) {
  const auto script = dir_ / "script.bin";
  // The 120000 in the third line, read as milliseconds, is two minutes. That fits the file names
  // below, which run from 0905 to 0907.
  const std::string text = "heading\n1,6,0,0,01,02\n2,2,120000\n2,6,0,0,03\n";
  WriteFile(script, std::vector<uint8_t>(text.begin(), text.end()));
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, script.string());
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, (dir_ / "out").string());
  Run([&](CDlg_TestAccessNovar& d) {
    EXPECT_FALSE(d.Ctl("generate").Enabled());
    // Hour 25 is refused before a file is asked for, so the one queued Open answer is still there
    // for the second click.
    d.UserTypes("starthour", "25");
    d.UserTypes("startmin", "5");
    d.UserTypes("startday", "3");
    d.UserTypes("startmonth", "4");
    d.UserTypes("startyear", "26");
    Click(d, "addscript");
    EXPECT_EQ(Status().rfind("Invalid start time", 0), 0u);
    d.UserTypes("starthour", "9");
    Click(d, "addscript");
    EXPECT_EQ(Status(), "Script was added to list");
    // Shown as hour:minute day:month:year, with the typed single digits padded to two.
    EXPECT_EQ(d.Get<ui::ListBox>("timings").ItemText(0), "09:05 03:04:26");
    ASSERT_TRUE(d.Ctl("generate").Enabled());
    Click(d, "generate");
    EXPECT_EQ(Status(), "Generating Script status: Success");
    // Generating empties the list, which disables "generate" again; "set" must be usable
    // afterwards.
    EXPECT_EQ(d.Get<ui::ListBox>("scripts").Count(), 0);
    EXPECT_FALSE(d.Ctl("generate").Enabled());
    EXPECT_TRUE(d.Ctl("set").Enabled());
  });
  // The chosen name "out" is extended by a file number and the start and end times; the two sizes
  // are checked, not the contents.
  EXPECT_EQ(ReadFile(dir_ / "out1_from_0905_to_0907.bin").size(), 19u);
  EXPECT_EQ(ReadFile(dir_ / "out2_from_0905_to_0907.bin").size(), 18u);
}

}  // namespace
