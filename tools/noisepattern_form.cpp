/*
 * Declares the noise pattern window as one nested layout expression, without any event handling.
 * The rows run from reading and progress, through the two images and the slot table, to the
 * legends, tone map controls and save buttons. Each control that code must reach carries a name
 * and a number, so both have to stay in step with the code that looks them up.
 */
#include "tools/noisepattern_form.h"

namespace tools {

using namespace ui::lay;

namespace {

// Builds the box for one colour scale: the image above, the minimum at the left and the maximum
// pushed to the right by the stretch between them. Both texts start empty.
ui::LayoutNode Legend(const char* image, int imageId, const char* min, int minId, const char* max, int maxId) {
  return Group("Legend [dB]", Col({Image(image, imageId),
                                   Row({Text("", min, minId).Width(10).FixedPitch(), Stretch(),
                                        Text("", max, maxId).Width(10).FixedPitch()})}));
}

}  // namespace

// Read, Update and the three save buttons start disabled, so they do nothing until other code
// enables them.
ui::FormSpec NoisePatternForm() {
  return {"Noise Pattern",
          Col({Row({Button("read", "Read Pattern", 1683).Disabled(), ProgressBar("progress", 1684).Range(0, 100).Grow(1),
                    Edit("status", 1538).ReadOnly().Width(44)}),
               Row({Group("Noise Pattern [Frequency in KHz]",
                          Row({Col({Text("", "freqtop", 1696).Width(8).FixedPitch(), Stretch(),
                                    Text("", "freqbottom", 1697).Width(8).FixedPitch()}),
                               Image("noisemap", 1685).Grow(1)}))
                        .Grow(1),
                    Group("SNR Graph", Image("snrmap", 1690).Grow(1)).Grow(1),
                    Group("Noise ", Report("vrms", 1689).Columns({{"Slot #", 60, ui::Align::Right}, {"VRMS[mV]", 80, ui::Align::Right}}).Lines(12).FixedPitch())})
                   .Grow(1),
               Row({Legend("noiselegend", 1686, "noisemin", 1687, "noisemax", 1688),
                    Legend("snrlegend", 1691, "snrmin", 1692, "snrmax", 1693),
                    Group("Tone Mapping Simulation",
                          Row({Check("simulate", "Enable", 1721), Text("Tone Map"),
                               Edit("tonemap", 1722).Limit(4).Width(6).FixedPitch(), Button("update", "Update", 1453).Disabled()})),
                    Stretch(),
                    Col({Button("savenoise", "Save Noise", 1694).Disabled(), Button("savechannel", "Save Channel", 1695).Disabled(),
                         Button("saveall", "Save All", 1698).Disabled()})})})};
}

}  // namespace tools
