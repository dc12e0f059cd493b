/*
 * Describes the data logger and file transfer windows as nested layout values and returns them
 * without creating anything. Later changes to a control go through its name or number, so renaming
 * one here breaks the code that looks it up.
 */
#include "resources/tool_forms.h"

namespace resources {

using namespace ui::lay;

// The cancel button and the parse progress bar have a name but no number, so they can be found by
// name only. Cancel starts disabled, and the state text starts as "Idle".
ui::FormSpec DataLoggerForm() {
  return {"Data Logger",
          Col({Group("Recording",
                     Col({Row({Button("start", "Start", 1266), Button("stop", "Stop", 1267),
                               Button("clear", "Clear", 1330), Stretch()}),
                          Row({Text("State:"), Text("Idle", "state", 1268).Width(12), Stretch()}),
                          Text("", "counters", 1269).Lines(3).Width(36).FixedPitch(),
                          Check("hexview", "Hexadecimal View", 1390)})),
               Group("Log Analysis",
                     Col({Row({Button("parser", "Sniffer Parser", 1331), Button("cancelparse", "Cancel").Disabled(),
                               Stretch()}),
                          ProgressBar("parseprogress").Range(0, 100)}))})};
}

// "Send File" carries the default button style. The log is read-only and, like the row that holds
// it, has a Grow weight, which the input fields below lack.
ui::FormSpec FileTransferForm() {
  return {"File Transfer",
          Col({Row({MultiEdit("log", 1323).ReadOnly().FixedPitch().Lines(18).Width(72).Grow(1),
                    ProgressBar("progress", 1335).Styled(ui::kVertical)})
                   .Grow(1),
               Grid(2, {Text("Path:"), Row({Edit("path", 1327).Width(48).Limit(1023), Button("browse", "Browse ...", 1326)}),
                        Text("File Name:"), Edit("name", 1325).Width(48).Limit(511), Text(" Segment Size:"),
                        Edit("segment", 1333).Width(8).Limit(6)}),
               Row({Button("send", "Send File", 1324).Styled(ui::kDefaultButton), Button("break", "Break", 1329),
                    Button("clear", "Clear", 1330), Stretch(), Button("hide", "Hide", 2)})})};
}

}  // namespace resources
