// The rule every configuration page keeps for a field whose value its last
// read did not return (a word beyond the main table's probed length, or one
// a failed read did not reach): the field shows empty (ui/readfields.h) and
// takes no input, whatever else the page allows. Nothing typed there can
// then wait for a send that would not carry it, under a "Success" that did
// not write it. A later read that returns the value opens the field again,
// as far as the page allows. GUI thread only.
#pragma once

#include "ui/control.h"
#include "ui/readfields.h"

namespace cfg {

// `read`: the page's last read returned what the field shows. `allowed`: the
// page's own reasons leave it open (user level, a job that runs, another
// control's choice).
inline void GateField(ui::Control& field, bool read, bool allowed = true) {
  if (!read) ui::ShowUnread(field);
  field.SetEnabled(read && allowed);
}

}  // namespace cfg
