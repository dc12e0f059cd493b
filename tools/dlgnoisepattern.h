// DlgNoisePattern: the modeless "Noise Pattern" window (dialog 285) of a
// Novar modem. Read Pattern takes the modem offline, reads the parameters
// of its noise measurement, the noise power of every carrier in every time
// slot and the channel estimate, and puts the modem back online (always,
// also after a failed read; the outcome is shown). It draws the noise map
// and the simulated SNR map for a tone map (tools/noisemaps.h), lists the
// RMS noise voltage per slot and shows a tooltip per cell. Save Noise, Save
// Channel and Save All write the last read (text files, 32-bit bitmaps,
// parameters, extremes and a summary of the received packets).
//
// Save All writes into a folder named from the local time under the folder
// of the setting [NoisePattern] SaveFolder, or the working directory when
// it is not set. A folder that cannot be made is said at once, and nothing
// is read or written.
//
// Threads: Initialize runs off the GUI thread (the main window's link
// worker); the read and Save All run on the window's worker and hand their
// results to the GUI thread, which alone keeps the pattern and draws; the
// reception engine's hook only stores the newest packet's tone map. Read is
// unavailable until Initialize has run; saving is refused while a read runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/noisemaps.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCfg;
class HCmd;
class IRec;
class SettingsStore;
struct RxPacketRecord;

class DlgNoisePattern : public ui::Form {
 public:
  static constexpr const char* kSettingsSection = "NoisePattern";
  static constexpr const char* kSaveFolderKey = "SaveFolder";
  static constexpr uint32_t kParamMs = 7000;
  static constexpr uint8_t kParamTries = 5;

  // `settings` (may be null) holds the save folder; `paramMs` is a
  // parameter read's time-out per try.
  DlgNoisePattern(ui::Ui& ui, SettingsStore* settings, uint32_t paramMs = kParamMs);
  ~DlgNoisePattern() override;

  // Stores the link objects (the configuration is not used), reads the band
  // (table 13 item 20) and region (item 25), takes the full tone map of the
  // band and installs the packet hook. Any thread but the GUI thread; once
  // per run. When the band or region cannot be read, Read Pattern reads them
  // before the other parameters (and fails like them when it cannot).
  void Initialize(HCmd* cmd, HCfg* cfg, IRec* rec);
  // Removes the packet hook and releases the pattern.
  void FreeRows();
  bool IsInitialized() const { return initialized_.load(); }
  bool Busy() const { return worker_.Busy(); }

  // The last read as drawn (GUI thread).
  const noise::Pattern& GetPattern() const { return pattern_; }
  const noise::Params& GetParams() const { return params_; }
  const noise::SnrMap& GetSnr() const { return snr_; }
  noise::Range NoiseRange() const { return noise_range_; }

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Hide(); }

 private:
  struct ReadResult;
  struct SaveInput;
  static void PacketHook(void* ctx, const RxPacketRecord* record);
  void OnRead();
  void OnReadDone(const ReadResult& r);
  void ClearPattern();
  void OnUpdate();
  bool Update(bool reportErrors);
  void OnMouseNoise();
  void OnMouseSnr();
  void ShowTip(const std::string& control);
  void OnSaveNoise();
  void OnSaveChannel();
  void OnSaveAll();
  void SaveValues(const std::vector<float>& values);
  void EnableSaving(bool enabled);
  void SetStatus(const std::string& text);

  ui::Ui& ui_;
  SettingsStore* settings_;
  const uint32_t param_ms_;
  std::atomic<HCmd*> cmd_{nullptr};
  std::atomic<IRec*> rec_{nullptr};
  std::atomic<bool> initialized_{false};
  std::atomic<uint8_t> band_{0}, region_{0};
  std::atomic<bool> band_read_{false};  // false: Read Pattern reads band and region first
  std::atomic<uint16_t> tone_map_{noise::kFullToneMap};  // newest packet's, or the full map

  // GUI thread: the last read.
  noise::Params params_;
  noise::Pattern pattern_;
  noise::Range noise_range_;
  noise::SnrMap snr_;
  std::vector<ui::COLORREF> noise_pixels_, snr_pixels_;
  bool drawn_ = false;
  bool snr_drawn_ = false;
  ui::DialogWorker worker_;
};
