// A configuration page against the simulated modem on a pseudo-terminal:
// the link, the headless Ui and the page's context. Pauses of the chains
// are recorded, not slept.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "config/parampage.h"
#include "link/hcfg_bench.h"
#include "link/hcmd.h"
#include "link/hostframe.h"
#include "sim/sim_catalogue.h"
#include "support/sim_link.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

namespace cfgtest {

// A scratch working directory for the test's lifetime (the start-up
// tests' own), and a PHY parameter file written into it.
// Write makes the folders the name holds ("PHY_params/ram_FCC_50.a30").
class ScratchCwd : public hcfgtest::ScratchCwd {
 public:
  void Write(const std::string& name, std::string_view text) const {
    std::filesystem::create_directories((Path() / name).parent_path());
    hcfgtest::ScratchCwd::Write(name, text);
  }
};
inline void WritePhyFile(const ScratchCwd& cwd, const std::string& name, const std::string& text) {
  cwd.Write(name, text);
}

// `count` ".WORD" lines holding 0, 1, 2, ...
inline std::string A30Words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char token[16];
    std::snprintf(token, sizeof token, "%05XH", i & 0xFFFF);
    text += std::string(".WORD ") + token + "\n";
  }
  return text;
}

class Bench {
 public:
  explicit Bench(sim::SimOptions options) : link_(options), modem(link_.modem()) {
    generation = static_cast<uint8_t>(options.generation);
    hcmd = std::make_unique<HCmd>(&link_.port(), &sendRxAck_, &generation);
  }
  ~Bench() { hcmd.reset(); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  bool Ok() const { return link_.Ok(); }
  const std::string& Error() const { return link_.Error(); }

  cfg::PageContext Context() {
    cfg::PageContext c;
    c.link = hcmd.get();
    c.restartNeeded = &restartNeeded;
    c.chipGeneration = generation;
    c.userLevel = 3;
    c.pause = [this](uint32_t ms) { pauses.push_back(ms); };
    return c;
  }

  // Runs posted work until `done` holds (at most 20 s of the link's own
  // time-outs; a page chain against the simulator takes milliseconds).
  bool DrainUntil(const std::function<bool()>& done) { return medrana_test::RunUntil(ui, done, 20000); }
  bool Idle(const cfg::ParamPage& page) {
    return DrainUntil([&] { return !page.Busy(); });
  }

  std::vector<sim::ParamRequest> Requests() const { return sim::ParamRequests(modem); }
  void ClearLog() { modem.ClearLog(); }
  // Clears the log once the link owes no answer to a parameter read: every
  // try it wrote has reached the modem and been answered. On a busy machine
  // a read whose try timed out ends on that try's late answer while its
  // retries are still on their way; the modem would log them after a clear
  // made as the read ended. False when a try went unanswered (its horizon
  // passed: it proves nothing) or the link never settled.
  bool ClearLogOnceReadsAnswered() {
    const uint32_t forgotten = hcmd->GetCounters().triesForgotten;
    const bool answered = DrainUntil([&] { return hcmd->OwedAnswers(hostframe::CommandByte(2, 2)) == 0; });
    modem.ClearLog();
    return answered && hcmd->GetCounters().triesForgotten == forgotten;
  }

  uint8_t generation = 0;
  uint32_t restartNeeded = 0;
  std::vector<uint32_t> pauses;
  ui::GTestUi ui;

 private:
  uint32_t sendRxAck_ = 0;
  SimLink link_;

 public:
  sim::SimModem& modem;
  std::unique_ptr<HCmd> hcmd;
};

// The modem refuses every parameter request (table-wide actions, writes,
// reads, commits) with status 0 while the switch is on.
class ParamRefusal {
 public:
  explicit ParamRefusal(sim::SimModem& modem) {
    for (uint8_t op = 0; op < 4; ++op) {
      const uint8_t command = hostframe::CommandByte(2, op);
      modem.SetHandler(command, [on = on_, inner = modem.GetHandler(command)](sim::SimCall& call) {
        if (on->load() || !inner) return sim::SimReply::Status(0);
        return inner(call);
      });
    }
  }
  void Set(bool on) { on_->store(on); }

 private:
  std::shared_ptr<std::atomic<bool>> on_ = std::make_shared<std::atomic<bool>>(false);
};

// The requests a modem received, a retried one counted once: a step is one
// request however often it was tried.
inline std::vector<sim::ParamRequest> Steps(const std::vector<sim::ParamRequest>& log) {
  std::vector<sim::ParamRequest> out;
  for (const sim::ParamRequest& r : log) {
    if (out.empty() || !(out.back() == r)) out.push_back(r);
  }
  return out;
}

}  // namespace cfgtest
