// HCfg: construction, node settings, status report, texts and the
// CWRejRatio.txt file. The start-up sequence is in hcfg_startup.cpp.
#include "link/hcfg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "link/hcmd.h"
#include "link/textutil.h"
#include "platform/datafiles.h"
#include "platform/dbgconsole.h"
#include "platform/filereader.h"
#include "platform/shared.h"

// Table 8 words 0..139, ten per row.
const uint16_t kDefaultParamImage[kDefaultParamImageWords] = {
    0,     132,   57391, 9,     704,   9600,  2110,  65428, 7740,  28224,  // 0-9
    65376, 65361, 19264, 42536, 96,    2432,  21765, 1000,  1,     4200,   // 10-19
    300,   900,   2,     8,     0,     1,     0,     26,    0,     4,      // 20-29
    7,     0,     0,     0,     255,   18,    0,     216,   0,     1500,   // 30-39
    0,     6,     7,     60657, 65535, 3,     0,     0,     0,     0,      // 40-49
    4,     10,    100,   4,     4,     2,     10,    7,     4,     8,      // 50-59
    0,     255,   6160,  6161,  6161,  6168,  6152,  40,    8,     8,      // 60-69
    8,     8,     8,     8,     8,     8,     8,     8,     0,     0,      // 70-79
    0,     0,     0,     0,     0,     0,     10,    54,    0,     5,      // 80-89
    24,    10,    2,     255,   10,    0,     0,     0,     0,     0,      // 90-99
    0,     0,     0,     0,     50,    200,   6,     4,     2,     10,     // 100-109
    0,     10,    0,     5000,  8,     16384, 0,     6000,  10,    3456,   // 110-119
    5000,  360,   10,    8,     1000,  180,   65528, 72,    65529, 72,     // 120-129
    4,     0,     2,     0,     0,     27,    26,    384,   2000,  15,     // 130-139
};

// Words 104..111, written after the image.
const uint16_t kDefaultParamOverrides[8] = {50, 200, 6, 4, 2, 10, 0, 30};
// Flag ids 256..271 and 512..527.
const uint16_t kDefaultFlags256[16] = {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const uint16_t kDefaultFlags512[16] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0};

// Searches the table in order and returns a string literal, so the caller never frees it. A code
// without a row, such as 53, gives "Unknown Reason".
const char* NlInitResultText(uint8_t code) {
  struct Entry {
    uint8_t code;
    const char* text;
  };
  static constexpr Entry kTexts[] = {
      {0, "General init failure"},
      {2, "DL/NL is online "},
      {7, "Success"},
      {50, "Dynamic memory init fail"},
      {51, "'Other network' table allocation failed"},
      {52, "outgoing packet table (DLRate) allocation failed"},
      {54, "DLL encryption init fail"},
      {56, "quarantine (DLVjam) timer init falure"},
      {57, "DLTxSM init fail"},
      {103, "TblRt allocation fail"},
      {105, "Logical Net size = 0"},
      {106, "SrcRt age allocation fail"},
      {107, "BCRep table allocation fail"},
      {108, "CFCRep table allocation fail"},
      {109, "NL Mng init fail"},
  };
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return "Unknown Reason";
}

// ---- CWRejRatio.txt

bool SaveCwRejRatioFile(const std::filesystem::path& path, float value) {
  char text[64];
  // One byte of the buffer is held back for the newline, which to_chars does not write, nor does
  // it add a terminating zero. The output ignores the locale, so the decimal sign is always a
  // point: 0.25 becomes "0.250000" and the newline, nine bytes in all.
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
  if (ec != std::errc{}) return false;
  *end = '\n';
  return WriteWholeFile(path.string(),
                        std::string_view(text, static_cast<std::size_t>(end + 1 - text)));
}

CwRejRatioRead ReadCwRejRatioFile(const std::filesystem::path& path) {
  constexpr std::size_t kMaxChars = 9;        // of the first line
  constexpr std::size_t kMaxFileBytes = 4096;  // the file holds one short line
  const auto refuse = [&](const std::string& reason) {
    return CwRejRatioRead{false, 0.0f, path.string() + " line 1: " + reason};
  };
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path.string(), kMaxFileBytes, bytes);
  // A missing file is not a refusal: it returns the record's defaults, while a file that exists
  // but can't be read returns a reason.
  if (read.status == FileRead::kMissing) return {};
  if (!read.ok()) return {false, 0.0f, path.string() + ": " + FileReadReason(read, kMaxFileBytes)};
  std::string_view line(bytes);
  line = line.substr(0, line.find_first_of("\r\n"));
  // The length is tested before the blanks are trimmed, so they count too: "0.5" followed by seven
  // blanks is ten characters and is refused. A saved ratio such as "0.250000" takes eight and
  // fits.
  if (line.size() > kMaxChars) {
    return refuse("longer than " + std::to_string(kMaxChars) + " characters");
  }
  // Leading blanks and a '+' are accepted as the C library's reader does.
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // from_chars does not accept a leading plus sign, so one is removed here.
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  // from_chars stops at the first character it can't use, so the end test is what refuses "0.5x".
  // It also accepts "inf" and "nan"; a NaN would pass both range comparisons, which is why
  // isfinite is asked first.
  if (line.empty() || ec != std::errc{} || end != line.data() + line.size() || !std::isfinite(value) ||
      value < 0.0f || value > kMaxCwRejRatio) {
    std::string quoted = "\"";
    quoted.append(line).append("\" is not a number from 0 to 1");
    return refuse(quoted);
  }
  return {true, value, {}};
}

// Drops the reason for a refusal; a caller that must tell a refused file from a stored 0 needs
// ReadCwRejRatioFile.
float LoadCwRejRatioFile(const std::filesystem::path& path) { return ReadCwRejRatioFile(path).value; }

namespace {

std::filesystem::path CwRejRatioSavePath() {
  const std::filesystem::path dir = ProgramDir();
  // Without a program directory the bare file name is used, which resolves against the current
  // working directory.
  return dir.empty() ? std::filesystem::path(kCwRejRatioFileName) : dir / kCwRejRatioFileName;
}

}  // namespace

void HCfg::SaveCwRejRatio(float value) { SaveCwRejRatioFile(CwRejRatioSavePath(), value); }

// No file found gives 0 silently; a refused file also gives 0, but its reason goes to the debug
// console.
float HCfg::LoadCwRejRatio() {
  const std::filesystem::path found = FindDataFile(kCwRejRatioFileName);
  if (found.empty()) return 0.0f;
  const CwRejRatioRead read = ReadCwRejRatioFile(found);
  if (!read.ok) DbgPrintf("CWRejRatio.txt refused: %s\n", read.error.c_str());
  return read.value;
}

// ---- Construction and versions

HCfg::HCfg(HCmd* link, uint8_t* chipGeneration, uint8_t* dll, uint32_t* rvdMng)
    : link_(link), chip_generation_(chipGeneration), dll_(dll), rvd_mng_(rvdMng) {
  // Runs in the body because it uses link_, which the initializer list has set by then.
  LoadVersionsIni();
}

void HCfg::LoadVersionsIni() {
  // The leading :: picks the free function that reads the file; without it the name would mean
  // this method. The file is read before the lock is taken, so other threads don't wait on the
  // disk.
  const VersionsConfig versions = ::LoadVersionsIni();
  if (!versions.error.empty()) DbgPrintf("versions.Ini refused: %s\n", versions.error.c_str());
  {
    std::lock_guard guard(lock_);
    versions_ = versions;
  }
  // Uses the local copy, so the link is called without lock_ held.
  if (link_ != nullptr) link_->SetTimeoutFactor(versions.toFactor);
}

std::string HCfg::VersionsIniError() const {
  std::lock_guard guard(lock_);
  return versions_.error;
}

bool HCfg::IsVersionsIniLoaded() const {
  std::lock_guard guard(lock_);
  return versions_.loadedFromFile;
}

// ---- Hooks

void HCfg::SetStatusHook(StatusHook fn, void* ctx) {
  // The function and its context change under one lock, so RefreshStatus can't pair a new function
  // with an old context. It calls its copy after releasing the lock, so the previous context must
  // outlive a call already under way.
  std::lock_guard guard(lock_);
  hook_ = fn;
  hook_ctx_ = ctx;
}

void HCfg::SetBandChooser(BandChooser* chooser) {
  std::lock_guard guard(lock_);
  band_chooser_ = chooser;
}

void HCfg::SetMessageSink(MessageSink* sink) {
  std::lock_guard guard(lock_);
  message_sink_ = sink;
}

// ---- Node settings and status

void HCfg::GetNodeSettings(NodeSettings* out, NodeSettingsKnown* known) const {
  std::lock_guard guard(lock_);
  if (out != nullptr) *out = settings_;
  if (known != nullptr) *known = known_;
}

// An id that has not been read or set keeps the default of NodeIds, so callers can tell it from a
// stored value of 0.
NodeIds HCfg::GetNodeIds() const {
  std::lock_guard guard(lock_);
  NodeIds ids;
  if (known_.networkId) ids.networkId = settings_.networkId;
  if (known_.nodeId) ids.nodeId = settings_.nodeId;
  return ids;
}

void HCfg::SetNodeSettings(const NodeSettings& settings) {
  {
    std::lock_guard guard(lock_);
    settings_ = settings;
    // The caller supplies every setting, so all count as known, except the band: that depends on a
    // modem read, and its flag is carried over until RefreshStatus below renews it.
    const bool band = known_.band;
    known_ = NodeSettingsKnown::All();
    known_.band = band;
  }
  RefreshStatus();
}

// A null link and a reply with fewer than one word both give nullopt, which keeps a failed read
// distinct from a word that is really 0.
std::optional<uint16_t> HCfg::TryReadWord(uint8_t table, uint16_t index) {
  uint16_t value = 0;
  if (link_ == nullptr || link_->GetParam(table, index, &value, 1, kParamTimeoutMs, 0, kParamTries) < 1) {
    return std::nullopt;
  }
  return value;
}

// For callers that need a number in any case; a failed read can't be told from a word equal to the
// fallback.
uint16_t HCfg::ReadWord(uint8_t table, uint16_t index, uint16_t fallback) {
  return TryReadWord(table, index).value_or(fallback);
}

uint32_t HCfg::RefreshAddress() {
  // Both words are read before the lock is taken, since each read may wait for its time-out and
  // its retries. The result is 1 whether or not they succeed.
  const std::optional<uint16_t> networkId = TryReadWord(2, 81);
  const std::optional<uint16_t> nodeId = TryReadWord(2, 82);
  {
    // A word that could not be read keeps its value, and whether it is known.
    std::lock_guard guard(lock_);
    if (networkId) settings_.networkId = *networkId;
    if (nodeId) settings_.nodeId = *nodeId;
    known_.networkId = known_.networkId || networkId.has_value();
    known_.nodeId = known_.nodeId || nodeId.has_value();
  }
  RefreshStatus();
  return 1;
}

// A null pointer counts as 0, which is kChipKavel, so RefreshStatus then takes the branch for the
// earlier generations.
uint8_t HCfg::Generation() const { return chip_generation_ != nullptr ? LoadShared(*chip_generation_) : 0; }

// Works in three steps: reads the band from the modem without the lock, stores its known flag and
// copies the state under the lock, then calls the hook with the copies after the lock is released.
// A slow modem or a hook that calls back into this object therefore doesn't meet a held lock.
void HCfg::RefreshStatus() {
  constexpr uint32_t kBandUnreadable = 0xFFFF;
  uint32_t band = 0;
  bool bandKnown = false;
  if (Generation() == kChipNovar) {
    // Band and region parameters of table 13; unreadable counts as 0 (and
    // the band as unknown).
    uint32_t a = 0;
    uint32_t b = 0;
    if (link_ != nullptr) {
      bandKnown = link_->GetParam(13, 20, &a, 1, kNovarBandTimeoutMs, 0, kParamTries) >= 1;
      // The call stands left of bandKnown so that the second word is read even when the first
      // failed; the band is known only if both reads succeed.
      bandKnown = link_->GetParam(13, 25, &b, 1, kNovarBandTimeoutMs, 0, kParamTries) >= 1 && bandKnown;
    }
    const uint8_t lowA = static_cast<uint8_t>(a);
    const uint8_t lowB = static_cast<uint8_t>(b);
    // Only the low bytes count. With lowA 1, lowB 0 gives band 2 and anything else 10; with
    // another lowA, lowB 0, 1 and 5 give 0, 8 and 9.
    if (lowA != 1) {
      band = lowB == 0 ? 0 : lowB == 1 ? 8 : 9;
    } else {
      band = lowB != 0 ? 10 : 2;
    }
  } else {
    const std::optional<uint16_t> read = TryReadWord(6, 95);
    // The substitute 0xFFFF has bit 0x40 set, so the test below passes it on unchanged as 65535. A
    // word of 0x80 becomes 1, while 0xC0 stays 192.
    const uint16_t v = read.value_or(kBandUnreadable);
    bandKnown = read.has_value();
    // ARIB is stored as 0x80.
    band = ((v & 0x80) != 0 && (v & 0x40) == 0) ? 1u : v;
  }

  StatusHook hook = nullptr;
  void* ctx = nullptr;
  NodeSettings s;
  uint8_t rom[3];
  uint32_t freeMemory = 0;
  bool safeMode = false;
  {
    std::lock_guard guard(lock_);
    known_.band = bandKnown;
    hook = hook_;
    ctx = hook_ctx_;
    s = settings_;
    std::memcpy(rom, rom_, sizeof rom);
    freeMemory = free_memory_;
    safeMode = safe_mode_;
  }
  // Tested only after the lock block, so the band's known flag is renewed even when no hook is
  // set.
  if (hook == nullptr) return;
  auto bit = [&](uint8_t mask) -> uint32_t { return (s.rxMask & mask) != 0 ? 1 : 0; };
  // The hook gets the free memory cut to its low 16 bits: 70000 arrives as 4464. GetFreeMemorySize
  // returns the full value.
  hook(ctx, s.networkId, s.nodeId, s.repeats, s.retries, bit(kRxMaskMine), bit(kRxMaskOtherDevice),
       bit(kRxMaskOtherNet), bit(kRxMaskImposter), bit(kRxMaskMalformed), bit(kRxMaskRepeated),
       static_cast<uint16_t>(freeMemory), 0, band, rom[0], rom[1], rom[2], s.txMode,
       safeMode ? 1 : 0);
}

// ---- State

void HCfg::GetStatusText(std::string& out) const {
  std::lock_guard guard(lock_);
  out = status_text_;
}

void HCfg::SetText(std::string_view text) {
  std::lock_guard guard(lock_);
  status_text_.assign(text);
}

void HCfg::AppendText(std::string_view text) {
  std::lock_guard guard(lock_);
  status_text_.append(text);
}

void HCfg::GetChipInfo(uint8_t* rom, uint8_t* second, uint8_t* third) const {
  std::lock_guard guard(lock_);
  if (rom != nullptr) *rom = rom_[0];
  if (second != nullptr) *second = rom_[1];
  if (third != nullptr) *third = rom_[2];
}

bool HCfg::IsSafeMode() const {
  std::lock_guard guard(lock_);
  return safe_mode_;
}

uint32_t HCfg::GetFreeMemorySize() const {
  std::lock_guard guard(lock_);
  return free_memory_;
}

bool HCfg::IsLegacyConfiguring() const {
  std::lock_guard guard(lock_);
  return legacy_;
}

// ---- Data-link record

std::size_t HCfg::GetDataLinkRecord(uint8_t* out, std::size_t size) const {
  std::lock_guard guard(lock_);
  // Copies no more than the caller's buffer holds but returns the full record length, so a result
  // above size means the copy was cut: a 40-byte record with size 16 copies 16 and returns 40. A
  // null out just asks for the length.
  const std::size_t n = std::min(size, data_link_length_);
  if (out != nullptr) std::memcpy(out, data_link_, n);
  return data_link_length_;
}
