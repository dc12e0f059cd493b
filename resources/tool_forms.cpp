#include "resources/tool_forms.h"

namespace resources {

using namespace ui::lay;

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

}  // namespace resources
