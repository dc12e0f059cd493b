/*
 * Builds the four pages of the embedded-applications sheet and the CCP dialog as layout trees
 * returned by value. The pages are put together from shared pieces: a labelled edit, a Set and Get
 * pair and a status line. The CCP form creates its rate and power boxes in loops, and the rate
 * captions come from a table indexed by bit, which CcpRateCaption also opens to other code. Names
 * such as "set", "status", "payload" and "cleardb" occur in more than one form, so a control has
 * to be looked up within its own form.
 */
#include "resources/embapp_forms.h"

#include <string>

namespace resources {

using namespace ui::lay;

namespace {

constexpr int kEditWidth = 8;

// A label and its edit with a stretch between them, which pushes the edit to the right edge. As
// the edits share one fixed width, fields stacked in a column line up whatever the length of their
// labels.
ui::LayoutNode Field(const char* label, const char* name) {
  return Row({Text(label), Stretch(), Edit(name).Width(kEditWidth).Limit(15).FixedPitch().FixedWidth()});
}

// The names "set" and "get" are fixed, so a form can use this pair once; each of the four pages
// does.
ui::LayoutNode SetGet() {
  return Row({Stretch(), Button("set", "Set"), Button("get", "Get")});
}

// Starts out empty, so the width is given here and does not depend on the text. The CCP form has a
// read-only edit named "status" in its place.
ui::LayoutNode Status() { return Text("", "status").Width(40); }

// The index is the bit number, so entries must not be moved or dropped: the two empty strings hold
// places 23 and 24 and keep "SM" at 25. Bits 3 to 12 have their TD forms ten places later, for
// example "QPSK 1" at 4 and "QPSK 1 TD" at 14. With fewer than 28 entries the rest would be null
// pointers, and CcpForm reads the first character of each one.
constexpr const char* kRateCaptions[28] = {
    "QAM 1 32", "QAM 1 16", "QAM 2 32", "QAM 2 16", "QPSK 1", "QPSK 2", "QPSK 3",
    "BPSK 3", "QPSK 4", "BPSK 4 16", "QPSK 5", "BPSK 4 8", "BPSK 5", "QAM 2 TD",
    "QPSK 1 TD", "QPSK 2 TD", "QPSK 3 TD", "BPSK 3 TD", "QPSK 4 TD", "BPSK 4 16 TD",
    "QPSK 5 TD", "BPSK 4 8 TD", "BPSK 5 TD", "", "", "SM", "RM", "ERM"};

}  // namespace

// The range check comes before the table access, so -1 and 28 give "" just as bits 23 and 24 do.
// The result is never null, but a caller cannot tell an unused bit from one out of range.
const char* CcpRateCaption(int bit) { return bit >= 0 && bit < 28 ? kRateCaptions[bit] : ""; }

ui::FormSpec SubBandPageForm() {
  // The right-hand column takes the spare width and the log the spare height, so the parameter
  // fields keep their size when the window grows.
  return {"Sub Band Controller",
          Col({Row({Group("Controller Parameters",
                          Col({Field("Master Scan Period [s]", "master"),
                               Field("Search Scan Period [s]", "search"),
                               Field("Training Scan Period [s]", "training"),
                               Field("Dir. Switch Time [s]", "dirswitch"),
                               Field("Rates List [x]", "rates"),
                               Field("Retires / Rate", "retries"),
                               Field("Payload Size", "payload"),
                               Field("Tx Delay [mS]", "txdelay"),
                               Field("Sub Band Config", "sbconfig"),
                               Field("Stat Save Loops", "statloops"), SetGet()})),
                    Col({Group("Local", Row({Button("startmaster", "Start Master"),
                                             Button("startslave", "Start Slave"),
                                             Button("stopimm", "Stop Imm.")})),
                         Group("Remote", Row({Button("stopnonimm", "Stop Non Imm."),
                                              Button("getstatus", "Get Status"), Stretch()})),
                         Group("Configuration", Row({Button("setconfig", "Set Config"),
                                                     Button("getconfig", "Get Config"),
                                                     Stretch()})),
                         Group("Manual Sub Band Selection",
                               Row({Text("Sub Band #"), Edit("subband").Width(6).Limit(15),
                                    Button("change", "Change"), Stretch()})),
                         Stretch()})
                        .Grow(1)}),
               Group("Log", List("log").Lines(6).Width(60).FixedPitch()).Grow(1), Status()})};
}

ui::FormSpec SubBandDbPageForm() {
  // "dbsize" counts the sectors of the whole data base, while "size" belongs to the access group
  // and goes with "address". Set and Get stand in the parameter group only.
  return {"Data Base",
          Col({Group("Data Base Parameters",
                     Col({Field("Start Sector", "startsector"),
                          Field("DB Size [# sectors]", "dbsize"), SetGet()})),
               Group("Data Base Access",
                     Col({Field("Start Address [x]", "address"), Field("Size [x]", "size"),
                          Row({Stretch(), Button("readdb", "Read DB"),
                               Button("cleardb", "Clear DB")})})),
               Row({Button("download", "Download Entire DB"),
                    Button("freespace", "Get Free Space"), Stretch()}),
               Stretch(), Status()})};
}

ui::FormSpec StatsCollectPageForm() {
  // By their captions the three periods count units of 10 s, so an entry of 6 means one minute.
  // The layout converts nothing; the code that reads the edits gets the number of units.
  return {"Pattern Collector",
          Col({Group("Collector Save Periods",
                     Col({Field("Noise Pattern Save Period [10 s]", "noise"),
                          Field("Channel Pattern Save Period [10 s]", "channel"),
                          Field("Load Save Period [10 s]", "load"), SetGet()})),
               Group("Immediate Save", Row({Button("save", "Save"), Text("Type"),
                                            Edit("type").Width(6).Limit(15), Stretch()})),
               Stretch(), Status()})};
}

ui::FormSpec TrafficGenPageForm() {
  // The combo rows repeat the pattern of Field by hand, since Field can only make an edit. The
  // packet types stand in the same order as in "TX Settings", but "service" lists UNACK first
  // where that dialog lists ACK first, so an index must not be carried over. "rate" gets no
  // entries here.
  return {"Traffic Analyzer",
          Col({Group("Analyzer Parameters",
                     Col({Group("Tx Parameters",
                                Col({Row({Text("Packet Type"), Stretch(),
                                          Combo("packettype")
                                              .Items({"Intranetworking Broadcast",
                                                      "Intranetworking Unicast",
                                                      "Intranetworking Unicast - Long",
                                                      "Internetworking Broadcast",
                                                      "Internetworking Unicast"})
                                              .Width(28)}),
                                     Row({Text("Service"), Stretch(),
                                          Combo("service").Items({"UNACK", "ACK"}).Width(28)}),
                                     Row({Text("Rate"), Stretch(), EditCombo("rate").Width(28)}),
                                     Field("Destination Node ID", "dstnode"),
                                     Field("Destination Port", "dstport"),
                                     Field("Tone Mask [x]", "tonemask"),
                                     Field("Delay [mS]", "delay"), Field("Len. Upper", "lenupper"),
                                     Field("Len. Lower", "lenlower"),
                                     Row({Check("autolen", "Auto Length Increment"),
                                          Check("autostart", "Auto Start"), Stretch()})})),
                          SetGet()})),
               Row({Group("Immediate Save", Row({Button("saverx", "Save Rx Stats")})),
                    Button("clearram", "Clear RAM Stats"), Button("starttx", "Start Tx"),
                    Button("stoptx", "Stop Tx"), Stretch()}),
               Stretch(), Status()})};
}

ui::FormSpec CcpForm() {
  ui::LayoutNode rates = Grid(6, {});  // six across: the window fits a laptop screen
  for (int bit = 0; bit < 28; ++bit) {
    // Bits without a caption add no cell, so 26 boxes fill four rows of six and a fifth of two.
    // After the gap place and bit differ: "rate25" directly follows "rate22". Code that goes
    // through the bits by name must expect no box for 23 and 24.
    if (kRateCaptions[bit][0] == '\0') continue;
    rates.children.push_back(Check("rate" + std::to_string(bit), kRateCaptions[bit]));
  }
  ui::LayoutNode power = Row({});
  // Levels start at 1, and the name and the caption come from the same number; there is no
  // "power0".
  for (int level = 1; level <= 7; ++level) {
    power.children.push_back(Check("power" + std::to_string(level), std::to_string(level)));
  }
  // The arrows follow the places of the lists: "Nodes Tested" is on the left, so ">>" is
  // "tonottested" and "<<" is "totested". "abortnet" and "ccpstatus" start disabled and need to be
  // enabled by the dialog before they can be used.
  return {"CCP",
          Col({Group("CCP Parameters",
                     Col({Row({Text("# of Packets"), Edit("packets").Width(7).Limit(15).FixedPitch(),
                               Text("Delay [ms]"), Edit("delay").Width(7).Limit(15).FixedPitch(),
                               Text("Payload size [5..1500]"), Edit("payload").Width(7).Limit(15).FixedPitch(),
                               Stretch()}),
                          Group("Power", power), Group("Rates", rates)})),
               Group("Single Commands",
                     Row({Button("startccp", "Start CCP"), Button("stopccp", "Stop CCP"),
                          Button("cleardb", "Clear DB"), Button("getdb", "Get DB"), Stretch(),
                          Text("Node ID"), Edit("nodeid").Width(7).Limit(15).FixedPitch()})),
               Row({Group("Nodes Tested", List("tested").Lines(6).Width(16).FixedPitch()).Grow(1),
                    Col({Stretch(), Button("tonottested", ">>"), Button("totested", "<<"),
                         Stretch()}),
                    Group("Not Tested", List("nottested").Lines(6).Width(16).FixedPitch()).Grow(1),
                    Col({Button("startnet", "Start Net. CCP"),
                         Button("abortnet", "Abort Net. CCP").Disabled(),
                         Button("ccpstatus", "Get CCP Status").Disabled(),
                         Button("getnetdb", "Get Net. DB"), Stretch()})})
                   .Grow(1),
               Edit("status").ReadOnly().Width(80)})};
}

}  // namespace resources
