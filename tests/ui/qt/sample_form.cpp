/*
 * Describes a form, two property pages, a menu and an accelerator table as plain values, with no
 * window and no handlers. Each function builds its result afresh from nested layout or menu calls
 * and keeps no state between calls. Controls are known by their string names, by which the tests
 * look up both state and widgets, so a name changed here must change there too. Command ids tie
 * the menu to the accelerators: 32818 and 32824 appear in both.
 */
#include "support/sample_form.h"

namespace sample {

using namespace ui::lay;
using ui::Align;
using ui::MenuItemState;
using ui::menu::Item;
using ui::menu::Popup;
using ui::menu::Separator;

// Three columns side by side. The tests depend on details in here: they select list entries by
// position (index 2 of "port" is SPI1), type past node's limit of 4, and expect the "Source"
// column to keep at least its 60.
ui::FormSpec SampleForm() {
  return {"Sample - NetID: 1, NodeID: 2",
          Row({Col({Group("Connection", Grid(2, {Text("Port:"), Combo("port", 1009).Items({"COM1", "COM2", "SPI1"}),
                                                 Text("Baud rate:"), EditCombo("baud", 1010).Items({"115200", "921600"}),
                                                 Text("Node ID:"), Edit("node", 1011).Limit(4).Width(8),
                                                 Text("Password:"), Edit("secret").Styled(ui::kPassword)})),
                    Group("Options", Col({Check("reset", "Do not reset", 1012), Radio("hex", "Hexadecimal", "view"),
                                          Radio("dec", "Decimal", "view")})),
                    Group("Levels", Grid(2, {Text("CW Rejection Ratio"), Slider("ratio").Range(0, 8),
                                             Text("Index"), Spin("index", 1276).Range(0, 7),
                                             Text("Progress"), ProgressBar("progress")})),
                    List("nodes").Items({"Node 1", "Node 2", "Node 3"}),
                    Row({Text("Status:"), Text("Ready", "status")})}),
               Col({Report("rx", 1253).Columns({{"Time", 70}, {"Source", 60, Align::Right}, {"Length", 60, Align::Right},
                                                {"Mod.", 80}}),
                    Tree("topology"), MultiEdit("log").ReadOnly().Width(40),
                    Row({Button("send", "&Send", 1371), Button("break", "&Break", 1372).Disabled(), Stretch(),
                         Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton),
                         Button("cancel", "Cancel", ui::IDCANCEL)})}),
               Col({Group("Noise map", Image("noise").Grow(1)).Grow(1),
                    Group("Events", ColoredText("events").Grow(1)).Grow(1),
                    Group("Groups", Row({List("groups").Items({"Meters", "Repeaters", "Gateways", "Spares"})
                                             .Styled(ui::kMultiSelect).Lines(4),
                                         Col({Check("hold", "&Hold", 1380).Styled(ui::kPushLike),
                                              Row({Text("Count:"), Edit("count").Styled(ui::kDigitsOnly).Limit(5).Width(6)}),
                                              Stretch()})})),
                    Group("Cells", Slot("cells", 4))})})};
}

// "node" and "status" are names in the main form too. They don't clash, since a lookup goes
// through the form or page that holds the control.
ui::FormSpec SamplePageGeneral() {
  return {"General", Col({Group("Node", Grid(2, {Text("Net ID:"), Edit("net"), Text("Node ID:"), Edit("node")})),
                          Check("nvm", "Save to NVM"), Text("Success", "status"), Stretch()})};
}

// The order of the modulations matters: the modal test selects index 1 and expects BPSK.
ui::FormSpec SamplePagePhy() {
  return {"PHY", Col({Grid(2, {Text("Modulation"), Combo("modulation").Items({"QPSK", "BPSK", "Default"}),
                               Text("Repetition"), Combo("repetition").Items({"1", "2", "4", "8"})}),
                      Row({Button("get", "Get"), Button("set", "Set")}), Stretch()})};
}

// The keys written after the tabs are listed again in SampleAccelerators, so changing one means
// changing the other.
ui::MenuSpec SampleMenu() {
  return {{Popup("&General", {Item(32887, "Disconnect", MenuItemState::Grayed),
                              Item(32818, "&Connect\tCtrl+C"), Separator(), Item(32824, "&Quit\tAlt+X")}),
           Popup("&Receiver", {Item(32840, "&Hexadecimal View", MenuItemState::Enabled, true),
                               Item(32853, "Show Rx Window")}),
           Popup("&More Functions", {Item(32844, "&Console")})}};
}

// Each key carries the id of the menu item whose label names it. Graying that item therefore
// refuses its key as well.
ui::AcceleratorTable SampleAccelerators() {
  return ui::AcceleratorTable{{"Ctrl+C", 32818}, {"Alt+X", 32824}};
}

}  // namespace sample
