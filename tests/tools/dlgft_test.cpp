// The File Transfer window through the GUI layer's test backend: a file sent
// from one window to another over a loopback and saved there, the send
// checks, the received-file queue and received names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support_dxf_loopback.h"
#include "tools/dlgft.h"
#include "ui/testui_gtest.h"
#include "ui/workkeeper.h"
#include "support/read_file.h"
#include "support/run_until.h"
#include "support/typed_attacks.h"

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
  std::vector<std::string> segments = typed_attacks::NotUnsignedEvenCut();
  segments.insert(segments.end(), {"3", "1901", "8x", "-80", "80.5"});
  for (const std::string& segment : segments) {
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

// The window goes (at shut-down) right after the user chose where to save two
// received files: the first write may be under way, the second still waits
// its turn. Neither is dropped: the one that waited is written, and the
// failed one is said: in its box without a keeper, else in the opener's
// status log, where a save written after the window went is told too.
struct CloseCase {
  const char* name;
  bool keeper;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class FileTransferClose : public testing::TestWithParam<CloseCase> {};

TEST_P(FileTransferClose, SavesLeftAreWrittenAndAFailedOneIsSaid) {
  const fs::path dir = fs::temp_directory_path() / ("dlgft_close_" + std::to_string(::getpid()) + "_" +
                                                    GetParam().name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path blocked = dir / "missing" / "b";
  const fs::path saved = dir / "a";
  std::mutex lock;
  std::vector<std::string> said;
  ui::WorkKeeper keeper([&](const std::string& line) {
    std::lock_guard guard(lock);
    said.push_back(line);
  });
  ui::GTestUi ui;
  Loopback toWindow(5);
  Loopback toSender(2);
  dxf::DXF sender(dxf::Timing{5000, 1});
  auto window = std::make_unique<DlgFT>(ui, dxf::Timing{5000, 1});
  toWindow.peer = &window->Engine();
  toSender.peer = &sender;
  sender.AttachTransport(&toWindow);
  window->AttachTransport(&toSender);
  ui.CreateModeless(*window);
  if (GetParam().keeper) window->SetKeeper(&keeper);

  for (const auto& object : {Named("a", "first"), Named("b", "second")}) {
    ASSERT_TRUE(sender.SendFile(2, static_cast<uint32_t>(object.size()), object.data(), 0, 10, 16));
  }
  for (const char* name : {"b", "a"}) {  // newest first
    const bool first = std::string(name) == "a";
    ui.ExpectMessageBox({std::string("New file received\n\n Source:\t5\n Size:   \t") + (first ? "5" : "6") +
                             "\n Name:   \t" + name + "\n\n Do you want to save the file?           ",
                         ui::IDYES});
    ui.ExpectFileDialog(ui::FileDialogKind::Save, (first ? saved : blocked).string());
  }
  // Posted after the offer: the window goes before the first write's end runs.
  ui.Post([&] {
    ui.DestroyModeless(*window);
    window.reset();
  });
  if (!GetParam().keeper) {
    ui.ExpectMessageBox({"Cannot write file\n" + blocked.string() + ": No such file or directory", ui::IDOK, "File",
                         ui::MsgIcon::Error});
  }
  ui.DrainPosted();
  ASSERT_EQ(window, nullptr);
  keeper.Join();
  EXPECT_EQ(ReadFile(saved), "first");
  if (GetParam().keeper) {
    std::lock_guard guard(lock);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "File Transfer: received file not saved: " + blocked.string() + ": No such file or directory",
                        "File Transfer: received file saved to " + saved.string()}));
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Owners, FileTransferClose,
                         testing::Values(CloseCase{"WithoutAKeeper", false}, CloseCase{"WithTheOpenersKeeper", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A send runs on the window's worker: the window that goes while the send
// waits for its handshake's answer does not wait that answer out.
TEST(FileTransferSend, WindowGoesAtOnceWhileASendWaitsForItsHandshake) {
  const fs::path source = fs::temp_directory_path() / ("dlgft_send_" + std::to_string(::getpid()));
  std::ofstream(source, std::ios::binary) << "payload";
  ui::GTestUi ui;
  Loopback nowhere(1);  // nobody answers
  auto window = std::make_unique<DlgFT>(ui, dxf::Timing{20000, 1});
  window->AttachTransport(&nowhere);
  window->SetDestination(2, 0, 10);
  ui.CreateModeless(*window);
  window->SetText("path", source.string());
  window->SetText("name", "payload");
  ASSERT_TRUE(window->UserClicks("send"));
  ASSERT_TRUE(medrana_test::RunUntil(ui, [&] { return !nowhere.Sent().empty(); }, 10000));
  EXPECT_TRUE(window->Sending());
  EXPECT_TRUE(window->Ctl("send").Enabled()) << "the GUI thread is free";
  const auto start = std::chrono::steady_clock::now();
  ui.DestroyModeless(*window);
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(nowhere.Sent().size(), 1u) << "no second handshake after the window went";
  fs::remove(source);
}

}  // namespace
