#include "link/answerledger.h"

AnswerLedger::Echo AnswerLedger::Echo::Of(uint16_t offset, std::span<const uint8_t> bytes) {
  Echo echo;
  echo.offset = offset;
  echo.size = static_cast<uint8_t>(std::min(bytes.size(), kMaxEcho));
  std::copy_n(bytes.begin(), echo.size, echo.bytes.begin());
  return echo;
}

// Only two echoes of the same place tell their answers apart: an answer
// carrying one of them cannot carry the other.
bool AnswerLedger::Echo::TellsFrom(const Echo& other) const {
  if (size == 0 || other.size == 0 || offset != other.offset || size != other.size) return false;
  return !std::equal(bytes.begin(), bytes.begin() + size, other.bytes.begin());
}

AnswerLedger::AnswerLedger(uint32_t horizonTimeouts, Clock::duration floor, std::size_t keptBytes)
    : horizon_timeouts_(std::max<uint32_t>(horizonTimeouts, 1)), floor_(floor), kept_bytes_(keptBytes) {
  tries_.reserve(kReserved);
  turns_.reserve(kReserved);
  lingering_.reserve(kReserved);
  keys_.reserve(kReservedKeys);
}

namespace {
bool KeyBefore(const AnswerLedger::KeyState& k, uint64_t key) { return k.key < key; }
}  // namespace

AnswerLedger::KeyState& AnswerLedger::StateOf(uint64_t key) {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key, KeyBefore);
  if (it == keys_.end() || it->key != key) it = keys_.insert(it, KeyState{key, {}, 0});
  return *it;
}

const AnswerLedger::KeyState* AnswerLedger::Find(uint64_t key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key, KeyBefore);
  return it != keys_.end() && it->key == key ? &*it : nullptr;
}

AnswerLedger::Clock::duration AnswerLedger::Longest(uint64_t key) const {
  const KeyState* state = Find(key);
  return state != nullptr ? state->longest : Clock::duration{};
}

uint64_t AnswerLedger::Heard(uint64_t key) const {
  const KeyState* state = Find(key);
  return state != nullptr ? state->heard : 0;
}

void AnswerLedger::Declare(uint64_t key, Clock::duration timeout) { Raise(key, timeout, false); }

void AnswerLedger::Raise(uint64_t key, Clock::duration timeout, bool counted) {
  KeyState& state = StateOf(key);
  if (timeout <= state.longest) return;
  if (counted) ++counters_.raised;
  state.longest = timeout;
  // Every try owed on the key is owed as long as the longest question on it.
  for (Try& t : tries_) {
    if (t.key != key || t.past) continue;
    t.forgetAt = std::max(t.forgetAt, t.left + Horizon(key, t.timeout));
  }
}

std::optional<AnswerLedger::Clock::time_point> AnswerLedger::InTheWay(uint64_t key, uint64_t print, const Echo& echo,
                                                                      Clock::time_point now) {
  Expire(now);
  std::optional<Clock::time_point> until;
  for (const Try& t : tries_) {
    if (t.past || t.key != key || !Clash(print, echo, t.print, t.echo)) continue;
    until = until ? std::max(*until, t.forgetAt) : t.forgetAt;
  }
  return until;
}

bool AnswerLedger::QueuedBefore(Ticket ticket, uint64_t key, uint64_t print, const Echo& echo) const {
  return std::any_of(turns_.begin(), turns_.end(), [&](const Turn& t) {
    return t.ticket < ticket && t.key == key && Clash(print, echo, t.print, t.echo);
  });
}

AnswerLedger::Ticket AnswerLedger::Enqueue(uint64_t key, uint64_t print, const Echo& echo) {
  const Ticket ticket = ++next_ticket_;
  turns_.push_back({ticket, key, print, echo});
  return ticket;
}

void AnswerLedger::Release(Ticket ticket) {
  // What its tries left lingering now lasts its window.
  for (Lingering& l : lingering_) {
    if (l.held == ticket) l.held = 0;
  }
  if (std::erase_if(turns_, [ticket](const Turn& t) { return t.ticket == ticket; }) != 0) Changed();
}

uint64_t AnswerLedger::Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now,
                           const Echo& echo, uint64_t write) {
  Expire(now);
  // A try longer than its key's longest question is one the channel did
  // not declare: it raises the key (and is counted).
  Raise(key, timeout, true);
  Try t;
  t.id = ++next_id_;
  t.key = key;
  t.print = print;
  t.write = write;
  t.timeout = timeout;
  t.left = now;
  t.forgetAt = now + Horizon(key, timeout);
  t.echo = echo;
  tries_.push_back(t);
  return t.id;
}

void AnswerLedger::Written(uint64_t id, Clock::time_point now) {
  for (Try& t : tries_) {
    if (t.id != id) continue;
    t.writing = false;
    t.left = std::max(t.left, now);
    t.forgetAt = std::max(t.forgetAt, t.left + Horizon(t.key, t.timeout));
    t.past = false;
  }
}

void AnswerLedger::Withdraw(uint64_t id) {
  if (std::erase_if(tries_, [id](const Try& t) { return t.id == id; }) != 0) Changed();
}

void AnswerLedger::Forget() {
  tries_.clear();
  for (auto it = lingering_.begin(); it != lingering_.end();) it = EndLingering(it);
  Changed();
}

void AnswerLedger::Forget(uint64_t began, Clock::time_point beganAt, Clock::duration reach) {
  if (began == kAnyWrite) {
    Forget();
    return;
  }
  // A write count is the number of writes so far: a try owed before the
  // news began carries `began` or less. It is forgotten only when its
  // write ended more than one reach before the news began.
  std::erase_if(tries_,
                [&](const Try& t) { return t.write <= began && !t.writing && t.left + reach < beganAt; });
  for (auto it = lingering_.begin(); it != lingering_.end();) it = EndLingering(it);
  Changed();
}

void AnswerLedger::Expire(Clock::time_point now) {
  // A question whose request had its verdict lingers a window more: an
  // answer that began within its window is kept however late the channel
  // settles it (rule 5).
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    it = it->held == 0 && now >= it->until + (it->until - it->since) ? EndLingering(it) : it + 1;
  }
  bool changed = false;
  for (Try& t : tries_) {
    if (t.past || now < t.forgetAt) continue;
    t.past = true;
    ++counters_.forgotten;
    changed = true;
  }
  // A try past its horizon is still paid by an answer that began before
  // it, however late the channel gets to that answer: it goes one horizon
  // later.
  std::erase_if(tries_, [now](const Try& t) { return now >= t.forgetAt + (t.forgetAt - t.left); });
  if (changed) Changed();
}

bool AnswerLedger::Fits(const Try& t, const Answer& answer) {
  if (answer.refusal || t.echo.size == 0) return true;
  const std::size_t end = std::size_t{t.echo.offset} + t.echo.size;
  return answer.data.size() >= end &&
         std::equal(t.echo.bytes.begin(), t.echo.bytes.begin() + t.echo.size, answer.data.begin() + t.echo.offset);
}

AnswerLedger::Payment AnswerLedger::Settle(uint64_t key, const Answer& answer, Clock::time_point now) {
  Expire(now);
  ++StateOf(key).heard;
  // The tries owed when the answer began to arrive.
  const Clock::time_point began = answer.beganAt != Clock::time_point{} ? std::min(answer.beganAt, now) : now;
  bool owed = false;
  bool early = false;
  auto paid = tries_.end();
  bool several = false;
  for (auto it = tries_.begin(); it != tries_.end(); ++it) {
    if (it->key != key || began >= it->forgetAt) continue;
    owed = true;
    // Written after the answer began: never what it answers.
    if (answer.began != kAnyWrite && it->write > answer.began) {
      early = true;
      continue;
    }
    if (!Fits(*it, answer)) continue;
    if (paid == tries_.end()) {
      paid = it;
    } else if (it->print != paid->print) {
      several = true;
    }
  }
  Payment payment;
  if (paid == tries_.end()) {
    payment.verdict = !owed ? Verdict::Unowed : early ? Verdict::Early : Verdict::Unfit;
    ++(!owed ? counters_.unowed : early ? counters_.early : counters_.unfit);
    return payment;
  }
  if (several) {
    payment.verdict = Verdict::Unplaced;
    ++counters_.unplaced;
    return payment;
  }
  // Every try it fits asks this one question: which of them it pays does
  // not matter; the oldest.
  payment.verdict = Verdict::Taken;
  payment.print = paid->print;
  payment.id = paid->id;
  tries_.erase(paid);
  Changed();
  return payment;
}

AnswerLedger::Verdict AnswerLedger::Pay(uint64_t key, const Answer& answer, std::optional<uint64_t> awaited,
                                        Clock::time_point now, uint64_t* paid) {
  const Payment payment = Settle(key, answer, now);
  if (paid != nullptr) *paid = payment.id;
  if (payment.verdict != Verdict::Taken) return payment.verdict;
  if (awaited && *awaited == payment.print) {
    ++counters_.taken;
    return Verdict::Taken;
  }
  const Clock::time_point began = answer.beganAt != Clock::time_point{} ? std::min(answer.beganAt, now) : now;
  if (Keep(key, payment.print, answer.whole, began)) return Verdict::Kept;
  ++counters_.dropped;
  return Verdict::Dropped;
}

void AnswerLedger::Linger(Ticket ticket, uint64_t key, uint64_t print, Clock::duration wait, Clock::time_point now) {
  Expire(now);
  // One entry per request that holds its turn; a question whose request had
  // its verdict lingers no more once another try timed out on its key.
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    it = it->key == key && (it->held == 0 || it->held == ticket) ? EndLingering(it) : it + 1;
  }
  if (lingering_.size() >= kReserved) EndLingering(lingering_.begin());  // the oldest
  Lingering& l = lingering_.emplace_back();
  l.held = ticket;
  l.key = key;
  l.print = print;
  l.since = now;
  l.until = now + wait;
}

bool AnswerLedger::Keep(uint64_t key, uint64_t print, std::span<const uint8_t> whole, Clock::time_point began) {
  if (whole.size() > kept_bytes_) return false;
  const auto it = std::find_if(lingering_.begin(), lingering_.end(), [&](const Lingering& l) {
    return l.key == key && l.print == print && !l.kept && (l.held != 0 || began < l.until);
  });
  if (it == lingering_.end()) return false;
  it->answer.assign(whole.begin(), whole.end());
  it->kept = true;
  ++counters_.kept;
  return true;
}

std::optional<std::span<const uint8_t>> AnswerLedger::TakeKept(Ticket ticket, uint64_t key, uint64_t print,
                                                               Clock::time_point now) {
  Expire(now);
  // Its own request's, else one left by an earlier request of the question
  // within its window; past it, a kept answer could tell what has changed
  // since.
  auto own = std::find_if(lingering_.begin(), lingering_.end(),
                          [&](const Lingering& l) { return l.held != 0 && l.held == ticket; });
  if (own == lingering_.end()) {
    own = std::find_if(lingering_.begin(), lingering_.end(), [&](const Lingering& l) {
      return l.held == 0 && l.key == key && l.print == print && l.kept && now < l.until;
    });
  }
  std::optional<std::span<const uint8_t>> taken;
  if (own != lingering_.end() && own->kept) {
    // Its retry takes it: the entry goes, its bytes stay until the next call.
    taken_.swap(own->answer);
    own->kept = false;
    taken = std::span<const uint8_t>(taken_);
  }
  if (own != lingering_.end()) lingering_.erase(own);
  // A try leaves on the key: what the requests that had their verdict left
  // there ends.
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    it = it->key == key && it->held == 0 ? EndLingering(it) : it + 1;
  }
  return taken;
}

std::vector<AnswerLedger::Lingering>::iterator AnswerLedger::EndLingering(std::vector<Lingering>::iterator it) {
  if (it->kept) ++counters_.keptUnused;
  return lingering_.erase(it);
}

std::size_t AnswerLedger::Owed(std::optional<uint64_t> key, Clock::time_point now) {
  Expire(now);
  return static_cast<std::size_t>(
      std::count_if(tries_.begin(), tries_.end(), [&](const Try& t) { return !t.past && (!key || t.key == *key); }));
}

bool AnswerLedger::Owes(uint64_t key, uint64_t print, Clock::time_point now) {
  Expire(now);
  return std::any_of(tries_.begin(), tries_.end(),
                     [&](const Try& t) { return !t.past && t.key == key && t.print == print; });
}

uint64_t RequestPrint(std::span<const uint8_t> bytes, uint64_t seed) {
  uint64_t print = seed;
  for (const uint8_t byte : bytes) print = (print ^ byte) * 0x100000001B3ull;
  return print;
}
