// HCfg: the configuration of legacy modems (DLL column 1) with the
// single-byte commands, and their 112-byte data-link record.
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "platform/threadstop.h"

namespace {

// The text of a failed legacy step: "timed out / <step>" or "failure / <step>".
std::string FailureText(CmdStatus status, const char* step) {
  // Callers pass only statuses other than Done, so whatever is not NoResponse reads as a failure.
  return std::string(status == CmdStatus::NoResponse ? "timed out / " : "failure / ") + step;
}

}  // namespace

// Unlike ConfigureChip, this sends the stored node settings to the modem instead of reading them
// from it. link_ is used unchecked because Step leads to Report before Configure when there is no
// link.
bool HCfg::ConfigureLegacyChip() {
  NodeSettings s;
  {
    // Work on a copy: the commands and pauses below then run without the lock, and the getters are
    // not held up.
    std::lock_guard guard(lock_);
    legacy_ = true;
    s = settings_;
  }
  uint8_t record[kDataLinkRecordSize] = {};
  uint32_t recordLength = 0;
  // Each step runs only while all before it succeeded, and the modem gets a
  // pause after each one.
  // A setting the modem took is the modem's.
  NodeSettingsKnown known;
  struct Step {
    const char* name;
    std::function<CmdStatus()> run;
    std::function<void()> taken;
  };
  const Step steps[] = {
      {"start single device", [&] { return link_->StartSingleDevice(); }, [] {}},
      {"set address", [&] { return link_->SetAddress(s.networkId, s.nodeId); },
       [&] { known.networkId = known.nodeId = true; }},
      {"set rx type", [&] { return link_->SetRxType(s.rxMask); }, [&] { known.rxMask = true; }},
      {"repeats", [&] { return link_->SetRepeats(s.repeats, s.retries); },
       [&] { known.repeats = known.retries = true; }},
      {"modulation", [&] { return link_->SetModulation(s.txMode); }, [&] { known.txMode = true; }},
      {"read datalnk parameters", [&] { return link_->ReadDataLinkParams(record, &recordLength); }, [] {}},
  };
  bool ok = true;
  for (const Step& step : steps) {
    const CmdStatus status = step.run();
    // The pause comes before the status check, so a failed step gets it too.
    jos_sleep(kLegacyStepPauseMs, CurrentThreadStop());
    if (status != CmdStatus::Done) {
      SetText(FailureText(status, step.name));
      ok = false;
      break;
    }
    step.taken();
  }
  {
    // No step here touches the band, so its flag is carried over; the other flags are replaced. If
    // "repeats" fails, the ids and rxMask are known, while repeats, retries and txMode are not.
    std::lock_guard guard(lock_);
    known.band = known_.band;
    known_ = known;
    // After a failed step the earlier record and its length stay.
    if (ok) {
      std::memcpy(data_link_, record, sizeof data_link_);
      data_link_length_ = std::min<std::size_t>(recordLength, kDataLinkRecordSize);
    }
    free_memory_ = 0;
  }
  // Called after the guard is gone, since the status hook may send host commands; a failed
  // configuration is reported too.
  RefreshStatus();
  return ok;
}

bool HCfg::ReadDataLinkRecord() {
  if (link_ == nullptr) return false;
  uint8_t record[kDataLinkRecordSize] = {};
  uint32_t length = 0;
  const CmdStatus status = link_->ReadDataLinkParams(record, &length);
  if (status != CmdStatus::Done) {
    SetText(FailureText(status, "read datalnk parameters"));
    return false;
  }
  std::lock_guard guard(lock_);
  std::memcpy(data_link_, record, sizeof data_link_);
  data_link_length_ = std::min<std::size_t>(length, kDataLinkRecordSize);
  return true;
}

bool HCfg::WriteDataLinkRecord(const uint8_t* record, std::size_t length) {
  if (link_ == nullptr || record == nullptr || length > kDataLinkRecordSize) return false;
  const CmdStatus status = link_->WriteDataLinkParams(record, static_cast<uint32_t>(length));
  if (status != CmdStatus::Done) {
    SetText(FailureText(status, "write datalink parameters"));
    return false;
  }
  // False can also mean that the record was written but the restart failed. data_link_ is not set
  // from the caller's bytes; a legacy configuration reads it back from the modem.
  return StartModem(1, 1);
}
