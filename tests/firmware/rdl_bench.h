// A download network on the simulated modem, reached through the real serial
// code on a pseudo-terminal: the command layer, reception and transmit
// engines, the remote-command layer (with short time-outs), the node
// configuration and the remote download engine with its pauses scaled down.
//
// Tree: 1 (the attached modem) - 5 - 6, and 1 - 7.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/rdlengine.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_dlmanager.h"
#include "sim/sim_network.h"
#include "ui/treectrlx.h"
#include "support/read_file.h"
#include "support/sim_link.h"

namespace rdl_test {

using firmware::RdlColour;
using firmware::RdlList;

// What the engine reported.
class Recorder : public firmware::RdlObserver {
 public:
  void RdlStatus(const std::string& text) override {
    std::lock_guard guard(mutex_);
    statuses_.push_back(text);
  }
  void RdlNodeColour(uint16_t node, RdlColour colour) override {
    std::lock_guard guard(mutex_);
    colours_.emplace_back(node, colour);
  }
  void RdlListChanged(RdlList) override {}
  void RdlProgress(int position, int range) override {
    std::lock_guard guard(mutex_);
    position_ = position;
    range_ = range;
  }
  void RdlTreeChanged() override {}
  void RdlLogFailed(const std::string&) override {
    std::lock_guard guard(mutex_);
    ++log_failures_;
  }

  std::vector<std::string> Statuses() const {
    std::lock_guard guard(mutex_);
    return statuses_;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& s : Statuses()) n += s == text ? 1 : 0;
    return n;
  }
  bool Saw(const std::string& text) const { return Count(text) > 0; }
  // Every colour given, in order.
  std::vector<std::pair<uint16_t, RdlColour>> Colours() const {
    std::lock_guard guard(mutex_);
    return colours_;
  }
  // The last colour a node was given, -1 when none.
  int LastColour(uint16_t node) const {
    std::lock_guard guard(mutex_);
    int colour = -1;
    for (const auto& [n, c] : colours_) {
      if (n == node) colour = static_cast<int>(c);
    }
    return colour;
  }
  int position_ = 0, range_ = 0, log_failures_ = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<uint16_t, RdlColour>> colours_;
};

inline RemoteHCmdTimeouts ShortTimeouts(uint32_t ms) { return {ms, ms, ms, ms, ms, ms, ms, ms, ms, ms}; }

inline std::vector<uint8_t> MakeImageBytes(std::size_t size, firmware::Version3 version = {2, 1, 10}) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  if (size >= 8) std::copy(version.begin(), version.end(), bytes.begin() + 5);
  return bytes;
}

// The tree item that shows `node`, kNoItem when none does.
inline ui::HTREEITEM ItemOfNode(ui::CTreeCtrlX& tree, uint16_t node) {
  std::vector<ui::HTREEITEM> todo(tree.Children(ui::kNoItem));
  while (!todo.empty()) {
    const ui::HTREEITEM item = todo.back();
    todo.pop_back();
    if (firmware::NodeIdOfLabel(tree.GetItemText(item)) == node) return item;
    for (ui::HTREEITEM child : tree.Children(item)) todo.push_back(child);
  }
  return ui::kNoItem;
}

// A node's answer wait that a busy machine does not outrun: the ledger
// takes a prompt answer at once, so only a test that waits for a silent
// node pays for its length, and such a test sets its own.
inline constexpr uint32_t kAnswerMs = 2000;

class RdlBench {
 public:
  static constexpr sim::NodeSerial kModemSerial = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                   0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

  // Son-report waits run at waitScale of their length (15000 ms -> 75 ms).
  // `baud`: the local link's rate (at 921600 the command layer's waits
  // marked so are a sixth).
  explicit RdlBench(uint32_t remoteTimeoutMs = kAnswerMs, double pauseScale = 0.0, uint16_t serialLength = 4,
                    double waitScale = 0.005, uint32_t baud = 115200)
      : dir_(std::filesystem::temp_directory_path() / ("medrana-rdl-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter_++))),
        link_(sim::SimOptions{}, baud) {
    std::filesystem::create_directories(dir_);
    EXPECT_TRUE(link_.Ok()) << link_.Error();
    network_ = sim::SimDownloadNetwork::Attach(link_.modem(), kModemSerial, serialLength);
    network_->AddNode(5, 1, sim::SimDownloadNetwork::SerialOf(5));
    network_->AddNode(6, 5, sim::SimDownloadNetwork::SerialOf(6));
    network_->AddNode(7, 1, sim::SimDownloadNetwork::SerialOf(7));
    for (uint16_t id : {1, 5, 6, 7}) network_->SetVersions(id, {1, 0, 0}, {1, 0, 0});
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_);
    hcfg_ = std::make_unique<HCfg>(hcmd_.get(), &generation_, &dll_, &rvd_);
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), hcfg_.get(), irec_.get(), htx_.get(),
                                           ShortTimeouts(remoteTimeoutMs));
    engine_ = std::make_unique<firmware::RemoteDownload>(hcmd_.get(), remote_.get(), hcfg_.get(), recorder_,
                                                         firmware::RdlTiming{pauseScale, waitScale}, LogPath());
  }
  ~RdlBench() {
    engine_.reset();
    remote_.reset();
    htx_.reset();
    hcfg_.reset();
    hcmd_.reset();
    irec_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string LogPath() const { return (dir_ / "RemoteDownloadLog.txt").string(); }
  std::string Log() const { return medrana_test::ReadFile(LogPath()); }
  // Loads the topology and the order; settings as given.
  void Ready(firmware::RdlSettings settings = {}) {
    engine_->Init();
    engine_->SetSettings(settings);
    ASSERT_TRUE(engine_->LoadTopology());
    engine_->BuildNodeOrder();
  }

  firmware::RemoteDownload& engine() { return *engine_; }
  HCmd* hcmd() { return hcmd_.get(); }
  HCfg* hcfg() { return hcfg_.get(); }
  RemoteHCmd* remote() { return remote_.get(); }
  sim::SimDownloadNetwork& network() { return *network_; }
  // The attached modem's download manager, taken over on first use (before
  // a run starts).
  sim::SimDownloadManager& manager() {
    if (!manager_) manager_ = sim::SimDownloadManager::Attach(link_.modem(), network_);
    return *manager_;
  }
  sim::SimModem& modem() { return link_.modem(); }
  Recorder& recorder() { return recorder_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  uint32_t send_rx_ack_ = 0, trailer_ = 0, rvd_ = 0;
  uint8_t generation_ = 0, dll_ = 0;
  SimLink link_;
  std::shared_ptr<sim::SimDownloadNetwork> network_;
  std::shared_ptr<sim::SimDownloadManager> manager_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<HCfg> hcfg_;
  std::unique_ptr<RemoteHCmd> remote_;
  Recorder recorder_;
  std::unique_ptr<firmware::RemoteDownload> engine_;
};

}  // namespace rdl_test
