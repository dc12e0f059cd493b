#include "link/silencewatch.h"

#include "platform/dbgconsole.h"

namespace {
thread_local SilenceWatch* current = nullptr;
}  // namespace

SilenceWatch* SilenceWatch::Current() { return current; }

SilenceWatch::Scope::Scope() {
  if (current != nullptr) return;
  own_ = std::make_unique<SilenceWatch>();
  current = own_.get();
}

SilenceWatch::Scope::~Scope() {
  if (own_ != nullptr && current == own_.get()) current = nullptr;
}

void SilenceWatch::Judge(uint8_t command, bool answered, uint64_t heardBefore, uint64_t heardAfter,
                         std::chrono::milliseconds horizon) {
  Byte& byte = bytes_[command];
  if (answered || heardAfter != heardBefore) {
    byte.unanswered.reset();  // the modem spoke on the byte
    return;
  }
  const Clock::time_point now = Clock::now();
  if (byte.unanswered && byte.unanswered->heard == heardBefore && now >= byte.unanswered->until) {
    byte.silent = true;
    DbgPrintf("SilenceWatch: no answer on command 0x%02X through a whole horizon: no more requests on it\n",
              command);
    return;
  }
  // The first unanswered request since the byte was last heard: its tries
  // are owed until its horizon, counted from now (after its last try).
  if (!byte.unanswered || byte.unanswered->heard != heardBefore) byte.unanswered = Unanswered{heardBefore, now + horizon};
}
