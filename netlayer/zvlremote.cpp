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

// The data packet of a configuration frame (port 1, service 1 and
// modulation 31 are the remote channel's).
constexpr uint8_t kPriority = 1;
constexpr uint8_t kGain = 7;
constexpr uint8_t kHops = 8;
constexpr std::size_t kDataAt = 6;  // a frame's payload

}  // namespace

ZvlRemoteConfig::Timing ZvlRemoteConfig::RealTiming() {
  return {[](uint32_t ms, std::stop_token stop) { return jos_sleep(ms, stop); }, [](uint32_t ms) { return ms; }, {}};
}

ZvlRemoteConfig::~ZvlRemoteConfig() { Stop(); }

void ZvlRemoteConfig::Stop() { worker_.Stop(); }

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
  const auto now = [this] { return timing_.now ? timing_.now() : std::chrono::steady_clock::now(); };
  const auto deadline = now() + std::chrono::milliseconds(timing_.limit(uint32_t{chain.factor} * kWaitUnitMs));
  // Sends one frame and waits for its answer; false when none came. Every
  // step is a question of its own, a resend of a frame included: the node's
  // state may have changed since the earlier one (a commit after other
  // writes saves other words). The remote channel's ledger ties the answer
  // to its step.
  const auto exchange = [&](const std::vector<uint8_t>& frame, uint8_t answer,
                            std::vector<uint16_t>& words) {
    RemoteHCmd* remote = remote_.load();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    if (remote == nullptr || frame.size() <= kDataAt || frame[4] != answer || left.count() <= 0) return false;
    const RemoteTransport transport{kHops, kGain, kPriority, static_cast<uint8_t>(chain.encrypted ? 1 : 0)};
    CmdResult reply;
    // A refusal (status 0) answers the step: it does not advance the chain.
    if (!remote->ExchangeFrame(frame, chain.node, transport, static_cast<uint32_t>(left.count()), &reply) ||
        reply.status == 0) {
      return false;
    }
    words.clear();
    for (uint32_t i = 0; i + 1 < reply.length && i / 2 < kWords; i += 2) words.push_back(le::Get16(reply.data + i));
    return true;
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
