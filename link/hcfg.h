// HCfg: what the program knows about the local modem's identity and state,
// and the start-up sequence that brings a freshly connected modem into
// service.
//
// StartModem resets or restarts the modem, turns the start flags of the
// restart answer into status texts, writes the default parameter image when
// the modem reports missing parameters, reads the ROM version and looks it up
// in the compatible-versions table (link/versions.h) to tell the chip
// generation and the configuration path, then configures the modem: with the
// legacy single-byte commands (DLL column 1) or by reading the node settings
// from the parameter tables and taking the modem online. Every step leaves a
// status text; the chip generation, the DLL column and the embedded-manager
// flag of the matched row go to the owner's variables through pointers; the
// modem's state goes to the owner's status hook.
//
// What start-up asks of the user (the band choice, a message box) goes
// through the two small interfaces below, which the owner provides; without
// them the band question counts as closed unanswered and messages are
// dropped, so the sequence also runs headless.
//
// Threads: StartModem runs on the owner's start-up or update thread and
// blocks for the duration of its commands (each up to its time-out); the
// getters may be called from any thread at any time. The status hook, the
// band chooser and the message sink run on the thread that called StartModem,
// SetNodeSettings, RefreshAddress or RefreshStatus; they may send host
// commands. HCmd serialises the commands against every other sender.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "link/chipgeneration.h"
#include "link/nodesettings.h"
#include "link/versions.h"
#include "platform/jos.h"

class HCmd;

// The modem's state, reported after every step group of the start-up and
// after every node-settings change. Arguments: the registered context;
// network id; node id; repeats; retries; the incoming-packet mask bits 0..5
// (Mine, Other Device, Other Net, Imposter, Malformed, Repeated), each 0 or 1;
// the free memory size in bytes (its low 16 bits); always 0; the band code
// (see HCfg::RefreshStatus); the three ROM version bytes; the transmit mode;
// the safe-mode flag (0 or 1).
using StatusHook = void (*)(void* ctx, uint16_t networkId, uint16_t nodeId, uint32_t repeats,
                            uint32_t retries, uint32_t mine, uint32_t otherDevice,
                            uint32_t otherNet, uint32_t imposter, uint32_t malformed,
                            uint32_t repeated, uint16_t freeMemory, uint32_t zero, uint32_t band,
                            uint32_t rom1, uint32_t rom2, uint32_t rom3, uint32_t txMode,
                            uint32_t safeMode);

// The band choice the start-up needs when the modem has no valid operation
// band. The implementation asks the user, sets the band in the modem, saves
// it and (Mirot) loads the band's PHY parameters; it returns the band code
// that was set and saved (0..5), or kNoBandChosen when the user closed the
// question without a successful Set. `bandNotSet`: true when the modem
// reported no band (or missing parameters), false for an invalid band.
class BandChooser {
 public:
  virtual ~BandChooser() = default;
  virtual uint8_t ChooseBand(uint8_t chipGeneration, HCmd& link, bool bandNotSet) = 0;
};

// A message box with the information icon and an OK button.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ShowInformation(std::string_view text, std::string_view caption) = 0;
};

inline constexpr uint8_t kNoBandChosen = 255;
// The band code that makes the start-up skip its default parameter image.
inline constexpr uint8_t kBandSkipsDefaultImage = 5;

inline constexpr uint8_t kDllLegacy = 1;       // DLL column of a legacy modem
inline constexpr uint8_t kDllUnknown = 255;

// Bits of the restart answer (the start flags).
inline constexpr uint8_t kStartFactoryDefaults = 0x01;
inline constexpr uint8_t kStartParamsMissing = 0x02;
inline constexpr uint8_t kStartRestoredDefaults = 0x04;
inline constexpr uint8_t kStartAutostart = 0x08;
inline constexpr uint8_t kStartNoEeprom = 0x10;
inline constexpr uint8_t kStartAutostartFatal = 0x20;
inline constexpr uint8_t kStartSafeMode = 0x40;

// The default parameter image the start-up writes to table 8 (factory
// defaults) after a restart that reports missing parameters:
//   table 8 index 0    140 words (kDefaultParamImage)
//   table 8 index 104  8 words (kDefaultParamOverrides: they replace words 104..111)
//   table 8 index 95   1 word: the chosen band (ARIB, band 1, as 0x80)
//   table 8 index 256  16 flags (flag word 1, kDefaultFlags256)
//   table 8 index 512  16 flags (flag word 2, kDefaultFlags512)
// then the table-wide action (0xFF, 0).
inline constexpr std::size_t kDefaultParamImageWords = 140;
extern const uint16_t kDefaultParamImage[kDefaultParamImageWords];
extern const uint16_t kDefaultParamOverrides[8];
extern const uint16_t kDefaultFlags256[16];
extern const uint16_t kDefaultFlags512[16];

// The text of a network-layer initialisation error code (the error code read
// after a failed go-online); "Unknown Reason" for a code not listed.
const char* NlInitResultText(uint8_t code);

// CWRejRatio.txt: one number written as "%f\n" (six decimals, '.' as the
// decimal mark whatever the locale). Save replaces the file whole; false
// when it cannot be written. Load reads at most the first 9 characters of
// the first line; 0.0 when the file is missing or holds no number.
inline constexpr const char* kCwRejRatioFileName = "CWRejRatio.txt";
bool SaveCwRejRatioFile(const std::filesystem::path& path, float value);
// CWRejRatio.txt holds one number from 0 to 1 on its first line (at most 9
// characters; "%f" writes 8). A missing file reads as 0.0. Anything else --
// no number, trailing characters, a value that is not finite or out of
// range, a longer first line, a file that is not a regular file -- is
// refused: `ok` false, `value` 0.0, `error` naming the file and the reason.
struct CwRejRatioRead {
  bool ok = true;
  float value = 0.0f;
  std::string error;
};
inline constexpr float kMaxCwRejRatio = 1.0f;
CwRejRatioRead ReadCwRejRatioFile(const std::filesystem::path& path);
// The value of ReadCwRejRatioFile, 0.0 when it refused the file.
float LoadCwRejRatioFile(const std::filesystem::path& path);

class HCfg {
 public:
  static constexpr std::size_t kDataLinkRecordSize = 112;  // bytes
  static constexpr uint32_t kParamTimeoutMs = 7000;        // every parameter access
  static constexpr uint8_t kParamTries = 5;
  // The Novar band parameters (table 13 indexes 20 and 25) are read with a
  // real time-out: with one of a few milliseconds the reply would come after
  // the wait and could be taken for the answer to the next read.
  static constexpr uint32_t kNovarBandTimeoutMs = 4000;
  static constexpr uint32_t kLegacyStepPauseMs = 40;

  // `link` must outlive the object; the three pointers are the owner's
  // variables that the start-up writes (each may be null). Loads
  // versions.Ini (FindDataFile) and hands its time-out factor to `link`.
  HCfg(HCmd* link, uint8_t* chipGeneration, uint8_t* dll, uint32_t* rvdMng);
  HCfg(const HCfg&) = delete;
  HCfg& operator=(const HCfg&) = delete;

  // ---- Start-up
  // Runs the whole start-up sequence; true when the modem is in service, or
  // when it reported missing parameters and the default image was written.
  // `reset`: reset or restart the modem first; `configure`: configure it.
  bool StartModem(uint32_t reset, uint32_t configure);

  // Reads versions.Ini again (FindDataFile) and hands the time-out factor to
  // the link.
  void LoadVersionsIni();
  bool IsVersionsIniLoaded() const;
  // Why versions.Ini was refused (file, line, value); empty when it was not.
  std::string VersionsIniError() const;

  // ---- Hooks: a later call replaces the earlier one; null clears.
  void SetStatusHook(StatusHook fn, void* ctx);
  void SetBandChooser(BandChooser* chooser);
  void SetMessageSink(MessageSink* sink);

  // ---- Node settings
  // `known` (may be null) tells which fields hold the modem's values: a
  // setting the start-up could not read keeps its earlier value here but is
  // unknown (none is known before the first start-up).
  void GetNodeSettings(NodeSettings* out, NodeSettingsKnown* known = nullptr) const;
  // The ids the modem gave (NodeIds): each empty while it is unknown.
  NodeIds GetNodeIds() const;
  // Stores the record (nothing is sent to the modem; the caller wrote it
  // there), every field known, then RefreshStatus.
  void SetNodeSettings(const NodeSettings& settings);
  // Reads the network id (table 2 index 81) and node id (index 82) into the
  // node settings, then RefreshStatus. Returns 1.
  uint32_t RefreshAddress();
  // Reads the band code and calls the status hook. Band code: Novar: from
  // the low bytes a, b of table 13 indexes 20 and 25 (unreadable: 0):
  // a != 1: b = 0 -> 0, b = 1 -> 8, else 9; a = 1: b != 0 -> 10, else 2.
  // Other generations: table 6 index 95, a value with bit 7 set and bit 6
  // clear (ARIB as 0x80) reads 1; 65535 when the word cannot be read. A
  // band not read is unknown (GetNodeSettings).
  void RefreshStatus();

  // ---- State
  void GetStatusText(std::string& out) const;
  // The three ROM version bytes (1, 0, 0 until a modem answered); each
  // output may be null.
  void GetChipInfo(uint8_t* rom, uint8_t* second, uint8_t* third) const;
  bool IsSafeMode() const;
  uint32_t GetFreeMemorySize() const;
  // True when the last configuration was the legacy one (nothing reads it).
  bool IsLegacyConfiguring() const;

  // ---- CWRejRatio.txt, in the program's folder
  void SaveCwRejRatio(float value);
  float LoadCwRejRatio();

  // ---- The 112-byte data-link record of legacy modems
  // Reads the record from the modem; false on failure (text set).
  bool ReadDataLinkRecord();
  // Copies of the record and its length in bytes.
  std::size_t GetDataLinkRecord(uint8_t* out, std::size_t size) const;
  // Writes `length` bytes (at most 112) of `record`, then StartModem (1, 1).
  bool WriteDataLinkRecord(const uint8_t* record, std::size_t length);
  static const char* InfoText() { return "no information"; }

 private:
  // The steps of StartModem, in the order they run. Each state sends at most
  // one kind of command, under the time-out named beside it (before the
  // link's time-out factor):
  enum class StartState : uint8_t {
    ReadResetType,   // table 6 index 517 (7000 ms, 5 tries)
    Restart,         // restart command (12000 ms); its start flags
    WriteDefaults,   // band question; table-8 writes (7000 ms, 5 tries each); action FF 0 (7000 ms)
    Reset,           // reset command (12000 ms) by the reset type
    ReadRomVersion,  // ROM version command (12000 ms / baud divisor)
    MatchVersion,    // version key (with MultiPHY table 19 index 1: 7000 ms, 5 tries); lookup
    Configure,       // ConfigureChip or ConfigureLegacyChip: one command per step
    Report,          // RefreshStatus: the band parameters (see RefreshStatus)
    Done,
  };
  struct StartRun {
    uint32_t reset = 0;
    uint32_t configure = 0;
    uint16_t resetType = 0;
    bool ok = true;
    bool defaultsWritten = false;
    uint8_t band = kNoBandChosen;  // chosen for the default image
    uint8_t dll = kDllUnknown;     // DLL column of the matched row
  };
  StartState Step(StartState state, StartRun& run);
  StartState DoReadResetType(StartRun& run);
  StartState DoRestart(StartRun& run);
  StartState DoWriteDefaults(StartRun& run);
  StartState DoReset(StartRun& run);
  StartState DoReadRomVersion(StartRun& run);
  StartState DoMatchVersion(StartRun& run);
  StartState DoConfigure(StartRun& run);

  bool ConfigureChip();
  bool ConfigureLegacyChip();
  bool GoOnlineStep();
  void ReportGoOnlineFailure(uint8_t result);
  bool WriteDefaultImage(uint8_t band);

  uint16_t ReadWord(uint8_t table, uint16_t index, uint16_t fallback);
  // One word of the modem's tables (7000 ms, 5 tries); none when unread
  // (or unsent: a start-up found the modem silent on parameter reads).
  std::optional<uint16_t> TryReadWord(uint8_t table, uint16_t index);
  uint8_t ChooseBand(bool bandNotSet);
  uint8_t Generation() const;
  void SetText(std::string_view text);
  void AppendText(std::string_view text);

  HCmd* const link_;
  uint8_t* const chip_generation_;
  uint8_t* const dll_;
  uint32_t* const rvd_mng_;

  mutable jos_lock_c lock_;  // everything below
  VersionsConfig versions_;
  NodeSettings settings_;
  NodeSettingsKnown known_;
  std::string status_text_ = "no error";
  uint8_t rom_[3] = {1, 0, 0};
  uint32_t free_memory_ = 0;
  bool safe_mode_ = false;
  bool legacy_ = false;
  uint8_t data_link_[kDataLinkRecordSize] = {};
  std::size_t data_link_length_ = 0;
  StatusHook hook_ = nullptr;
  void* hook_ctx_ = nullptr;
  BandChooser* band_chooser_ = nullptr;
  MessageSink* message_sink_ = nullptr;
};
