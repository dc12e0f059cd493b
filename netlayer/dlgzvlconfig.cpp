/*
 * Maps the network-layer parameter block to the controls of the expert window and back. Fill shows
 * the settings common to the modes and then calls ApplyMode, which plays the steps of
 * ExpertFillSteps and shows the values of the chosen mode. A change in the mode list runs
 * ApplyMode again on the image last shown, so the controls change without a new read. Gather goes
 * the other way and turns the controls into a list of edits, or into nothing when a field is
 * refused. The field tables tie each control to its word and width, and both directions depend on
 * them.
 */
#include "netlayer/dlgzvlconfig.h"

#include "link/hcmd.h"
#include "netlayer/zvlconfigforms.h"

namespace {

using enum FieldForm;

constexpr uint8_t kBase = 3;
// Flags: bit b of word w is index w * 256 + b; these are the bits.
constexpr uint16_t kNodeKeyBit = 1;     // 513
// The block keeps each flag word as its own array: flag 514 is 2 * 256 + 2, so it is read as
// f512[2].
constexpr uint16_t kWarmStartBit = 2;   // 514
constexpr uint16_t kParentModeBit = 3;  // 515
constexpr uint16_t kNetIdForcedBit = 6; // 518
constexpr uint16_t kLegacyBit = 12;     // 1036

// Gathered in every mode, in this order.
constexpr ZvlField kCommonFields[] = {
    {"slotsize", 52, Word, "Wrong Slot Size Value"},
    {"responsecw", 53, Byte, "Wrong Response CW Value"},
    {"margin", 92, Byte, "Wrong Response Gain Margin Value"},
    {"sqthreshold", 90, Byte, "Wrong SQ Threshold Value"},
    {"announceperiod", 41, Word, "Wrong Announce Period Value"},
    {"gain", 42, Byte, "Wrong Gain Value"},
    {"physnetsize", 56, Word, "Wrong Net Size Value"},
    {"validationratio", 51, Byte, "Wrong Find Parent Messages Ratio Value"},
};
// Modes 0..2.
constexpr ZvlField kNodeFields[] = {
    {"fastjoin", 104, Word, "Wrong Fast Join Value"},
    {"admperiod", 105, Word, "Wrong Admission Period Value"},
    {"usedvd", 106, Word, "Wrong Used VD Value"},
    {"mincost", 107, Word, "Wrong Minimal Improve Value"},
    {"deltacost", 108, Word, "Wrong Improve Delta Value"},
    {"parentleave", 109, Word, "Wrong Parent Leave Value"},
    {"parentfail", 50, Byte, "Wrong Threshold for Parent Disconnect Value"},
    {"nobasetimeout", 37, Dword, "Wrong Timer Value"},
    {"parenttimeout", 39, Dword, "Wrong Timer Value"},
    {"findparent", 35, Dword, "Wrong Timer Value"},
    {"findparentratio", 55, Byte, "Wrong Improvment Ratio Value"},
    {"retrydelay", 89, Word, "Wrong Find Parent Retry Value"},
    {"banttl", 87, Dword, "Wrong Ban List Entry TTL Value"},
    {"bansize", 86, Word, "Wrong Ban List Size Value"},
    {"betterparent", 54, Byte, "Wrong Better Parent Value"},
};
// The ID fields stay out of kNodeFields because Gather takes them by mode: Net ID and Node ID in
// modes 1 and 2, Parent ID in mode 2 alone.
constexpr ZvlField kNodeNetId = {"netid", 46, Word, "Wrong Net ID Value"};
constexpr ZvlField kNodeId = {"nodeid", 47, Word, "Wrong Node ID Value"};
constexpr ZvlField kParentId = {"parentid", 48, Word, "Wrong Parent ID Value"};
constexpr ZvlField kBaseNetId = {"netid", 46, Word, "Wrong NetID Value"};
// Base, after the Network ID.
constexpr ZvlField kBaseFields1[] = {
    {"announceresponse", 124, Byte, "Wrong Announce Response Timer Value"},
    {"logicalsize", 91, Word, "Wrong Logic Network Size Value"},
    {"distindex", 93, Word, "Wrong Distributed Parameter Value"},
    {"snbytes", 58, Byte, "Wrong CNC Size Value"},
    {"bitscompare", 59, Byte, "Wrong No. of Bits to Compare Value"},
    {"distvalue", 94, Word, "Wrong Distribution Value"},
};
// Kept apart from kBaseFields1 because Gather puts the admission mode between them.
constexpr ZvlField kEntryTtl = {"entryttl", 57, Word, "Wrong Database TTL Value"};
// The fields each fill shows.
constexpr ZvlField kBaseShown[] = {
    {"announceresponse", 124, Byte, ""}, {"distindex", 93, Word, ""}, {"distvalue", 94, Word, ""},
    {"snbytes", 58, Byte, ""},           {"logicalsize", 91, Word, ""}, {"physnetsize", 56, Word, ""},
    {"bitscompare", 59, Byte, ""},       {"entryttl", 57, Word, ""},  {"validationratio", 51, Byte, ""},
};
// Holds the fields of kNodeFields plus physnetsize and validationratio, which Gather takes from
// kCommonFields. A field added here alone would be shown but not written. The messages are empty
// because these entries are used for display, not for gathering.
constexpr ZvlField kNodeShown[] = {
    {"physnetsize", 56, Word, ""},    {"bansize", 86, Word, ""},      {"retrydelay", 89, Word, ""},
    {"banttl", 87, Dword, ""},        {"findparent", 35, Dword, ""},  {"parenttimeout", 39, Dword, ""},
    {"nobasetimeout", 37, Dword, ""}, {"findparentratio", 55, Byte, ""}, {"betterparent", 54, Byte, ""},
    {"parentfail", 50, Byte, ""},     {"validationratio", 51, Byte, ""}, {"fastjoin", 104, Word, ""},
    {"admperiod", 105, Word, ""},     {"usedvd", 106, Word, ""},      {"mincost", 107, Word, ""},
    {"deltacost", 108, Word, ""},     {"parentleave", 109, Word, ""},
};

ZvlEdit Flag(BlockPart part, uint16_t bit, bool on) { return {part, bit, static_cast<uint16_t>(on ? 1 : 0)}; }

}  // namespace

// Builds the steps without touching a control; ApplyMode carries them out in order. The Net ID has
// no step for Base, because there it depends on a flag in the block and ApplyMode sets it.
std::vector<FillStep> ExpertFillSteps(uint8_t mode) {
  using enum FillOp;
  std::vector<FillStep> s;
  if (mode == kBase) {
    for (const ZvlField& f : kBaseShown) s.push_back({f.control, Enable, nullptr});
    // The table button is enabled with its count (ShowDistCount).
    for (const char* c : {"admissionmode", "netidmode", "legacy"}) s.push_back({c, Enable, nullptr});
    // These are disabled but not emptied, so they keep the text of the fill before.
    for (const char* c : {"nodeid", "parentid", "betterparent", "findparentratio", "parenttimeout", "parentfail",
                          "nobasetimeout", "findparent", "banttl", "bansize", "parentmode", "warmstart", "nodekey",
                          "retrydelay", "admperiod", "mincost", "deltacost", "parentleave", "usedvd", "fastjoin"}) {
      s.push_back({c, Disable, nullptr});
    }
    return s;
  }
  for (const char* c : {"distparams", "netidmode", "distvalue", "distindex", "admissionmode", "eepromsave",
                        "logicalsize"}) {
    s.push_back({c, Disable, nullptr});
  }
  for (const char* c : {"announceresponse", "snbytes", "bitscompare", "entryttl", "srdbsave"}) {
    s.push_back({c, Disable, nullptr});
    // A separate step, because ApplyMode changes the text only where a caption is given; the empty
    // string clears the control, while nullptr leaves it alone.
    s.push_back({c, Caption, ""});
  }
  for (const char* c : {"nodekey", "parentmode", "warmstart", "legacy"}) s.push_back({c, Enable, nullptr});
  for (const ZvlField& f : kNodeShown) s.push_back({f.control, Enable, nullptr});
  // Mode 0 disables all three ID fields, mode 1 enables Net ID and Node ID, and mode 2 enables
  // Parent ID as well.
  s.push_back({"netid", mode >= 1 ? Enable : Disable, nullptr});
  s.push_back({"nodeid", mode >= 1 ? Enable : Disable, nullptr});
  s.push_back({"parentid", mode == 2 ? Enable : Disable, nullptr});
  return s;
}

DlgZVLConfig::DlgZVLConfig(ui::Ui& ui, ZvlRemoteConfig::Timing timing)
    : ZvlConfigWindow(ui, netlayer::ZvlConfigForm(), std::move(timing)) {
  BindCommon();
  Bind<DlgZVLConfig>({{"opmode", ui::Event::SelChanged, &DlgZVLConfig::OnModeChange},
                      {"netidmode", ui::Event::SelChanged, &DlgZVLConfig::OnNetIdModeChange},
                      {"setnetsize", ui::Event::Clicked, &DlgZVLConfig::OnSetNetworkSize},
                      {"selectall", ui::Event::Clicked, &DlgZVLConfig::OnSelectAll}});
  // The order of the options matters: item i stands for bit i of the indication mask in both Fill
  // and Gather.
  Get<ui::ListBox>("debug").SetItems(std::vector<std::string>(std::begin(netlayer::kDebugOptions),
                                                              std::end(netlayer::kDebugOptions)));
}

void DlgZVLConfig::OnInitDialog() { ApplyMode(0, Shown()); }

// A name can occur more than once: physnetsize and validationratio are in all three tables.
std::vector<std::string> DlgZVLConfig::ReadFields() const {
  std::vector<std::string> names = {"debug",  "ledstk", "ledpim", "nodekey",  "parentmode",    "warmstart", "legacy",
                                    "opmode", "netid",  "nodeid", "parentid", "admissionmode", "netidmode"};
  for (const ZvlField& f : kCommonFields) names.emplace_back(f.control);
  for (const ZvlField& f : kNodeShown) names.emplace_back(f.control);
  for (const ZvlField& f : kBaseShown) names.emplace_back(f.control);
  return names;
}

void DlgZVLConfig::Fill(const ZvlParamBlock& b) {
  auto& debug = Get<ui::ListBox>("debug");
  const uint32_t mask = IndicationMask(b);
  // Every item is set or cleared, so nothing of the former selection remains. A mask of 9 selects
  // items 0 and 3.
  for (int i = 0; i < debug.Count(); ++i) debug.SetSel(i, (mask >> i) & 1u);
  // Word 45 holds both LED settings: bit 0 is ledstk and bit 1 is ledpim, so a value of 3 ticks
  // both. Gather builds the word the same way.
  SetCheck("ledstk", (b.t6[45] & 1) != 0);
  SetCheck("ledpim", (b.t6[45] & 2) != 0);
  SetCheck("nodekey", b.f512[kNodeKeyBit] != 0);
  SetCheck("parentmode", b.f512[kParentModeBit] != 0);
  SetCheck("warmstart", b.f512[kWarmStartBit] != 0);
  SetCheck("legacy", b.f1024[kLegacyBit] != 0);
  for (const ZvlField& f : {ZvlField{"margin", 92, Byte, ""}, ZvlField{"responsecw", 53, Byte, ""},
                            ZvlField{"sqthreshold", 90, Byte, ""}, ZvlField{"announceperiod", 41, Word, ""},
                            ZvlField{"gain", 42, Byte, ""}, ZvlField{"slotsize", 52, Word, ""}}) {
    ShowWord(b, f.control, f.index, f.form);
  }
  const uint16_t mode = b.t6[zvlword::kOperationMode];
  // A mode above 3 has no list entry and leaves the selection as it was. ApplyMode still runs:
  // mode 5, for instance, takes the node branch and shows Net ID and Node ID but not Parent ID.
  if (mode <= kBase) Get<ui::ListBox>("opmode").SetCurSel(mode);
  ApplyMode(static_cast<uint8_t>(mode & 0xFF), b);
}

// Sets the enabling first and then the values. The mode is a parameter of its own because it can
// differ from the one in the block, as when the user picks another mode before writing it.
void DlgZVLConfig::ApplyMode(uint8_t mode, const ZvlParamBlock& b) {
  for (const FillStep& s : ExpertFillSteps(mode)) {
    ui::Control& c = Ctl(s.control);
    if (s.op == FillOp::Enable || s.op == FillOp::Disable) c.SetEnabled(s.op == FillOp::Enable);
    if (s.caption != nullptr) c.SetText(s.caption);
  }
  if (mode == kBase) {
    for (const ZvlField& f : kBaseShown) ShowWord(b, f.control, f.index, f.form);
    const uint16_t admission = b.t6[60];
    // A value above 3 leaves the list's selection unchanged.
    if (admission <= 3) Get<ui::ListBox>("admissionmode").SetCurSel(admission);
    const bool forced = b.f512[kNetIdForcedBit] != 0;
    Get<ui::ListBox>("netidmode").SetCurSel(forced ? 1 : 0);
    // The block's Net ID is shown only if the block itself comes from a base. When Base has just
    // been picked over a node's image, the field starts at 8 instead.
    if (IsBase(b)) {
      ShowWord(b, "netid", 46);
    } else {
      SetText("netid", "8");
    }
    // The Net ID can be edited only while it is forced; OnNetIdModeChange keeps the same rule when
    // the user changes the list.
    Enable("netid", forced);
    ShowDistCount();
    return;
  }
  for (const ZvlField& f : kNodeShown) ShowWord(b, f.control, f.index, f.form);
  if (mode >= 1) {
    ShowWord(b, "netid", 46);
    ShowWord(b, "nodeid", 47);
  }
  if (mode == 2) ShowWord(b, "parentid", 48);
}

void DlgZVLConfig::OnModeChange() {
  const int sel = Get<ui::ListBox>("opmode").CurSel();
  if (sel < 0) return;
  const bool base = sel == kBase;
  // The mode's own controls; the fill then takes the values of the image shown.
  for (const char* c : {"netidmode", "announceresponse", "logicalsize", "snbytes", "bitscompare", "entryttl",
                        "admissionmode", "eepromsave", "srdbsave"}) {
    // The Base steps do not touch eepromsave and srdbsave, so on a switch to Base it is this loop
    // that enables them.
    Enable(c, base);
  }
  for (const char* c : {"findparentratio", "betterparent", "parenttimeout", "nodekey", "parentfail",
                        "validationratio", "nobasetimeout", "findparent"}) {
    Enable(c, !base);
  }
  if (base) Enable("validationratio", true);  // the Base fill shows it too
  // Runs last so that its steps decide wherever they name the same controls as the loops above.
  ApplyMode(static_cast<uint8_t>(sel), Shown());
}

void DlgZVLConfig::OnNetIdModeChange() { Enable("netid", Get<ui::ListBox>("netidmode").CurSel() == 1); }

void DlgZVLConfig::OnSelectAll() { Get<ui::ListBox>("debug").SetSel(-1, true); }

// Returns either the full list of edits for the selected mode or nullopt; a refused field or a
// missing mode selection discards what was gathered so far. Nothing is written to the modem here.
std::optional<ZvlEdits> DlgZVLConfig::Gather() {
  ZvlEdits e;
  uint16_t mask = 0;
  // Each selected item sets its bit: items 0 and 3 give 1 + 8 = 9. With nothing selected the mask
  // is 0. The high word below is written as 0 in any case.
  for (int i : Get<ui::ListBox>("debug").GetSelItems()) mask = static_cast<uint16_t>(mask | (1u << i));
  e.push_back({BlockPart::T6, zvlword::kIndicationMaskLow, mask});
  e.push_back({BlockPart::T6, zvlword::kIndicationMaskHigh, 0});
  e.push_back({BlockPart::T6, 45, static_cast<uint16_t>((IsChecked("ledstk") ? 1 : 0) + (IsChecked("ledpim") ? 2 : 0))});
  e.push_back(Flag(BlockPart::F512, kNodeKeyBit, IsChecked("nodekey")));
  if (!GatherFields(kCommonFields, e)) return std::nullopt;
  const int mode = Get<ui::ListBox>("opmode").CurSel();
  if (mode < 0) return std::nullopt;
  e.push_back({BlockPart::T6, zvlword::kOperationMode, static_cast<uint16_t>(mode)});
  if (mode != kBase) {
    e.push_back(Flag(BlockPart::F512, kParentModeBit, IsChecked("parentmode")));
    e.push_back(Flag(BlockPart::F512, kWarmStartBit, IsChecked("warmstart")));
    e.push_back(Flag(BlockPart::F1024, kLegacyBit, IsChecked("legacy")));
    // Nodes have logicalsize disabled, so the network size is the constant 1; Base takes this word
    // from the field through kBaseFields1.
    e.push_back({BlockPart::T6, zvlword::kNetworkSize, 1});
    if (!GatherFields(kNodeFields, e)) return std::nullopt;
    // Evaluation stops at the first refusal, so the Node ID is not gathered after a bad Net ID.
    if (mode >= 1 && !(GatherField(kNodeNetId, e) && GatherField(kNodeId, e))) return std::nullopt;
    if (mode == 2 && !GatherField(kParentId, e)) return std::nullopt;
    return e;
  }
  const bool forced = Get<ui::ListBox>("netidmode").CurSel() == 1;
  e.push_back(Flag(BlockPart::F512, kNetIdForcedBit, forced));
  if (forced) {
    if (!GatherField(kBaseNetId, e)) return std::nullopt;
    // Relies on GatherField having just appended the Net ID as the last edit; an edit pushed in
    // between would be checked in its place.
    if (e.back().value > kMaxBaseNetId) {
      Refuse(kMaxBaseNetIdMessage);
      return std::nullopt;
    }
  }
  if (!GatherFields(kBaseFields1, e)) return std::nullopt;
  const int admission = Get<ui::ListBox>("admissionmode").CurSel();
  // Without a selection word 60 is left out of the edits, rather than written with a made-up
  // value.
  if (admission >= 0) e.push_back({BlockPart::T6, 60, static_cast<uint16_t>(admission)});
  if (!GatherField(kEntryTtl, e)) return std::nullopt;
  // The parentmode box is disabled in Base, so the flag is written as on whatever the box shows.
  e.push_back(Flag(BlockPart::F512, kParentModeBit, true));
  return e;
}

void DlgZVLConfig::OnSetNetworkSize() {
  if (Busy()) return;
  ZvlEdits e;
  // Entry 6 is physnetsize, word 56. The access is by position, so a row inserted before it in
  // kCommonFields would make this button write another word.
  if (!GatherField(kCommonFields[6], e)) {
    SetStatus("Status: Failed");
    return;
  }
  const auto target = Target();
  if (!target) return;
  // Target 0 means the local modem; any other value is the remote node to write to.
  if (*target != 0) {
    RemoteWrite(*target, e, 1, "Remote Node ID Updating...");
    return;
  }
  HCmd* cmd = Cmd();
  if (cmd == nullptr) return;
  // Copied out because e is local to this method and the command may run after it has returned.
  const uint16_t value = e.front().value;
  RunCommand([this, cmd, value] {
    cmd->SetParam(6, 56, &value, 1, 0, 5);
    // The Get goes back through Post and shows what the modem now holds, not what was typed.
    Post([this] { OnGet(); });
  });
}
