// The embedded-applications pages' reads against a failing modem (no reply,
// a late reply, a short reply, a pulled adapter): each says that it reads
// while it runs, ends in a failure text, shows empty what it did not read
// (never 0 or the earlier Get's value), and the same read goes through
// again once the modem answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "link/hostframe.h"
#include "support_emb_rig.h"
#include "tools/dlgsubband.h"
#include "tools/dlgsubbanddb.h"

namespace {

using embtest::EmbRig;
using embtest::kDataBaseCommand;
using embtest::kSubBandCommand;
using embtest::ScratchFile;
using hostframe::CommandByte;

// The link runs at 921600 bit/s, where the command layer divides the
// time-outs so marked by 6: a parameter read's try waits 150 ms, a
// data-base or sub-band command (5000 ms) 833 ms.
constexpr uint32_t kBaud = 921600;
constexpr uint32_t kFastParamMs = 900;
constexpr uint32_t kTestTryMs = 5000 / 6;
const uint8_t kGetParam = CommandByte(2, 2);

enum class Page : uint8_t { DataBase, Controller };

struct ReadCase {
  const char* name;
  Page page;
  const char* button;
  sim::Fault fault;
  const char* reading;   // the status while it reads
  const char* status;    // the status it ends in
  bool fieldsEmpty;      // a Get's fields are empty after it
  const char* recovered = nullptr;  // the start of the status of the same read once the modem answers
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

using M = sim::FaultMode;

const ReadCase kCases[] = {
    // Get: the page's range (table 18, words 10 and 11), then the four flag blocks.
    // (each of its five tries unanswered; a late answer to a try is the same
    // words' answer to the next try, so a late Get ends with the right values)
    {"GetUnanswered", Page::DataBase, "get", {M::NoReply, 0, kGetParam}, "Receiving parameters ...", "Failure",
     true, "Success"},
    {"GetRangeShort", Page::DataBase, "get", {M::ShortReply, 1, kGetParam, 0, 2}, "Receiving parameters ...",
     "Failure", true, "Success"},
    {"GetFlagBlockShort", Page::DataBase, "get", {M::ShortReply, 2, kGetParam, 0, 30}, "Receiving parameters ...",
     "Failure", false, "Success"},
    {"GetPulled", Page::DataBase, "get", {M::RemovedDevice, 1, kGetParam}, "Receiving parameters ...", "Failure",
     true, "Success"},
    // Free space (op 17, sub-command 2): a u32.
    {"FreeSpaceUnanswered", Page::DataBase, "freespace", {M::NoReply, 1, kDataBaseCommand}, "Please wait...",
     "Failure", false, "Free space = "},
    {"FreeSpaceLate", Page::DataBase, "freespace", {M::LateReply, 1, kDataBaseCommand, kTestTryMs * 13 / 10},
     "Please wait...", "Failure", false, "Free space = "},
    {"FreeSpaceShort", Page::DataBase, "freespace", {M::ShortReply, 1, kDataBaseCommand, 0, 2}, "Please wait...",
     "Failure", false, "Free space = "},
    {"FreeSpacePulled", Page::DataBase, "freespace", {M::RemovedDevice, 1, kDataBaseCommand}, "Please wait...",
     "Failure", false, "Free space = "},
    // A copy of 200 (H) bytes from 20000 (H); a data-base read waits 25 s, so it is cut or pulled.
    {"CopyShort", Page::DataBase, "readdb", {M::ShortReply, 1, kDataBaseCommand, 0, 100}, "Please wait...",
     "Failure - 100 of 512 bytes read", false},
    {"CopyPulled", Page::DataBase, "readdb", {M::RemovedDevice, 1, kDataBaseCommand}, "Please wait...",
     "Failure - 0 of 512 bytes read", false},
    // The controller's state (op 16, sub-command 2) and its configuration block.
    {"StatusUnanswered", Page::Controller, "getstatus", {M::NoReply, 1, kSubBandCommand}, "Please wait...",
     "Failure", false, "Status = "},
    {"StatusLate", Page::Controller, "getstatus", {M::LateReply, 1, kSubBandCommand, kTestTryMs * 2},
     "Please wait...", "Failure", false, "Status = "},
    {"StatusPulled", Page::Controller, "getstatus", {M::RemovedDevice, 1, kSubBandCommand}, "Please wait...",
     "Failure", false, "Status = "},
    {"ConfigUnanswered", Page::Controller, "getconfig", {M::NoReply, 1, kSubBandCommand}, "Please wait...",
     "Failure", false},
    {"ConfigPulled", Page::Controller, "getconfig", {M::RemovedDevice, 1, kSubBandCommand}, "Please wait...",
     "Failure", false},
};

class EmbeddedFailedRead : public ::testing::TestWithParam<ReadCase> {
 protected:
  // A parameter read's answer is owed as long as the longest read's (50 s):
  // the reads run on a clock scaled so that the Get after an unanswered one
  // waits 5 s for its turn.
  EmbeddedFailedRead() { rig_.hcmd->SetTestTimeoutDivisor(10, kGetParam); }
  emb::EmbContext Context() {
    emb::EmbContext context = rig_.Context();
    context.paramReadMs = kFastParamMs;
    return context;
  }
  bool Idle(emb::EmbPage& page) { return rig_.RunUntil([&] { return !page.Busy(); }); }
  // Clicks the case's button; a copy is asked for a file first.
  void Click(emb::EmbPage& page) {
    const ReadCase& c = GetParam();
    if (std::string(c.button) == "readdb") {
      ASSERT_TRUE(page.UserTypes("address", "20000"));
      ASSERT_TRUE(page.UserTypes("size", "200"));
      rig_.ui.ExpectFileDialog(ui::FileDialogKind::Save, file_.path());
    }
    ASSERT_TRUE(page.UserClicks(c.button));
  }
  void Check(emb::EmbPage& page, const std::function<void()>& fieldsAfter) {
    const ReadCase& c = GetParam();
    ASSERT_TRUE(Idle(page));
    ASSERT_EQ(page.Text("status"), "Success") << "the page's first Get";
    ASSERT_FALSE(c.page == Page::DataBase && page.Text("startsector").empty());
    rig_.modem().SetFault(c.fault);
    Click(page);
    EXPECT_EQ(page.Text("status"), c.reading);
    ASSERT_TRUE(Idle(page));
    EXPECT_EQ(page.Text("status"), c.status);
    fieldsAfter();
    if (std::string(c.button) == "readdb") {
      EXPECT_FALSE(std::filesystem::exists(file_.path()));
    }

    if (c.fault.mode == M::RemovedDevice) rig_.modem().PlugBack();
    rig_.modem().SetFault({});
    if (c.recovered == nullptr) return;
    Click(page);
    ASSERT_TRUE(Idle(page));
    EXPECT_TRUE(page.Text("status").starts_with(c.recovered)) << page.Text("status");
  }

  EmbRig rig_{kBaud};
  ScratchFile file_{"embfailedread"};
};

TEST_P(EmbeddedFailedRead, SaysItReadsEndsInFailureAndShowsNothingUnread) {
  const ReadCase& c = GetParam();
  ASSERT_TRUE(rig_.Ok()) << rig_.Error();
  if (c.page == Page::Controller) {
    emb::CDlg_SubBand page(rig_.ui, Context());
    page.Initialize();
    Check(page, [] {});
    return;
  }
  rig_.SetAppWord(10, 3);
  rig_.SetAppWord(11, 4);
  emb::CDlg_SubBandDB page(rig_.ui, Context());
  page.Initialize();
  Check(page, [&] {
    if (std::string(c.button) != "get") {
      EXPECT_EQ(page.Text("startsector"), "3");  // another read leaves the Get's fields
      return;
    }
    EXPECT_EQ(page.Text("startsector"), c.fieldsEmpty ? "" : "3");
    EXPECT_EQ(page.Text("dbsize"), c.fieldsEmpty ? "" : "4");
    EXPECT_FALSE(page.Ctl("set").Enabled()) << "Set after a Get that did not read every word";
    EXPECT_FALSE(page.ReadComplete());
  });
  if (std::string(c.button) == "get") {
    EXPECT_EQ(page.Text("startsector"), "3");
    EXPECT_TRUE(page.Ctl("set").Enabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, EmbeddedFailedRead, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// "Download Entire DB" takes where the data base lies from the last whole
// Get: after a failed one it says so and reads nothing.
TEST(EmbeddedFailedReadDataBase, EntireCopyAfterAFailedGetSaysTheRangeIsUnread) {
  EmbRig rig(kBaud);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  emb::EmbContext context = rig.Context();
  context.paramReadMs = kFastParamMs;
  emb::CDlg_SubBandDB page(rig.ui, context);
  rig.modem().SetFault({M::ShortReply, 1, kGetParam, 0, 2});
  page.Initialize();
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  ASSERT_EQ(page.Text("status"), "Failure");
  rig.modem().ClearLog();
  ASSERT_TRUE(page.UserClicks("download"));
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  EXPECT_EQ(page.Text("status"), "Failure - the data-base range could not be read");
  EXPECT_TRUE(rig.Sent(kDataBaseCommand).empty());
}

}  // namespace
