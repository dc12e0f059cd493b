/*
 * Moves the settings of two pages between their controls and the words of a Snapshot. ShowParams
 * unpacks the words into the controls, ClearParams empties the controls, and GatherParams checks
 * the fields and packs them back, changing only the words its page edits. Buttons that act on the
 * modem directly go through RunCommand, which gets one function that makes the TestCommand call
 * and one that shows the outcome. On the traffic page, Prepare has to fill the rate list before
 * values are shown or gathered, because both look up rate codes in it.
 */
#include "tools/dlgtrafficgen.h"

#include "link/hcmd.h"
#include "link/modulation.h"
#include "resources/embapp_forms.h"

namespace emb {

namespace {

// The two ranges overlap in words 19 to 22. GatherParams of the traffic page leaves those as they
// arrive in the snapshot.
constexpr AppRange kTrafficRange{12, 22};
constexpr AppRange kCollectorRange{19, 22};
constexpr uint8_t kSubStartTx = 7, kSubStopTx = 8, kSubClearStats = 9, kSubSaveNow = 10;
constexpr uint8_t kSaveRxStats = 0;

// The flag takes the top bit of word 12 and the length the other 15, so a length of 100 with the
// flag set is stored as 0x8064.
constexpr uint16_t kAutoLength = 0x8000;
constexpr uint16_t kLengthMax = 0x7FFF;
constexpr uint16_t kNodeMax = 0x0FFF;
constexpr int kPortShift = 12;
constexpr uint16_t kPortMax = 0xF;
constexpr uint16_t kRateBits = 0x1F;
constexpr int kTypeShift = 5;
constexpr uint16_t kTypeBits = 0x7;
constexpr uint16_t kServiceAck = 0x100;
constexpr uint16_t kAutoStart = 0x200;
constexpr int kPacketTypes = 5;
// The generator sends the Novar rates (coherent or differential).
constexpr uint8_t kNovarGeneration = 2;

}  // namespace

// ---------------------------------------------------------------- Traffic Analyzer

CDlg_TrafficGen::CDlg_TrafficGen(ui::Ui& ui, const EmbContext& context, bool coherentRates)
    : EmbPage(ui, resources::TrafficGenPageForm(), context, kTrafficRange,
              {"clearram", "saverx", "set", "get", "starttx", "stoptx"}),
      coherent_(coherentRates) {
  On("saverx", ui::Event::Clicked, [this] { SubCommand("Saving...", kSubSaveNow); });
  On("starttx", ui::Event::Clicked, [this] { SubCommand(nullptr, kSubStartTx); });
  On("stoptx", ui::Event::Clicked, [this] { SubCommand(nullptr, kSubStopTx); });
  On("clearram", ui::Event::Clicked, [this] { SubCommand("Please wait...", kSubClearStats); });
}

// The list is emptied first so that a second call does not list the rates twice. Each entry
// carries its rate code as item data, since its position in the list need not equal the code.
void CDlg_TrafficGen::Prepare() {
  auto& rate = Get<ui::ListBox>("rate");
  rate.ResetContent();
  ModulationContext novar;
  novar.chipGeneration = kNovarGeneration;
  novar.coherentRates = coherent_;
  for (const ModulationEntry& e : ModulationEntries(novar)) {
    rate.SetItemData(rate.AddString(e.name), e.code);
  }
}

// The command function holds copies of the link pointer and the sub-command, so it does not touch
// the page while it runs; only the outcome function does.
void CDlg_TrafficGen::SubCommand(const char* waitText, uint8_t sub) {
  HCmd* link = Link();
  // Sub-command 10 carries the save type; 7, 8 and 9 carry nothing.
  RunCommand(
      waitText, [link, sub](std::stop_token) { return link->TestCommand(sub, kSaveRxStats); },
      [this](bool ok) { ShowOutcome(ok); });
}

void CDlg_TrafficGen::ShowParams() {
  const auto& w = Snap().words;
  ShowDecimal("lenupper", w[12] & kLengthMax);
  SetCheck("autolen", (w[12] & kAutoLength) != 0);
  ShowDecimal("lenlower", w[13]);
  ShowHex("tonemask", w[14]);
  ShowDecimal("dstnode", w[15] & kNodeMax);
  // The shift leaves just the top four bits, so no mask is needed: 0x3005 is node 5, port 3.
  ShowDecimal("dstport", static_cast<uint16_t>(w[15] >> kPortShift));
  ShowDecimal("delay", w[16]);

  // For example, 0x0345 decodes to rate code 5, packet type 2, ACK and auto start.
  const uint16_t mode = w[17];
  auto& rate = Get<ui::ListBox>("rate");
  int select = rate.Count() - 1;  // "Auto"
  for (int i = 0; i < rate.Count(); ++i) {
    if (rate.ItemData(i) == (mode & kRateBits)) select = i;
  }
  rate.SetCurSel(select);
  const int type = (mode >> kTypeShift) & kTypeBits;
  Get<ui::ListBox>("packettype").SetCurSel(type < kPacketTypes ? type : ui::ListBox::kNone);
  Get<ui::ListBox>("service").SetCurSel((mode & kServiceAck) != 0 ? 1 : 0);
  SetCheck("autostart", (mode & kAutoStart) != 0);
}

void CDlg_TrafficGen::ClearParams() {
  for (const char* name : {"lenupper", "lenlower", "tonemask", "dstnode", "dstport", "delay"}) SetText(name, "");
  SetCheck("autolen", false);
  SetCheck("autostart", false);
  for (const char* name : {"rate", "packettype", "service"}) Get<ui::ListBox>(name).SetCurSel(ui::ListBox::kNone);
}

// Every field is checked before the first word is written, so a false return leaves the snapshot
// as it came. The snapshot must already hold the words read from the modem, because word 17
// supplies the fallback for the rate and the packet type.
bool CDlg_TrafficGen::GatherParams(Snapshot& out) {
  const auto upper = GatherDecimal("lenupper", kLengthMax);
  if (!upper) return false;
  const auto lower = GatherDecimal("lenlower");
  if (!lower) return false;
  const auto mask = GatherHexWord("tonemask");
  if (!mask) return false;
  const auto node = GatherDecimal("dstnode", kNodeMax);
  if (!node) return false;
  const auto port = GatherDecimal("dstport", kPortMax);
  if (!port) return false;
  const auto delay = GatherDecimal("delay");
  if (!delay) return false;

  auto& w = out.words;
  w[12] = static_cast<uint16_t>(*upper | (IsChecked("autolen") ? kAutoLength : 0));
  w[13] = *lower;
  w[14] = *mask;
  // The limits passed to GatherDecimal keep the two parts from overlapping: node 4095 with port 15
  // just fills the word, 0xFFFF.
  w[15] = static_cast<uint16_t>(*node | (*port << kPortShift));
  w[16] = *delay;

  const uint16_t read = w[17];
  auto& rate = Get<ui::ListBox>("rate");
  // A typed rate that names an entry counts as choosing it; anything else
  // keeps the code the modem holds.
  int rateIndex = rate.CurSel();
  if (rateIndex == ui::ListBox::kNone) rateIndex = rate.FindStringExact(Text("rate"));
  const uint16_t rateCode =
      rateIndex != ui::ListBox::kNone ? static_cast<uint16_t>(rate.ItemData(rateIndex)) : (read & kRateBits);
  const int typeIndex = Get<ui::ListBox>("packettype").CurSel();
  const uint16_t type = typeIndex != ui::ListBox::kNone ? static_cast<uint16_t>(typeIndex)
                                                         : ((read >> kTypeShift) & kTypeBits);
  // No selection counts as the first entry, so the bit is then clear.
  const bool ack = Get<ui::ListBox>("service").CurSel() > 0;
  // Rate 5, type 2, ACK and auto start give 5 + 0x40 + 0x100 + 0x200 = 0x345.
  w[17] = static_cast<uint16_t>(rateCode | (type << kTypeShift) | (ack ? kServiceAck : 0) |
                                (IsChecked("autostart") ? kAutoStart : 0));
  return true;
}

// ---------------------------------------------------------------- Pattern Collector

CDlg_StatsCollect::CDlg_StatsCollect(ui::Ui& ui, const EmbContext& context)
    : EmbPage(ui, resources::StatsCollectPageForm(), context, kCollectorRange, {"save", "set", "get"}) {
  On("save", ui::Event::Clicked, [this] { OnSave(); });
}

void CDlg_StatsCollect::ShowParams() {
  ShowDecimal("noise", Snap().words[19]);
  ShowDecimal("channel", Snap().words[20]);
  ShowDecimal("load", Snap().words[21]);
}

void CDlg_StatsCollect::ClearParams() {
  for (const char* name : {"noise", "channel", "load"}) SetText(name, "");
}

// As on the traffic page, nothing is written until all three fields have passed.
bool CDlg_StatsCollect::GatherParams(Snapshot& out) {
  const auto noise = GatherDecimal("noise");
  if (!noise) return false;
  const auto channel = GatherDecimal("channel");
  if (!channel) return false;
  const auto load = GatherDecimal("load");
  if (!load) return false;
  out.words[19] = *noise;
  out.words[20] = *channel;
  out.words[21] = *load;
  return true;
}

// The type is read from its control before the command starts and handed over by value. The limit
// of 0xFF makes the cast to one byte lossless.
void CDlg_StatsCollect::OnSave() {
  if (Busy()) return;
  const auto type = GatherDecimal("type", 0xFF);
  if (!type) return;
  HCmd* link = Link();
  const auto saveType = static_cast<uint8_t>(*type);
  RunCommand(
      "Saving...", [link, saveType](std::stop_token) { return link->TestCommand(kSubSaveNow, saveType); },
      [this](bool ok) { ShowOutcome(ok); });
}

}  // namespace emb
