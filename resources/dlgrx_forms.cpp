/*
 * Describes the windows for received packets, receiver statistics, versions and session
 * statistics, plus one menu. Each function builds its spec from nothing and returns it by value,
 * so calls do not affect one another. Controls carry both a name and a numeric id; the ids follow
 * no running order, so a new control needs a check against the others of its form.
 */
#include "resources/dlgrx_forms.h"

namespace resources {

using namespace ui::lay;
using ui::menu::Item;
using ui::menu::Popup;

ui::FormSpec RxListForm() {
  // The 22 widths add up to 1830, with Payload alone taking 500.
  const std::vector<ui::Column> columns = {
      {"#", 40},      {"Time", 70},   {"Type", 40},  {"Modem", 40},  {"Packet Type", 150}, {"Mod.", 42},
      {"Tone", 42},   {"Net", 40},    {"I Src", 50}, {"I Dest", 50}, {"O Src", 50},       {"F Dest", 50},
      {"SQ", 30},     {"Prty", 40},   {"Serv", 70},  {"CW", 36},     {"Serial Number", 220}, {"P Src", 50},
      {"Size", 40},   {"# by PL", 80}, {"Payload", 500}, {"PL Check", 100}};
  return {"Received Packets",
          Col({Report("list", 1253).Columns(columns).Width(150).Lines(20).FixedPitch().Grow(1),
               Row({Button("ok", "OK", ui::IDOK).Hidden(), Button("cancel", "Cancel", ui::IDCANCEL).Hidden()})})};
}

// Unlike RxListForm, this spec names no columns for its list. The edit "text" is hidden but keeps
// its name and id.
ui::FormSpec RxStatForm() {
  return {"Receiver Statistics",
          Col({Report("list", 1249).Width(110).Lines(18).FixedPitch().Grow(1), Edit("text", 1026).Hidden(),
               Row({Stretch(), Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton),
                    Button("cancel", "Cancel", ui::IDCANCEL).Hidden()})})};
}

// A separate spec: RxStatForm's result does not contain this menu.
ui::MenuSpec RxStatMenu() { return {{Popup("File", {Item(rxcmd::kStatSaveAs, "Save As")})}}; }

ui::FormSpec VersionsForm() {
  // Gives the seven version fields one look, so a change of width or style here reaches all of
  // them. In the two-column grids a label comes right before its field; adding one without the
  // other would shift the pairs after it.
  auto field = [](const char* name, int id) { return Edit(name, id).ReadOnly().Width(10).FixedPitch(); };
  return {"Versions",
          Col({Group("Lintrova", Grid(2, {Text("Lintrova Version"), field("lintrova", 1605)})),
               Group("Firmware", Grid(2, {Text("Protocol Ver."), field("protocol", 1606), Text("App Version"),
                                          field("app", 1607), Text("BSP Version"), field("bsp", 1608),
                                          Text("Uploaded Version"), field("uploaded", 1609), Text("Stack Version"),
                                          field("stack", 1610), Text("PHY Version"), field("phy", 1611)})),
               Row({Button("refresh", "Refresh", 1472), Stretch(),
                    Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton)})})};
}

// The list takes the spare width, and the closing Stretch takes up spare height below the controls
// on the right. "rxbrowse" starts disabled while "txbrowse" does not. The three latency limit
// controls are hidden one by one, so showing that line means showing each of them.
ui::FormSpec SessionStatisticsForm() {
  // Shared by the six read-only results, three for latency and three for packets; the paths and
  // the limit are built separately because their widths differ.
  auto result = [](const char* name, int id) { return Edit(name, id).ReadOnly().Width(14).FixedPitch(); };
  return {"Session Statistics",
          Row({Report("list", 1198).Width(100).Lines(16).FixedPitch().Grow(1),
               Col({Group("Load Tx Statistics",
                          Row({Edit("txpath", 1522).ReadOnly().Width(24), Button("txbrowse", "Browse", 1489)})),
                    Group("Load Rx Statistics",
                          Row({Edit("rxpath", 1523).ReadOnly().Width(24),
                               Button("rxbrowse", "Browse", 1490).Disabled()})),
                    Check("localtx", "Use Local Tx Stat", 1416), Check("localrx", "Use Local Rx Stat", 1415),
                    Row({Button("display", "Display Statistics", 1491), Check("advanced", "Advanced Table", 1414)}),
                    Group("Latency Statistics", Grid(2, {Text("Max"), result("max", 1520), Text("Min"),
                                                         result("min", 1055), Text("Average"),
                                                         result("average", 1056)})),
                    Group("Packets Statistics", Grid(2, {Text("Rx"), result("rx", 1521), Text("Tx"), result("tx", 1057),
                                                         Text("Lost"), result("lost", 1058)})),
                    Row({Text("Latency Limit (MS)", "limitlabel", 1525).Hidden(), Edit("limit", 1524).Width(8).Hidden(),
                         Check("limitenable", "Enable", 1417).Hidden()}),
                    Stretch()})})};
}

}  // namespace resources
