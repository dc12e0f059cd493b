// DlgNdSet: edits a copy of the node settings record (NodeSettings) that its
// caller supplies: network and node address, the incoming packet kinds the
// modem passes up, retries, repeats and transmit mode. The caller's record
// changes only on "Apply"; the dialog sends nothing to the modem.
//
// "Apply" clamps: net id 0 (or empty) -> 1, above 1023 -> 1023; node id 0
// (or empty) -> 1, above 2047 -> 2047; retries and repeats above 255 -> 255.
// The mask is rebuilt from the six boxes (a hidden "(R) Repeated" counts as
// unticked). With no "Tx Mode" entry selected the mode keeps its value.
#pragma once

#include <cstdint>

#include "link/nodesettings.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace ndset {

inline constexpr uint16_t kMaxNetId = 1023;
inline constexpr uint16_t kMaxNodeId = 2047;

// The value a digits-only box gives: its leading decimal number (empty: 0),
// clamped to [min, max].
uint32_t Clamped(const std::string& text, uint32_t min, uint32_t max);

}  // namespace ndset

class DlgNdSet : public ui::Form {
 public:
  explicit DlgNdSet(ui::Ui& ui);
  // Stores the inputs and runs the dialog: IDOK after "Apply" (the record
  // then holds the new settings), IDCANCEL otherwise (record untouched).
  virtual int DoModal(NodeSettings* settings, int userLevel, bool hideRepeated);
  // The inputs of a dialog shown without DoModal; set before it opens.
  void SetInputs(NodeSettings* settings, int userLevel, bool hideRepeated);

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  ui::Ui& ui_;
  NodeSettings* settings_ = nullptr;
  int user_level_ = 0;
  bool hide_repeated_ = false;
};
