/*
 * Describes the network-layer dialogs as data: a function returns a title and a tree of groups,
 * grids, rows and columns, and opens no window itself. Code that drives a form addresses its
 * controls by name, so renaming one here means changing its users too; ConsoleFillSteps, for
 * example, relies on the names in ZvlMainForm. The numbers are control ids and hold within one
 * form only: 1472 is the S/N Table button in the main form and Refresh in several others.
 */
#include "netlayer/zvlforms.h"

#include <string>

namespace netlayer {

using namespace ui::lay;

namespace {

// Gives a container a name after it is built, so that it can be shown or hidden as a whole. The
// node is taken by value and returned, which lets further calls such as Hidden() follow.
ui::LayoutNode Named(ui::LayoutNode node, const char* name) {
  node.control.name = name;
  return node;
}

}  // namespace

ui::FormSpec ZvlMainForm() {
  const auto station = Group("Station", Grid(2, {Text("Station Type"), Edit("stationtype", 1460).ReadOnly().Width(22),
                                                 Text("Station Status"),
                                                 Edit("stationstatus", 1485).ReadOnly().Width(22)}));
  // The labels have names as well as the edits, because the console's fill shows group, labels and
  // edits by separate steps.
  const auto nc = Named(Group("Network Concentrator",
                              Grid(2, {Text("NC Address", "nclabel"), Edit("ncaddress", 1462).ReadOnly().Width(12),
                                       Text("NC Distance", "distlabel"), Edit("ncdistance", 1463).ReadOnly().Width(12),
                                       Text("Parent Address", "parentlabel"),
                                       Edit("parentaddress", 1464).ReadOnly().Width(12)})),
                        "ncgroup");
  // Both the group and its Clear button start hidden, and the fill shows them with two steps,
  // "mngtraffic" and "clear". Dropping either step would leave an expert without the button or
  // without the whole group.
  const auto traffic = Named(Group("Mng.Traffic", Col({Grid(2, {Text("Rx"), Edit("rx", 1465).ReadOnly().Width(18),
                                                                Text("Tx"), Edit("tx", 1466).ReadOnly().Width(18),
                                                                Text("Rate"), Edit("rate", 1467).ReadOnly().Width(18)}),
                                                       Row({Stretch(), Button("clear", "Clear", 1469).Hidden()})})),
                             "mngtraffic")
                           .Hidden();
  // Topology and S/N Table start disabled because they depend on the node's role, which is known
  // after a read; the fill then enables them for a base, S/N Table for an expert alone. The
  // captions are starting values, as the fill may turn "Admission Table" into "Virtual Dist.". The
  // "configuration" button is not named in the fill and keeps its state.
  const auto tools = Group(
      "Tools", Grid(2, {Button("admission", "Admission Table", 1454), Button("parsed", "Parsed Packets", 1455),
                        Button("configuration", "Configuration", 1456),
                        Button("topology", "Topology", 1458).Disabled(),
                        Button("debugcounters", "Debug Counters", 1459), Button("sntable", "S/N Table", 1472).Disabled(),
                        Button("nodekey", "Node Key", 1473), Button("neighbors", "Neighbor Net.", 1474),
                        Button("v3params", "ZVL v.3 Params", 1478), Button("nodeinfo", "Node Info", 1477)}));
  // The timer's label and edit start hidden and must be switched together; the fill shows them to
  // an expert on a node that is not a base.
  return {"Management",
          Col({Row({Col({station, nc, Stretch()}).Grow(1), Col({traffic, Stretch()}).Grow(1)}),
               tools,
               Row({Check("autorefresh", "Auto Refresh", 1414), Button("refresh", "Refresh", 1468),
                    Button("init", "Init", 1471), Button("leave", "Leave Network", 1476), Stretch(),
                    Text("Timer:", "timerlabel").Hidden(), Edit("timer", 1629).Width(8).Hidden()}),
               Edit("status", 1538).ReadOnly()})};
}

ui::FormSpec ZvlLoggerForm() {
  // Grow is given to the list and to the path edit, so spare height goes to the log lines and
  // spare width to the path. The path is read-only, so a file name cannot be typed there.
  return {"ZVL External Interface Logger",
          Col({Report("list", 1473)
                   .Columns({{"Time", 120}, {"Sub Type", 150}, {"Parameter 1", 150}, {"Parameter 2", 150},
                             {"Parameter 3", 150}, {"Parameter 4", 150}})
                   .FixedPitch()
                   .Lines(16)
                   .Grow(1),
               Row({Check("autorefresh", "Auto Refresh", 1414), Button("save", "Save to File...", 1320),
                    Button("refresh", "Refresh", 1472), Button("clear", "Clear", 1330), Stretch()}),
               Group("Log File", Col({Row({Text("Path"), Edit("path", 1516).ReadOnly().Width(40).Grow(1),
                                           Button("browse", "Browse", 1326), Check("enable", "Enable", 1417)}),
                                      Row({Text("Packets Count"), Edit("count", 1560).ReadOnly().Width(10),
                                           Stretch()})}))})};
}

// The index must be 0 to 15, since it goes into the table unchecked. The names are string
// literals, so a caller may keep the pointer. The form takes its edit names from here, and code
// that reaches the byte edits should do the same to stay in step with it.
const char* AdmissionByteEdit(int i) {
  static const char* const kNames[] = {"b0", "b1", "b2",  "b3",  "b4",  "b5",  "b6",  "b7",
                                       "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"};
  return kNames[i];
}

ui::FormSpec ZvlAdmissionForm() {
  // Template ids of the byte edits, left (byte 0) to right.
  static const int kIds[16] = {1334, 1333, 1332, 1331, 1330, 1329, 1328, 1327,
                               1326, 1325, 1324, 1323, 1322, 1321, 1319, 1318};
  // Two rows of eight: bytes 0..7 above 8..15.
  ui::LayoutNode bytes = Grid(8, {});
  // The ids come from a table because they do not run evenly: they fall by one from 1334 but skip
  // 1320, so byte 13 has 1321 and byte 14 has 1319, where 1334 - i would give 1320. Limit(2)
  // leaves room for two characters, enough for one byte in hex. The loop has to finish before the
  // grid is placed in the returned layout, which takes a copy of it.
  for (int i = 0; i < 16; ++i) bytes.children.push_back(Edit(AdmissionByteEdit(i), kIds[i]).Limit(2).Width(3));
  return {"Admission List",
          Col({Report("list", 1455).Columns({{"S/N", 220}, {"Name", 220}}).FixedPitch().Lines(10).Grow(1),
               Group("Serial Numbers Control",
                     Col({Row({bytes, Stretch()}), Row({Text("Station Name"), Edit("name", 1458).Limit(30).Width(30), Stretch()}),
                          Row({Button("add", "Add", 1177), Button("remove", "Remove", 1456),
                               Button("load", "Load List....", 4), Button("save", "Save List As...", 1459), Stretch(),
                               Button("ok", "OK", ui::IDOK)})})),
          })};
}

ui::FormSpec ZvlDebugCountersForm() {
  // The counters are read-only and in fixed pitch, so digits keep their width while Auto Refresh
  // changes them.
  return {"NMng Debug",
          Col({Group("Debug Counters - Frame Type",
                     Grid(2, {Text("Change State"), Edit("changestate", 1468).ReadOnly().Width(10).FixedPitch(),
                              Text("Disconnected"), Edit("disconnected", 1469).ReadOnly().Width(10).FixedPitch(),
                              Text("Connected"), Edit("connected", 1470).ReadOnly().Width(10).FixedPitch(),
                              Text("Errors"), Edit("errors", 1471).ReadOnly().Width(10).FixedPitch()})),
               Group("Debug Counters Control",
                     Row({Check("autorefresh", "Auto Refresh", 1414), Stretch(), Button("refresh", "Refresh", 1472),
                          Button("clear", "Clear", 1330)}))})};
}

ui::FormSpec ZvlNetworksForm() {
  // Here Grow is on the group around the list, not on the list itself, since the group is what
  // shares the column's height with the other rows. There is no Auto Refresh box in this form, so
  // code common to the list windows cannot count on an "autorefresh" control.
  return {"Neighbor Networks",
          Col({Group("My Network Info", Grid(2, {Text("Net ID"), Edit("netid", 1555).ReadOnly().Width(8).FixedPitch(),
                                                 Text("BS S/N"), Edit("bssn", 1055).ReadOnly().Width(40).FixedPitch()})),
               Group("Neighbor Networks List",
                     Report("list", 1554)
                         .Columns({{"#", 30, ui::Align::Right},
                                   {"NetID", 50, ui::Align::Right},
                                   {"Distance", 100, ui::Align::Right},
                                   {"Age", 50, ui::Align::Right}})
                         .FixedPitch()
                         .Lines(10))
                   .Grow(1),
               Row({Stretch(), Button("refresh", "Refresh", 1472), Button("clear", "Clear", 1330)})})};
}

ui::FormSpec ZvlSnTableForm() {
  // The clear button is named "cleartable" here, while the logger, debug counter and neighbor
  // forms call theirs "clear" with the same id 1330; a handler bound to "clear" would not match
  // it.
  return {"S/N Table",
          Col({Report("list", 1483)
                   .Columns({{"NodeID", 50, ui::Align::Right}, {"Serial Number", 200}, {"Age", 50, ui::Align::Right}})
                   .FixedPitch()
                   .Lines(14)
                   .Width(66)
                   .Grow(1),
               Row({Check("autorefresh", "Auto Refresh", 1414), Stretch(), Button("refresh", "Refresh", 1472),
                    Button("cleartable", "Clear Table", 1330)}),
               Edit("status", 1538).ReadOnly()})};
}

}  // namespace netlayer
