// The EEPROM storage controller on the simulated modem's EEPROM, reached
// through the command layer on an in-memory port, with every hook recorded
// as one line of text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hcmd.h"
#include "link/storagectl.h"
#include "sim/fakeport.h"
#include "sim/sim_eeprom.h"
#include "sim/simmodem.h"

namespace storage_test {

using Bytes = std::vector<uint8_t>;

// Lines: "log <text>", "msg <text>|<caption>|<I or E>", "progress <slot>
// <total> <left>" (slot apl, write, read, bin, erase), "busy<n> <on>".
class Recorder {
 public:
  // Hooks may call this from a job's thread while the test thread waits or reads. Notifying after
  // the lock is released lets the woken waiter take the mutex at once.
  void Add(std::string line) {
    {
      std::lock_guard guard(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  // Returns a copy, so the caller can walk it without the lock while a job is still adding lines.
  std::vector<std::string> Lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
  }
  // Waits until a job has ended: its one message and the log line and four
  // busy calls that follow it. Returns the lines up to then.
  std::vector<std::string> WaitJobEnd(uint32_t ms = 20000) {
    std::unique_lock lock(mutex_);
    // The result of the wait is ignored: on a timeout the lines so far are returned, and it is up
    // to the caller's checks to fail.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The message at index i is followed by the log line at i+1 and the busy calls at i+2 to
        // i+5, hence i+6 lines. The first message found decides, so a test must Clear before it
        // starts another job, or the old job's lines end the wait at once.
        if (lines_[i].rfind("msg ", 0) == 0) return lines_.size() >= i + 6;
      }
      return false;
    });
    return lines_;
  }
  // Lines that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Lines()) {
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  // The hooks are plain functions with a context pointer; the cast is right only if that pointer
  // was registered as a Recorder.
  static void Log(void* ctx, const char* text) {
    static_cast<Recorder*>(ctx)->Add(std::string("log ") + text);
  }
  static void Message(void* ctx, const char* text, const char* caption, StorageIcon icon) {
    static_cast<Recorder*>(ctx)->Add(std::string("msg ") + text + "|" + caption + "|" +
                                     (icon == StorageIcon::Error ? "E" : "I"));
  }
  // The hook's arguments do not say which progress slot it serves, so each slot gets its own
  // instantiation carrying the name.
  template <char const* Name>
  static void Progress(void* ctx, uint32_t total, uint32_t left) {
    static_cast<Recorder*>(ctx)->Add(std::string("progress ") + Name + " " +
                                     std::to_string(total) + " " + std::to_string(left));
  }
  template <int N>
  static void Busy(void* ctx, uint32_t on) {
    static_cast<Recorder*>(ctx)->Add("busy" + std::to_string(N) + " " + std::to_string(on));
  }

 private:
  // Guards lines_, which every method reaches only with this mutex held.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Named arrays because a string literal cannot be a template argument.
inline constexpr char kApl[] = "apl";
inline constexpr char kWrite[] = "write";
inline constexpr char kRead[] = "read";
inline constexpr char kBin[] = "bin";
inline constexpr char kErase[] = "erase";

// Wires port, modem and EEPROM first, then the command layer on the port, then the controller on
// the command layer. Objects higher up hold raw pointers to those below and to the recorder, so
// they must go first at the end.
class StorageFixture : public ::testing::Test {
 protected:
  StorageFixture() {
    sim::ConnectModem(modem_, port_);
    eeprom_ = sim::AttachEeprom(modem_);
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
    storage_ = std::make_unique<StorageCtl>(hcmd_.get(), &rec_, &Recorder::Log);
    storage_->SetMessageHook(&rec_, &Recorder::Message);
    storage_->SetAplProgressHook(&rec_, &Recorder::Progress<kApl>);
    storage_->SetWriteProgressHook(&rec_, &Recorder::Progress<kWrite>);
    storage_->SetReadProgressHook(&rec_, &Recorder::Progress<kRead>);
    storage_->SetBinProgressHook(&rec_, &Recorder::Progress<kBin>);
    storage_->SetEraseProgressHook(&rec_, &Recorder::Progress<kErase>);
    storage_->SetBusyHook1(&rec_, &Recorder::Busy<1>);
    storage_->SetBusyHook2(&rec_, &Recorder::Busy<2>);
    storage_->SetBusyHook3(&rec_, &Recorder::Busy<3>);
    storage_->SetBusyHook4(&rec_, &Recorder::Busy<4>);
    // A folder of its own: tests run in parallel processes.
    std::string pattern = (std::filesystem::temp_directory_path() / "medrana-storage-XXXXXX").string();
    // mkdtemp fills in the X characters in place. If it fails, dir_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~StorageFixture() override {
    // The controller is given a raw pointer to the command layer, so it is destroyed before it.
    storage_.reset();
    hcmd_.reset();
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::string TempFile(const std::string& name, const Bytes& content) {
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // If the file cannot be opened the path is still returned, and the failure shows up when the
    // test loads it.
    if (f != nullptr) {
      if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return path;
  }
  std::string TempPath(const std::string& name) const { return (dir_ / name).string(); }
  static Bytes ReadFile(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file reads as empty; a test that cares about the difference has to check that the
    // file exists.
    if (f == nullptr) return out;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
  }
  // The EEPROM writes as "address: bytes" lines.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const auto& w : eeprom_->Writes()) {
      std::string line = std::to_string(w.address) + ":";
      // A space, two hex digits and the terminating null. Two zero bytes at 1128 give "1128: 00
      // 00".
      char b[4];
      for (uint8_t v : w.bytes) {
        std::snprintf(b, sizeof b, " %02x", v);
        line += b;
      }
      out.push_back(line);
    }
    return out;
  }

  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 0;
  sim::FakePort port_;
  sim::SimModem modem_;
  std::shared_ptr<sim::SimEeprom> eeprom_;
  std::unique_ptr<HCmd> hcmd_;
  Recorder rec_;
  std::unique_ptr<StorageCtl> storage_;
  std::filesystem::path dir_;
};

inline std::string Repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace storage_test
