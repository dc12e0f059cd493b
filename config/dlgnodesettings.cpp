/*
 * Fills a form from a caller-owned settings record and writes the edited values back in one
 * assignment on Apply. One table ties each setting's label to its known flag and its controls;
 * opening the form uses it to gate the fields, and Apply uses it to refuse while a flag is unset.
 * The inputs must be stored before the form opens, since both steps read the record, the user
 * level and the flags from the members.
 */
#include "config/dlgnodesettings.h"

#include <string>
#include <utility>
#include <vector>

#include "config/cfglevels.h"
#include "config/fieldgate.h"
#include "ui/valuex.h"

namespace {

// "Tx Mode" entries and their codes, in list order.
constexpr std::pair<const char*, uint8_t> kTxModes[] = {
    {"AUTO", kTxModeAuto}, {"SM", kTxModeSm}, {"RM", kTxModeRm}, {"ERM", kTxModeErm}};

// Incoming-packet boxes and their mask bits.
constexpr std::pair<const char*, uint8_t> kMaskBoxes[] = {
    {"mine", kRxMaskMine},         {"otherdevice", kRxMaskOtherDevice}, {"othernet", kRxMaskOtherNet},
    {"imposter", kRxMaskImposter}, {"malformed", kRxMaskMalformed},     {"repeated", kRxMaskRepeated}};

// Each setting as a refusal names it, whether the node configuration knows
// it, and the controls that show it.
struct Setting {
  const char* label;
  // Pointer to member, so one loop can test each setting's flag in whatever NodeSettingsKnown the
  // dialog holds.
  bool NodeSettingsKnown::*known;
  std::vector<std::string> controls;
};

// Built on the first call and then shared by all dialogs. The six packet boxes come from
// kMaskBoxes and hang on the single rxMask flag, so they open or close together.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = [] {
    std::vector<std::string> mask;
    for (const auto& [box, bit] : kMaskBoxes) mask.emplace_back(box);
    return std::vector<Setting>{{"Net ID", &NodeSettingsKnown::networkId, {"netid"}},
                                {"Node ID", &NodeSettingsKnown::nodeId, {"nodeid"}},
                                {"Tx Mode", &NodeSettingsKnown::txMode, {"txmode"}},
                                {"Repeats", &NodeSettingsKnown::repeats, {"repeats"}},
                                {"Retries", &NodeSettingsKnown::retries, {"retries"}},
                                {"Incoming Packets", &NodeSettingsKnown::rxMask, mask}};
  }();
  return settings;
}

// The "txmode" items must stay in the order of kTxModes, because the list position is used
// directly as an index into that table.
ui::FormSpec NdSetForm() {
  using namespace ui::lay;
  return {"Settings",
          Col({Grid(2, {Text("Net ID: "), Edit("netid", 1032).Limit(5).Width(8),
                        Text("Node ID: "), Edit("nodeid", 1033).Limit(5).Width(8),
                        Text("Tx Mode"), Combo("txmode", 1051).Items({"AUTO", "SM", "RM", "ERM"}).Width(8),
                        Text("Repeats:  (RepCount)"), Edit("repeats", 1035).Limit(3).Width(8),
                        Text("Retries:  (AckLimit)"), Edit("retries", 1034).Limit(3).Width(8)}),
               Group("Incoming Packets",
                     Grid(2, {Check("mine", "(M) Mine", 1050), Check("otherdevice", "(D) Other Device", 1052),
                              Check("othernet", "(N) Other Net", 1053), Check("imposter", "(I) Imposter", 1054),
                              Check("malformed", "(C) Malformed", 1055),
                              Check("repeated", "(R) Repeated", 1056)})),
               Row({Stretch(), Button("ok", "Apply", ui::IDOK).Styled(ui::kDefaultButton),
                    Button("cancel", "Cancel", ui::IDCANCEL)})})};
}

}  // namespace

DlgNdSet::DlgNdSet(ui::Ui& ui) : Form(NdSetForm()), ui_(ui) {}

// Keeps only the pointer, so the record must outlive the open dialog.
void DlgNdSet::SetInputs(NodeSettings* settings, int userLevel, bool hideRepeated, NodeSettingsKnown known) {
  settings_ = settings;
  user_level_ = userLevel;
  hide_repeated_ = hideRepeated;
  known_ = known;
}

int DlgNdSet::DoModal(NodeSettings* settings, int userLevel, bool hideRepeated, NodeSettingsKnown known) {
  SetInputs(settings, userLevel, hideRepeated, known);
  return ui_.RunModal(*this);
}

void DlgNdSet::OnInitDialog() {
  // Without a record the form shows a default NodeSettings.
  const NodeSettings s = settings_ != nullptr ? *settings_ : NodeSettings{};
  SetTextF("netid", "%u", s.networkId);
  SetTextF("nodeid", "%u", s.nodeId);
  SetTextF("repeats", "%u", s.repeats);
  SetTextF("retries", "%u", s.retries);
  auto& mode = Get<ui::ListBox>("txmode");
  // Cleared first, so a mode code that is not in kTxModes leaves no entry chosen rather than a
  // wrong one.
  mode.SetCurSel(ui::ListBox::kNone);
  for (std::size_t i = 0; i < std::size(kTxModes); ++i) {
    if (kTxModes[i].second == s.txMode) mode.SetCurSel(static_cast<int>(i));
  }
  for (const auto& [box, bit] : kMaskBoxes) SetCheck(box, (s.rxMask & bit) != 0);
  ShowControl("repeated", !hide_repeated_);
  if (hide_repeated_) SetCheck("repeated", false);
  // What the modem did not give shows nothing and takes no input.
  const bool imposterOpen = !cfglevel::IsUserVariant(user_level_);
  for (const Setting& setting : Settings()) {
    for (const std::string& name : setting.controls) {
      // Runs after the values are filled in, so gating has the last word on what a field shows.
      // "imposter" has a second condition: it is closed for a user-variant level even when the
      // mask is known.
      cfg::GateField(Ctl(name), known_.*setting.known, name != "imposter" || imposterOpen);
    }
  }
}

void DlgNdSet::OnOK() {
  if (settings_ != nullptr) {
    // The record goes back whole: a setting the modem did not give would go
    // with it as if it had been read.
    std::string unknown;
    for (const Setting& setting : Settings()) {
      // The first name gets a space and later ones a comma: with Net ID and Retries unknown the
      // message ends in "modem: Net ID, Retries".
      if (!(known_.*setting.known)) unknown += std::string(unknown.empty() ? " " : ", ") + setting.label;
    }
    if (!unknown.empty()) {
      ui_.MessageBox(ndset::kNotRead + unknown, "Error", ui::MsgIcon::Error);
      return;
    }
    // Edits go to a copy, so a return at any later check leaves the caller's record as it was.
    NodeSettings s = *settings_;
    const auto netId = ui::GatherUnsigned(ui_, *this, "netid", 1, ndset::kMaxNetId);
    if (!netId) return;
    const auto nodeId = ui::GatherUnsigned(ui_, *this, "nodeid", 1, ndset::kMaxNodeId);
    if (!nodeId) return;
    const auto retries = ui::GatherUnsigned(ui_, *this, "retries", 0, 255);
    if (!retries) return;
    const auto repeats = ui::GatherUnsigned(ui_, *this, "repeats", 0, 255);
    if (!repeats) return;
    // The ranges checked above make these narrowing casts lossless: at most 2047 into 16 bits, and
    // at most 255 into 8 bits below.
    s.networkId = static_cast<uint16_t>(*netId);
    s.nodeId = static_cast<uint16_t>(*nodeId);
    const int sel = Get<ui::ListBox>("txmode").CurSel();
    if (sel >= 0 && sel < static_cast<int>(std::size(kTxModes))) s.txMode = kTxModes[sel].second;
    s.retries = static_cast<uint8_t>(*retries);
    s.repeats = static_cast<uint8_t>(*repeats);
    // Starts from zero, not from the old mask, so a bit that has no box is not carried over.
    uint8_t mask = 0;
    for (const auto& [box, bit] : kMaskBoxes) {
      // Tests the tick and visibility, not whether the box takes input, so a ticked box that is
      // visible but closed still keeps its bit.
      if (IsChecked(box) && Ctl(box).Visible()) mask |= bit;
    }
    s.rxMask = mask;
    *settings_ = s;
  }
  EndDialog(ui::IDOK);
}
