/*
 * Builds the transmit dialogs as trees of layout nodes, returned by value with their titles, and
 * the "File" menus that go with two of them. Small helpers each make one group of "TX Settings",
 * and TxSettingsForm puts the groups together. The multisession grid comes from a column table
 * instead, walked once for the titles and once for each of the eight rows. Control names here must
 * match those listed in the header, so a name is changed in both places and wherever it is looked
 * up. Apart from constant tables, nothing is kept between calls.
 */
#include "resources/dlgtx_forms.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace resources {

using namespace ui::lay;
using ui::menu::Item;
using ui::menu::Popup;

namespace {

// Sets the name on a node that is already built. Group is given only a caption and its content, so
// "tonegroup" and "vargroup" get their names this way.
ui::LayoutNode Named(ui::LayoutNode node, const char* name) {
  node.control.name = name;
  return node;
}

// Makes a row or grid from children collected in a loop; layouts written out by hand pass brace
// lists to Row, Col and Grid instead. The vector is taken by value and moved on, so callers hand
// over their cells. The column count matters for a grid and stays 0 for a row.
ui::LayoutNode Container(ui::NodeType type, std::vector<ui::LayoutNode> children, int columns = 0) {
  ui::LayoutNode n;
  n.type = type;
  n.gridColumns = columns;
  n.children = std::move(children);
  return n;
}

// The 16 serial bytes, most significant first: bytes 15..8 above, 7..0
// (the half a short address uses) below.
ui::LayoutNode SerialGrid() {
  std::vector<ui::LayoutNode> cells;
  for (int byte = 15; byte >= 0; --byte) {
    // The name carries the byte's index, not its place on screen: "sn15" is added first and lands
    // top left, "sn7" opens the second row and "sn0" ends it.
    cells.push_back(Edit("sn" + std::to_string(byte)).Limit(6).Width(3).FixedPitch());
  }
  return Container(ui::NodeType::Grid, std::move(cells), 8);
}

// The boxes run from bit 15 on the left to bit 0 on the right, as a binary number is written.
// Their captions are empty, so only place and name tell the bit: a mask of 0x8001 would be the two
// end boxes, "tone15" and "tone0".
ui::LayoutNode ToneRow() {
  std::vector<ui::LayoutNode> cells;
  for (int bit = 15; bit >= 0; --bit) cells.push_back(Check("tone" + std::to_string(bit), ""));
  cells.push_back(Button("selectall", "Select All"));
  return Named(Group("Tone Map", Container(ui::NodeType::Row, std::move(cells))), "tonegroup");
}

ui::LayoutNode HeaderGroup() {
  // The 20 cells fill four columns as two pairs of label and control per row, five rows in all; a
  // control added without its label would shift every pair after it. "modulation" gets no entries
  // here, unlike the other combos. "service" lists ACK first while the multisession grid lists
  // unack first, so a selection index from one does not fit the other.
  return Group("Packet Header Settings",
               Col({Grid(4, {Text("Packet Type:"),
                             Combo("packettype")
                                 .Items({"Intranetworking Broadcast", "Intranetworking Unicast",
                                         "Intranetworking Unicast - Long", "Internetworking Broadcast",
                                         "Internetworking Unicast"})
                                 .Width(26),
                             Text("Service:"), Combo("service").Items({"ACK", "UNACK"}),
                             Text("Priority:"), Combo("priority").Items({"NORMAL", "HIGH", "EMERGENCY"}),
                             Text("Gain:"), Combo("gain").Items({"0", "1", "2", "3", "4", "5", "6", "7"}),
                             Text("Hops"), Edit("hops").Width(4), Text("Tx Modulation"),
                             Combo("modulation").Width(18),
                             Text("TTL [mSec, for default value use '0']"), Edit("ttl").Width(8),
                             Text("Fragment Size [for default value use '0']"), Edit("fragsize").Width(6),
                             Text("Destination ID"), Edit("destid").Limit(4).Width(6), Text("Destination Port"),
                             Edit("destport").Width(4)}),
                    Row({Text("Destination S/N"), SerialGrid(), Stretch()}),
                    Row({Check("encrypted", "Encrypted"), Check("formernsk", "Former NSK"),
                         Check("timestamp", "Add Timestamp"), Check("addpktnum", "Add packet number"), Stretch()}),
                    Stretch()}));
}

ui::LayoutNode SideGroups() {
  // The range 9..1760 is caption text only; the layout sets no limit on "genlen".
  return Col({Group("Random Payload Generator",
                    Col({Check("genenable", "Enable"),
                         Row({Text("Length (9..1760):", "genlenlabel"), Edit("genlen").Width(6)}),
                         Check("inccounter", "Increment Counter"), Check("resetcounter", "Reset Counter"),
                         Check("ascii", "ASCII Payload")})),
              Group("End to End Ack", Col({Check("ete", "Use End to End Service"),
                                           Grid(2, {Text("Retries"), Edit("eteretries").Width(6),
                                                    Text("Timeout [Slots]"), Edit("etetimeout").Width(8)})})),
              Stretch()});
}

ui::LayoutNode SessionGroup() {
  return Group("Session", Row({Text("Number of packets"), Edit("packets").Width(8), Text("Host Delay [mS]"),
                               Edit("hostdelay").Width(8), Check("noflow", "Disable Flow Control"), Stretch()}));
}

ui::LayoutNode PayloadGroup() {
  return Group(
      "Packet Payload Editor",
      // The text and its bytes side by side, so the window fits a laptop screen.
      Col({Row({MultiEdit("payload").Lines(3).Width(44).FixedPitch().Grow(1),
                MultiEdit("hexpayload").Lines(3).Width(44).FixedPitch().Grow(1)})
               .Grow(1),
           // The variable packet beside the payload's own controls, so the window fits a 768-line screen.
           Row({Named(Group("Variable Packet",
                            Row({Text("Start Len.", "vlabel1"), Edit("vstartlen").Width(5), Text("Stop", "vlabel2"),
                                 Edit("vstoplen").Width(5), Text("Start Mod.", "vlabel3"), Edit("vstartmod").Width(4),
                                 Text("Stop", "vlabel4"), Edit("vstopmod").Width(4)})),
                      "vargroup"),
                Stretch(),
                Col({Row({Check("usehex", "Use hexadecimal"), Stretch(), Text("Length:"),
                          Edit("length").ReadOnly().Width(6)}),
                     Row({Button("addcs", "Add CS"), Button("load", "Load ..."), Button("saveas", "Save As ..."),
                          Button("clear", "Clear")})})})}));
}

}  // namespace

ui::FormSpec TxSettingsForm() {
  // The payload editor takes the spare height, and the header and session column takes the spare
  // width beside the side groups.
  return {"TX Settings",
          Col({Row({Col({HeaderGroup().Grow(1), SessionGroup()}).Grow(1), SideGroups()}), PayloadGroup().Grow(1),
               Row({Text("Bytes in Packet Number "), Edit("counterbytes").Width(4),
                    Check("enabletimeout", "Enable Timeout"), ToneRow(), Stretch(),
                    Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton), Button("cancel", "Cancel", ui::IDCANCEL)})})};
}

ui::MenuSpec TxSettingsMenu() {
  return {{Popup("File", {Item(txcmd::kOpen, "Open"), Item(txcmd::kSaveAs, "Save As ...")})}};
}

// Any negative row gives the header name: "dest" with -1 becomes "dest.h", and with 3 becomes
// "dest.3". There is no upper check on the row.
std::string MsCell(const char* column, int row) {
  return std::string(column) + "." + (row < 0 ? std::string("h") : std::to_string(row));
}

namespace {

// One grid column. The name is the first half of its cells' names; the width is applied to the
// cells of the eight rows, but not to the header text or the check boxes.
struct MsColumnSpec {
  const char* name;
  const char* title;
  int width;  // characters of the fixed-pitch font (about 7 pixels); 0: as wide as the items
};
// The columns' widths in characters; the drop lists take the width of their
// entries, the buttons that of their captions. The payload takes the spare
// width: its least width leaves room for the row's buttons in any font.
constexpr MsColumnSpec kMsColumnSpecs[] = {
    {"nop", "N.o.P.", 4},  {"dest", "Dest ID", 4},  {"port", "Port", 4},      {"prio", "Priority", 0},
    {"serv", "Service", 0}, {"rate", "Rate", 0},    {"gain", "Gain", 3},      {"hops", "Hops", 4},
    {"eter", "EtE R.", 4}, {"eteto", "EtE TO", 5},  {"tone", "Tone", 4},      {"ttl", "TTL", 6},
    {"frag", "Frag", 4},   {"num", "Num", 0},       {"enc", "Enc", 0},        {"former", "Former", 0},
    {"delay", "Delay", 4}, {"payload", "Payload", 24}, {"size", "Size", 4},   {"clear", " ", 4},
    {"load", " ", 4},      {"save", " ", 4},
};
// Compares only the number of columns, 22 in each table. Names and order have to be kept alike by
// hand.
static_assert(std::size(kMsColumnSpecs) == std::size(kMsColumns));

// Chooses the kind of control by column name: combos, check boxes, buttons and the read-only size
// return early, and what is left becomes a plain edit with a length limit.
ui::LayoutNode MsRowCell(const MsColumnSpec& c, int row) {
  const std::string name = MsCell(c.name, row);
  // A std::string, so that the comparisons below look at the characters and not at pointer
  // addresses.
  const std::string col = c.name;
  if (col == "prio") return Combo(name).Items({"norm", "high", "emerg."}).Width(c.width);
  if (col == "serv") return Combo(name).Items({"unack", "ack"}).Width(c.width);
  if (col == "rate") return Combo(name).Width(c.width);
  if (col == "num" || col == "enc" || col == "former") return Check(name, "");
  if (col == "clear") return Button(name, "Clear").Width(c.width);
  if (col == "load") return Button(name, "Load").Width(c.width);
  if (col == "save") return Button(name, "Save").Width(c.width);
  if (col == "size") return Edit(name).ReadOnly().Width(c.width).FixedPitch();
  static const std::pair<const char*, int> kLimits[] = {{"nop", 4}, {"dest", 4},  {"port", 2},  {"gain", 1},
                                                        {"hops", 3}, {"eter", 3}, {"eteto", 4}, {"tone", 6},
                                                        {"ttl", 5},  {"frag", 4}, {"delay", 5}, {"payload", 1760}};
  // A column missing from kLimits would keep 0. The twelve columns that get this far are all
  // listed, so a new edit column needs an entry there too.
  std::size_t limit = 0;
  for (const auto& [n, l] : kLimits) {
    if (col == n) limit = static_cast<std::size_t>(l);
  }
  auto edit = Edit(name).Limit(limit).Width(c.width).FixedPitch();
  if (col == "payload") return edit.Grow(1);
  // Digits only for the remaining edits, such as "dest" or "ttl"; "tone" also takes other
  // characters, and the payload has already returned above.
  return col == "tone" ? edit : edit.Styled(ui::kDigitsOnly);
}

}  // namespace

ui::FormSpec MultisessionForm() {
  std::vector<ui::LayoutNode> cells;
  // Titles go in first, in table order, so each stands over its own column.
  for (const auto& c : kMsColumnSpecs) cells.push_back(Text(c.title, MsCell(c.name, -1)));
  for (int row = 0; row < 8; ++row) {
    for (const auto& c : kMsColumnSpecs) cells.push_back(MsRowCell(c, row));
  }
  // The column count comes from the same table as the cells: 22 titles and 8 x 22 row cells make
  // 198 cells, or nine full rows.
  ui::LayoutNode grid = Container(ui::NodeType::Grid, std::move(cells), static_cast<int>(std::size(kMsColumnSpecs)));
  return {"Tx Multisession",
          Col({Row({Text("Cycles:"), Edit("cycles").Styled(ui::kDigitsOnly).Width(8), Stretch()}), Group("", grid).Grow(1),
               Row({Stretch(), Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton),
                    Button("cancel", "Cancel", ui::IDCANCEL)})})};
}

ui::MenuSpec MultisessionMenu() {
  return {{Popup("File", {Item(txcmd::kMsSaveAs, "Save As ..."), Item(txcmd::kMsLoad, "Load")})}};
}

ui::FormSpec MsResultsForm() {
  // The "#" column is set apart because it is narrower and keeps the default alignment; the nine
  // that follow share one width and are aligned right.
  std::vector<ui::Column> columns{{" # ", 48}};
  for (const char* title : {"Dest ID", "Packets", "Accepted", "Routed", "Success", "No Ack", "Blocked",
                            "Rx Failed", "Error"}) {
    columns.push_back({title, 64, ui::Align::Right});
  }
  return {"Multisession Transmission Results",
          Col({Report("results").Columns(columns).Width(92).Lines(10).FixedPitch().Grow(1), Text("", "calls").Hidden(),
               Row({Stretch(), Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton)})})};
}

ui::FormSpec BinaryFileForm() {
  return {"Binary File Transmission",
          Col({Text("No file transmission", "state"), Row({Stretch(), Button("close", "Close", ui::IDCANCEL)})})};
}

}  // namespace resources
