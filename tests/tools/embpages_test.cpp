// The pages' own commands against the simulated modem: the bytes of each
// sub-command and the text it leaves, the controller's event log, the data
// base copies and their block counts, the configuration file, and the
// packing of the traffic generator's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support_emb_rig.h"
#include "tools/dlgsubband.h"
#include "tools/dlgsubbanddb.h"
#include "tools/dlgtrafficgen.h"

namespace {

using Bytes = std::vector<uint8_t>;
using embtest::EmbRig;
using embtest::kSubBandCommand;
using embtest::kDataBaseCommand;
using embtest::ScratchFile;

// Reads in binary so that the comparison sees the exact bytes. A file that can't be opened gives
// an empty string, the same as an empty file, so a test that must tell the two apart checks for
// existence as well.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A page opened against the rig, its first Get done.
template <class Page>
struct Opened {
  // Extra arguments go to the page's constructor after the context; the traffic page takes its
  // coherent flag this way.
  template <class... Args>
  explicit Opened(EmbRig& r, Args... args) : rig(r), page(r.ui, r.Context(), args...) {
    // Initialize starts the first Get, which goes on after the call returns. It is waited for, and
    // the log cleared, so that a later Sent() shows just what the test itself caused.
    page.Initialize();
    EXPECT_TRUE(Idle());
    rig.modem().ClearLog();
  }
  bool Idle() { return rig.RunUntil([&] { return !page.Busy(); }); }
  // An ignored click returns false without waiting. True means that the click was taken and the
  // operation it started has ended.
  bool Click(const char* button) { return page.UserClicks(button) && Idle(); }
  EmbRig& rig;
  Page page;
};

// One button of one page. The first payload byte is the sub-command, and the refusal run uses it
// to tell the simulated modem what to turn down.
struct CommandCase {
  const char* name;
  int page;  // 0 controller, 1 traffic analyzer, 2 pattern collector
  const char* button;
  const char* edit;  // typed before the click (may be null)
  const char* typed;
  Bytes payload;     // of the one op-16 request
  const char* status;
  const char* refusedStatus;  // when the modem answers with status 0
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Failure messages then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class PageCommands : public ::testing::TestWithParam<CommandCase> {
 protected:
  // Opens the case's page, types and clicks, checks the request bytes and hands back the status
  // text. It uses EXPECT throughout because the ASSERT macros work only in functions returning
  // void; the tests therefore check the rig before calling it.
  std::string Run(bool refuse) {
    const CommandCase& c = GetParam();
    // Refusal goes by the first byte alone, so {6, 0} and {6, 1} are refused by the same entry.
    if (refuse) rig.apps->refused.insert(c.payload[0]);
    // Opened<Page> is a different type for each page, hence the generic parameter; the page itself
    // is handled through its base class.
    auto go = [&](emb::EmbPage& page, auto& opened) {
      if (c.edit != nullptr) {
        EXPECT_TRUE(page.UserTypes(c.edit, c.typed));
      }
      EXPECT_TRUE(opened.Click(c.button));
      // Compares the whole list, so a second request fails the test just as a wrong byte does.
      // This holds for the refused run too: the command is expected once, with no repeat.
      EXPECT_EQ(rig.Sent(kSubBandCommand), std::vector<Bytes>{c.payload});
      return page.Text("status");
    };
    // Each branch keeps its page in its own scope, so the page is gone when Run returns while the
    // rig, a member of the fixture, lives on.
    switch (c.page) {
      case 0: {
        Opened<emb::CDlg_SubBand> o(rig);
        return go(o.page, o);
      }
      case 1: {
        Opened<emb::CDlg_TrafficGen> o(rig, true);
        return go(o.page, o);
      }
      default: {
        Opened<emb::CDlg_StatsCollect> o(rig);
        return go(o.page, o);
      }
    }
  }
  // GoogleTest builds a new fixture for each test, so a refusal entered by one case does not reach
  // the next.
  EmbRig rig;
};

TEST_P(PageCommands, SendsItsBytesAndReportsTheOutcome) {
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  EXPECT_EQ(Run(false), GetParam().status);
}

TEST_P(PageCommands, AModemRefusalShowsFailure) {
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  EXPECT_EQ(Run(true), GetParam().refusedStatus);
}

// The typed number is decimal and travels as one byte after the sub-command: "44" gives {3, 44}.
// Sub-command 10 serves two pages, with a fixed 0 from the traffic page and the typed type from
// the collector. The last argument turns the case name into the test's suffix, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PageCommands,
    ::testing::Values(
        CommandCase{"StartMaster", 0, "startmaster", nullptr, nullptr, {4}, "Done", "Failure"},
        CommandCase{"StartSlave", 0, "startslave", nullptr, nullptr, {5}, "Done", "Failure"},
        CommandCase{"StopImm", 0, "stopimm", nullptr, nullptr, {6, 0}, "Done", "Failure"},
        CommandCase{"StopNonImm", 0, "stopnonimm", nullptr, nullptr, {6, 1}, "Success", "Failure"},
        CommandCase{"Change", 0, "change", "subband", "44", {3, 44}, "Success", "Failure"},
        // The state is the reply's status byte: status 0 is "Master Transmitting".
        CommandCase{"GetStatus", 0, "getstatus", nullptr, nullptr, {11}, "Status = Idle",
                    "Status = Master Transmitting"},
        CommandCase{"SaveRxStats", 1, "saverx", nullptr, nullptr, {10, 0}, "Success", "Failure"},
        CommandCase{"StartTx", 1, "starttx", nullptr, nullptr, {7}, "Success", "Failure"},
        CommandCase{"StopTx", 1, "stoptx", nullptr, nullptr, {8}, "Success", "Failure"},
        CommandCase{"ClearRamStats", 1, "clearram", nullptr, nullptr, {9}, "Success", "Failure"},
        CommandCase{"CollectorSave", 2, "save", "type", "200", {10, 200}, "Success", "Failure"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(SubBandController, StateAndEventTexts) {
  // The texts are C strings, so STREQ compares their characters; EXPECT_EQ would compare the
  // pointers. Codes without a text, here state 6 and event 9, must still give a printable string.
  EXPECT_STREQ(emb::ControllerStateText(4), "Status = Slave Training");
  EXPECT_STREQ(emb::ControllerStateText(6), "Status = Unknown");
  EXPECT_STREQ(emb::ControllerEventText(8), "Master dir. switch to training...");
  EXPECT_STREQ(emb::ControllerEventText(9), "Unknown Indication");
}

TEST(SubBandController, SubBandAndTypeBeyondEightBitsAreRefused) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBand> controller(rig);
  // The value goes into a single payload byte. Cut to eight bits, 300 would become 44 and 260
  // would become 4, both valid numbers for something else, so the page has to refuse them instead
  // of shortening them.
  ASSERT_TRUE(controller.page.UserTypes("subband", "300"));
  rig.ui.ExpectMessageBox({"Please Enter Number between 0 and 255", ui::IDOK, "Error"});
  ASSERT_TRUE(controller.page.UserClicks("change"));
  Opened<emb::CDlg_StatsCollect> collector(rig);
  ASSERT_TRUE(collector.page.UserTypes("type", "260"));
  rig.ui.ExpectMessageBox({"Please Enter Number between 0 and 255", ui::IDOK, "Error"});
  ASSERT_TRUE(collector.page.UserClicks("save"));
  EXPECT_TRUE(rig.Sent(kSubBandCommand).empty());
}

// Sends 301 events, one more than the list keeps, so that exactly one has to fall off the end.
TEST(SubBandController, EventLogKeepsTheNewest300First) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  std::vector<std::string> lines;
  {
    // The inner scope destroys the page before the last event is sent.
    Opened<emb::CDlg_SubBand> o(rig);
    auto& log = o.page.Get<ui::ListBox>("log");
    for (int i = 0; i < 301; ++i) {
      const uint8_t code = static_cast<uint8_t>(i % 10);  // 9: unknown
      // The modem sends these frames unasked, under the same operation number 16 that carries the
      // commands. The event code is the second payload byte.
      rig.modem().SendFrame(2, 0, 16, Bytes{0, code});
    }
    // The count alone would end the wait too early: it reaches 300 with event 299, whose code 9
    // puts "Unknown Indication" on top. Requiring code 0's text on top as well waits for event
    // 300. Earlier events with code 0 don't match, because the list is still shorter then.
    ASSERT_TRUE(rig.RunUntil([&] { 
      return log.Count() == 300 && log.ItemText(0).find("Slave search") != std::string::npos;
    }));
    lines = log.Items();
    // Event 300 (code 0) is first; event 0 (code 0) was removed, so the
    // last line is event 1 (code 1).
    EXPECT_NE(lines.front().find(" - Slave search sub band switch..."), std::string::npos) << lines.front();
    // Event 299, with code 9: an unknown code is logged with a substitute text, not dropped.
    EXPECT_NE(lines[1].find(" - Unknown Indication"), std::string::npos) << lines[1];
    EXPECT_NE(lines.back().find(" - Slave training sub band switch..."), std::string::npos) << lines.back();
    o.page.UserCloses();  // the sheet ends: the hook goes
  }
  // An event after the page went reaches nobody.
  rig.modem().SendFrame(2, 0, 16, Bytes{0, 3});
  // The ping follows the stray event, so an answer shows that the link still works after a frame
  // with no listener. The flag is captured by reference and read straight after RunOnWorker, which
  // relies on that call not returning before the work is done.
  bool answered = false;
  rig.ui.RunOnWorker([&](std::stop_token) { answered = rig.hcmd->Ping(); });
  EXPECT_TRUE(answered);
}

TEST(SubBandController, ConfigurationBlockToAndFromAFile) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBand> o(rig);
  ScratchFile saved("sbconfig"), big("sbbig"), exact("sbexact");

  // The answer to the file dialog is registered before the click that opens it. The same order
  // holds for message boxes throughout these tests.
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, saved.path());
  ASSERT_TRUE(o.Click("getconfig"));
  EXPECT_EQ(o.page.Text("status"), "Success");
  // The file must hold these eight bytes and nothing else; the explicit length leaves out the
  // literal's terminating zero.
  EXPECT_EQ(ReadAll(saved.path()), std::string("\x5A\x01\x02\x03\x04\x05\x06\x07", 8));

  rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);  // cancelled: still a success
  ASSERT_TRUE(o.Click("getconfig"));
  EXPECT_EQ(o.page.Text("status"), "Success");

  // One byte over the limit of 2048. The temporary stream closes at the end of the statement, so
  // the file is complete on disk before the page looks at it.
  std::ofstream(big.path(), std::ios::binary) << std::string(2049, 'b');
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Open, big.path());
  rig.ui.ExpectMessageBox({"Cannot send " + big.path() + ": it is larger than 2048 bytes", ui::IDOK, "File"});
  // Drops the requests of the two getconfig clicks, so the empty list below speaks for setconfig
  // alone: the size is checked before anything goes out.
  rig.modem().ClearLog();
  ASSERT_TRUE(o.Click("setconfig"));
  EXPECT_EQ(o.page.Text("status"), "Failure");
  EXPECT_TRUE(rig.Sent(kSubBandCommand).empty());

  // Neither a device nor a folder is read (a device would never end).
  ScratchFile folder("sbfolder");
  // The folder is created under the scratch path, so the page meets a path that exists but is no
  // regular file.
  std::filesystem::create_directory(folder.path());
  for (const std::string& path : {std::string("/dev/zero"), folder.path()}) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Open, path);
    rig.ui.ExpectMessageBox({"Cannot send " + path + ": it is not a regular file", ui::IDOK, "File"});
    ASSERT_TRUE(o.Click("setconfig"));
    EXPECT_EQ(o.page.Text("status"), "Failure");
  }
  // The log has not been cleared since before the oversized file, so this covers all three refused
  // files.
  EXPECT_TRUE(rig.Sent(kSubBandCommand).empty());

  // Exactly the limit, which must still be accepted.
  std::ofstream(exact.path(), std::ios::binary) << std::string(2048, 'e');
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Open, exact.path());
  ASSERT_TRUE(o.Click("setconfig"));
  EXPECT_EQ(o.page.Text("status"), "Success");
  // The request is the sub-command byte 1 followed by the 2048 bytes of the file, 2049 in all and
  // in a single request.
  Bytes expected(2049, 'e');
  expected[0] = 1;
  EXPECT_EQ(rig.Sent(kSubBandCommand), std::vector<Bytes>{expected});

  // A cancelled open dialog leaves nothing to send and counts as a failure, unlike the cancelled
  // save dialog above.
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Open, std::nullopt);
  ASSERT_TRUE(o.Click("setconfig"));
  EXPECT_EQ(o.page.Text("status"), "Failure");
}

// ---------------------------------------------------------------- data base

struct CopyCase {
  const char* name;
  // Address and size are typed in hexadecimal: "100" means 256 bytes and "380" means 896.
  const char* address;
  const char* size;
  std::vector<uint16_t> reads;  // lengths of the read requests
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class DataBaseCopy : public ::testing::TestWithParam<CopyCase> {};

// Rebuilds the expected file from the requests the modem saw: each one must start where the one
// before it ended, and the simulator's byte for each address is appended in that order.
TEST_P(DataBaseCopy, ReadsInBlocksOf256AndWritesTheBytesInOrder) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBandDB> o(rig);
  ScratchFile file("dbcopy");
  ASSERT_TRUE(o.page.UserTypes("address", GetParam().address));
  ASSERT_TRUE(o.page.UserTypes("size", GetParam().size));
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, file.path());
  ASSERT_TRUE(o.Click("readdb"));
  EXPECT_EQ(o.page.Text("status"), "Success");
  std::vector<uint16_t> lengths;
  std::string expected;
  // The start address is fixed here, so a case added to the list has to type address 20000 too.
  uint32_t at = 0x20000;
  for (const Bytes& p : rig.Sent(kDataBaseCommand)) {
    // A read request is seven bytes: one leading byte, a 32-bit address at offset 1 and a 16-bit
    // length at offset 5, both little-endian.
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(le::Get32(p.data() + 1), at);
    lengths.push_back(le::Get16(p.data() + 5));
    // Advances the address along with the bytes, so the next request is checked against the end of
    // this block.
    for (uint16_t i = 0; i < lengths.back(); ++i, ++at) {
      expected.push_back(static_cast<char>(sim::EmbeddedState::DbByte(at)));
    }
  }
  EXPECT_EQ(lengths, GetParam().reads);
  // Needed for the empty copy: ReadAll gives an empty string for a missing file too, and a copy of
  // size 0 must still create its file.
  ASSERT_TRUE(std::filesystem::exists(file.path()));
  EXPECT_EQ(ReadAll(file.path()), expected);
}

// The sizes lie around the block limit of 256. Size 380 (H) is 896 bytes, three full blocks and
// 128 bytes more; size 0 sends no read at all.
INSTANTIATE_TEST_SUITE_P(Sizes, DataBaseCopy,
                         ::testing::Values(CopyCase{"Empty", "20000", "0", {}},
                                           CopyCase{"OneBlock", "20000", "100", {256}},
                                           CopyCase{"OneByteMore", "20000", "101", {256, 1}},
                                           CopyCase{"ThreeAndAHalf", "20000", "380", {256, 256, 256, 128}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DataBase, EntireDataBaseIsTheUsedPartAndAFreeSpaceBeyondItIsRefused) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBandDB> o(rig);  // start sector 2, 1 sector, 1000 bytes used
  ScratchFile file("dbentire");
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, file.path());
  // The download first asks for the free space, then asks for a file, then copies. The second wait
  // below covers a copy that starts after the first operation has ended.
  ASSERT_TRUE(o.Click("download"));
  ASSERT_TRUE(o.Idle());
  EXPECT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(ReadAll(file.path()).size(), 1000u);
  // The 1000 used bytes need four reads: 3 x 256 = 768, then 232.
  EXPECT_EQ(rig.Sent(kDataBaseCommand).size(), 1u + 4u);  // free space, 4 blocks

  // Used bytes are the size less the free bytes, here 65536 - 65537, which is below zero. The page
  // must stop at the answer: no file dialog is expected and no read may follow.
  rig.apps->freeOverride = 65537;  // more than the one sector holds
  rig.modem().ClearLog();
  rig.ui.ExpectMessageBox({"The modem reports 65537 free bytes in a data base of 65536 bytes: nothing was copied.",
                           ui::IDOK, "Error"});
  ASSERT_TRUE(o.Click("download"));
  EXPECT_EQ(o.page.Text("status"), "Failure");
  // Bytes{2} is one byte of value 2, not two zero bytes. The free-space query is therefore the
  // sole request.
  EXPECT_EQ(rig.Sent(kDataBaseCommand), std::vector<Bytes>{Bytes{2}});
}

TEST(DataBase, FreeSpaceInKilobytesOfAThousandAndAFailedReadEndsTheCopy) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBandDB> o(rig);
  {
    std::lock_guard guard(rig.apps->mutex);  // the modem's thread reads it under it
    rig.apps->freeOverride = 65535;
  }
  ASSERT_TRUE(o.Click("freespace"));
  // 65535 / 1000 gives 65 with the rest dropped; dividing by 1024 would give 63.
  EXPECT_EQ(o.page.Text("status"), "Free space = 65 kbytes");

  ASSERT_TRUE(o.Click("cleardb"));
  EXPECT_EQ(o.page.Text("status"), "Success");
  {
    std::lock_guard guard(rig.apps->mutex);
    // The count shows that the modem carried out one clear, which the status text alone would not
    // prove.
    EXPECT_EQ(rig.apps->clears, 1u);
  }

  // The second block lies outside the data base: the copy ends there, and
  // nothing is written.
  ScratchFile file("dbfail");
  // The sector ends at 2FFFF. The first block, 2FF00 to 2FFFF, is its last 256 bytes; the second
  // would start at 30000 and is refused, so 256 of the 512 bytes arrive.
  ASSERT_TRUE(o.page.UserTypes("address", "2FF00"));
  ASSERT_TRUE(o.page.UserTypes("size", "200"));
  rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, file.path());
  ASSERT_TRUE(o.Click("readdb"));
  EXPECT_EQ(o.page.Text("status"), "Failure - 256 of 512 bytes read");
  // The path was chosen before the reading began, yet no file may appear: the output is created
  // after the last block has arrived.
  EXPECT_FALSE(std::filesystem::exists(file.path()));

  {
    std::lock_guard guard(rig.apps->mutex);
    rig.apps->refuseDb = true;
  }
  ASSERT_TRUE(o.Click("freespace"));
  EXPECT_EQ(o.page.Text("status"), "Failure");
}

// A modem that answers one data-base request with fewer data bytes than its
// reply holds: the copy fails saying how much came, and the file chosen for
// it keeps what it held before.
struct ShortCase {
  const char* name;
  const char* button;     // "readdb" copies 200 (H) bytes from 20000 (H)
  // Counted from 1. For "download" the first request is the free-space query, so the data blocks
  // start at 2.
  uint32_t nth;           // which op-17 request answers short
  // How many data bytes of the shortened reply still arrive; they count in the number the status
  // reports.
  uint32_t keepBytes;
  const char* status;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class DataBaseShortReply : public ::testing::TestWithParam<ShortCase> {};

TEST_P(DataBaseShortReply, FailsAndLeavesTheFileAsItWas) {
  const ShortCase& c = GetParam();
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_SubBandDB> o(rig);  // start sector 2, 1 sector, 1000 bytes used
  ScratchFile file("dbshort");
  std::ofstream(file.path()) << "an earlier copy";
  ASSERT_TRUE(o.page.UserTypes("address", "20000"));
  ASSERT_TRUE(o.page.UserTypes("size", "200"));
  // Set after the page has opened, so the count starts with the requests of the button under test.
  rig.modem().SetFault({sim::FaultMode::ShortReply, c.nth, kDataBaseCommand, 0, c.keepBytes});
  const bool readsFree = std::string(c.button) == "download";
  // A download whose free-space query fails ends before it asks for a file, so no dialog may be
  // expected then. In the other cases the dialog comes first and the short reply afterwards.
  if (!readsFree || c.nth > 1) rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, file.path());
  ASSERT_TRUE(o.Click(c.button));
  ASSERT_TRUE(o.Idle());
  EXPECT_EQ(o.page.Text("status"), c.status);
  EXPECT_EQ(ReadAll(file.path()), "an earlier copy");
}

// The reported count is the full blocks plus the bytes kept from the short one: 256 + 255 = 511,
// and for the download's fourth block 768 + 100 = 868.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataBaseShortReply,
    ::testing::Values(ShortCase{"FirstBlockWithoutData", "readdb", 1, 0, "Failure - 0 of 512 bytes read"},
                      ShortCase{"SecondBlockOneByteShort", "readdb", 2, 255, "Failure - 511 of 512 bytes read"},
                      ShortCase{"FreeSpaceShort", "download", 1, 2, "Failure"},
                      ShortCase{"LastBlockOfTheEntireCopyShort", "download", 5, 100,
                                "Failure - 868 of 1000 bytes read"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------- traffic words

struct WordCase {
  const char* name;
  // Selects which list of rates the page offers, and so which codes have an entry.
  bool coherent;
  uint16_t word17;          // as the modem holds it
  const char* rateShown;
  int typeShown;            // -1: no selection
  uint16_t written;         // word 17 after Set with the controls untouched
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class TrafficWord17 : public ::testing::TestWithParam<WordCase> {};

// Opens the page on a prepared word and presses Set without touching a control, so the difference
// between the two words is the page's own doing.
TEST_P(TrafficWord17, ShowsAndWritesBackTheFields) {
  const WordCase& c = GetParam();
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  // Must come before the page opens, because the first Get is what fills the controls.
  rig.SetAppWord(17, c.word17);
  Opened<emb::CDlg_TrafficGen> o(rig, c.coherent);
  EXPECT_EQ(o.page.Get<ui::ListBox>("rate").SelectedText(), c.rateShown);
  EXPECT_EQ(o.page.Get<ui::ListBox>("packettype").CurSel(), c.typeShown);
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(rig.AppWord(17), c.written);
}

// The rate code is in the low five bits and the packet type starts at bit 5. A rate without an
// entry is shown as "Auto" and written as 31, so the old code is lost; a packet type without an
// entry leaves the list unselected and is written back unchanged. Bits 8 and 9 survive, while bits
// 10 to 15 are cleared.
INSTANTIATE_TEST_SUITE_P(
    Codes, TrafficWord17,
    ::testing::Values(
        WordCase{"CoherentBpsk16", true, 16, "BPSK x16, RSt = 8", 0, 16},
        WordCase{"DifferentialDbpsk", false, 17 | 0x300, "DBPSK x16, RSt = 8", 0, 17 | 0x300},
        WordCase{"CoherentWithoutEntryIsAuto", true, 21, "Auto", 0, 31},
        WordCase{"DifferentialWithoutEntryIsAuto", false, 0, "Auto", 0, 31},
        WordCase{"HighBitsDropped", true, 0xFC00 | 23 | (4 << 5), "PN", 4, 23 | (4 << 5)},
        WordCase{"PacketTypeWithoutEntryKept", true, 4 | (6 << 5), "QPSK x1, RSt = 0", -1, 4 | (6 << 5)}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(TrafficAnalyzer, ControlsPackIntoTheWords) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  Opened<emb::CDlg_TrafficGen> o(rig, true);
  // The top bit of the word is the automatic-length flag and the other 15 bits are the length:
  // 0x64 is 100.
  EXPECT_EQ(o.page.Text("lenupper"), "100");  // 0x8064
  EXPECT_TRUE(o.page.IsChecked("autolen"));
  // The port is in the top four bits and the node in the lower twelve.
  EXPECT_EQ(o.page.Text("dstnode"), "5");     // 0x2005
  EXPECT_EQ(o.page.Text("dstport"), "2");
  EXPECT_EQ(o.page.Text("tonemask"), "ffff");

  ASSERT_TRUE(o.page.UserSelects("packettype", 2));
  ASSERT_TRUE(o.page.UserSelects("service", 1));
  ASSERT_TRUE(o.page.UserChecks("autostart", true));
  // This is the position in the list, not the code: entry 19 is written as 23.
  ASSERT_TRUE(o.page.UserSelects("rate", 19));  // "PN"
  ASSERT_TRUE(o.page.UserTypes("dstnode", "4095"));
  ASSERT_TRUE(o.page.UserTypes("dstport", "15"));
  ASSERT_TRUE(o.page.UserChecks("autolen", false));
  ASSERT_TRUE(o.page.UserTypes("lenupper", "32767"));
  ASSERT_TRUE(o.Click("set"));
  // 0x357 is rate 23, plus packet type 2 shifted by 5 (0x40), plus bits 8 and 9 (0x300) for
  // service and autostart.
  EXPECT_EQ(rig.AppWord(17), 0x357);
  // Both fields at their maximum fill the word: 15 in the top four bits, 4095 in the lower twelve.
  EXPECT_EQ(rig.AppWord(15), 0xFFFF);
  // The largest length with the flag off; the clear top bit shows that the length does not spill
  // into the flag.
  EXPECT_EQ(rig.AppWord(12), 0x7FFF);
  EXPECT_EQ(rig.AppWord(18), 0);  // carried as read

  // 40000 is 0x9C40, which would set the automatic-length bit, so the limit is 15 bits and not 16.
  ASSERT_TRUE(o.page.UserTypes("lenupper", "40000"));
  rig.ui.ExpectMessageBox({"Please Enter Number between 0 and 32767", ui::IDOK, "Error"});
  EXPECT_TRUE(o.page.UserClicks("set"));
  // A valid length again, so that the port is what gets refused next.
  ASSERT_TRUE(o.page.UserTypes("lenupper", "1"));
  ASSERT_TRUE(o.page.UserTypes("dstport", "16"));
  rig.ui.ExpectMessageBox({"Please Enter Number between 0 and 15", ui::IDOK, "Error"});
  EXPECT_TRUE(o.page.UserClicks("set"));
}

}  // namespace
