/*
 * Edits one transmit profile and keeps the controls consistent with each other meanwhile. DoModal
 * stores the profile and the modem's inputs, Fill copies the profile into the controls, and
 * ReadBack checks the controls and writes them back. The Apply methods enable what suits the
 * packet type, generator and end-to-end choices, while RefreshLength and SetRandomLengthLabel
 * follow the payload options. ReadBack writes straight into the caller's profile, field by field,
 * so OK, the checksum button and the profile's Save As can change it even when a check refuses.
 * ReadTxNovarInputs fetches the inputs that only one chip generation has.
 */
#include "app/dlgtxsns.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "link/hcmd.h"
#include "link/textutil.h"
#include "resources/dlgtx_forms.h"
#include "ui/valuex.h"

namespace {

constexpr const char* kErrorCaption = "Error";
constexpr const char* kFileCaption = "File";
constexpr const char* kProfileName = "txsettings.lmxt";
constexpr const char* kProfileFilter = "files(*.lmxt) |*.lmxt||";
constexpr const char* kPayloadName = "payload";
constexpr const char* kPayloadFilter = "Text files(*.txt) |*.txt||";
constexpr uint32_t kNovarReadMs = 10000;

constexpr std::size_t kHexPayloadChars = 4094;   // characters read of the hex payload
constexpr std::size_t kSavedPayloadChars = 2047; // characters "Save As ..." writes
constexpr std::size_t kStampChars = 13;          // time stamp before the data
constexpr uint16_t kIntraLimit = 1761;           // payload limits by addressing, bytes
constexpr uint16_t kInterBroadcastLimit = 104;
constexpr uint16_t kInterUnicastLimit = 88;
constexpr uint16_t kMaxNodeId = 2047;
constexpr uint16_t kCfcDestination = 2048;
constexpr int kTones = 16;
constexpr int kSerialHalf = 8;
constexpr uint16_t kReducedToneMask = 0xFFC0;  // reduced tone set: bits 5..0 unused

std::string Tone(int bit) { return "tone" + std::to_string(bit); }
std::string Sn(int byte) { return "sn" + std::to_string(byte); }

// Text that does not scan gives 0, the same as a typed zero; RefreshLength treats both alike.
uint64_t Decimal(const std::string& text, std::size_t maxChars = 0) {
  return ui::ScanUnsigned(text, 10, maxChars).value_or(0);
}

bool HiddenForLevel(int level) { return level == 1 || level == 5 || level == 10; }

std::string Printf(const char* format, unsigned value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// One S/N edit: a hexadecimal number of one or two digits (a byte);
// nullopt when it holds anything else.
std::optional<uint8_t> SerialByte(const std::string& text) {
  const auto v = ui::ReadNumber(text, {0, 0xFF, 16, {}, 2});
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

}  // namespace

// Each input is replaced only when its own read returns more than 0, so a failed read leaves the
// caller's preset and does not stop the other reads.
void ReadTxNovarInputs(HCmd& cmd, TxDialogInputs& inputs) {
  if (inputs.chipGeneration != kChipNovar) return;
  uint32_t allowed = 0, reduced = 0;
  uint16_t coherent = 0;
  if (cmd.GetParam(13, 29, &allowed, 1, kNovarReadMs, 0, 1) > 0) inputs.allowedTones = static_cast<uint16_t>(allowed);
  if (cmd.GetParam(13, 20, &reduced, 1, kNovarReadMs, 0, 1) > 0) inputs.reducedToneSet = static_cast<uint8_t>(reduced);
  if (cmd.GetParam(6, 1025, &coherent, 1, kNovarReadMs, 0, 1) > 0) inputs.coherentRates = coherent != 0;
}

DlgTxSnS::DlgTxSnS(ui::Ui& ui) : Form(resources::TxSettingsForm()), ui_(ui), menu_(resources::TxSettingsMenu()) {
  Bind<DlgTxSnS>({{"packettype", ui::Event::SelChanged, &DlgTxSnS::OnPacketType},
                  {"genenable", ui::Event::Clicked, &DlgTxSnS::OnGenerator},
                  {"usehex", ui::Event::Clicked, &DlgTxSnS::OnGenerator},
                  {"ete", ui::Event::Clicked, &DlgTxSnS::ApplyEndToEnd},
                  {"timestamp", ui::Event::Clicked, &DlgTxSnS::OnTimestamp},
                  {"addpktnum", ui::Event::Clicked, &DlgTxSnS::OnTimestamp},
                  {"payload", ui::Event::Changed, &DlgTxSnS::OnPayloadChanged},
                  {"addcs", ui::Event::Clicked, &DlgTxSnS::OnAddCs},
                  {"selectall", ui::Event::Clicked, &DlgTxSnS::OnSelectAll},
                  {"load", ui::Event::Clicked, &DlgTxSnS::OnLoadPayload},
                  {"saveas", ui::Event::Clicked, &DlgTxSnS::OnSavePayload},
                  {"clear", ui::Event::Clicked, &DlgTxSnS::OnClearPayload}});
  BindCommands<DlgTxSnS>({{resources::txcmd::kOpen, &DlgTxSnS::OnFileOpen},
                          {resources::txcmd::kSaveAs, &DlgTxSnS::OnFileSaveAs}});
  SetMenu(&menu_);
}

int DlgTxSnS::DoModal(TxSettings& profile, const TxDialogInputs& inputs) {
  profile_ = &profile;
  in_ = inputs;
  uint32_t mask = profile.toneMask();
  // Drops unusable tones from the profile itself, before the dialog opens, so they are gone after
  // a cancel too. With the reduced set, 0x00FF becomes 0x00C0; if the allowed tones are 0x0F40,
  // 0x0040 remains.
  if (in_.reducedToneSet == 1) mask &= kReducedToneMask;
  profile.SetToneMask(mask & in_.allowedTones);
  return ui_.RunModal(*this);
}

void DlgTxSnS::OnInitDialog() {
  if (profile_ == nullptr) return;
  const bool novar = in_.chipGeneration == kChipNovar;
  for (int bit = 0; bit < kTones; ++bit) {
    // Bits 0 to 5 are the ones kReducedToneMask clears, so the disabled boxes agree with the mask
    // DoModal applied.
    const bool reducedOff = in_.reducedToneSet == 1 && bit <= 5;
    Enable(Tone(bit), !reducedOff && (in_.allowedTones & (1u << bit)) != 0);
    ShowControl(Tone(bit), novar);
  }
  ShowControl("tonegroup", novar);
  ShowControl("selectall", novar);
  Enable("ete", true);
  // Has to precede Fill, which takes the check box from the profile. The box stays disabled
  // through Fill because ApplyPacketType(false) returns before it would enable it.
  if (in_.legacyDll) {
    profile_->SetEndToEnd(false);
    Enable("ete", false);
  }
  Fill();
  // ReadBack reads the hidden controls as well; they still hold what Fill put there, so the
  // profile keeps those values.
  const bool expert = !HiddenForLevel(in_.userLevel);
  for (const char* name : {"timestamp", "encrypted", "formernsk", "addcs", "noflow", "vargroup", "vlabel1",
                           "vlabel2", "vlabel3", "vlabel4", "vstartlen", "vstoplen", "vstartmod", "vstopmod"}) {
    ShowControl(name, expert);
  }
  // Follows Fill because the label depends on the time stamp box that Fill sets.
  SetRandomLengthLabel();
}

void DlgTxSnS::Fill() {
  TxSettings& p = *profile_;
  if (p.payloadLength() > TxSettings::kPayloadCapacity) {
    std::vector<uint8_t> kept(p.payload().begin(), p.payload().end());
    p.SetPayload(kept);
  }
  auto& type = Get<ui::ListBox>("packettype");
  // The list index equals the addressing code, which ApplyPacketType and ReadAddressing rely on. A
  // code beyond the last type shows as entry 1.
  type.SetCurSel(p.addressing() > kAddrInterUnicast ? 1 : p.addressing());
  // The list runs opposite to the stored value: non-zero selects entry 0, zero selects entry 1.
  Get<ui::ListBox>("service").SetCurSel(p.service() != 0 ? 0 : 1);
  // Values other than 0 and 2 show as 1, which is also what ReadBack stores when nothing is
  // selected.
  Get<ui::ListBox>("priority").SetCurSel(p.priority() == 0 ? 0 : p.priority() == 2 ? 2 : 1);
  Get<ui::ListBox>("gain").SetCurSel(p.gain() & 7);
  SetTextF("hops", "%u", p.hops());
  SetTextF("ttl", "%u", p.ttlMs());
  SetTextF("fragsize", "%u", p.fragmentSize());
  SetTextF("destid", "%u", p.destinationId());
  SetTextF("destport", "%u", p.port());
  for (int byte = 0; byte < static_cast<int>(TxSettings::kSerialSize); ++byte) {
    SetTextF(Sn(byte), "%X", p.serial()[byte]);
  }
  SetCheck("encrypted", p.encrypted());
  SetCheck("formernsk", p.formerNsk());
  SetCheck("timestamp", p.timeStamp());
  SetCheck("addpktnum", p.packetNumberFlag());
  SetCheck("genenable", p.generatorFlag());
  SetTextF("genlen", "%u", p.generatorLength());
  SetCheck("inccounter", p.incrementCounter());
  SetCheck("resetcounter", p.resetCounterRequest());
  SetCheck("ascii", p.asciiData());
  SetTextF("packets", "%u", p.packetCount());
  SetTextF("hostdelay", "%u", p.hostDelayMs());
  SetCheck("noflow", p.disableFlowControl());
  SetCheck("ete", p.endToEnd());
  SetTextF("eteretries", "%u", p.endToEndRetries());
  SetTextF("etetimeout", "%u", p.endToEndTimeoutSlots());
  // Both payload edits are filled whichever one is in use. The text edit ends at the first zero
  // byte while the hex edit shows them all: bytes 41 00 42 appear as "A" and as "41 00 42 ".
  const auto bytes = p.payload();
  std::string text(bytes.begin(), bytes.end());
  SetText("payload", text.substr(0, text.find('\0')));
  std::string hex;
  for (uint8_t b : bytes) hex += Printf("%02X ", b);
  SetText("hexpayload", hex);
  SetCheck("usehex", p.payloadIsHex());
  SetTextF("vstartlen", "%u", p.sweepStartLength());
  SetTextF("vstoplen", "%u", p.sweepStopLength());
  SetTextF("vstartmod", "%u", p.sweepStartModulation());
  SetTextF("vstopmod", "%u", p.sweepStopModulation());
  SetTextF("counterbytes", "%u", p.counterBytes());
  const bool novar = in_.chipGeneration == kChipNovar;
  // On other chips every box is cleared, so ReadBack stores a tone mask of 0 for them.
  for (int bit = 0; bit < kTones; ++bit) SetCheck(Tone(bit), novar && (p.toneMask() & (1u << bit)) != 0);
  // These calls read the controls set above, so they come last. Passing false keeps the end-to-end
  // box as the profile has it, even for a broadcast type.
  FillModulation();
  ApplyPacketType(false);
  ApplyGenerator(true);
  ApplyEndToEnd();
  RefreshLength(true);
}

void DlgTxSnS::FillModulation() {
  auto& list = Get<ui::ListBox>("modulation");
  list.ResetContent();
  const auto context = in_.Modulation();
  for (const auto& e : ModulationEntries(context)) list.AddString(e.name);
  const uint8_t stored = UsesKavelModulationField(in_.chipGeneration) ? profile_->kavelModulation()
                                                                      : profile_->modulation();
  // A stored code the current list does not offer leaves the list without a selection, so no other
  // rate is shown in its place.
  list.SetCurSel(ModulationIndexForCode(context, stored).value_or(ui::ListBox::kNone));
}

// With changed set, a broadcast type also clears the end-to-end box, and ApplyEndToEnd must then
// run to disable the two edits that depend on it. Without it, only the address and service
// controls are adjusted.
void DlgTxSnS::ApplyPacketType(bool changed) {
  const int type = Get<ui::ListBox>("packettype").CurSel();
  const bool destId = type == kAddrIntraUnicast;
  const bool service = type == kAddrIntraUnicast || type == kAddrIntraUnicastLong;
  const bool serial = type == kAddrIntraUnicastLong || type == kAddrInterUnicast;
  Enable("destid", destId);
  Enable("service", service);
  for (int byte = 0; byte < static_cast<int>(TxSettings::kSerialSize); ++byte) {
    // Serial edits from index 8 up are open only in legacy DLL mode. Disabling does not exempt an
    // edit from ReadSerial, which reads them all.
    Enable(Sn(byte), serial && (byte < kSerialHalf || in_.legacyDll));
  }
  if (!changed) return;
  if (type == kAddrIntraBroadcast || type == kAddrInterBroadcast) {
    SetCheck("ete", false);
    ApplyEndToEnd();
  }
  Enable("ete", !in_.legacyDll);
}

// On opening, the payload edits follow the hex box alone. On later calls a checked generator box
// disables both edits and the hex box.
void DlgTxSnS::ApplyGenerator(bool opening) {
  const bool generator = IsChecked("genenable");
  const bool hex = IsChecked("usehex");
  EnableAll({"genlen", "inccounter", "resetcounter", "ascii"}, generator);
  EnableAll({"addpktnum", "load", "saveas", "clear"}, !generator);
  if (opening) {
    Enable("usehex", true);
    Enable("payload", !hex);
    Enable("hexpayload", hex);
    return;
  }
  Enable("usehex", !generator);
  Enable("payload", !generator && !hex);
  Enable("hexpayload", !generator && hex);
}

void DlgTxSnS::ApplyEndToEnd() { EnableAll({"eteretries", "etetimeout"}, IsChecked("ete")); }

// The 13 stamp characters shift both ends of the range, 9 to 22 and 1760 to 1773. ReadBack tests
// the entered length in the same terms.
void DlgTxSnS::SetRandomLengthLabel() {
  SetText("genlenlabel", IsChecked("timestamp") ? "Length (22..1773):" : "Length (9..1760):");
}

void DlgTxSnS::OnTimestamp() {
  RefreshLength(false);
  SetRandomLengthLabel();
}

void DlgTxSnS::RefreshLength(bool full) {
  uint64_t n = Decimal(Text("counterbytes"), 7);
  // An empty, unreadable or zero counter width counts as one byte.
  if (n == 0) n = 1;
  const bool number = IsChecked("addpktnum");
  const bool stamp = IsChecked("timestamp");
  // The counter's bytes come off the edit's limit only while no time stamp is on. The comparison
  // with the capacity keeps the unsigned subtraction from wrapping on a large entry.
  const std::size_t limit = number && !stamp && n < TxSettings::kPayloadCapacity ? TxSettings::kPayloadCapacity - n
                                                                                : TxSettings::kPayloadCapacity;
  Ctl("payload").SetTextLimit(limit);
  // 100 characters with a one-byte counter and a time stamp show as 100 + 1 + 13 = 114.
  const uint64_t length = Text("payload").size() + (number ? n : 0) + (stamp ? kStampChars : 0);
  SetTextF("length", "%llu", static_cast<unsigned long long>(length));
  // The box is the inverse of the stored flag. OnTimestamp passes false so that a click there does
  // not discard a choice not yet read back.
  if (full) SetCheck("enabletimeout", !profile_->longTimeout());
}

void DlgTxSnS::Refuse(const std::string& text, ui::MsgIcon icon) { ui_.MessageBox(text, kErrorCaption, icon); }

// ---- Read-back

bool DlgTxSnS::ReadPayload() {
  TxSettings& p = *profile_;
  if (!IsChecked("usehex")) {
    std::string text = Text("payload").substr(0, TxSettings::kPayloadCapacity);
    p.SetPayload(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    p.SetPayloadIsHex(false);
    return true;
  }
  std::string hex = Text("hexpayload").substr(0, kHexPayloadChars);
  // Blanks go before the digit count is tested, because Fill writes one after each pair: "41 42 "
  // becomes "4142", four digits and so two bytes. Both refusals return before SetPayload, so the
  // stored payload stays.
  RemoveBlanks(hex);
  if (hex.size() % 2 != 0) {
    Refuse(kOddHex);
    return false;
  }
  if (HasNonHexChar(hex)) {
    Refuse(kBadHex);
    return false;
  }
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(ui::ParseUnsigned(hex.substr(i, 2), 16).value_or(0)));
  }
  p.SetPayload(bytes);
  p.SetPayloadIsHex(true);
  return true;
}

void DlgTxSnS::ReadModulation() {
  const auto code = ModulationCodeForIndex(in_.Modulation(), Get<ui::ListBox>("modulation").CurSel());
  if (!code) return;
  if (UsesKavelModulationField(in_.chipGeneration)) {
    profile_->SetKavelModulation(*code);
  } else {
    profile_->SetModulation(*code);
  }
}

bool DlgTxSnS::ReadAddressing() {
  TxSettings& p = *profile_;
  // Three of the types force service 0 over the value ReadBack took from the list, so this has to
  // run after that step and before the acknowledge check.
  switch (Get<ui::ListBox>("packettype").CurSel()) {
    case kAddrIntraBroadcast:
      p.SetDestinationId(0);
      p.SetService(0);
      p.SetAddressing(kAddrIntraBroadcast);
      return true;
    case kAddrIntraUnicastLong:
      // Destination 0 does not mean broadcast for this type; ReadBack's acknowledge check exempts
      // it by its addressing.
      p.SetDestinationId(0);
      p.SetAddressing(kAddrIntraUnicastLong);
      return true;
    case kAddrInterBroadcast:
      p.SetService(0);
      p.SetAddressing(kAddrInterBroadcast);
      return true;
    case kAddrInterUnicast:
      p.SetService(0);
      p.SetAddressing(kAddrInterUnicast);
      return true;
    default: break;
  }
  p.SetAddressing(kAddrIntraUnicast);
  const auto id = ui::ReadNumber(Text("destid"), {0, kMaxNodeId});
  if (!id) {
    Refuse(kTargetId);
    return false;
  }
  if (*id >= 1) p.SetDestinationId(static_cast<uint16_t>(*id));
  return true;
}

bool DlgTxSnS::ReadSerial() {
  // Bytes are stored as they are read, so a refusal at index 5 leaves bytes 0 to 4 already
  // replaced.
  for (int byte = 0; byte < static_cast<int>(TxSettings::kSerialSize); ++byte) {
    const auto value = SerialByte(Text(Sn(byte)));
    if (!value) {
      Refuse(kWrongSn);
      return false;
    }
    profile_->serialArea()[byte] = *value;
  }
  return true;
}

// Goes on after most refusals, so one pass can report several problems, each in its own box. The
// order matters: the acknowledge and payload checks near the end test the profile, not the
// controls, and need addressing, service, counter width and generator length stored before them.
bool DlgTxSnS::ReadBack() {
  TxSettings& p = *profile_;
  bool ok = true;
  // 1. priority, service, tone mask
  const int priority = Get<ui::ListBox>("priority").CurSel();
  p.SetPriority(priority == ui::ListBox::kNone ? 1 : static_cast<uint8_t>(priority));
  p.SetService(Get<ui::ListBox>("service").SelectedText() == "UNACK" ? 0 : 1);
  uint32_t mask = 0;
  for (int bit = 0; bit < kTones; ++bit) {
    if (IsChecked(Tone(bit))) mask |= 1u << bit;
  }
  p.SetToneMask(mask);
  // 2. payload
  ok = ReadPayload() && ok;
  // 3. packet count, counter bytes, packet-number flag
  // A number edit that is no number or does not fit its field is refused
  // with its range and leaves the field as it was.
  auto number = [&](const char* name, uint64_t max) -> std::optional<uint64_t> {
    const auto v = ui::GatherUnsigned(ui_, *this, name, 0, max);
    ok = ok && v.has_value();
    return v;
  };
  if (const auto v = number("packets", UINT32_MAX)) p.SetPacketCount(static_cast<uint32_t>(*v));
  uint64_t counterBytes = 1;
  if (const auto v = ui::ReadNumber(Text("counterbytes"), {1, TxSettings::kMaxCounterBytes})) {
    counterBytes = *v;
  } else {
    Refuse(kCounterBytes, ui::MsgIcon::Error);
  }
  p.SetCounterBytes(static_cast<uint8_t>(counterBytes));
  p.SetPacketNumberFlag(IsChecked("addpktnum"));
  // 4. modulation; 5. addressing; 6. serial number
  ReadModulation();
  ok = ReadAddressing() && ok;
  // Runs only if nothing was refused so far; otherwise the stored serial number stays and its
  // edits are not checked.
  if (ok) ok = ReadSerial();
  // 7. gain .. chip generation
  const int gain = Get<ui::ListBox>("gain").CurSel();
  // A negative index, meaning no selection, becomes gain 0, and the mask keeps the value within 0
  // to 7.
  p.SetGain(static_cast<uint8_t>((gain < 0 ? 0 : gain) & 7));
  p.SetLongTimeout(!IsChecked("enabletimeout"));
  if (const auto v = number("hostdelay", UINT32_MAX)) p.SetHostDelayMs(static_cast<uint32_t>(*v));
  if (const auto v = number("vstartlen", UINT16_MAX)) p.SetSweepStartLength(static_cast<uint16_t>(*v));
  if (const auto v = number("vstoplen", UINT16_MAX)) p.SetSweepStopLength(static_cast<uint16_t>(*v));
  if (const auto v = number("vstartmod", UINT8_MAX)) p.SetSweepStartModulation(static_cast<uint8_t>(*v));
  if (const auto v = number("vstopmod", UINT8_MAX)) p.SetSweepStopModulation(static_cast<uint8_t>(*v));
  p.SetGeneratorFlag(IsChecked("genenable"));
  p.SetDisableFlowControl(IsChecked("noflow"));
  const auto generatorLength = number("genlen", UINT16_MAX);
  if (generatorLength) p.SetGeneratorLength(static_cast<uint16_t>(*generatorLength));
  p.SetChipGeneration(in_.chipGeneration);
  // 8. random length
  if (p.generatorFlag() && generatorLength) {
    const uint16_t length = p.generatorLength();
    // Taken from the box because the profile's own flag is set only further down. With the stamp
    // on, the entered length includes its 13 characters and the stored one does not: 100 is stored
    // as 87, and the payload limit below is tested against 87.
    const bool stamp = IsChecked("timestamp");
    const uint16_t low = stamp ? 22 : TxSettings::kMinGeneratorLength;
    const uint16_t high = stamp ? TxSettings::kMaxGeneratorLength + kStampChars : TxSettings::kMaxGeneratorLength;
    if (length >= low && length <= high) {
      if (stamp) p.SetGeneratorLength(static_cast<uint16_t>(length - kStampChars));
    } else {
      Refuse(kRandomSize, ui::MsgIcon::Error);
      ok = false;
    }
  }
  // 9. counter, hops, TTL, fragment, port, reset
  p.SetIncrementCounter(IsChecked("inccounter"));
  if (const auto hops = ui::ReadNumber(Text("hops"), {0, 127})) {
    p.SetHops(static_cast<uint8_t>(*hops));
  } else {
    Refuse(kHops);
    ok = false;
  }
  if (const auto v = number("ttl", UINT32_MAX)) p.SetTtlMs(static_cast<uint32_t>(*v));
  if (const auto v = number("fragsize", UINT16_MAX)) p.SetFragmentSize(static_cast<uint16_t>(*v));
  if (const auto port = ui::ReadNumber(Text("destport"), {0, 15})) {
    p.SetPort(static_cast<uint8_t>(*port));
  } else {
    Refuse(kPort);
    ok = false;
  }
  p.SetResetCounterRequest(IsChecked("resetcounter"));
  // 10. acknowledged broadcast
  if (p.service() == 1 && (p.destinationId() == 0 || p.destinationId() == kCfcDestination) &&
      p.addressing() != kAddrIntraUnicastLong) {
    Refuse(kAckBroadcast);
    ok = false;
  }
  // 11. payload limit
  const unsigned effective = p.generatorFlag() ? p.generatorLength() : p.payloadLength();
  const unsigned limit = p.addressing() == kAddrInterBroadcast ? kInterBroadcastLimit
                         : p.addressing() == kAddrInterUnicast ? kInterUnicastLimit
                                                               : kIntraLimit;
  // Stops at 0 so that the unsigned subtraction cannot wrap. The bound is exclusive: inter unicast
  // with a one-byte counter gives 88 - 1 = 87, so 86 bytes pass and 87 are refused.
  const unsigned reduced = p.packetNumberFlag() ? (limit > p.counterBytes() ? limit - p.counterBytes() : 0) : limit;
  if (effective >= reduced) {
    Refuse(Printf(kPayloadLimit, limit));
    ok = false;
  } else if (p.generatorFlag() && effective < TxSettings::kMinGeneratorLength) {
    Refuse(kRandomMin);
    ok = false;
  }
  // 12. flags; 13. end to end
  p.SetEncrypted(IsChecked("encrypted"));
  p.SetFormerNsk(IsChecked("formernsk"));
  p.SetTimeStamp(IsChecked("timestamp"));
  p.SetAsciiData(IsChecked("ascii"));
  p.SetEndToEnd(IsChecked("ete"));
  // With end-to-end off, the two edits are not read, so their text cannot cause a refusal and the
  // stored values stay.
  if (p.endToEnd()) {
    if (const auto v = number("eteretries", UINT8_MAX)) p.SetEndToEndRetries(static_cast<uint8_t>(*v));
    if (const auto v = number("etetimeout", UINT32_MAX)) p.SetEndToEndTimeoutSlots(static_cast<uint32_t>(*v));
  }
  return ok;
}

void DlgTxSnS::OnOK() {
  if (ReadBack()) EndDialog(ui::IDOK);
}

// ---- Buttons

void DlgTxSnS::OnAddCs() {
  // Reading back first makes the sum cover what the edit holds now. A refusal of any other field
  // also ends the command without a checksum.
  if (!ReadBack() || !IsChecked("usehex")) return;
  const auto bytes = profile_->payload();
  uint8_t sum = 0;
  // The first byte is left out and the sum is kept modulo 256: for 02 10 F5, 10 + F5 = 105 in hex,
  // so 05 is appended.
  for (std::size_t i = 1; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  // Only the edit gains the byte; the profile receives it at the next ReadBack.
  SetText("hexpayload", Text("hexpayload") + Printf(" %02X", sum));
}

void DlgTxSnS::OnSelectAll() {
  for (int bit = 0; bit < kTones; ++bit) SetCheck(Tone(bit), true);
}

void DlgTxSnS::OnLoadPayload() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Open, kPayloadName, "", kPayloadFilter});
  if (!path) return;
  std::string text, error;
  // On failure the method returns before SetText, so the typed payload survives.
  if (!LoadPayloadFile(*path, TxSettings::kPayloadCapacity, text, &error)) {
    ui_.MessageBox(std::string(kCannotOpen) + "\n" + error, kFileCaption);
    return;
  }
  SetText("payload", text);
  RefreshLength(true);
}

void DlgTxSnS::OnSavePayload() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Save, kPayloadName, ".txt", kPayloadFilter, true});
  if (!path) return;
  std::string error;
  if (!SavePayloadFile(*path, Text("payload").substr(0, kSavedPayloadChars), &error)) {
    ui_.MessageBox(std::string(kCannotCreate) + "\n" + error, kFileCaption);
  }
}

void DlgTxSnS::OnClearPayload() {
  SetText("payload", "");
  RefreshLength(true);
}

void DlgTxSnS::OnFileOpen() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Open, kProfileName, "", kProfileFilter});
  if (!path) return;
  // Only a whole image whose lengths and codes fit their buffers replaces
  // the profile; anything else leaves it as it was.
  const ImageFileResult result = profile_->Load(*path);
  if (!result.ok()) {
    // The reader's message names the file and why; a file that could not
    // be read at all is headed as such.
    ui_.MessageBox(result.error == ImageFileError::kCannotOpen ? std::string(kCannotOpen) + "\n" + result.message
                                                               : result.message,
                   kFileCaption);
    return;
  }
  // The controls must be refilled from the loaded profile, or the next ReadBack would write the
  // old entries over it. Fill does not set the length label, hence the extra call.
  Fill();
  SetRandomLengthLabel();
}

void DlgTxSnS::OnFileSaveAs() {
  const auto path =
      ui_.FileDialog({ui::FileDialogKind::Save, kProfileName, ".lmxt", kProfileFilter, true});
  if (!path) return;
  // Only a profile that passed the read-back is written, and the old file
  // stays whole until the new one is complete.
  if (!ReadBack()) return;
  if (const ImageFileResult saved = profile_->Save(*path); !saved.ok()) {
    ui_.MessageBox(std::string(kCannotOpen) + "\n" + saved.message, kFileCaption);
  }
}
