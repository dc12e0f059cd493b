/*
 * Offers the ports of the port table and a set of baud rates, and writes the choice through the
 * caller's pointers on OK. SetInputs comes before the modal run; a null pointer in it is skipped.
 * The "autodetect" and "noreset" boxes go another way: a click stores them in the settings at
 * once, so leaving without OK does not take them back.
 */
#include "app/dlgdrvsw.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/userlevel.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "resources/app_dialogs.h"
#include "ui/control.h"
#include "ui/valuex.h"

namespace {
constexpr uint8_t kUndetectedCount = 40;  // COM1..COM40 when not looking for devices
}

DlgDrvSw::DlgDrvSw(ui::Ui& ui, SettingsStore& settings, const PortMap& ports)
    : Form(resources::PortForm()), ui_(ui), settings_(settings), ports_(ports) {
  Bind<DlgDrvSw>({{"autodetect", ui::Event::Clicked, &DlgDrvSw::OnAutodetect},
                  {"noreset", ui::Event::Clicked, &DlgDrvSw::OnDoNotReset},
                  {"refresh", ui::Event::Clicked, &DlgDrvSw::OnRefresh}});
}

void DlgDrvSw::OnInitDialog() {
  ShowControl("parity", in_.userLevel == userlevel::kRndExpert);
  // Both boxes start unticked whatever the caller's values are. Where the parity box is not shown
  // it stays so, and OK then writes 0 for parity.
  SetCheck("parity", false);
  SetCheck("entermode", false);
  // The store can be written when its section and keys can be named in it;
  // a value that is not there yet is created as 0.
  store_usable_ = true;
  for (const auto& [key, box] : {std::pair{kAutodetectDis, "autodetect"}, std::pair{kDoNotReset, "noreset"}}) {
    bool found = false;
    const uint32_t value = settings_.GetU32(kSection, key, &found);
    if (!found) {
      if (!settings_.SetU32(kSection, key, 0)) store_usable_ = false;
      SetCheck(box, false);
    } else {
      SetCheck(box, value != 0);
    }
  }
  // One save after the loop covers both keys. If either could not be created, store_usable_ is
  // false and StoreBox writes nothing for this run.
  if (store_usable_) SaveSettings();
  // Comes after the loop because the port list depends on the state of the "autodetect" box.
  FillPortAndRateLists();
}

void DlgDrvSw::SaveSettings() {
  if (!settings_.Save()) ui_.MessageBox(settings_.LastError(), "Error", ui::MsgIcon::Error);
}

void DlgDrvSw::StoreBox(const char* key, bool ticked) {
  if (!store_usable_) return;
  if (settings_.SetU32(kSection, key, ticked ? 1 : 0)) SaveSettings();
}

// The port list is not rebuilt here; "refresh" does that with the new state of the box.
void DlgDrvSw::OnAutodetect() { StoreBox(kAutodetectDis, IsChecked("autodetect")); }
void DlgDrvSw::OnDoNotReset() { StoreBox(kDoNotReset, IsChecked("noreset")); }

std::string DlgDrvSw::PortEntryText(uint8_t number, const std::string& device) {
  char name[16];
  std::snprintf(name, sizeof name, "COM%u", static_cast<unsigned>(number));
  return device.empty() ? name : std::string(name) + "  " + device;
}

void DlgDrvSw::FillPortAndRateLists() {
  auto& port = Get<ui::ListBox>("port");
  auto& rate = Get<ui::ListBox>("rate");
  port.ResetContent();
  rate.ResetContent();
  const uint8_t current = in_.port ? *in_.port : 0;
  int selected = ui::ListBox::kNone;
  auto add = [&](uint8_t number, const std::string& device) {
    const int index = port.AddString(PortEntryText(number, device));
    port.SetItemData(index, number);
    if (number == current) selected = index;
  };
  if (IsChecked("autodetect")) {
    for (uint8_t n = 1; n <= kUndetectedCount; ++n) add(n, ports_.DevicePath(n));
  } else {
    // The configured port stays in the list while its device is absent (it
    // may be plugged in or started a moment later), marked as absent: the
    // choice never moves to another port by itself.
    for (const auto& entry : ports_.List()) {
      // Table entries outside the COM range are left out of the list.
      if (entry.number < PortMap::kFirstCom || entry.number > PortMap::kLastCom) continue;
      if (entry.present) {
        add(entry.number, entry.device);
      } else if (entry.number == current) {
        add(entry.number, entry.device + kAbsentMark);
      }
    }
  }
  for (uint32_t baud : kBaudRates) rate.AddString(std::to_string(baud));
  // A current port of 0, as with a null pointer, matches no entry, and the first one is selected.
  if (port.Count() > 0) port.SetCurSel(selected == ui::ListBox::kNone ? 0 : selected);
  // Set as text and not by index, so the caller's rate need not be one of kBaudRates.
  rate.SetText(std::to_string(in_.baud ? *in_.baud : 0));
}

// Takes list entries as they stand: "COM3  /dev/ttyUSB0" is scanned from "3" on and gives 3.
// "COM300" gives 0.
uint8_t DlgDrvSw::ParsePortText(const std::string& text) {
  if (text == "SPI1") return 102;
  if (text == "SPI2") return 103;
  if (text == "SPI3") return 104;
  if (text.rfind("COM", 0) != 0) return 0;
  // Numbers that do not fit the port byte are refused rather than wrapped.
  const auto number = ui::ScanUnsigned(std::string_view(text).substr(3), 10);
  if (!number || *number > 255) return 0;
  return static_cast<uint8_t>(*number);
}

void DlgDrvSw::OnOK() {
  // The rate is checked before the first write, so a refusal leaves every value of the caller
  // untouched.
  const auto baud = ui::CheckNumber(ui_, Text("rate"), {1, UINT32_MAX});
  if (!baud) return;
  const uint8_t port = ParsePortText(Text("port"));
  if (in_.port) *in_.port = port;
  if (in_.baud) *in_.baud = static_cast<uint32_t>(*baud);
  // The sense is reversed: the box says not to reset, the value says to reset, so ticked gives 0.
  if (in_.resetOnStart) *in_.resetOnStart = IsChecked("noreset") ? 0 : 1;
  if (in_.enterMode) *in_.enterMode = IsChecked("entermode") ? 1 : 0;
  if (in_.parity) *in_.parity = IsChecked("parity") ? 1 : 0;
  EndDialog(ui::IDOK);
}
