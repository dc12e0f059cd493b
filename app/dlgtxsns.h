// DlgTxSnS: "TX Settings", the editor of the single-session transmit profile
// (TxSettings) and of its .lmxt file.
//
// The opener copies the engine's profile, reads the three Novar inputs
// (ReadTxNovarInputs), runs the dialog on the copy and hands the copy back
// to the engine only when the dialog ends with OK. The dialog talks to no
// modem; it edits the copy in place (a refused OK and File > Open write into
// it too, which is why the opener discards the copy on Cancel).
//
// Road through the dialog:
//   DoModal       the tone mask is cut to what the modem allows, then the
//                 window opens: tone boxes and the end-to-end box gated,
//                 controls filled (Fill), enabling rules, full length refresh,
//                 expert controls hidden below level 3
//   user          enabling rules on packet type, generator, hexadecimal,
//                 end-to-end and time-stamp changes; length refresh on
//                 payload edits
//   ReadBack      OK, "Add CS" and File > Save As ...: every control into the
//                 profile in a fixed order; each refusal shows its box and the
//                 remaining steps still run; passes when nothing was refused.
//                 A number edit that holds no number, or one its field cannot
//                 hold, is refused with "Please Enter Number between 0 and
//                 <max>" and leaves the field as it was
#pragma once

#include <cstdint>
#include <string>

#include "link/modulation.h"
#include "link/txsettings.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/ui.h"

class HCmd;

// What the dialog is opened with besides the profile.
struct TxDialogInputs {
  int userLevel = 1;
  uint8_t chipGeneration = 0;
  uint32_t bandCode = 0;
  bool legacyDll = false;
  uint16_t allowedTones = 0xFFFF;  // Novar: parameter (13,29), low 16 bits
  uint8_t reducedToneSet = 0;      // Novar: low byte of parameter (13,20)
  bool coherentRates = false;      // Novar: parameter (6,1025) non-zero

  ModulationContext Modulation() const { return {chipGeneration, userLevel, bandCode, coherentRates}; }
};

// The opener's reads for a Novar modem, in this order: (13,29) one 32-bit
// item, (13,20) one 32-bit item, (6,1025) one 16-bit item, 10000 ms each. A
// failed read leaves its input at the default; other generations read nothing.
void ReadTxNovarInputs(HCmd& cmd, TxDialogInputs& inputs);

class DlgTxSnS : public ui::Form {
 public:
  // Message texts (caption "Error" for checks, "File" for files).
  static constexpr const char* kOddHex = "Odd number odd characters in hex string";
  static constexpr const char* kBadHex = "Invalid character in hex string";
  static constexpr const char* kCounterBytes = "Wrong Number of Bytes for Packet Counter\nSetting to 1";
  static constexpr const char* kTargetId = "Target ID must be less than 2048";
  static constexpr const char* kWrongSn = "Wrong SN";
  static constexpr const char* kRandomSize = "Wrong Random PL Size";
  static constexpr const char* kHops = "Hop count must be less than 128";
  static constexpr const char* kPort = "Port number must be less than 16";
  static constexpr const char* kAckBroadcast = "Acknowledge service is not allowed for broadcast packets";
  static constexpr const char* kPayloadLimit = "Payload length must be less than %u ";
  static constexpr const char* kRandomMin = "Random payload size must be greater than 8";
  static constexpr const char* kCannotOpen = "Cannot open file";
  static constexpr const char* kCannotCreate = "Cannot create file";

  explicit DlgTxSnS(ui::Ui& ui);

  // Runs the dialog on `profile` (changed in place); IDOK or IDCANCEL.
  int DoModal(TxSettings& profile, const TxDialogInputs& inputs);

  // The read-back into the profile; true when no step refused.
  bool ReadBack();

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void Fill();
  void FillModulation();
  void ApplyPacketType(bool changed);
  void ApplyGenerator(bool opening);
  void ApplyEndToEnd();
  void SetRandomLengthLabel();
  void RefreshLength(bool full);

  // Handlers.
  void OnPacketType() { ApplyPacketType(true); }
  void OnGenerator() { ApplyGenerator(false); }
  void OnTimestamp();
  void OnPayloadChanged() { RefreshLength(true); }
  void OnAddCs();
  void OnSelectAll();
  void OnLoadPayload();
  void OnSavePayload();
  void OnClearPayload();
  void OnFileOpen();
  void OnFileSaveAs();

  // Read-back steps.
  bool ReadPayload();
  void ReadModulation();
  bool ReadAddressing();
  bool ReadSerial();
  void Refuse(const std::string& text, ui::MsgIcon icon = ui::MsgIcon::None);

  ui::Ui& ui_;
  ui::Menu menu_;
  TxSettings* profile_ = nullptr;
  TxDialogInputs in_;
};
