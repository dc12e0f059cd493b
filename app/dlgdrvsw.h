// DlgDrvSw: the port choice "Connect": port and baud rate of the modem link
// and three start-up options.
//
// Ports are listed by number with the device each number opens on this
// machine ("COM3  /dev/ttyUSB0"), from the port-number table. Unless
// "Disable Autodetect" is ticked, only numbers whose device is present are
// listed, and the caller's current port, marked "(absent)" when its device
// is not there. The two remembered check boxes live in the settings store:
//   section "Corvanta\Lintrova"
//   "AutodetectDis"  1: list COM1 to COM40 without looking for devices
//   "DoNotReset"     1: "Do not Reset on Startup" ticked
// A value that is missing is written as 0 when the dialog opens. A failed
// write of the settings file is said in a message box naming the file and
// the reason; the box stays ticked as the user left it.
//
// Apply takes the typed rate only when it is a whole number from 1 to
// 4294967295 (the shared number check); otherwise the refusal is shown, the
// dialog stays open and nothing of it is applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/form.h"
#include "ui/ui.h"

class PortMap;
class SettingsStore;

class DlgDrvSw : public ui::Form {
 public:
  static constexpr const char* kSection = "Corvanta\\Lintrova";
  static constexpr const char* kAutodetectDis = "AutodetectDis";
  static constexpr const char* kDoNotReset = "DoNotReset";
  static constexpr const char* kAbsentMark = "  (absent)";
  static constexpr uint32_t kBaudRates[] = {600,    1200,   2400,   4800,   9600,   14400,  28800,  38400,
                                            51200,  57600,  64000,  76800,  115200, 128000, 153600, 230400,
                                            250000, 256000, 460800, 500000, 576000, 921600};

  DlgDrvSw(ui::Ui& ui, SettingsStore& settings, const PortMap& ports);

  // The caller's values; they change only when the dialog ends with OK.
  struct Inputs {
    uint8_t* port = nullptr;
    uint32_t* baud = nullptr;
    uint32_t* resetOnStart = nullptr;
    uint32_t* parity = nullptr;
    uint32_t* enterMode = nullptr;
    int userLevel = 0;
  };
  // Stores the inputs for the next modal run.
  void SetInputs(const Inputs& inputs) { in_ = inputs; }

  void FillPortAndRateLists();

  // The port number a port text names: "SPI1".."SPI3" (exactly) give
  // 102..104; "COM<n>" (what follows the number is ignored) gives n when it
  // fits 1..255; anything else 0.
  static uint8_t ParsePortText(const std::string& text);
  // The list entry of port `number`: "COM<n>" followed by its device.
  static std::string PortEntryText(uint8_t number, const std::string& device);

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void OnAutodetect();
  void OnDoNotReset();
  void OnRefresh() { FillPortAndRateLists(); }
  void StoreBox(const char* key, bool ticked);
  // Saves the settings file; a failure is said.
  void SaveSettings();

  ui::Ui& ui_;
  SettingsStore& settings_;
  const PortMap& ports_;
  Inputs in_;
  bool store_usable_ = false;
};
