// The remote download window against the modem `medrana --simulated` runs
// (its peers, nodes 2 and 3, below it): a network download of an arbitrary
// image runs to the end, every node taking the image's version, and a run
// that leaves nodes behind says how many.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>

#include "boot_bench.h"
#include "firmware/userremotedownload.h"
#include "rdl_bench.h"
#include "sim/sim_network.h"
#include "sim/sim_workbench.h"
#include "ui/testui_gtest.h"

namespace {

using firmware_test::PumpUntil;

constexpr ui::COLORREF kFinishedColour = ui::Rgb(0, 255, 0);

// The workbench's modem on a pseudo-terminal, the link objects with short
// remote time-outs, and the window at level 3 with its pauses scaled to 0.
class WorkbenchDownload {
 public:
  WorkbenchDownload()
      : bench_(sim::WorkbenchOptions{sim::Generation::Mirot, 0, 400}),
        link_(bench_.Modem()),
        dir_(std::filesystem::path(::testing::TempDir()) /
             ("medrana-rdl-wb-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    EXPECT_TRUE(link_.Ok()) << link_.Error();
    std::filesystem::create_directories(dir_);
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_);
    hcfg_ = std::make_unique<HCfg>(hcmd_.get(), &generation_, &dll_, &rvd_);
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), hcfg_.get(), irec_.get(), htx_.get(),
                                           rdl_test::ShortTimeouts(300));
    dlg_ = std::make_unique<UserRemoteDownload>(ui_, firmware::RdlTiming{0.0, 0.005},
                                                (dir_ / "RemoteDownloadLog.txt").string());
    ui_.CreateModeless(*dlg_);
    ui_.RunOnWorker([&](std::stop_token) {
      dlg_->Init(nullptr, nullptr, hcmd_.get(), hcfg_.get(), remote_.get(), 3);
    });
    dlg_->ShowAndLoadTopology();
    EXPECT_TRUE(Settle());
  }
  ~WorkbenchDownload() {
    ui_.DestroyModeless(*dlg_);
    dlg_.reset();
    remote_.reset();
    htx_.reset();
    hcfg_.reset();
    hcmd_.reset();
    irec_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool Settle() { return PumpUntil(ui_, [this] { return !dlg_->Busy() && ui_.PendingPosted() == 0; }); }
  sim::SimDownloadNetwork& network() { return bench_.DownloadNetwork(); }
  UserRemoteDownload& dlg() { return *dlg_; }
  ui::COLORREF NodeColour(uint16_t node) {
    auto& tree = dlg_->Get<ui::CTreeCtrlX>("tree");
    return tree.GetItemColor(rdl_test::ItemOfNode(tree, node));
  }
  std::string Log() const { return medrana_test::ReadFile((dir_ / "RemoteDownloadLog.txt").string()); }

  // Loads an image of random bytes (version bytes 5 to 7 included) and
  // starts a full network download with nodes 2 and 3 in the Device List.
  firmware::Version3 StartNetworkDownload() {
    std::mt19937 random(20261215);
    std::vector<char> bytes(12345);
    for (char& b : bytes) b = static_cast<char>(random());
    const firmware::Version3 version{static_cast<uint8_t>(bytes[5]), static_cast<uint8_t>(bytes[6]),
                                     static_cast<uint8_t>(bytes[7])};
    const std::string path = (dir_ / "any.bin").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    EXPECT_TRUE(dlg_->UserClicks("loadfw"));
    EXPECT_TRUE(dlg_->UserSelects("mode", 1));   // Network
    EXPECT_TRUE(dlg_->UserSelects("stage", 0));  // Full Download
    auto& tree = dlg_->Get<ui::CTreeCtrlX>("tree");
    for (uint16_t node : sim::SimWorkbench::kPeers) {
      EXPECT_TRUE(dlg_->UserSelectsItem("tree", rdl_test::ItemOfNode(tree, node)));
      EXPECT_TRUE(dlg_->UserClicks("add"));
    }
    ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
    EXPECT_TRUE(dlg_->UserClicks("start"));
    EXPECT_TRUE(Settle());
    return version;
  }
  std::vector<std::string> NotCompleted() {
    std::vector<std::string> all;
    for (const char* name : {"erasenc", "uploadnc", "swapnc"}) {
      for (const auto& item : dlg_->Get<ui::ListBox>(name).Items()) all.push_back(item);
    }
    return all;
  }

 private:
  sim::SimWorkbench bench_;
  SimLink link_;
  std::filesystem::path dir_;
  uint32_t send_rx_ack_ = 0, trailer_ = 0, rvd_ = 0;
  uint8_t generation_ = static_cast<uint8_t>(sim::Generation::Mirot), dll_ = 0;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<HCfg> hcfg_;
  std::unique_ptr<RemoteHCmd> remote_;
  ui::GTestUi ui_;
  std::unique_ptr<UserRemoteDownload> dlg_;
};

TEST(WorkbenchRemoteDownload, NetworkRunBringsEveryNodeToTheImage) {
  WorkbenchDownload w;
  const firmware::Version3 version = w.StartNetworkDownload();
  EXPECT_EQ(w.dlg().Text("status"), "Finished") << w.Log();
  EXPECT_EQ(w.NotCompleted(), std::vector<std::string>{}) << w.Log();
  for (uint16_t node : {1, 2, 3}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(w.network().Software(node), version);
    EXPECT_EQ(w.network().Update(node), version);
    EXPECT_EQ(w.NodeColour(node), kFinishedColour);
  }
  for (uint16_t node : sim::SimWorkbench::kPeers) {
    const sim::UpdateArea area = w.network().Area(node);
    EXPECT_EQ(area.erases, 1u);
    EXPECT_EQ(area.swaps, 1u);
    EXPECT_EQ(area.chunks.size(), w.network().Area(1).chunks.size()) << "the base's image, through the parent";
  }
  const std::string log = w.Log();
  EXPECT_EQ(log.find("Invalid"), std::string::npos) << log;
  EXPECT_EQ(log.find("Wrong version"), std::string::npos) << log;
}

TEST(WorkbenchRemoteDownload, EraseThroughTheParentFailingSaysHowManyNodesAreLeft) {
  WorkbenchDownload w;
  // The base's agent refuses every erase request ("No memory").
  w.network().remote().SetHandler(0xCB, hostframe::CommandByte(0, 1),
                                  [](sim::RemoteCall&) { return sim::SimReply::Status(4); });
  w.StartNetworkDownload();
  EXPECT_EQ(w.dlg().Text("status"), "Finished - 2 node(s) not completed") << w.Log();
  EXPECT_EQ(w.dlg().Get<ui::ListBox>("erasenc").Items(), (std::vector<std::string>{"2", "3"}));
  for (uint16_t node : sim::SimWorkbench::kPeers) EXPECT_EQ(w.network().Area(node).erases, 0u);
}

// Each fault of a peer fails that peer's part of the run: it does not answer
// its parent, stays in a Not Completed list, and the end says so; the other
// peer is brought to the image all the same.
TEST(WorkbenchRemoteDownload, EachFaultOfAPeerLeavesItNotCompleted) {
  for (const sim::RemoteFault fault : sim::kAllRemoteFaults) {
    SCOPED_TRACE(static_cast<int>(fault));
    WorkbenchDownload w;
    w.network().SetFault(3, fault);
    const firmware::Version3 version = w.StartNetworkDownload();
    EXPECT_EQ(w.dlg().Text("status"), "Finished - 1 node(s) not completed") << w.Log();
    EXPECT_EQ(w.NotCompleted(), std::vector<std::string>{"3"});
    EXPECT_EQ(w.network().Software(2), version);
    EXPECT_NE(w.network().Software(3), version);
  }
}

}  // namespace
