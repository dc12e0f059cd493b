// HCfg: the start-up sequence (StartModem) as a state machine, the
// configuration of current modems and the go-online step.
//
// Status texts of the sequence, each replacing the one before:
//   "no error"                          at the start
//   "can't reset"                       the restart command got no answer
//   "In Factory Defaults" ... "Autostart Fatal Error"   start flags, see DoRestart
//   "Not All Parameters set"            start flag bit 1: the default image follows
//   "failure / write default parameters"  a write of the default image failed
//   "timed out / reset", "failure / reset", "Modem is in safe mode"
//   "timed out / get rom version"
//   "Version Error"                     no row of the versions table matches
//   "timed out / <step>", "failure / <step>"   a configuration command failed
//   "failure / go online" + the error code's text, "Band not set", "Invalid band set"
#include <mutex>
#include <optional>
#include <type_traits>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/silencewatch.h"
#include "platform/shared.h"

namespace {

// Texts of the start flags, in the order they are applied (the last set one
// wins). Bit 1 (parameters missing) is handled on its own.
struct FlagText {
  uint8_t bit;
  const char* text;
};
constexpr FlagText kStartFlagTexts[] = {
    {kStartFactoryDefaults, "In Factory Defaults"},
    {kStartRestoredDefaults, "Restore to Default Occurred"},
    {kStartNoEeprom, "No EEPROM"},
    {kStartSafeMode, "Safe mode"},
    {kStartAutostart, "In Autostart"},
    {kStartAutostartFatal, "Autostart Fatal Error"},
};

constexpr uint16_t kArib = 1;
constexpr uint16_t kAribStored = 0x80;  // ARIB as the band word holds it

}  // namespace

uint8_t HCfg::ChooseBand(bool bandNotSet) {
  BandChooser* chooser = nullptr;
  {
    std::lock_guard guard(lock_);
    chooser = band_chooser_;
  }
  if (chooser == nullptr || link_ == nullptr) return kNoBandChosen;
  return chooser->ChooseBand(Generation(), *link_, bandNotSet);
}

bool HCfg::StartModem(uint32_t reset, uint32_t configure) {
  {
    // Nothing is the modem's until this start-up has read it.
    std::lock_guard guard(lock_);
    safe_mode_ = false;
    status_text_ = "no error";
    known_ = {};
  }
  // A modem silent on a command byte is asked nothing more on it in this
  // start-up (or in the owner's run around it): what it could not read is
  // unknown.
  const SilenceWatch::Scope silence;
  StartRun run;
  run.reset = reset;
  run.configure = configure;
  StartState state = StartState::ReadResetType;
  while (state != StartState::Done) state = Step(state, run);
  return run.ok || run.defaultsWritten;
}

HCfg::StartState HCfg::Step(StartState state, StartRun& run) {
  if (link_ == nullptr && state != StartState::Report && state != StartState::Done) {
    // No link: nothing can be asked; the sequence fails as an unanswered reset.
    SetText("can't reset");
    run.ok = false;
    return StartState::Report;
  }
  switch (state) {
    case StartState::ReadResetType:
      return DoReadResetType(run);
    case StartState::Restart:
      return DoRestart(run);
    case StartState::WriteDefaults:
      return DoWriteDefaults(run);
    case StartState::Reset:
      return DoReset(run);
    case StartState::ReadRomVersion:
      return DoReadRomVersion(run);
    case StartState::MatchVersion:
      return DoMatchVersion(run);
    case StartState::Configure:
      return DoConfigure(run);
    case StartState::Report:
      RefreshStatus();
      return StartState::Done;
    case StartState::Done:
      break;
  }
  return StartState::Done;
}

HCfg::StartState HCfg::DoReadResetType(StartRun& run) {
  run.resetType = ReadWord(6, 517, 0);
  if (run.reset != 0) return run.resetType == 0 ? StartState::Restart : StartState::Reset;
  return StartState::ReadRomVersion;
}

HCfg::StartState HCfg::DoRestart(StartRun& run) {
  const uint8_t flags = link_->Restart();
  if (flags == HCmd::kRestartNoReply) {
    SetText("can't reset");
    run.ok = false;
    return StartState::Report;
  }
  for (const FlagText& f : kStartFlagTexts) {
    if (!run.ok) break;
    if ((flags & f.bit) == 0) continue;
    SetText(f.text);
    if (f.bit == kStartSafeMode) {
      std::lock_guard guard(lock_);
      safe_mode_ = true;
    }
    if (f.bit == kStartAutostartFatal) run.ok = false;
  }
  if ((flags & kStartParamsMissing) != 0) {
    SetText("Not All Parameters set");
    run.ok = false;
    run.defaultsWritten = true;
    return StartState::WriteDefaults;
  }
  return run.ok ? StartState::ReadRomVersion : StartState::Report;
}

HCfg::StartState HCfg::DoWriteDefaults(StartRun& run) {
  run.band = ChooseBand(true);
  if (run.band == kNoBandChosen) {
    // Table 8 is written once: an image without the user's band would keep
    // a wrong band for good. Nothing is written; the next start asks again.
    run.defaultsWritten = false;
    return StartState::ReadRomVersion;
  }
  if (run.band != kBandSkipsDefaultImage && !WriteDefaultImage(run.band)) {
    // Reporting success here would leave the modem without its defaults.
    SetText("failure / write default parameters");
    run.defaultsWritten = false;
    return StartState::Report;
  }
  return StartState::ReadRomVersion;
}

bool HCfg::WriteDefaultImage(uint8_t band) {
  // ARIB is stored as 0x80.
  const uint16_t bandWord = band == kArib ? kAribStored : band;
  // Each write runs only while all before it succeeded.
  return link_->SetParam(8, 0, kDefaultParamImage, kDefaultParamImageWords, kParamTimeoutMs,
                         kParamTries) &&
         link_->SetParam(8, 104, kDefaultParamOverrides, 8, kParamTimeoutMs, kParamTries) &&
         link_->SetParam(8, 95, &bandWord, 1, kParamTimeoutMs, kParamTries) &&
         link_->SetParam(8, 256, kDefaultFlags256, 16, kParamTimeoutMs, kParamTries) &&
         link_->SetParam(8, 512, kDefaultFlags512, 16, kParamTimeoutMs, kParamTries) &&
         link_->ParamControl(0xFF, 0) == CmdStatus::Done;
}

HCfg::StartState HCfg::DoReset(StartRun& run) {
  switch (link_->ResetModem()) {
    case 1:
      SetText("timed out / reset");
      run.ok = false;
      break;
    case 2:
      SetText("failure / reset");
      run.ok = false;
      break;
    case HCmd::kResetSafeMode: {
      std::lock_guard guard(lock_);
      safe_mode_ = true;
      status_text_ = "Modem is in safe mode";
      break;
    }
    default:
      break;
  }
  return run.ok ? StartState::ReadRomVersion : StartState::Report;
}

HCfg::StartState HCfg::DoReadRomVersion(StartRun& run) {
  uint32_t rom[3] = {0, 0, 0};
  switch (link_->GetRomVersion(&rom[0], &rom[1], &rom[2])) {
    case CmdStatus::Done: {
      std::lock_guard guard(lock_);
      for (int i = 0; i < 3; ++i) rom_[i] = static_cast<uint8_t>(rom[i]);
      break;
    }
    case CmdStatus::Refused: {
      std::lock_guard guard(lock_);
      rom_[0] = 1;
      rom_[1] = 0;
      rom_[2] = 0;
      break;
    }
    case CmdStatus::NoResponse:
      // A modem that does not answer is not judged by a stale version.
      SetText("timed out / get rom version");
      run.ok = false;
      return StartState::Report;
  }
  return StartState::MatchVersion;
}

HCfg::StartState HCfg::DoMatchVersion(StartRun& run) {
  VersionsConfig versions;
  uint8_t key = 0;
  {
    std::lock_guard guard(lock_);
    versions = versions_;
    key = rom_[0];
  }
  link_->SetMultiPhy(versions.multiPhy ? 1 : 0);
  bool haveKey = true;
  if (versions.multiPhy) {
    uint16_t word = 0;
    haveKey = link_->GetParam(19, 1, &word, 1, kParamTimeoutMs, 0, kParamTries) >= 1;
    key = static_cast<uint8_t>(word);
  }
  const VersionRow* row = haveKey ? versions.Find(key) : nullptr;
  run.dll = row != nullptr ? row->dll : kDllUnknown;
  if (chip_generation_ != nullptr) StoreShared(*chip_generation_, row != nullptr ? row->phy : kChipUnknown);
  if (dll_ != nullptr) *dll_ = run.dll;
  if (rvd_mng_ != nullptr) *rvd_mng_ = row != nullptr ? row->rvdMng : 0;

  if (run.dll == kDllUnknown) {
    run.ok = false;
    SetText("Version Error");
    MessageSink* sink = nullptr;
    {
      std::lock_guard guard(lock_);
      sink = message_sink_;
    }
    if (sink != nullptr) sink->ShowInformation("Version is not compatible", "Version Error");
  }
  return run.ok && run.configure != 0 ? StartState::Configure : StartState::Report;
}

HCfg::StartState HCfg::DoConfigure(StartRun& run) {
  run.ok = run.dll == kDllLegacy ? ConfigureLegacyChip() : ConfigureChip();
  return StartState::Report;
}

// ---- Current modems

bool HCfg::ConfigureChip() {
  {
    std::lock_guard guard(lock_);
    legacy_ = false;
  }
  switch (link_->StartSingleDevice()) {
    case CmdStatus::NoResponse:
      SetText("timed out / start single device");
      return false;
    case CmdStatus::Refused:
      SetText("failure / start single device");
      return false;
    case CmdStatus::Done:
      break;
  }

  // The node settings; a word that cannot be read leaves its field as it
  // was, and unknown (also one not asked of a modem found silent).
  NodeSettings s;
  NodeSettingsKnown known;
  GetNodeSettings(&s);
  const auto read = [&](uint8_t table, uint16_t index, auto& field, bool& fieldKnown) {
    const std::optional<uint16_t> word = TryReadWord(table, index);
    if (!word) return;
    field = static_cast<std::remove_reference_t<decltype(field)>>(*word);
    fieldKnown = true;
  };
  read(2, 81, s.networkId, known.networkId);
  read(2, 82, s.nodeId, known.nodeId);
  known.rxMask = true;
  for (int k = 0; k < kRxMaskBits; ++k) {
    const uint8_t bit = static_cast<uint8_t>(1u << k);
    const std::optional<uint16_t> word = TryReadWord(6, static_cast<uint16_t>(263 + k));
    known.rxMask = known.rxMask && word.has_value();
    if (!word) continue;
    s.rxMask = static_cast<uint8_t>(*word != 0 ? s.rxMask | bit : s.rxMask & ~bit);
  }
  read(2, 85, s.retries, known.retries);
  read(2, 84, s.repeats, known.repeats);
  if (const std::optional<uint16_t> mode = TryReadWord(6, 26)) {
    known.txMode = true;
    switch (Generation()) {
      case kChipKavel:
        s.txMode = *mode == 1   ? kTxModeSm
                   : *mode == 2 ? kTxModeRm
                   : *mode == 3 ? kTxModeErm
                                : kTxModeAuto;
        break;
      case kChipMirot:
        s.txMode = *mode == 1 ? 1 : 0;
        break;
      case kChipNovar:
        s.txMode = 0;
        break;
      default:
        s.txMode = kTxModeUnknown;
        break;
    }
  }
  {
    std::lock_guard guard(lock_);
    settings_ = s;
    known.band = known_.band;
    known_ = known;
  }

  uint32_t freeMemory = 0;
  const CmdStatus memory = link_->GetFreeMemory(&freeMemory);
  {
    std::lock_guard guard(lock_);
    free_memory_ = freeMemory;
  }
  if (memory == CmdStatus::NoResponse) {
    SetText("timed out / get free memory size");
    return false;
  }
  if (memory == CmdStatus::Refused) {
    SetText("failure / get free memory size");
    return false;
  }
  return GoOnlineStep();
}

bool HCfg::GoOnlineStep() {
  const uint8_t online = link_->GoOnline();
  if (online == HCmd::kOnlineDone) return true;
  if (online == HCmd::kOnlineBandNotSet || online == HCmd::kOnlineBadBand) {
    const bool bandNotSet = online == HCmd::kOnlineBandNotSet;
    SetText(bandNotSet ? "Band not set" : "Invalid band set");
    if (ChooseBand(bandNotSet) == kNoBandChosen) return false;
    link_->ResetModem();
    // The band was set: the modem must now go online, else start-up failed.
    const uint8_t again = link_->GoOnline();
    if (again == HCmd::kOnlineDone) return true;
    ReportGoOnlineFailure(again);
    return false;
  }
  ReportGoOnlineFailure(online);
  return false;
}

void HCfg::ReportGoOnlineFailure(uint8_t result) {
  switch (result) {
    case HCmd::kOnlineNoResponse:
      SetText("timed out / go online");
      break;
    case HCmd::kOnlineBandNotSet:
      SetText("Band not set");
      break;
    case HCmd::kOnlineBadBand:
      SetText("Invalid band set");
      break;
    default: {
      SetText("failure / go online");
      uint8_t code = 0;
      if (link_->GetErrorCode(&code) == CmdStatus::Done) AppendText(NlInitResultText(code));
      break;
    }
  }
}
