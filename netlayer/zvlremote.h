// ZvlRemoteConfig: the network-layer block of a remote node, read and
// written by a configuration window through host frames carried in port-1
// data packets.
//
// Read: RemoteHCmd::GetParam of table 6 words 0..187 from the node. Anything
// but 188 words is a failure and changes nothing.
//
// Write chain (a named state machine, one step per frame, on this object's
// worker):
//   Sending   the step's frame goes to the target node through the remote
//             channel (RemoteHCmd::ExchangeFrame: node id, port 1, service 1,
//             priority 1, gain 7, hops 8, modulation 31, encrypted as asked)
//   Awaiting  its answer: a whole 0xCA frame from the target node with the
//             step's command byte, tied to the step by the remote channel's
//             ledger of owed answers (every step a question of its own, so a
//             late answer to an earlier step, this chain's or another's, is
//             never this step's); a refusal (status 0) ends the chain
//   Pausing   500 ms, then the next step
// A read-back step (GetParam 0 x 188) takes the node's words, lays the
// window's edits on them and builds the remaining frames from the result.
// Before the commit a check reads words 0..187 again: unless the words the
// writes carried (0..94, 104..109) are there as written, the chain ends
// Failed without the commit (a write's answer says only that the node took
// a frame; the check shows what it holds before it saves).
// The commit's answer ends the chain with OK (after a further 1000 ms for
// the user window's chain). The whole chain has factor x 10000 ms; when that
// runs out the chain ends Failed where it stands (nothing is resumed or
// undone).
//
// Waits: the pauses run through Timing::pause, the chain's limit through
// Timing::limit and its clock through Timing::now, so tests shorten them,
// move the clock on and read what was asked.
//
// Threads: Attach before any request; Start* on the caller's thread (GUI); the chain on the worker;
// `done` is called on the worker.
// Stop (also the destructor) ends the worker; HTx, IRec and RemoteHCmd must
// outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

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
    // The clock the limit runs on (the steady clock when empty).
    std::function<std::chrono::steady_clock::time_point()> now;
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

 private:
  void RunChain(std::stop_token stop);
  static constexpr std::size_t kWrittenEnd = 95;  // words 0..94 are written
  static constexpr std::size_t kTailFirst = 104;  // and words 104..109
  static constexpr std::size_t kTailEnd = 110;
  static bool WrittenWordsMatch(const ZvlParamBlock& image, const std::vector<uint16_t>& words);

  std::atomic<HTx*> tx_{nullptr};
  std::atomic<RemoteHCmd*> remote_{nullptr};
  Timing timing_;

  mutable std::mutex mutex_;
  bool busy_ = false;
  Chain chain_;
  Done done_;
  jos_thread_c worker_;
};
