// Closing the main window while the remote download window waits for a node
// that never answers: the remote wait (an erase through a parent, up to
// 750 s) ends at the shut-down, the program ends at once, and packets that
// keep arriving meanwhile (received data, the download manager's
// indications, remote replies) reach nothing that was freed (the ASan build
// says so).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "firmware/userremotedownload.h"
#include "link/hostframe.h"
#include "resources/main_window.h"
#include "sim/sim_network.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kAgent = 0xCB;  // the start byte of a parent's (agent's) frames

class RemoteDownloadShutdown : public SimWindowFixture {
 public:
  RemoteDownloadShutdown() : SimWindowFixture("rdl_shutdown") {}

  // Tree: 1 (the attached modem) - 5 - 6, and 1 - 7. Node 5 never answers.
  // The window writes its download log into the working directory: the
  // scratch folder for the test.
  void SetUp() override {
    SimWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    network_ = sim::SimDownloadNetwork::Attach(modem_, sim::SimDownloadNetwork::SerialOf(1), 4);
    network_->AddNode(5, 1, sim::SimDownloadNetwork::SerialOf(5));
    network_->AddNode(6, 5, sim::SimDownloadNetwork::SerialOf(6));
    network_->AddNode(7, 1, sim::SimDownloadNetwork::SerialOf(7));
    network_->SetFault(5, sim::RemoteFault::Silent);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
    SimWindowFixture::TearDown();
  }

  std::string WriteImage() {
    std::vector<char> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(P("fw.bin"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return P("fw.bin");
  }

  // Until stopped: data received from a peer, a download-manager indication
  // and a remote reply nobody asked for, one every few milliseconds.
  std::jthread KeepSendingPackets() {
    return std::jthread([this](std::stop_token stop) {
      const std::vector<uint8_t> report = {1, 1};
      for (int n = 0; !stop.stop_requested(); ++n) {
        switch (n % 3) {
          case 0: SendRxPacket("packet " + std::to_string(n), 2); break;
          case 1: modem_.SendFrame(hostframe::kClassIndication, 2, 18, std::vector<uint8_t>{0, 2}); break;
          default: network_->remote().SendFrame(7, kAgent, hostframe::CommandByte(0, 1), 1, report, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  }

  std::shared_ptr<sim::SimDownloadNetwork> network_;
  std::filesystem::path old_dir_;
};

TEST_F(RemoteDownloadShutdown, ClosingDuringALongRemoteWaitEndsTheProgramAtOnce) {
  CQelDlg& w = MakeWindow(3);
  std::jthread packets;
  Clock::time_point closing;
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w))
        << w.StatusLines();
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kRemoteFirmwareUpdate));
    auto* rdl = ui_.Modeless<UserRemoteDownload>();
    ASSERT_NE(rdl, nullptr);
    ASSERT_TRUE(RunUntil([&] { return rdl->Visible() && !rdl->Busy(); }));
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage());
    ASSERT_TRUE(rdl->UserClicks("loadfw"));
    ASSERT_TRUE(rdl->UserSelects("mode", 1));   // Network
    ASSERT_TRUE(rdl->UserSelects("stage", 1));  // Erase
    ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
    ASSERT_TRUE(rdl->UserClicks("start"));
    // The base is erased, then its sons through it; then node 5 is asked to
    // erase its son and never answers.
    ASSERT_TRUE(RunUntil([&] { return !network_->remote().Received(5).empty(); })) << rdl->Text("status");
    ASSERT_TRUE(rdl->Busy());
    packets = KeepSendingPackets();
    closing = Clock::now();
    f.UserCloses();
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
  EXPECT_TRUE(w.Ended());
  window_.reset();
  EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2)) << "from the close to the program's end";
  packets = {};  // stops and joins the sender
}

}  // namespace
