#include "firmware/firmware_forms.h"

namespace firmware {

using namespace ui::lay;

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

}  // namespace firmware
