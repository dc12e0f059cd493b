// A configuration window on the headless GUI backend, against the simulated
// modem on a pty with remote nodes behind it (node 12 answers by node id).
// The window's local requests go to a stand-in console block; its waits run
// through a recording timing: pauses return at once, the chain's limit is
// `limitMs` of the timing's clock whatever it asked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvlconfig.h"
#include "netlayer/dlgzvlconfig_user.h"
#include "sim/sim_remote.h"
#include "support/sim_link.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

namespace netlayer_test {

inline constexpr uint16_t kNode = 12;

// The block a configuration window shows with operation mode `mode`, nine
// nodes and Net ID Select Mode "Forced", so that every field it gathers shows.
inline ZvlParamBlock ForcedNetworkBlock(uint16_t mode) {
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = mode;
  b.t6[zvlword::kNetworkSize] = 9;
  b.f512[6] = 1;
  return b;
}

// What the window asked of the timing. The chain's clock is the steady
// clock moved on by what the test skipped.
struct TimingLog {
  std::mutex mutex;
  std::vector<uint32_t> pauses, limits;
  uint32_t limitMs = 8000;
  // Called at each pause, on the chain's thread, before the pause returns.
  std::function<void()> atPause;

  ZvlRemoteConfig::Timing Timing() {
    return {[this](uint32_t ms, std::stop_token) {
              {
                std::lock_guard guard(mutex);
                pauses.push_back(ms);
              }
              if (atPause) atPause();
              return true;
            },
            [this](uint32_t ms) {
              std::lock_guard guard(mutex);
              limits.push_back(ms);
              deadline_ = NowLocked() + std::chrono::milliseconds(limitMs);
              return limitMs;
            },
            [this] {
              std::lock_guard guard(mutex);
              return NowLocked();
            }};
  }
  std::vector<uint32_t> Pauses() {
    std::lock_guard guard(mutex);
    return pauses;
  }
  std::vector<uint32_t> Limits() {
    std::lock_guard guard(mutex);
    return limits;
  }
  // Moves the clock on until `ms` are left of the last limit asked.
  void Leave(uint32_t ms) {
    std::lock_guard guard(mutex);
    const auto skip = deadline_ - std::chrono::milliseconds(ms) - NowLocked();
    if (skip > std::chrono::steady_clock::duration::zero()) skipped_ += skip;
  }

 private:
  std::chrono::steady_clock::time_point NowLocked() const { return std::chrono::steady_clock::now() + skipped_; }
  std::chrono::steady_clock::duration skipped_{};
  std::chrono::steady_clock::time_point deadline_{};
};

template <class Window>
class ConfigFixture {
 public:
  ConfigFixture()
      : link_(sim::SimOptions{sim::Generation::Kavel}),
        network_(sim::AttachRemoteNetwork(link_.modem())),
        hcmd_(std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_)),
        cfg_(std::make_unique<HCfg>(hcmd_.get(), &generation_, &dll_, &rvd_)),
        irec_(std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_)),
        htx_(std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_)),
        remote_(std::make_unique<RemoteHCmd>(hcmd_.get(), cfg_.get(), irec_.get(), htx_.get(), Timeouts())),
        window_(ui_, timing_.Timing()) {
    network_->AddNode(kNode, {0x0C, 0x01}, sim::Generation::Mirot);
    ui_.CreateModeless(window_);
    ZvlConsoleAccess access;
    access.block = [this] {
      std::lock_guard guard(block_mutex_);
      return block_;
    };
    access.edit = [this](const ZvlEdits& edits) {
      std::lock_guard guard(block_mutex_);
      ApplyEdits(edits, block_);
    };
    access.read = [this](uint16_t) {
      ++reads_;
      if (fail_reads_.load()) {
        window_.ShowReadFailure();
      } else {
        window_.ShowParams(0);
      }
    };
    access.write = [this](uint16_t) {
      ++writes_;
      window_.ShowStatus(true);
    };
    access.defaults = [this](uint16_t) { ++defaults_; };
    window_.Init(access, cfg_.get(), hcmd_.get(), htx_.get(), irec_.get(), remote_.get());
  }
  ~ConfigFixture() {
    window_.Stop();
    ui_.DestroyModeless(window_);
    remote_.reset();
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }

  static RemoteHCmdTimeouts Timeouts() {
    RemoteHCmdTimeouts t;
    t.getParamMs = 3000;
    return t;
  }

  bool Ok() const { return link_.Ok(); }

  // Runs posted GUI work until `done` holds; false after `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) { return medrana_test::RunUntil(ui_, done, ms); }
  // Shows the window and waits for its first (local) Get and its title.
  bool ShowAndSettle() {
    window_.Show();
    return RunUntil([&] { return !window_.Busy() && window_.Ctl("target").Enabled(); });
  }
  bool Status(const std::string& text, int ms = 10000) {
    return RunUntil([&] { return window_.Text("status") == text && !window_.Busy(); }, ms);
  }
  // Frames node 12 received, whole (start byte to sum).
  std::vector<std::vector<uint8_t>> NodeFrames() {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::RemoteRequest& r : network_->Received(kNode)) {
      std::vector<uint8_t> payload = r.payload;
      out.push_back(sim::SimRemoteNetwork::BuildFrame(r.start, 0, r.command, payload));
    }
    return out;
  }
  // Node 12's table 6 as it stands.
  ZvlParamBlock NodeImage() {
    ZvlParamBlock b;
    network_->WithNode(kNode, [&](sim::RemoteNodeState& s) {
      for (uint16_t i = 0; i < b.t6.size(); ++i) b.t6[i] = static_cast<uint16_t>(s.modem.tables.Get(6, i));
    });
    WordsToFlags(b);
    return b;
  }
  void SetNodeWord(uint16_t index, uint16_t value) {
    network_->WithNode(kNode, [&](sim::RemoteNodeState& s) { s.modem.tables.Set(6, index, value); });
  }
  void SetBlock(const ZvlParamBlock& b) {
    std::lock_guard guard(block_mutex_);
    block_ = b;
  }
  ZvlParamBlock Block() {
    std::lock_guard guard(block_mutex_);
    return block_;
  }

  // The console's reads fail from now on (true) or succeed.
  void FailReads(bool fail) { fail_reads_.store(fail); }

  ui::GTestUi& ui() { return ui_; }
  Window& window() { return window_; }
  TimingLog& timing() { return timing_; }
  sim::SimModem& modem() { return link_.modem(); }
  sim::SimRemoteNetwork& network() { return *network_; }
  // A command of the test's own (seeding or reading the modem), off the GUI
  // thread as the program's commands run; true when it succeeded.
  bool Command(const std::function<bool(HCmd&)>& command) {
    bool ok = false;
    ui_.RunOnWorker([&](std::stop_token) { ok = command(*hcmd_); });
    return ok;
  }
  int reads() const { return reads_; }
  int writes() const { return writes_; }

 private:
  ui::GTestUi ui_;
  SimLink link_;
  std::shared_ptr<sim::SimRemoteNetwork> network_;
  uint32_t send_rx_ack_ = 0, trailer_ = 0, rvd_ = 0;
  uint8_t generation_ = 0, dll_ = 2;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<HCfg> cfg_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
  TimingLog timing_;
  std::mutex block_mutex_;
  ZvlParamBlock block_;
  std::atomic<int> reads_{0}, writes_{0}, defaults_{0};
  std::atomic<bool> fail_reads_{false};
  Window window_;  // stopped before the link objects go
};

}  // namespace netlayer_test
