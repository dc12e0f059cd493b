// ZvlRemoteConfig: the network-layer block of a remote node, read and
// written by a configuration window through host frames carried in port-1
// data packets.
//
// Read: RemoteHCmd::GetParam of table 6 words 0..187 from the node. Anything
// but 188 words is a failure and changes nothing.
//
// Write chain (a named state machine, one step per frame, on this object's
// worker):
//   Sending   the step's frame goes to the target node (HTx::SendPacket:
//             node id, port 1, service 1, priority 1, gain 7, hops 8,
//             modulation 31, encrypted as asked)
//   Awaiting  an answer: a port-1 packet from the target node (originator)
//             carrying a whole 0xCA frame with flags 1, the step's command
//             byte and a non-zero status; anything else is ignored
//   Pausing   500 ms, then the next step
// A read-back step (GetParam 0 x 188) takes the node's words, lays the
// window's edits on them and builds the remaining frames from the result.
// Before the commit a check reads words 0..187 again: unless the words the
// writes carried (0..94, 104..109) are there as written, the chain ends
// Failed without the commit (the writes share one command byte and their
// answers carry no echo, so a doubled answer could confirm a lost write).
// The commit's answer ends the chain with OK (after a further 1000 ms for
// the user window's chain). The whole chain has factor x 10000 ms; when that
// runs out the chain ends Failed where it stands (nothing is resumed or
// undone).
// Late answers. The answers carry no echo: a step is tied to its answer by
// the node and the command byte alone, by the rule of link/abandonedtries.h.
// A step is awaited until the chain's limit; a step a chain gave up on (its
// limit ran out, or it was stopped) is remembered per node and command byte
// for the time it was awaited once more, plus a quarter: an answer from that
// node with that byte in that time is dropped, and a later chain's step of
// that kind waits the time out first (a resend of the same frame too: the
// node's words may have changed in between), so that a late commit answer
// never confirms the next chain's lost commit.
//
// Waits: the pauses run through Timing::pause and the chain's limit through
// Timing::limit, so tests shorten them and read what was asked.
//
// Threads: Attach before any request; Start* on the caller's thread (GUI); OnPacket on the reception
// engine's thread; the chain on the worker; `done` is called on the worker.
// Stop (also the destructor) ends the worker; HTx, IRec and RemoteHCmd must
// outlive it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "link/abandonedtries.h"
#include "netlayer/zvlfields.h"
#include "platform/jos.h"

class HTx;
class IRec;
class RemoteHCmd;
struct RxPacketRecord;

class ZvlRemoteConfig {
 public:
  static constexpr uint32_t kPauseMs = 500;         // after each answer
  static constexpr uint32_t kCommitSettleMs = 1000;  // after the commit's answer (user window)
  static constexpr uint32_t kWaitUnitMs = 10000;    // the chain has factor x this
  static constexpr uint16_t kWords = 188;

  struct Timing {
    // Sleeps `ms`; false when stopped.
    std::function<bool(uint32_t ms, std::stop_token stop)> pause;
    // The real milliseconds of the chain's limit of `ms`.
    std::function<uint32_t(uint32_t ms)> limit;
  };
  static Timing RealTiming();

  struct Chain {
    uint16_t node = 0;
    ZvlParamBlock image;     // the node's image with the window's edits laid on
    ZvlEdits edits;          // laid again on the read-back
    bool readBack = false;   // the user window's chain reads the node between its first two writes
    bool settleAfterCommit = false;
    bool encrypted = false;
    uint8_t factor = 1;
  };
  using Done = std::function<void(bool ok, const ZvlParamBlock& image)>;

  explicit ZvlRemoteConfig(Timing timing = RealTiming()) : timing_(std::move(timing)) {}
  // The link objects (before the first request).
  void Attach(HTx* tx, RemoteHCmd* remote) {
    tx_.store(tx);
    remote_.store(remote);
  }
  ~ZvlRemoteConfig();
  ZvlRemoteConfig(const ZvlRemoteConfig&) = delete;
  ZvlRemoteConfig& operator=(const ZvlRemoteConfig&) = delete;

  // Table 6 words 0..187 of `node` (flags taken from words 1, 2 and 4);
  // nullopt unless the node sent all 188 (caller's thread, up to the remote
  // read's wait).
  std::optional<ZvlParamBlock> Read(uint16_t node);
  // Starts a write chain; false while one runs.
  bool StartWrite(Chain chain, Done done);
  bool Busy() const;
  void Stop();

  // A port-1 packet (IRec's configuration hook).
  void OnPacket(const RxPacketRecord& record);

 private:
  enum class Answer : uint8_t { None, Came };
  void RunChain(std::stop_token stop);
  static constexpr std::size_t kWrittenEnd = 95;  // words 0..94 are written
  static constexpr std::size_t kTailFirst = 104;  // and words 104..109
  static constexpr std::size_t kTailEnd = 110;
  static bool WrittenWordsMatch(const ZvlParamBlock& image, const std::vector<uint16_t>& words);
  bool Send(const std::vector<uint8_t>& frame, uint16_t node, bool encrypted);
  static uint64_t StepKey(uint16_t node, uint8_t command) { return uint64_t{node} << 8 | command; }

  std::atomic<HTx*> tx_{nullptr};
  std::atomic<RemoteHCmd*> remote_{nullptr};
  Timing timing_;

  mutable std::mutex mutex_;
  std::condition_variable_any answered_;
  bool busy_ = false;
  Chain chain_;
  Done done_;
  uint16_t expect_node_ = 0;
  uint8_t expect_command_ = 0;  // 0: nothing awaited
  bool answer_came_ = false;
  std::vector<uint16_t> answer_words_;
  AbandonedTries tries_;  // the steps per node and command byte
  uint64_t steps_sent_ = 0;  // the chain's worker only
  jos_thread_c worker_;
};
