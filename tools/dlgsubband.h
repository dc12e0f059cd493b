// CDlg_SubBand: the "Sub Band Controller" page of the embedded-applications
// sheet. It edits the controller's parameters (table 18, 1..22; the edits
// show 1..9 and 22, the rest is carried), starts the controller as master or
// slave and stops it, selects a sub band by hand, asks for the controller's
// state, copies its configuration block to and from a .bin file and logs
// the controller's event indications, newest first, at most 300 lines.
//
// Sub-commands (type 0 op 16): 4 start master, 5 start slave, 6 stop (0 at
// once, 1 not at once), 3 change sub band, 11 state, 0 read and 1 write the
// configuration block (at most 2048 bytes: a larger file is refused, not
// cut).
//
// The event hook (HCmd slot 0 of type 0 op 16 indications) is held from the
// page's first show until the sheet ends or the page goes; it runs on the
// command layer's dispatch thread and posts the line to the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "tools/embpage.h"

namespace emb {

inline constexpr std::size_t kMaxEventLines = 300;
inline constexpr std::size_t kMaxConfigBlock = 2048;  // bytes the modem takes

// "Status = Master Transmitting" ... "Status = Unknown".
const char* ControllerStateText(uint8_t state);
// "Slave search sub band switch..." ... "Unknown Indication".
const char* ControllerEventText(uint8_t code);

class CDlg_SubBand : public EmbPage {
 public:
  CDlg_SubBand(ui::Ui& ui, const EmbContext& context);
  ~CDlg_SubBand() override;

  // The event hook (context: the page; the frame from its start byte).
  static void OnIndication(void* ctx, const uint8_t* frame, uint16_t count);

 protected:
  void OnInitDialog() override;
  void OnCancel() override;
  void ShowParams() override;
  void ClearParams() override;
  bool GatherParams(Snapshot& out) override;

 private:
  void OnStartMaster();
  void OnStartSlave();
  void OnStopImm();
  void OnStopNonImm();
  void OnChange();
  void OnGetStatus();
  void OnGetConfig();
  void OnSetConfig();
  // A controller command whose outcome shows "Done", or "Failure".
  void ControllerCommand(uint8_t sub, uint8_t argument);
  void AddEventLine(const std::string& line);
  void Unhook();

  bool hooked_ = false;
  GuiPoster events_;
};

}  // namespace emb
