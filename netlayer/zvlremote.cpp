#include "netlayer/zvlremote.h"

#include <algorithm>
#include <chrono>

#include "link/hostframe.h"
#include "link/htx.h"
#include "link/lebytes.h"
#include "link/remotehcmd.h"
#include "link/rxrecord.h"
#include "link/txsettings.h"

namespace {

// The data packet of a configuration frame.
constexpr uint8_t kPort = 1;
constexpr uint8_t kService = 1;
constexpr uint8_t kPriority = 1;
constexpr uint8_t kGain = 7;
constexpr uint8_t kHops = 8;
constexpr uint8_t kModulation = 31;

constexpr uint8_t kAnswerFlags = 1;
constexpr std::size_t kStatusAt = 5;
constexpr std::size_t kDataAt = 6;

}  // namespace

ZvlRemoteConfig::Timing ZvlRemoteConfig::RealTiming() {
  return {[](uint32_t ms, std::stop_token stop) { return jos_sleep(ms, stop); }, [](uint32_t ms) { return ms; }};
}

ZvlRemoteConfig::~ZvlRemoteConfig() { Stop(); }

void ZvlRemoteConfig::Stop() {
  worker_.Stop([this] { answered_.notify_all(); });
}

bool ZvlRemoteConfig::Busy() const {
  std::lock_guard guard(mutex_);
  return busy_;
}

std::optional<ZvlParamBlock> ZvlRemoteConfig::Read(uint16_t node) {
  RemoteHCmd* remote = remote_.load();
  if (remote == nullptr) return std::nullopt;
  ZvlParamBlock image;
  if (remote->GetParam(zvlframe::kTable, 0, image.t6.data(), kWords, node) != kWords) return std::nullopt;
  WordsToFlags(image);
  return image;
}

bool ZvlRemoteConfig::StartWrite(Chain chain, Done done) {
  {
    std::lock_guard guard(mutex_);
    if (busy_ || tx_.load() == nullptr) return false;
    busy_ = true;
    chain_ = std::move(chain);
    done_ = std::move(done);
  }
  worker_.Stop();  // the last chain's thread has ended its work
  worker_.Start([this](std::stop_token stop) { RunChain(stop); }, JosPriority::Normal, "zvl-remote-write");
  return true;
}

bool ZvlRemoteConfig::Send(const std::vector<uint8_t>& frame, uint16_t node, bool encrypted) {
  TxSettings profile;
  profile.SetDestinationId(node);
  profile.SetAddressing(kAddrIntraUnicast);
  profile.SetPort(kPort);
  profile.SetService(kService);
  profile.SetPriority(kPriority);
  profile.SetGain(kGain);
  profile.SetHops(kHops);
  profile.SetEncrypted(encrypted);
  profile.SetModulation(kModulation);
  if (!profile.SetPayload(frame)) return false;
  uint8_t status = 0;
  tx_.load()->SendPacket(profile, &status, nullptr, HTx::kNoNumber);  // the node's answer is what counts
  return true;
}

// The words the writes carry (0 to 94, 104 to 109) read back as written.
// The writes share one command byte and their answers carry no echo, so a
// doubled answer to one write could confirm the next that was lost: only the
// node's words tell.
bool ZvlRemoteConfig::WrittenWordsMatch(const ZvlParamBlock& image, const std::vector<uint16_t>& words) {
  if (words.size() < kWords) return false;
  ZvlParamBlock expected = image;
  FlagsToWords(expected);
  const auto same = [&](std::size_t first, std::size_t end) {
    return std::equal(expected.t6.begin() + static_cast<std::ptrdiff_t>(first),
                      expected.t6.begin() + static_cast<std::ptrdiff_t>(end),
                      words.begin() + static_cast<std::ptrdiff_t>(first));
  };
  return same(0, kWrittenEnd) && same(kTailFirst, kTailEnd);
}

void ZvlRemoteConfig::RunChain(std::stop_token stop) {
  Chain chain;
  {
    std::lock_guard guard(mutex_);
    chain = chain_;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timing_.limit(uint32_t{chain.factor} * kWaitUnitMs));
  // Sends one frame and waits for its answer; false when none came.
  const auto exchange = [&](const std::vector<uint8_t>& frame, uint8_t answer,
                            std::vector<uint16_t>& words) {
    const uint64_t key = StepKey(chain.node, answer);
    // Every step is a request of its own, a resend of a frame included: the
    // node's state may have changed since the earlier one (a commit after
    // other writes saves other words).
    const uint64_t print = ++steps_sent_;
    // An earlier step of this kind may still be answered: its time is waited out.
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const auto left = tries_.WaitBefore(key, print, now);
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      if (now >= deadline) return false;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::min(left, deadline - now)).count();
      if (!jos_sleep(static_cast<uint32_t>(std::max<int64_t>(ms, 1)), stop)) return false;
    }
    {
      std::lock_guard guard(mutex_);
      expect_node_ = chain.node;
      expect_command_ = answer;
      answer_came_ = false;
      answer_words_.clear();
      const auto now = std::chrono::steady_clock::now();
      const auto awaited = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      tries_.Sent(key, print, static_cast<uint32_t>(std::max<int64_t>(awaited, 0)), now);
    }
    if (!Send(frame, chain.node, chain.encrypted)) return false;
    std::unique_lock lock(mutex_);
    const bool came = answered_.wait_until(lock, stop, deadline, [this] { return answer_came_; });
    expect_command_ = 0;
    if (came) words = answer_words_;
    return came;
  };
  std::vector<ChainStep> steps = RemoteWriteSteps(chain.image, chain.readBack);
  bool ok = false;
  for (std::size_t i = 0; i < steps.size() && !stop.stop_requested(); ++i) {
    if (steps[i].answer == zvlframe::kCommit) {
      // Nothing is saved unless every write is there.
      std::vector<uint16_t> words;
      if (!exchange(zvlframe::Read(0, kWords), zvlframe::kRead, words) ||
          !WrittenWordsMatch(chain.image, words)) {
        break;
      }
      if (!timing_.pause(kPauseMs, stop)) break;
    }
    std::vector<uint16_t> words;
    if (!exchange(steps[i].frame, steps[i].answer, words)) break;
    if (steps[i].answer == zvlframe::kRead) {
      if (words.size() < kWords) break;  // a short read-back writes nothing further
      ZvlParamBlock readBack = chain.image;
      std::copy(words.begin(), words.begin() + kWords, readBack.t6.begin());
      WordsToFlags(readBack);
      ApplyEdits(chain.edits, readBack);
      chain.image = readBack;
      steps = RemoteWriteSteps(chain.image, true);
    }
    if (steps[i].answer == zvlframe::kCommit) {
      ok = !chain.settleAfterCommit || timing_.pause(kCommitSettleMs, stop);
      break;
    }
    if (!timing_.pause(kPauseMs, stop)) break;
  }
  Done done;
  {
    std::lock_guard guard(mutex_);
    busy_ = false;
    done = std::move(done_);
  }
  if (done) done(ok, chain.image);
}

void ZvlRemoteConfig::OnPacket(const RxPacketRecord& r) {
  if (r.port != kPort) return;
  const uint8_t* p = r.payload;
  const std::size_t whole = hostframe::WholeFrame({p, std::min<std::size_t>(r.payloadSize, kRxRecordPayloadSize)});
  // A whole answer holds at least its status byte.
  if (whole <= kDataAt || p[0] != hostframe::kStart || p[3] != kAnswerFlags) return;
  std::lock_guard guard(mutex_);
  if (expect_command_ == 0 || p[4] != expect_command_ || r.originator != expect_node_) return;
  if (p[kStatusAt] == 0) return;  // refused: the chain does not advance
  // Late for a step given up, or the second answer to one: never this step's.
  if (tries_.Offer(StepKey(expect_node_, expect_command_), std::chrono::steady_clock::now()) !=
      AbandonedTries::Answer::Taken) {
    return;
  }
  const std::size_t dataBytes = whole - 1 - kDataAt;
  answer_words_.clear();
  for (std::size_t i = 0; i + 1 < dataBytes && i / 2 < kWords; i += 2) {
    answer_words_.push_back(le::Get16(p + kDataAt + i));
  }
  answer_came_ = true;
  answered_.notify_all();
}
