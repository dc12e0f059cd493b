// Shared pieces of the command-wrapper tests: a scripted byte port that
// answers every host frame with a reply chosen by the test, and the table
// runner that checks, for each wrapper, the exact request on the wire and
// the result for each kind of reply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/hcmd.h"
#include "platform/byteport.h"

namespace wrappers_test {

// What the modem answers to one request.
struct Reply {
  enum class Kind : uint8_t {
    Response,  // a response frame with the request's command byte
    Silent,    // nothing at all (the call times out)
    Cut,       // the short frame AA 55 instead of a response: ends the wait
               // at once exactly like a time-out (no response for the wrapper)
  };
  Kind kind = Kind::Response;
  uint8_t status = 1;
  std::vector<uint8_t> data;

  static Reply Ok(std::vector<uint8_t> d = {}) { return {Kind::Response, 1, std::move(d)}; }
  static Reply Status(uint8_t s, std::vector<uint8_t> d = {}) {
    return {Kind::Response, s, std::move(d)};
  }
  static Reply None() { return {Kind::Cut, 0, {}}; }
  static Reply Silence() { return {Kind::Silent, 0, {}}; }
};

inline uint8_t Sum(const std::vector<uint8_t>& bytes, std::size_t from) {
  uint8_t sum = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// A whole frame as on the wire: CA, L (LE), flags, command, payload, sum.
inline std::vector<uint8_t> Frame(uint8_t flags, uint8_t command,
                                  const std::vector<uint8_t>& payload) {
  const auto l = static_cast<uint16_t>(payload.size() + 2);
  std::vector<uint8_t> f = {0xCA, static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), flags,
                            command};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(Sum(f, 1));
  return f;
}

inline std::string Hex(const uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
    s += b;
  }
  return s;
}
inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

// A byte port whose "modem" answers each written frame from a script: a
// queue of replies (the last one repeats), or a function of the request.
class ScriptedPort : public BytePort {
 public:
  explicit ScriptedPort(uint32_t baud = 115200) : baud_(baud) {}

  bool Write(uint16_t count, const uint8_t* data) override {
    std::vector<uint8_t> bytes(data, data + count);
    Reply reply;
    {
      std::lock_guard guard(mutex_);
      writes_.push_back(bytes);
      if (answer_) {
        reply = answer_(bytes);
      } else if (!replies_.empty()) {
        reply = replies_.front();
        if (replies_.size() > 1) replies_.erase(replies_.begin());
      } else {
        reply = Reply::Silence();
      }
    }
    if (reply.kind == Reply::Kind::Cut) {
      Inject({0xAA, 0x55});
    } else if (reply.kind == Reply::Kind::Response && bytes.size() > 4) {
      std::vector<uint8_t> payload = {reply.status};
      payload.insert(payload.end(), reply.data.begin(), reply.data.end());
      Inject(Frame(1, bytes[4], payload));
    }
    return true;
  }
  bool Reopen() override { return true; }
  bool PushCallback(void* ctx, ByteCallback fn) override { return PushConsumer(ctx, fn); }
  bool PopCallback() override { return PopConsumer(); }
  bool GetPortName(std::string& name) const override {
    name = "COM1";
    return true;
  }
  uint32_t GetBaud() const override { return baud_; }

  // Bytes from the "modem" on its own.
  void Inject(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Deliver(b);
  }
  void Script(std::vector<Reply> replies) {
    std::lock_guard guard(mutex_);
    replies_ = std::move(replies);
    answer_ = nullptr;
  }
  void Answer(std::function<Reply(const std::vector<uint8_t>& request)> fn) {
    std::lock_guard guard(mutex_);
    answer_ = std::move(fn);
  }
  std::vector<std::vector<uint8_t>> Writes() const {
    std::lock_guard guard(mutex_);
    return writes_;
  }
  void ClearWrites() {
    std::lock_guard guard(mutex_);
    writes_.clear();
  }

 private:
  const uint32_t baud_;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> writes_;
  std::vector<Reply> replies_;
  std::function<Reply(const std::vector<uint8_t>&)> answer_;
};

// One reply kind and what the wrapper must make of it.
struct Outcome {
  Reply reply;
  std::string expected;  // the call's summary, see WrapperCase::call
  int sends = 1;         // requests written (wrappers with tries send more)
};

// One wrapper: the request it must put on the wire and its outcomes.
struct WrapperCase {
  std::string name;
  uint8_t command;
  std::vector<uint8_t> request;  // payload after the command byte
  // Runs the wrapper once and sums up its result and outputs as text, e.g.
  // "0 version=1 2 3".
  std::function<std::string(HCmd&)> call;
  std::vector<Outcome> outcomes;
};

inline std::string Str(int v) { return std::to_string(v); }
inline std::string Str(CmdStatus s) { return std::to_string(static_cast<int>(s)); }
inline std::string Str(bool b) { return b ? "true" : "false"; }

// Where the replies of a table run come from.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // The next requests with this command byte get `reply`.
  virtual void Script(uint8_t command, const Reply& reply) = 0;
  // Host frames written since the last Clear, as on the wire.
  virtual std::vector<std::vector<uint8_t>> Requests() = 0;
  // Returns once `n` requests have arrived (bounded): a modem on a busy
  // machine may read a request that went unanswered after the call gave up.
  virtual void AwaitRequests(std::size_t /*n*/) {}
  virtual void Clear() = 0;
  // A new command layer on the same line. An outcome without a reply leaves
  // its tries owed (the modem may still answer them), and a later question
  // on the same command byte would pay for them with a retry: each outcome
  // starts from a command layer that owes nothing.
  virtual HCmd& Fresh() = 0;
};

// Runs every outcome of every case; checks each written request.
inline void RunCases(ReplySource& source, const std::vector<WrapperCase>& cases) {
  for (const WrapperCase& c : cases) {
    for (const Outcome& o : c.outcomes) {
      SCOPED_TRACE(c.name + ", reply status " + Str(o.reply.status) + " data " +
                   Hex(o.reply.data) +
                   (o.reply.kind == Reply::Kind::Response ? "" : " (no reply)"));
      HCmd& hcmd = source.Fresh();
      source.Clear();
      source.Script(c.command, o.reply);
      EXPECT_EQ(c.call(hcmd), o.expected);
      source.AwaitRequests(static_cast<std::size_t>(o.sends));
      const auto writes = source.Requests();
      ASSERT_EQ(writes.size(), static_cast<std::size_t>(o.sends));
      const std::vector<uint8_t> wanted = Frame(0, c.command, c.request);
      for (const auto& w : writes) EXPECT_EQ(Hex(w), Hex(wanted));
    }
  }
}

// A scripted port and a command layer on it.
class WireFixture : private ReplySource {
 public:
  explicit WireFixture(uint32_t baud = 115200, uint8_t chipGeneration = 0)
      : port_(baud), chip_(chipGeneration) {
    Fresh();
  }

  HCmd& hcmd() { return *hcmd_; }
  ScriptedPort& port() { return port_; }
  void Run(const std::vector<WrapperCase>& cases) { RunCases(*this, cases); }

 private:
  void Script(uint8_t, const Reply& reply) override { port_.Script({reply}); }
  std::vector<std::vector<uint8_t>> Requests() override { return port_.Writes(); }
  void Clear() override { port_.ClearWrites(); }
  HCmd& Fresh() override {
    hcmd_.reset();
    hcmd_.emplace(&port_, &send_rx_ack_, &chip_);
    return *hcmd_;
  }

  ScriptedPort port_;
  uint32_t send_rx_ack_ = 0;
  uint8_t chip_;
  std::optional<HCmd> hcmd_;
};

}  // namespace wrappers_test
