/*
 * Describes one dialog as a nested tree of layout calls and hands it back by value. Nothing here
 * reacts to input: the strings given to the edits, combos, lists and buttons name them, and
 * behaviour has to be attached elsewhere through those names.
 */
#include "tools/testaccess_form.h"

namespace tools {

using namespace ui::lay;

ui::FormSpec TestAccessForm() {
  // The start time and date fields share this one shape, so a change to the length limit or width
  // here applies to them alike. `name` is what tells them apart.
  auto startEdit = [](const char* name) { return Edit(name).Limit(3).Width(4).FixedWidth().FixedPitch(); };
  // Stop, Generate Script and Clear Scripts List begin disabled, so code using the form must
  // enable them when they apply. The status text begins empty, with a width of 60 set up front.
  return {
      "Novar Test Access Dialog",
      Col({Row({Group("PN Sequence",
                      Col({Row({Text("Sub Band"), Combo("subband").Width(22)}),
                           Row({Button("start", "Start"), Button("stop", "Stop").Disabled(), Stretch()})})),
                Group("Constant Test Parameters",
                      Col({Row({Text("Data to set"), Combo("datatoset").Width(36)}),
                           Row({Button("set", "Set"), Button("abort", "Abort"), Stretch()})}))
                    .Grow(1)}),
           Group("Embedded Script Convertor",
                 Col({Row({Text("Start Hour"), startEdit("starthour"), Text("Start Min"), startEdit("startmin"),
                           Text("Start Day"), startEdit("startday"), Text("Start Month"), startEdit("startmonth"),
                           Text("Start Year"), startEdit("startyear"), Stretch()}),
                      Row({Button("addscript", "Add Script"), Button("currenttime", "Current Time"), Stretch(),
                           Button("generate", "Generate Script").Disabled(),
                           Button("clearscripts", "Clear Scripts List").Disabled()}),
                      Row({Group("Scripts List", List("scripts").Lines(6).Width(52)).Grow(3),
                           Group("Scripts Timing List", List("timings").Lines(6).Width(16).FixedPitch()).Grow(1)})
                          .Grow(1)}))
               .Grow(1),
           Group("DataBase Access", Row({Button("cleardb", "Clear DB"), Button("downloaddb", "Download DB"), Stretch()})),
           Row({Text("", "status").Width(60).Grow(1), Button("ok", "OK", ui::IDOK).Styled(ui::kDefaultButton)})})};
}

}  // namespace tools
