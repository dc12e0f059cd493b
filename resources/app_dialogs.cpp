/*
 * Describes two dialogs as nested columns, rows and groups, and returns each as a new spec by
 * value. The two functions share no state; a control is given a name and a numeric id side by
 * side, and both have to stay unique within a form.
 */
#include "resources/app_dialogs.h"

namespace resources {

using namespace ui::lay;

// The default style sits on Change, not on the hidden button that carries IDOK.
ui::FormSpec LoginForm() {
  return {"User Mode",
          Col({Group("Current Access Level", Text("No Access", "level", 1200)),
               Group("Password", Row({Edit("code", 1202).Styled(ui::kPassword).Limit(63).Width(16),
                                      Button("change", "Change", 1201).Styled(ui::kDefaultButton)})),
               Row({Stretch(), Button("ok", "OK", ui::IDOK).Hidden(), Button("close", "Close", ui::IDCANCEL)})})};
}

// The hidden parity box is still part of the spec, so its name and id stay taken. The button
// labelled Apply carries IDOK.
ui::FormSpec PortForm() {
  return {"Connect",
          Col({Grid(2, {Text("Connect using:"), EditCombo("port", 1009).Width(24), Text("Rate (bps):"),
                        EditCombo("rate", 1010).Width(10)}),
               Row({Stretch(), Button("refresh", "Refresh", 3)}),
               Check("autodetect", "Disable Autodetect", 1621),
               Check("noreset", "Do not Reset on Startup", 1640),
               Check("parity", "Support Parity Bit", 1641).Hidden(),
               Check("entermode", "Enter Lintrova Mode", 1642),
               Row({Stretch(), Button("ok", "Apply", ui::IDOK).Styled(ui::kDefaultButton),
                    Button("cancel", "Cancel", ui::IDCANCEL)})})};
}

}  // namespace resources
