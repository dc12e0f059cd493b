#include "link/answerledger.h"

#include <algorithm>

AnswerLedger::Echo AnswerLedger::Echo::Of(uint16_t offset, std::span<const uint8_t> bytes) {
  Echo echo;
  echo.offset = offset;
  echo.size = static_cast<uint8_t>(std::min(bytes.size(), kMaxEcho));
  std::copy_n(bytes.begin(), echo.size, echo.bytes.begin());
  return echo;
}

uint64_t AnswerLedger::Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now,
                           const Echo& echo, uint64_t write) {
  Expire(now);
  Try t;
  t.id = ++next_id_;
  t.key = key;
  t.print = print;
  t.write = write;
  t.timeout = timeout;
  t.forgetAt = now + timeout * kHorizonTimeouts;
  t.echo = echo;
  tries_.push_back(t);
  return t.id;
}

void AnswerLedger::Left(uint64_t id, Clock::time_point now) {
  for (Try& t : tries_) {
    if (t.id == id) t.forgetAt = std::max(t.forgetAt, now + t.timeout * kHorizonTimeouts);
  }
}

void AnswerLedger::Withdraw(uint64_t id) {
  std::erase_if(tries_, [id](const Try& t) { return t.id == id; });
}

void AnswerLedger::Expire(Clock::time_point now) {
  const std::size_t before = tries_.size();
  std::erase_if(tries_, [now](const Try& t) { return now >= t.forgetAt; });
  counters_.forgotten += static_cast<uint32_t>(before - tries_.size());
}

bool AnswerLedger::Fits(const Try& t, const Answer& answer) {
  if (answer.refusal || t.echo.size == 0) return true;
  const std::size_t end = std::size_t{t.echo.offset} + t.echo.size;
  return answer.data.size() >= end &&
         std::equal(t.echo.bytes.begin(), t.echo.bytes.begin() + t.echo.size, answer.data.begin() + t.echo.offset);
}

AnswerLedger::Verdict AnswerLedger::Pay(uint64_t key, const Answer& answer, std::optional<uint64_t> awaited,
                                        Clock::time_point now) {
  Expire(now);
  // The key's tries, oldest first: the answer pays the first it fits.
  bool owed = false;
  bool early = false;
  auto paid = tries_.end();
  for (auto it = tries_.begin(); it != tries_.end(); ++it) {
    if (it->key != key) continue;
    // Written after the answer began: neither this try nor a later one.
    if (answer.began != kAnyWrite && it->write > answer.began) {
      early = !owed;
      owed = true;
      break;
    }
    owed = true;
    if (Fits(*it, answer)) {
      paid = it;
      break;
    }
  }
  if (paid == tries_.end()) {
    if (!owed) {
      ++counters_.unowed;
      return Verdict::Unowed;
    }
    ++(early ? counters_.early : counters_.unfit);
    return early ? Verdict::Early : Verdict::Unfit;
  }
  // The older tries of the key that it passed over can no longer be answered.
  const uint64_t print = paid->print;
  const uint64_t paidId = paid->id;
  const auto gone = std::erase_if(tries_, [&](const Try& t) { return t.key == key && t.id <= paidId; });
  counters_.lost += static_cast<uint32_t>(gone - 1);
  if (awaited && *awaited == print) {
    ++counters_.taken;
    return Verdict::Taken;
  }
  ++counters_.dropped;
  return Verdict::Dropped;
}

std::size_t AnswerLedger::Owed(std::optional<uint64_t> key, Clock::time_point now) {
  Expire(now);
  if (!key) return tries_.size();
  return static_cast<std::size_t>(std::count_if(tries_.begin(), tries_.end(), [&](const Try& t) { return t.key == *key; }));
}

uint64_t RequestPrint(std::span<const uint8_t> bytes, uint64_t seed) {
  uint64_t print = seed;
  for (const uint8_t byte : bytes) print = (print ^ byte) * 0x100000001B3ull;
  return print;
}
