// A bench for HCfg tests: the simulated modem on a pseudo-terminal, a
// host-command layer on the serial port to it, the owner's variables, a band
// chooser and a message sink that record what they were asked, and a scratch
// working directory (where versions.Ini and CWRejRatio.txt are looked up first).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "sim/sim_startup.h"
#include "sim/simmodem.h"
#include "support/sim_link.h"

namespace hcfgtest {

// Runs the test in a fresh working directory, removed at the end.
class ScratchCwd {
 public:
  ScratchCwd() : old_(std::filesystem::current_path()) {
    char name[] = "/tmp/medrana-hcfg-XXXXXX";
    if (mkdtemp(name) != nullptr) {
      path_ = name;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchCwd() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchCwd(const ScratchCwd&) = delete;
  ScratchCwd& operator=(const ScratchCwd&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};

// What the band question does.
enum class BandAnswer : uint8_t {
  Close,       // closed without a successful Set: 255
  Set,         // sets the band in the modem and saves it, returns it
  ReturnOnly,  // returns the band without setting it (a modem that ignores the Set)
};

class RecordingChooser : public BandChooser {
 public:
  RecordingChooser(BandAnswer answer, uint8_t band) : answer_(answer), band_(band) {}
  uint8_t ChooseBand(uint8_t chipGeneration, HCmd& link, bool bandNotSet) override {
    ++calls;
    lastGeneration = chipGeneration;
    lastBandNotSet = bandNotSet;
    switch (answer_) {
      case BandAnswer::Close:
        return kNoBandChosen;
      case BandAnswer::Set:
        if (link.ParamControl(2, band_) != CmdStatus::Done || !link.ParamsCommit(2)) {
          return kNoBandChosen;
        }
        return band_;
      case BandAnswer::ReturnOnly:
        return band_;
    }
    return kNoBandChosen;
  }
  int calls = 0;
  uint8_t lastGeneration = 0;
  bool lastBandNotSet = false;

 private:
  BandAnswer answer_;
  uint8_t band_;
};

class RecordingSink : public MessageSink {
 public:
  void ShowInformation(std::string_view text, std::string_view caption) override {
    shown.push_back(std::string(caption) + ": " + std::string(text));
  }
  std::vector<std::string> shown;
};

// Link, modem and owner. The modem sits on a pseudo-terminal and the host
// reaches it through the real serial port (support/sim_link.h).
class Bench {
 public:
  explicit Bench(const sim::SimOptions& options, uint32_t baud = 115200)
      : link_(options, baud), modem(link_.modem()) {
    hcmd = std::make_unique<HCmd>(&link_.port(), &sendRxAck_, &generation);
  }
  ~Bench() {
    hcfg.reset();
    hcmd.reset();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  bool Ok() const { return link_.Ok(); }
  const std::string& Error() const { return link_.Error(); }

  // Creates HCfg as the owner does (versions.Ini from the working directory).
  HCfg& MakeHCfg() {
    hcfg = std::make_unique<HCfg>(hcmd.get(), &generation, &dll, &rvdMng);
    return *hcfg;
  }

  // Command bytes of the requests the modem received, in order.
  std::vector<uint8_t> Requests() const {
    std::vector<uint8_t> out;
    for (const sim::LoggedFrame& f : modem.Log()) {
      if (f.direction == sim::Direction::HostToModem && f.bytes.size() > 4 && f.bytes[0] == 0xCA) {
        out.push_back(f.bytes[4]);
      }
    }
    return out;
  }
  // Payloads of the requests with this command byte, in order.
  std::vector<std::vector<uint8_t>> Payloads(uint8_t command) const {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::LoggedFrame& f : modem.Log()) {
      if (f.direction == sim::Direction::HostToModem && f.bytes.size() > 5 && f.bytes[0] == 0xCA &&
          f.bytes[4] == command) {
        out.emplace_back(f.bytes.begin() + 5, f.bytes.end() - 1);
      }
    }
    return out;
  }
  uint32_t Count(uint8_t command) const {
    uint32_t n = 0;
    for (uint8_t c : Requests()) n += c == command ? 1 : 0;
    return n;
  }

  // The owner's variables (the main window's).
  uint8_t generation = 0;
  uint8_t dll = 2;
  uint32_t rvdMng = 0;

 private:
  uint32_t sendRxAck_ = 0;
  SimLink link_;

 public:
  sim::SimModem& modem;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<HCfg> hcfg;
};

}  // namespace hcfgtest
