/*
 * Describes two windows as nested layout values; the functions create no window and keep no state,
 * so each call yields a fresh description. Controls that other code must reach carry a name and a
 * number, while plain captions have neither. The numbers are unique only within a form: 1266 and
 * 1330 occur here and again in the tool windows with other names.
 */
#include "resources/monitor_forms.h"

namespace resources {

using namespace ui::lay;
using ui::Align;

// The list group is the one part of the column with a Grow weight; the button row below has none.
// Multiple selection is switched on for the list because the commands go to the selected remotes.
ui::FormSpec RfMainForm() {
  return {"RF",
          Col({Group("Remotes List", Report("remotes", 1554)
                                         .Columns({{"PLC Src ID", 80, Align::Right},
                                                   {"RF Link ID", 80, Align::Right},
                                                   {"RF SN", 100},
                                                   {"Status", 70},
                                                   {"Last Value", 100, Align::Right}})
                                         .Styled(ui::kMultiSelect)
                                         .FixedPitch()
                                         .Width(72)
                                         .Lines(14))
                   .Grow(1),
               Group("Control", Row({Button("poll", "Poll", 1606), Button("clearcounter", "Clear Counter", 1330),
                                     Button("startperiodic", "Start Periodic", 1266),
                                     Button("stopperiodic", "Stop Periodic", 1267), Stretch()}))})};
}

// The two configuration buttons start disabled while their address and data fields do not, so the
// buttons stay unusable until other code enables them.
ui::FormSpec DebugMonitorForm() {
  return {"Debug Monitor",
          Row({MultiEdit("log", 1054).ReadOnly().FixedPitch().Width(64).Lines(24).Grow(1),
               Col({Button("read", "Read Counters", 1255), Button("clearcounters", "Clear Counters", 1256),
                    Button("hostcounters", "Read Host Counters", 1284), Button("clear", "Clear", 1250),
                    Group("Remote", Col({Check("remote", "Remote", 1631), Edit("node", 1535).Width(8).Limit(10),
                                         Grid(2, {Text("Num of RAM Params:"), Edit("ramcount", 1536).Width(6).Limit(10),
                                                  Text("Num of NV Params:"), Edit("nvcount", 1537).Width(6).Limit(10)})})),
                    Group("Configuration Interface",
                          Col({Grid(2, {Text(" Address:"), Edit("cfgaddress", 1270).Width(10),
                                        Text(" Data:"), Edit("cfgdata", 1271).Width(10)}),
                               Row({Button("cfgwrite", "Write", 1272).Disabled(),
                                    Button("cfgread", "Read", 1273).Disabled()})})),
                    Stretch()})})};
}

}  // namespace resources
