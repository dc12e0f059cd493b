/*
 * Describes the configuration windows as trees of layout nodes; nothing here reads or writes a
 * parameter. The strings given to Edit, Check, Combo and Button are the names by which the window
 * code finds its controls, so renaming one here means changing its users as well. The expert and
 * user forms share RequestRows and many control names, which lets one window base class serve
 * both, while a few controls exist in the expert form alone.
 */
#include "netlayer/zvlconfigforms.h"

#include <algorithm>
#include <cstring>

namespace netlayer {

using namespace ui::lay;

// The header's `extern` declaration gives this const array external linkage; without that header
// included, it would be private to this source and its other users would not link.
const char* const kDebugOptions[16] = {
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_STATE_CHANGE_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_RX_ECHO_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_TX_ECHO_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_ERROR_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_GET_ADMISSION_REQ_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_ADMISSION_REFUSE_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_CONNECTED_TO_NC_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_DISCONNECTED_FROM_NC_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_CONNECTED_TO_PARENT_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_DISCONNECTED_FROM_PARENT_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_NEW_CONNECTION_TO_NC_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_NETWORK_ID_ASSIGNED_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_NODE_LEFT_NETWORK_INDICATION_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_INCOMING_NVR_INDICATION_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_CONNECTIVITY_STATUS_I",
    "eHOST_EI_SERVICE_SUBTYPES_MANAGMENT_SA_SECURITY_WARNING_I",
};

namespace {

// A number edit of the parameter grids.
ui::LayoutNode Num(const char* name) { return Edit(name).Width(11).FixedPitch(); }

// The characters of the longest "Debug Options" name.
int LongestDebugOption() {
  // Measured from the table so that the list width follows a changed name. At present the longest
  // is the NODE_LEFT_NETWORK entry with 69 characters. A character count works as a width because
  // the list uses a fixed-pitch font.
  std::size_t longest = 0;
  for (const char* option : kDebugOptions) longest = std::max(longest, std::strlen(option));
  return static_cast<int>(longest);
}

// The remote target, the requests and the status line of both windows: one
// row of target and buttons in the user's window, two in the expert's, whose
// group sits in a column of its own.
ui::LayoutNode RequestRows(bool expert) {
  // The target edit starts disabled, which the window takes as "this node"; RefreshTitle enables
  // it once the own node is known to be node 1 of a network with a non-zero id.
  ui::LayoutNode target =
      Row({Text("Node ID"), Edit("target").Width(6).FixedPitch().Disabled(), Check("encrypted", "Encrypted")});
  // Only the expert form has this check, so shared code must ask Has("direct") before reading it.
  if (expert) target.children.push_back(Check("direct", "Direct Interface"));
  target.children.push_back(Stretch());
  // For the user's window this copies the target row, stretch included, and the buttons are then
  // appended to the copy, which puts all of them on one line. For the expert's window it starts a
  // fresh row, and the target row stays as it is.
  ui::LayoutNode buttons = expert ? Row({Stretch()}) : target;
  buttons.children.push_back(Button("get", "Get"));
  buttons.children.push_back(Button("set", "Set"));
  // Also expert only; SetBusy tests for it before enabling or disabling it.
  if (expert) buttons.children.push_back(Button("setnetsize", "Set Network Size"));
  buttons.children.push_back(Button("setdefault", "Set Default Config"));
  if (!expert) return Group("Configuration", Col({buttons, Edit("status").ReadOnly()}));
  return Group("Configuration", Col({target, buttons, Edit("status").ReadOnly()}));
}

}  // namespace

// Each two-column grid is a flat list read as label, control, label, control. Leaving out one item
// of a pair would shift all the pairs behind it into the wrong columns.
ui::FormSpec ZvlConfigForm() {
  // Twelve label rows and three rows of paired checks make the fifteen rows of this column. "Base"
  // is entry 3 of this "opmode" combo but entry 1 in the user's form, so a combo position has to
  // be translated per form.
  const auto general = Group(
      "General",
      Col({Grid(2, {Text("Operation Mode"),
                    Combo("opmode").Items({"Adaptive", "Forced Address", "Forced Addr and Prnt", "Base"}),
                    Text("Network ID"), Num("netid"), Text("Node ID"), Num("nodeid"), Text("Parent ID"),
                    Num("parentid"), Text("Slot Size [mS]"), Num("slotsize"), Text("ResponseCW"),
                    Num("responsecw"), Text("Margin"), Num("margin"), Text("SQ Threshold"), Num("sqthreshold"),
                    Text("Net Announce Period [Min]"), Num("announceperiod"), Text("Gain"), Num("gain"),
                    Text("Physical Network Size"), Num("physnetsize"), Text("Find Parent / Node Validation Ratio"),
                    Num("validationratio")}),
           Grid(2, {Check("ledstk", "Enable Status Leds - STK"), Check("ledpim", "Enable Status Leds - PIM"),
                    Check("nodekey", "Enable Node Key"), Check("warmstart", "Enable Warm Start"),
                    Check("parentmode", "Enable Parent Mode"), Check("legacy", "Legacy Mode")})}));
  // Fifteen label rows, level with the general column. "findparent" is labelled in seconds here
  // and in milliseconds in the user's form, so the shared name does not imply a shared unit.
  const auto node = Group(
      "Node",
      Grid(2, {Text("Find Parent [Sec]"), Num("findparent"), Text("No Response From Base Timeout [Sec]"),
               Num("nobasetimeout"), Text("Response From Parent Timeout [mS]"), Num("parenttimeout"),
               Text("Parent Reply Fail Threshold"), Num("parentfail"), Text("Find Parent Ratio"),
               Num("findparentratio"), Text("Better Parent"), Num("betterparent"),
               Text("Find Parent Retry Delay [Sec]"), Num("retrydelay"), Text("BAN List Size"), Num("bansize"),
               Text("BAN List Entry TTL [Sec]"), Num("banttl"), Text("Fast Join Jitter [Slots]"), Num("fastjoin"),
               Text("Adm. Period [Slots]"), Num("admperiod"), Text("Used Virt. Rank Size"), Num("usedvd"),
               Text("Net Improve Min Cost"), Num("mincost"), Text("Net Improve Delta Cost"), Num("deltacost"),
               Text("Parent Leave Slots"), Num("parentleave")}));
  // Twelve label rows and one row with the check and the button. "distparams" starts disabled;
  // ShowDistCount enables it and puts the number of parameters in its caption.
  const auto base = Group(
      "Base",
      Col({Grid(2, {Text("Net ID Select Mode"), Combo("netidmode").Items({"Auto", "Forced"}),
                    Text("Admission Mode"),
                    Combo("admissionmode").Items({"Auto Mode", "S/N Range", "S/N Range or App", "App Aproval"}),
                    Text("Net Announce Response [Sec]"), Num("announceresponse"), Text("Logical Network Size"),
                    Num("logicalsize"), Text("# of S/N Bytes"), Num("snbytes"), Text("# of bits to Compare"),
                    Num("bitscompare"), Text("Address Entry TTL [Min]"), Num("entryttl"),
                    Text("Distributed Parameter Index"), Num("distindex"), Text("Distributed Parameter Value"),
                    Num("distvalue"), Text("WD Mode"),
                    Combo("wdmode").Items({"Disabled", "Queue Full", "Rx Config Pkt", "Queue Full & Rx Config Pkt"}),
                    Text("# of Events"), Num("events"), Text("SR DB Save [Sec]"), Num("srdbsave")}),
           Row({Check("eepromsave", "Enable EEPROM Entry Save"),
                Button("distparams", "Distributable Params Table").Disabled()})}));
  // The list is as wide as its longest name, so that every name shows whole.
  const auto debug = Group(
      "Debug Options",
      Row({List("debug").Styled(ui::kMultiSelect).Lines(2).Width(LongestDebugOption()).FixedPitch().Grow(1),
           Col({Button("selectall", "Select All"), Stretch()})}));
  // Three columns of about fifteen rows each; below them the debug options,
  // as wide as the general and node settings, and the requests under the
  // base settings, so that the window fits a laptop screen, title bar and
  // panel included.
  return {"NL Mng Configuration",
          Col({Row({Col({general, Stretch()}), Col({node, Stretch()}), Col({base, Stretch()})}),
               Row({debug.Grow(2), RequestRows(true).Grow(1)}).Grow(1)})};
}

// The reduced form keeps the names the shared window code relies on: "get", "set", "setdefault",
// "target", "encrypted", "status" and "distparams". Its "opmode" has two entries instead of the
// expert's four.
ui::FormSpec ZvlConfigUserForm() {
  const auto network = Group(
      "Network",
      Col({Grid(2, {Text("Operation Mode"), Combo("opmode").Items({"Adaptive", "Base"}), Text("Network Size"),
                    Num("netsize"), Text("NC Database Size"), Num("ncdbsize"), Text("Network Depth"),
                    Num("depth").Disabled()}),
           Check("warmstart", "Warm Start Enabled"), Check("parentmode", "Parent Mode Enabled"),
           Check("longsrc", "Long Src Address")}));
  // Both edits start disabled, so they display values without taking input unless the window code
  // enables them.
  const auto adaptive = Group("Adaptive", Grid(2, {Text("Find Parent [mS]"), Num("findparent").Disabled(),
                                                   Text("Disconnect From Base Timeout [mS]"),
                                                   Num("disconnect").Disabled()}));
  // "App Aproval" is entry 1 of this "admissionmode" combo and entry 3 of the expert's, the same
  // kind of shift as in "opmode". The entry TTL is labelled in seconds here, in minutes there.
  const auto base = Group(
      "Base", Col({Grid(2, {Text("Entry TTL (Sec)"), Num("entryttl").Disabled(), Text("# of S/N Bytes"),
                            Num("snbytes"), Text("Admission Mode"), Combo("admissionmode").Items({"Auto Mode", "App Aproval"}),
                            Text("Net ID Select Mode"), Combo("netidmode").Items({"Auto", "Forced"}), Text("Network ID"),
                            Num("netid")}),
                   Button("distparams", "Distributable Params Table").Disabled()}));
  // The stretch between the groups and the requests takes up spare height, so the request group
  // stays at the bottom edge.
  return {"NL Mng Configuration",
          Col({Row({Col({network, Stretch()}), Col({adaptive, base, Stretch()})}), Stretch(), RequestRows(false)})};
}

// The list shows the table, while the index and value edits under it serve one entry at a time for
// adding, updating or removing. The count is read-only because it is a result, not an input.
ui::FormSpec DistParamsForm() {
  return {"NLMng Dist. Par",
          Col({Report("list").Columns({{"Index", 70, ui::Align::Right}, {"Value", 70, ui::Align::Right}})
                   .FixedPitch()
                   .Lines(12)
                   .Grow(1),
               Grid(2, {Text("Index"), Num("index"), Text("Value"), Num("value"), Text("# of Params"),
                        Num("count").ReadOnly()}),
               Row({Button("gettable", "Get Table"), Button("add", "Add/Update"), Button("remove", "Remove"),
                    Button("settable", "Set Table")}),
               Edit("status").ReadOnly()})};
}

}  // namespace netlayer
