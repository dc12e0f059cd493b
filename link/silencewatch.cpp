#include "link/silencewatch.h"

#include "link/hcmd.h"
#include "platform/dbgconsole.h"

uint64_t SilenceWatch::Heard() const { return link_->Heard(command_); }

void SilenceWatch::Judge(bool ok, uint64_t heard) {
  if (ok || Heard() != heard) {
    unanswered_.reset();  // the modem spoke on the byte
    return;
  }
  const Clock::time_point now = Clock::now();
  if (unanswered_ && unanswered_->heard == heard && now >= unanswered_->until) {
    silent_ = true;
    DbgPrintf("SilenceWatch: no answer on command 0x%02X through a whole horizon: no more reads on it\n", command_);
    return;
  }
  // The first unanswered read since the byte was last heard: its tries are
  // owed until its horizon, counted from now (after its last try).
  if (!unanswered_ || unanswered_->heard != heard) unanswered_ = Unanswered{heard, now + link_->HorizonOf(command_)};
}
