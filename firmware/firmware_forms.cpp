/*
 * Describes three firmware dialogs as trees of rows, columns and groups, each returned as a
 * FormSpec that holds layout and starting state but no behaviour. A dialog class passes its spec
 * to the Form constructor, as DlgLoadRom does, and then reaches the controls by their string
 * names. Renaming a control here therefore means changing the dialog code that looks it up. Names
 * and numeric ids are distinct within one form but not across forms: "progress" has id 1613 in two
 * of them.
 */
#include "firmware/firmware_forms.h"

#include <string>

namespace firmware {

using namespace ui::lay;

// Start and Restart begin disabled because there is no image yet; DlgLoadRom enables them as its
// state allows.
ui::FormSpec LoadRomForm() {
  return {"Load ROM",
          Col({Row({Edit("path", 1325).ReadOnly().Width(48).Grow(1), Button("browse", "Browse ...", 1336)}),
               Row({Text("PHY:"), Combo("chip", 1755).Width(10), Text("FW:"), Combo("part", 1756).Width(10),
                    Stretch()}),
               ProgressBar("progress", 1337).Range(0, 100),
               Text("", "status", 1339).FixedPitch().Width(48),
               Row({Button("start", "Start", 1338).Disabled(), Button("restart", "Restart", 1340).Disabled(),
                    Stretch(), Button("ok", "OK", ui::IDOK).Hidden(), Button("quit", "Quit", ui::IDCANCEL)})})};
}

// The limits only cap the typing and do not validate. Eight characters hold a full 32-bit address
// such as FFFFFFFF, and also the largest read written in decimal, 16777216. The sector boxes take
// seven digits, far beyond 255, so the range must still be checked when they are read.
ui::FormSpec BspForm() {
  return {"BSP",
          Col({Group("Write Data",
                     Col({Row({Text("Path"), Edit("path", 1516).ReadOnly().Width(40).Grow(1),
                               Button("browse", "Browse", 1326)}),
                          Row({Text("Address (H)"), Edit("waddr", 1517).Limit(8).Width(10).FixedPitch(),
                               Check("wflash", "FLASH", 1478), Stretch(), Button("write", "Write", 1380),
                               Button("erase", "Erase", 1397)})})),
               Group("Read Data",
                     Row({Text("Address (H)"), Edit("raddr", 1519).Limit(8).Width(10).FixedPitch(), Text("Length"),
                          Edit("rlen", 1189).Limit(8).Width(10).FixedPitch(), Check("rflash", "FLASH", 1479),
                          Stretch(), Button("read", "Read", 1388)})),
               Group("Erase Sectors",
                     Row({Text("From"), Edit("from", 1694).Limit(7).Width(5).FixedPitch(), Text("To"),
                          Edit("to", 1695).Limit(7).Width(5).FixedPitch(), Stretch(),
                          Button("erasegroup", "Erase", 1398), Button("eraseconfig", "Erase Config", 1620)})),
               Row({Button("test", "Test", 1451), Button("enter", "Enter BSP", 1610),
                    Check("answer", "Answer BSP NOP", 1611), Stretch()}),
               ProgressBar("progress", 1613).Range(0, 100),
               Edit("status", 1538).ReadOnly().FixedPitch(),
               OkCancel()})};
}

namespace {

// The shared shape of the erase, upload and swap lists. The captions carry a line break so that
// they stay narrow above a list only 7 wide.
ui::LayoutNode NotCompleted(const char* caption, const char* name, int id) {
  return Col({Text(caption), List(name, id).Styled(ui::kMultiSelect).Width(7).Lines(6).FixedPitch().Grow(1)});
}

}  // namespace

ui::FormSpec RemoteDownloadForm() {
  // The ids run downwards and then jump from 1736 to 1731, so they are listed rather than
  // computed. Both tables share one index: 4 gives "legend4", id 1731 and the caption "Finished".
  static constexpr int kLegendIds[] = {1739, 1738, 1737, 1736, 1731};
  static constexpr const char* kLegendNames[] = {"Erased", "Uploading", "Uploaded", "Swapping", "Finished"};
  ui::LayoutNode legend = Row({});
  // The bound must equal the length of both tables; a new stage needs an entry in each and a
  // higher bound.
  for (int i = 0; i < 5; ++i) {
    legend.children.push_back(
        Edit("legend" + std::to_string(i), kLegendIds[i]).ReadOnly().Width(2).FixedWidth());
    legend.children.push_back(Text(kLegendNames[i]));
  }
  legend.children.push_back(Stretch());
  ui::LayoutNode serial = Row({});
  // Children are laid out in the order they are added, so counting down puts byte 15 at the left
  // and byte 0 at the right, as a number is written.
  for (int byte = 15; byte >= 0; --byte) {
    // The ids have a gap at 1320, which the two special cases step around: byte 15 gets 1334, byte
    // 2 gets 1321, byte 1 gets 1319 and byte 0 gets 1318.
    const int id = byte == 0 ? 1318 : byte == 1 ? 1319 : 1319 + byte;
    // Two characters are one byte in hexadecimal, so the 16 boxes together hold 32 digits.
    serial.children.push_back(Edit("sn" + std::to_string(byte), id).Limit(2).Width(2).FixedWidth().FixedPitch());
  }
  const ui::LayoutNode tree =
      Col({Tree("tree", 1629).Width(34).Lines(18).FixedPitch().Grow(1), Edit("summary", 1724).ReadOnly(),
           Group("Legend", legend)});
  const ui::LayoutNode lists =
      Col({Row({Col({Text("Device List"),
                     List("devices", 1201).Styled(ui::kMultiSelect).Width(7).Lines(8).FixedPitch().Grow(1),
                     Row({Button("add", ">>", 1705), Button("remove", "<<", 1706)})}),
                NotCompleted("Erase \nNot Completed", "erasenc", 1704)})
               .Grow(1),
           Row({NotCompleted("Upload\nNot Completed", "uploadnc", 1199),
                NotCompleted("Swap\nNot Completed", "swapnc", 1200)})
               .Grow(1)});
  // The order of the combo items matters to code that reads a selection by index: in "gain" index
  // 0 is the item "1", so index and shown value differ by one. "nodeid" takes digits only, but
  // five of them reach 99999, so its range is left to the reader of the box.
  const ui::LayoutNode controls = Col({
      Grid(2, {Text("Download Mode"), Combo("mode", 1700).Items({"Unicast", "Network", "Peer to Peer", "Multicast"}),
               Text("Stages"),
               Combo("stage", 1701).Items({"Full Download", "Erase", "Erase and Upload", "Upload", "Upload and Swap",
                                           "Swap"}),
               Text("Robust"), Combo("robust", 1702).Items({"Normal", "Robust"}), Text("Network Load"),
               Combo("load", 1711).Items({"Low", "Medium", "High", "Very High"})}),
      Row({Button("start", "Start", 1631), Button("retry", "Retry", 1632), Button("getstatus", "Get Status", 1634)}),
      Row({Button("abort", "Abort", 1635), Button("skip", "Skip", 1725), Stretch()}),
      Row({Check("encrypted", "Encrypted", 1055), Check("swapbase", "Swap Base Disable", 1056)}),
      Group("Peer to Peer",
            Col({Text("Destination S/N (HEX)"), serial,
                 Row({Text("Node ID"), Edit("nodeid", 1707).Styled(ui::kDigitsOnly).Limit(5).Width(6).FixedPitch(),
                      Check("nodeidselect", "Node ID Select", 1716), Stretch()}),
                 Row({Text("Gain"), Combo("gain", 1636).Items({"1", "2", "3", "4", "5", "6", "7"}), Text("Priority"),
                      Combo("priority", 1637).Items({"Normal", "High"}), Stretch()})})),
      Grid(2, {Button("refresh", "Refresh", 1717), Button("loadlist", "Load Node List", 1718),
               Button("clearlist", "Clear List", 1719), Button("savelists", "Save Not Completed Lists", 1720),
               Button("export", "Export Status", 1638)}),
      Stretch()});
  // The tree has grow weight 3 against 1 for the lists, while the controls column is given none.
  return {"Remote Version Download",
          Col({Row({tree.Grow(3), lists.Grow(1), controls}).Grow(1),
               Row({Button("loadfw", "Load Firmware", 1633), Edit("fwpath", 1703).ReadOnly().Grow(1)}),
               ProgressBar("progress", 1613).Range(0, 100),
               Group("Status", Edit("status", 1485).ReadOnly().FixedPitch())})};
}

}  // namespace firmware
