// The File Transfer window through the GUI layer's test backend: a file sent
// from one window to another over a loopback and saved there, the send
// checks, the received-file queue and received names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support_dxf_loopback.h"
#include "tools/dlgft.h"
#include "ui/testui_gtest.h"
#include "support/read_file.h"
#include "support/run_until.h"

namespace {

namespace fs = std::filesystem;

using medrana_test::ReadFile;

std::vector<uint8_t> Named(const std::string& name, const std::string& bytes) {
  std::vector<uint8_t> object{static_cast<uint8_t>(name.size())};
  object.insert(object.end(), name.begin(), name.end());
  object.insert(object.end(), bytes.begin(), bytes.end());
  return object;
}

class FileTransferWindow : public testing::Test {
 protected:
  static constexpr dxf::Timing kFast{5000, 1};  // a response comes at once; the wait bounds a loaded machine
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dlgft_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ui_.CreateModeless(a_);
    ui_.CreateModeless(b_);
    to_b_.peer = &b_.Engine();
    to_a_.peer = &a_.Engine();
    a_.AttachTransport(&to_b_);
    b_.AttachTransport(&to_a_);
    a_.SetDestination(2, 0, 10);
  }
  void TearDown() override {
    a_.WaitSendDone();
    ui_.DestroyModeless(a_);
    ui_.DestroyModeless(b_);
    fs::remove_all(dir_);
  }
  // Sends `object` to b from node `peer` through a third engine; b answers
  // that engine from then on.
  void SendFrom(uint16_t peer, const std::vector<uint8_t>& object) {
    if (!other_attached_) {
      from_other_.peer = &b_.Engine();
      to_other_.peer = &other_;
      other_.AttachTransport(&from_other_);
      b_.AttachTransport(&to_other_);
      other_attached_ = true;
    }
    from_other_.node = peer;
    EXPECT_TRUE(other_.SendFile(2, static_cast<uint32_t>(object.size()), object.data(), 0, 10, 16));
  }

  // The transports and the third engine outlive the windows, whose
  // responder threads use them until the windows go.
  ui::GTestUi ui_;
  Loopback to_b_{1};
  Loopback to_a_{2};
  Loopback from_other_{10};
  Loopback to_other_{2};
  dxf::DXF other_{kFast};
  DlgFT a_{ui_, kFast};
  DlgFT b_{ui_, kFast};
  bool other_attached_ = false;
  fs::path dir_;
};

TEST_F(FileTransferWindow, FileSentIsOfferedAndSavedAtTheOtherEnd) {
  const fs::path source = dir_ / "report.bin";
  std::string content(3000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
  std::ofstream(source, std::ios::binary) << content;
  EXPECT_EQ(a_.Text("segment"), "80");
  ui_.ExpectFileDialog(ui::FileDialogKind::Open, source.string());
  ASSERT_TRUE(a_.UserClicks("browse"));
  EXPECT_EQ(a_.Text("name"), "report.bin");
  ASSERT_TRUE(a_.UserClicks("send"));
  a_.WaitSendDone();
  EXPECT_NE(a_.LogText().find("File sent successfully"), std::string::npos);

  const fs::path saved = dir_ / "saved.bin";
  ui_.ExpectMessageBox({"New file received\n\n Source:\t1\n Size:   \t3000\n Name:   \treport.bin\n\n Do you want to "
                        "save the file?           ",
                        ui::IDYES});
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, saved.string());
  ui_.DrainPosted();
  ASSERT_TRUE(medrana_test::RunUntilSettled(ui_, [&] { return !b_.Saving(); }, 60000));
  EXPECT_EQ(ReadFile(saved), content);
  EXPECT_EQ(b_.QueuedFiles(), 0u);
}

TEST_F(FileTransferWindow, SendChecksStopBeforeAnythingGoesOut) {
  a_.SetText("path", (dir_ / "x").string());
  a_.SetText("name", "x");
  for (uint16_t destination : {0, 2047}) {
    a_.SetDestination(destination, 0, 10);
    ASSERT_TRUE(a_.UserClicks("send"));
    a_.WaitSendDone();
  }
  EXPECT_NE(a_.LogText().find("ERROR: Wrong Destination ID"), std::string::npos);
  a_.SetDestination(2, 0, 10);
  for (const char* segment : {"3", "1901", "8x", "", "-80", "80.5"}) {
    a_.SetText("segment", segment);
    ui_.ExpectMessageBox({"Segment size is out of range (4..1900)", ui::IDOK, "Error"});
    ASSERT_TRUE(a_.UserClicks("send"));
  }
  EXPECT_TRUE(to_b_.Sent().empty());
  // The ends are taken: the send goes on to read the file, which is missing.
  for (const char* segment : {"4", "1900"}) {
    a_.SetText("segment", segment);
    a_.UserClicks("clear");
    ASSERT_TRUE(a_.UserClicks("send"));
    a_.WaitSendDone();
    EXPECT_NE(a_.LogText().find("ERROR: Cannot open file"), std::string::npos) << segment;
  }
  a_.SetText("segment", "80");
  a_.SetText("name", std::string(255, 'n'));
  ASSERT_TRUE(a_.UserClicks("send"));
  EXPECT_NE(a_.LogText().find("ERROR: bad file name or path"), std::string::npos);
  EXPECT_TRUE(to_b_.Sent().empty());
}

TEST_F(FileTransferWindow, SeventeenthWaitingFileIsDroppedAndLogged) {
  for (uint16_t peer = 0; peer < 17; ++peer) SendFrom(static_cast<uint16_t>(10 + peer), Named("f", "abc"));
  EXPECT_EQ(b_.QueuedFiles(), 16u);
  EXPECT_NE(b_.LogText().find("Received file dropped"), std::string::npos);
  for (unsigned peer = 25; peer >= 10; --peer) {  // newest first
    ui_.ExpectMessageBox({"New file received\n\n Source:\t" + std::to_string(peer) +
                              "\n Size:   \t3\n Name:   \tf\n\n Do you want to save the file?           ",
                          ui::IDNO});
  }
  ui_.DrainPosted();
  EXPECT_EQ(b_.QueuedFiles(), 0u);
}

// The writes run on the window's worker one after the other; a failed one is
// said with its path and reason and the next is still saved.
TEST_F(FileTransferWindow, FailedSaveIsSaidAndTheNextFileIsStillSaved) {
  SendFrom(11, Named("a", "first"));
  SendFrom(12, Named("b", "second"));
  const fs::path blocked = dir_ / "missing" / "b";
  const fs::path saved = dir_ / "a";
  for (unsigned peer : {12u, 11u}) {
    ui_.ExpectMessageBox({"New file received\n\n Source:\t" + std::to_string(peer) + "\n Size:   \t" +
                              (peer == 12 ? "6" : "5") + "\n Name:   \t" + (peer == 12 ? "b" : "a") +
                              "\n\n Do you want to save the file?           ",
                          ui::IDYES});
    ui_.ExpectFileDialog(ui::FileDialogKind::Save, (peer == 12 ? blocked : saved).string());
  }
  ui_.ExpectMessageBox(
      {"Cannot write file\n" + blocked.string() + ": No such file or directory", ui::IDOK, "File", ui::MsgIcon::Error});
  ui_.DrainPosted();
  ASSERT_TRUE(medrana_test::RunUntilSettled(ui_, [&] { return !b_.Saving(); }, 60000));
  EXPECT_EQ(ReadFile(saved), "first");
  EXPECT_FALSE(fs::exists(blocked.parent_path()));
}

TEST_F(FileTransferWindow, ReceivedNameIsOfferedAsAPlainFileName) {
  SendFrom(9, Named("../../etc/abc", std::string("\x01\x02\x03\x04\x05\x06", 6)));
  ui_.ExpectMessageBox({"New file received\n\n Source:\t9\n Size:   \t6\n Name:   \t../../etc/abc\n\n Do you want to "
                        "save the file?           ",
                        ui::IDYES});
  ui_.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);
  ui_.DrainPosted();
  const auto dialogs = ui_.Shown(ui::ShownKind::FileDialog);
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back()->file.defaultName, "abc");
}

}  // namespace
