/*
 * Offers a reduced view of the network-layer block with two choices, list entry 0 for Adaptive and
 * entry 1 for Base. Fill shows the shared fields and hands the rest to BaseFill or AdaptiveFill,
 * which also enable and disable controls; OnModeChange calls the same two on the image last shown.
 * Gather turns the controls into edits and adds some fixed settings the user does not choose. For
 * a local write, BeforeLocalWrite sends the two sizes ahead and returns the timers the modem
 * holds.
 */
#include "netlayer/dlgzvlconfig_user.h"

#include "link/hcmd.h"
#include "netlayer/zvlconfigforms.h"

namespace {

using enum FieldForm;

constexpr uint8_t kBase = 3;
constexpr uint16_t kLongSrcBit = 4;      // flag 260
constexpr uint16_t kWarmStartBit = 2;    // flag 514
constexpr uint16_t kParentModeBit = 3;   // flag 515
constexpr uint16_t kNetIdForcedBit = 6;  // flag 518
constexpr uint16_t kAppApproval = 3;     // word 60
constexpr uint16_t kLedsOn = 3;          // word 45: both status LEDs
// Display only: Fill shows this word and Gather does not write it.
constexpr uint16_t kDepth = 114;

constexpr ZvlField kNetSize = {"netsize", 56, Word, "Wrong Net Size Value"};
constexpr ZvlField kDbSize = {"ncdbsize", 91, Word, "Wrong Logical Net Size Value"};
// A Dword value takes two words, here 37 and 38, which is why BeforeLocalWrite reads two words for
// each timer.
constexpr ZvlField kDisconnect = {"disconnect", 37, Dword, "Wrong Timer Value"};
constexpr ZvlField kFindParent = {"findparent", 35, Dword, "Wrong Timer Value"};
constexpr ZvlField kNetId = {"netid", 46, Word, "Wrong NetID Value"};
constexpr ZvlField kEntryTtl = {"entryttl", 57, Word, "Wrong Database TTL Value"};
constexpr ZvlField kSnBytes = {"snbytes", 58, Byte, "Wrong CNC Size Value"};

ZvlEdit Flag(BlockPart part, uint16_t bit, bool on) { return {part, bit, static_cast<uint16_t>(on ? 1 : 0)}; }

}  // namespace

DlgZVLConfig_User::DlgZVLConfig_User(ui::Ui& ui, ZvlRemoteConfig::Timing timing)
    : ZvlConfigWindow(ui, netlayer::ZvlConfigUserForm(), std::move(timing)) {
  BindCommon();
  Bind<DlgZVLConfig_User>({{"opmode", ui::Event::SelChanged, &DlgZVLConfig_User::OnModeChange},
                           {"netidmode", ui::Event::SelChanged, &DlgZVLConfig_User::OnNetIdModeChange}});
}

std::vector<std::string> DlgZVLConfig_User::ReadFields() const {
  return {"netsize", "ncdbsize", "depth",         "warmstart", "parentmode", "longsrc",    "opmode",
          "snbytes", "entryttl", "admissionmode", "netidmode", "netid",      "findparent", "disconnect"};
}

void DlgZVLConfig_User::Fill(const ZvlParamBlock& b) {
  ShowWord(b, "netsize", kNetSize.index);
  ShowWord(b, "ncdbsize", kDbSize.index);
  ShowWord(b, "depth", kDepth);
  SetCheck("warmstart", b.f512[kWarmStartBit] != 0);
  SetCheck("parentmode", b.f512[kParentModeBit] != 0);
  SetCheck("longsrc", b.f256[kLongSrcBit] != 0);
  const uint16_t mode = b.t6[zvlword::kOperationMode];
  Get<ui::ListBox>("opmode").SetCurSel(mode != 0 ? 1 : 0);
  if (mode == kBase) {
    BaseFill(b);
  } else {
    // AdaptiveFill leaves ncdbsize alone, so both of its callers disable it themselves.
    Enable("ncdbsize", false);
    AdaptiveFill(b, static_cast<uint8_t>(mode & 0xFF));
  }
}

void DlgZVLConfig_User::BaseFill(const ZvlParamBlock& b) {
  ShowDistCount();
  ShowWord(b, "snbytes", kSnBytes.index, Byte);
  Enable("snbytes", true);
  ShowWord(b, "entryttl", kEntryTtl.index);
  EnableAll({"admissionmode", "ncdbsize"}, true);
  const bool forced = b.f512[kNetIdForcedBit] != 0;
  Get<ui::ListBox>("netidmode").SetCurSel(forced ? 1 : 0);
  Enable("netid", forced);
  // Only the value 3 selects entry 1. A block holding 2 shows entry 0, and a later Gather in Base
  // writes 0.
  Get<ui::ListBox>("admissionmode").SetCurSel(b.t6[60] == kAppApproval ? 1 : 0);
  if (IsBase(b)) {
    ShowWord(b, "netid", kNetId.index);
  } else {
    // The block is not a base's own, so its Net ID is not offered; the field starts at 8.
    SetText("netid", "8");
  }
  EnableAll({"netidmode", "longsrc"}, true);
  EnableAll({"warmstart", "parentmode"}, false);
}

// Fill passes the block's mode, so modes 1 and 2 show their Net ID. OnModeChange passes 0, which
// keeps the Net ID disabled whatever mode the shown image has.
void DlgZVLConfig_User::AdaptiveFill(const ZvlParamBlock& b, uint8_t mode) {
  EnableAll({"distparams", "netidmode", "admissionmode", "snbytes", "longsrc"}, false);
  // Emptied so that no value of a Base fill stays visible in the disabled fields.
  SetText("snbytes", "");
  SetText("entryttl", "");
  EnableAll({"warmstart", "parentmode"}, true);
  ShowWord(b, "findparent", kFindParent.index, Dword);
  ShowWord(b, "disconnect", kDisconnect.index, Dword);
  Enable("netid", mode != 0);
  if (mode != 0) ShowWord(b, "netid", kNetId.index);
}

void DlgZVLConfig_User::OnModeChange() {
  const bool base = Get<ui::ListBox>("opmode").CurSel() == 1;
  // Has to come before BaseFill, which then narrows netid to the case where the block has it
  // forced.
  EnableAll({"netidmode", "ncdbsize", "snbytes", "admissionmode", "netid"}, base);
  if (base) {
    BaseFill(Shown());
  } else {
    AdaptiveFill(Shown(), 0);
  }
}

void DlgZVLConfig_User::OnNetIdModeChange() { Enable("netid", Get<ui::ListBox>("netidmode").CurSel() == 1); }

std::optional<ZvlEdits> DlgZVLConfig_User::Gather() {
  // Flag 515 goes in as on for both modes. Adaptive appends it again from the check box, so the
  // order of the edits matters.
  ZvlEdits e = {{BlockPart::T6, 45, kLedsOn}, Flag(BlockPart::F512, kParentModeBit, true)};
  if (!GatherField(kNetSize, e) || !GatherField(kDbSize, e)) return std::nullopt;
  const bool base = Get<ui::ListBox>("opmode").CurSel() == 1;
  e.push_back({BlockPart::T6, zvlword::kOperationMode, static_cast<uint16_t>(base ? kBase : 0)});
  if (!base) {
    e.push_back(Flag(BlockPart::F512, kWarmStartBit, IsChecked("warmstart")));
    e.push_back(Flag(BlockPart::F512, kParentModeBit, IsChecked("parentmode")));
    if (!GatherField(kDisconnect, e) || !GatherField(kFindParent, e)) return std::nullopt;
    return e;
  }
  const bool forced = Get<ui::ListBox>("netidmode").CurSel() == 1;
  e.push_back(Flag(BlockPart::F512, kNetIdForcedBit, forced));
  if (forced) {
    if (!GatherField(kNetId, e)) return std::nullopt;
    // The last edit is the Net ID just gathered, so the limit is checked before anything else is
    // appended.
    if (e.back().value > kMaxBaseNetId) {
      Refuse(kMaxBaseNetIdMessage);
      return std::nullopt;
    }
  }
  if (!GatherField(kEntryTtl, e) || !GatherField(kSnBytes, e)) return std::nullopt;
  e.push_back({BlockPart::T6, 60, static_cast<uint16_t>(
                                      Get<ui::ListBox>("admissionmode").CurSel() == 1 ? kAppApproval : 0)});
  e.push_back(Flag(BlockPart::F256, kLongSrcBit, IsChecked("longsrc")));
  return e;
}

// Gets the block about to be written and returns edits with the modem's own timer values, so that
// these replace the gathered ones. Words 56 and 91 are written singly before the reads.
ZvlEdits DlgZVLConfig_User::BeforeLocalWrite(HCmd& cmd, const ZvlParamBlock& block) {
  const ZvlParamBlock& b = block;
  cmd.SetParam(6, kNetSize.index, &b.t6[kNetSize.index], 1, 0, 5);
  cmd.SetParam(6, kDbSize.index, &b.t6[kDbSize.index], 1, 0, 5);
  // The two timers and the entry TTL as the modem now holds them go into the
  // block; a read that did not return all its words leaves the block's.
  ZvlEdits stored;
  for (const auto& [index, count] : {std::pair<uint16_t, uint16_t>{kFindParent.index, 2},
                                     {kDisconnect.index, 2}, {kEntryTtl.index, 1}}) {
    std::array<uint16_t, 2> words{};
    // Anything but the full count is dropped whole: if one of the two words of timer 35 arrives,
    // neither 35 nor 36 enters the edits, and a timer is not mixed from two sources.
    if (cmd.GetParam(6, index, words.data(), count, 7000, 0, 5) != count) continue;
    for (uint16_t i = 0; i < count; ++i) {
      stored.push_back({BlockPart::T6, static_cast<uint16_t>(index + i), words[i]});
    }
  }
  // The block is copied because the reference may be gone when the post runs on the GUI thread;
  // mutable lets ApplyEdits change that copy.
  Post([this, stored, b = block]() mutable {
    ApplyEdits(stored, b);
    if (IsBase(b)) {
      ShowWord(b, "entryttl", kEntryTtl.index);
    } else {
      ShowWord(b, "findparent", kFindParent.index, Dword);
      ShowWord(b, "disconnect", kDisconnect.index, Dword);
    }
  });
  return stored;
}
