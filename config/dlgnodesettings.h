// DlgNdSet: edits a copy of the node settings record (NodeSettings) that its
// caller supplies: network and node address, the incoming packet kinds the
// modem passes up, retries, repeats and transmit mode. The caller's record
// changes only on "Apply"; the dialog sends nothing to the modem.
//
// "Apply" takes net id 1..1023, node id 1..2047, retries and repeats 0..255;
// an empty box or a number outside its range is refused with "Please Enter
// Number between a and b" and the dialog stays open, the record untouched.
// The mask is rebuilt from the six boxes (a hidden "(R) Repeated" counts as
// unticked). With no "Tx Mode" entry selected the mode keeps its value.
//
// A setting the modem did not give (`known`, from the node configuration)
// opens empty and takes no input: its box blank, its check boxes clear, no
// "Tx Mode" entry chosen (config/fieldgate.h), never the record's default or
// earlier value. "Apply" stores the whole record, so while a setting is
// unknown it is refused with kNotRead and the settings' names ("Net ID",
// "Node ID", "Tx Mode", "Repeats", "Retries", "Incoming Packets"), the
// dialog open and the record untouched: an unknown setting never goes back
// as if it had been read.
#pragma once

#include <cstdint>

#include "link/nodesettings.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace ndset {

inline constexpr uint16_t kMaxNetId = 1023;
inline constexpr uint16_t kMaxNodeId = 2047;
inline constexpr const char* kNotRead =
    "Nothing was applied: Apply stores every setting, and these were not read from the modem:";

}  // namespace ndset

class DlgNdSet : public ui::Form {
 public:
  explicit DlgNdSet(ui::Ui& ui);
  // Stores the inputs and runs the dialog: IDOK after "Apply" (the record
  // then holds the new settings), IDCANCEL otherwise (record untouched).
  virtual int DoModal(NodeSettings* settings, int userLevel, bool hideRepeated,
                     NodeSettingsKnown known = NodeSettingsKnown::All());
  // The inputs of a dialog shown without DoModal; set before it opens.
  void SetInputs(NodeSettings* settings, int userLevel, bool hideRepeated,
                 NodeSettingsKnown known = NodeSettingsKnown::All());

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  ui::Ui& ui_;
  NodeSettings* settings_ = nullptr;
  int user_level_ = 0;
  bool hide_repeated_ = false;
  NodeSettingsKnown known_ = NodeSettingsKnown::All();
};
