/*
 * Shows a multisession table as a grid of text cells, check boxes and lists, and reads the edited
 * grid back into a table. FillTable and FillRow carry values from table to controls; ReadTable and
 * ReadRow carry them back and check them on the way. OK reads into the table that DoModal was
 * given, while the file commands work through a scratch table, so loading a file changes only the
 * controls until OK. The inputs stored by DoModal decide which columns are shown and which fields
 * are written.
 */
#include "app/dlgtxms.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/chipgeneration.h"
#include "link/textutil.h"
#include "resources/dlgtx_forms.h"
#include "ui/valuex.h"

namespace {

constexpr const char* kFileCaption = "File";
constexpr const char* kPayloadName = "payload";
constexpr const char* kPayloadFilter = "Text files(*.txt) |*.txt||";
constexpr std::size_t kShownPayload = 2048;      // bytes of a stored payload shown
constexpr std::size_t kSavedPayloadChars = 2047;  // characters a row's "Save" writes
// Added to the typed text in the size cell, and taken off the payload limit in ReadRow.
constexpr unsigned kNumberChars = 9;              // packet-number text before the data
constexpr unsigned kIntraLimit = 1761;            // payload limits, bytes
constexpr unsigned kCfcLimit = 104;
constexpr uint16_t kCfc = MsTable::kInterBroadcast;
constexpr int kExpertLevel = 3;
constexpr int kRows = static_cast<int>(MsTable::kRows);


std::string Format(const char* format, unsigned value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

DlgTxMS::DlgTxMS(ui::Ui& ui) : Form(resources::MultisessionForm()), ui_(ui), menu_(resources::MultisessionMenu()) {
  // Row and button are captured by value because the handlers run after the loop variables are
  // gone; the button name points to a string literal, which outlives them.
  for (int row = 0; row < kRows; ++row) {
    On(resources::MsCell("payload", row), ui::Event::Changed, [this, row] { RefreshSize(row); });
    On(resources::MsCell("num", row), ui::Event::Clicked, [this, row] { RefreshSize(row); });
    for (const char* button : {"clear", "load", "save"}) {
      On(resources::MsCell(button, row), ui::Event::Clicked, [this, row, button] { OnRowEvent(row, button); });
    }
  }
  BindCommands<DlgTxMS>({{resources::txcmd::kMsSaveAs, &DlgTxMS::OnSaveAs}, {resources::txcmd::kMsLoad, &DlgTxMS::OnLoad}});
  SetMenu(&menu_);
}

// Keeps only the table's address, so the table must outlive the call. Both members are set before
// RunModal because the handlers work from them.
int DlgTxMS::DoModal(MsTable& table, const MsDialogInputs& inputs) {
  table_ = &table;
  in_ = inputs;
  return ui_.RunModal(*this);
}

std::string DlgTxMS::Cell(const char* column, int row) const { return resources::MsCell(column, row); }

bool DlgTxMS::ColumnShown(const std::string& column) const {
  if (column == "eter" || column == "eteto") return !in_.legacyDll;
  if (column == "tone") return in_.chipGeneration == kChipNovar;
  if (column == "enc" || column == "former") return in_.userLevel == kExpertLevel;
  return true;
}

void DlgTxMS::OnInitDialog() {
  for (const char* column : resources::kMsColumns) {
    const bool shown = ColumnShown(column);
    // Starts at -1 so that the column's one cell outside the session rows is shown or hidden with
    // it.
    for (int row = -1; row < kRows; ++row) ShowControl(Cell(column, row), shown);
  }
  // The entries depend on the modem inputs, so the rate lists are rebuilt here, before FillTable
  // selects in them by index.
  const auto entries = ModulationEntries(in_.Modulation());
  for (int row = 0; row < kRows; ++row) {
    auto& rate = Get<ui::ListBox>(Cell("rate", row));
    rate.ResetContent();
    for (const auto& e : entries) rate.AddString(e.name);
    rate.SetCurSel(entries.empty() ? ui::ListBox::kNone : 0);
    Get<ui::ListBox>(Cell("prio", row)).SetCurSel(0);
    Get<ui::ListBox>(Cell("serv", row)).SetCurSel(0);
  }
  if (table_ != nullptr) FillTable(*table_);
}

void DlgTxMS::FillTable(const MsTable& table) {
  SetTextF("cycles", "%u", table.cycles());
  for (int row = 0; row < kRows; ++row) FillRow(row, table.row(static_cast<std::size_t>(row)));
}

void DlgTxMS::FillRow(int row, MsRowConst r) {
  SetTextF(Cell("nop", row), "%u", r.packets());
  SetTextF(Cell("dest", row), "%u", r.destination());
  SetTextF(Cell("port", row), "%u", r.port());
  // Only 1 and 2 have entries of their own; a stored 7, for example, shows entry 0.
  Get<ui::ListBox>(Cell("prio", row)).SetCurSel(r.priority() == 1 ? 1 : r.priority() == 2 ? 2 : 0);
  Get<ui::ListBox>(Cell("serv", row)).SetCurSel(r.service() == 1 ? 1 : 0);
  const uint8_t code = UsesKavelModulationField(in_.chipGeneration) ? r.kavelModulation() : r.modulation();
  // A code the list does not offer leaves the selection alone: the first entry on opening, or the
  // previous choice when a file is loaded.
  if (const auto index = ModulationIndexForCode(in_.Modulation(), code)) {
    Get<ui::ListBox>(Cell("rate", row)).SetCurSel(*index);
  }
  SetTextF(Cell("gain", row), "%u", r.gain());
  SetTextF(Cell("hops", row), "%u", r.hops());
  SetTextF(Cell("eter", row), "%u", r.endToEndRetries());
  SetTextF(Cell("eteto", row), "%u", r.endToEndTimeoutSlots());
  SetTextF(Cell("tone", row), "%X", r.toneMask());
  SetTextF(Cell("ttl", row), "%u", r.ttlMs());
  SetTextF(Cell("frag", row), "%u", r.fragmentSize());
  SetCheck(Cell("num", row), r.packetNumberFlag());
  SetCheck(Cell("enc", row), r.encrypted());
  SetCheck(Cell("former", row), r.formerNsk());
  SetTextF(Cell("delay", row), "%u", r.delayMs());
  const auto bytes = r.payload();
  // The cell holds text, so the copied bytes are cut at the first zero: A, B, 0, C shows as AB.
  // With no zero, find returns npos and substr keeps everything.
  std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kShownPayload)));
  SetText(Cell("payload", row), text.substr(0, text.find('\0')));
  RefreshSize(row);
}

void DlgTxMS::RefreshSize(int row) {
  // A 20-character payload counts as 29 when the packet-number box is checked.
  const std::size_t size = Text(Cell("payload", row)).size() + (IsChecked(Cell("num", row)) ? kNumberChars : 0);
  SetTextF(Cell("size", row), "%zu", size);
}

// Returns false if any step refused, but the fields that passed are already written by then. A
// caller that needs its table untouched must pass a scratch one.
bool DlgTxMS::ReadRow(int row, MsRow r) {
  char caption[32];
  std::snprintf(caption, sizeof caption, kRowCaption, row);
  bool ok = true;
  auto refuse = [&](const std::string& text) {
    ui_.MessageBox(text, caption);
    ok = false;
  };
  // A cell that holds no number, or one its field cannot hold, is refused
  // with its message (its own, else its range) and leaves the field as it was.
  auto field = [&](const char* column, const ui::NumberField& f) -> std::optional<uint64_t> {
    std::string refusal;
    const auto v = ui::ReadNumber(Text(Cell(column, row)), f, &refusal);
    if (!v) refuse(refusal);
    return v;
  };
  auto number = [&](const char* column, uint64_t max) { return field(column, {0, max}); };
  // 1, 2: packets, destination, port
  if (const auto v = number("nop", UINT16_MAX)) r.SetPackets(static_cast<uint16_t>(*v));
  if (const auto v = field("dest", {0, kCfc, 10, kTargetId})) r.SetDestination(static_cast<uint16_t>(*v));
  if (const auto v = field("port", {0, 15, 10, kPort})) r.SetPort(static_cast<uint8_t>(*v));
  // 3: priority, service
  const std::string prio = Get<ui::ListBox>(Cell("prio", row)).SelectedText();
  // Goes by the entry's text, not its index, so these strings must match the list's entries
  // exactly; any other text gives 0.
  r.SetPriority(prio == "high" ? 1 : prio == "emerg." ? 2 : 0);
  r.SetService(Get<ui::ListBox>(Cell("serv", row)).SelectedText() == "ack" ? 1 : 0);
  // 4: rate, tone
  if (const auto code = ModulationCodeForIndex(in_.Modulation(), Get<ui::ListBox>(Cell("rate", row)).CurSel())) {
    // Must use the same test as FillRow, or the dialog would show one modulation field and store
    // the other.
    UsesKavelModulationField(in_.chipGeneration) ? r.SetKavelModulation(*code) : r.SetModulation(*code);
  }
  // Here and below, columns hidden by ColumnShown are not read, so the row keeps what it held; the
  // conditions must stay in step with that method.
  if (in_.chipGeneration == kChipNovar) {
    if (const auto mask = field("tone", {0, UINT32_MAX, 16})) r.SetToneMask(static_cast<uint32_t>(*mask));
  }
  // 5: gain, hops
  if (const auto v = field("gain", {0, 7, 10, kGain})) r.SetGain(static_cast<uint8_t>(*v));
  if (const auto v = field("hops", {0, 127, 10, kHops})) r.SetHops(static_cast<uint8_t>(*v));
  // 6: end to end
  if (!in_.legacyDll) {
    if (const auto v = number("eter", UINT8_MAX)) r.SetEndToEndRetries(static_cast<uint8_t>(*v));
    if (const auto v = number("eteto", UINT16_MAX)) r.SetEndToEndTimeoutSlots(static_cast<uint16_t>(*v));
  }
  // 7: fragment, TTL, flags, delay
  if (const auto v = number("frag", UINT16_MAX)) r.SetFragmentSize(static_cast<uint16_t>(*v));
  if (const auto v = number("ttl", UINT32_MAX)) r.SetTtlMs(static_cast<uint32_t>(*v));
  r.SetPacketNumberFlag(IsChecked(Cell("num", row)));
  if (in_.userLevel == kExpertLevel) {
    r.SetEncrypted(IsChecked(Cell("enc", row)));
    r.SetFormerNsk(IsChecked(Cell("former", row)));
  }
  if (const auto v = number("delay", UINT32_MAX)) r.SetDelayMs(static_cast<uint32_t>(*v));
  // 8, 9: payload and its limit
  std::string text = Text(Cell("payload", row)).substr(0, kShownPayload);
  // The checks that follow read the row, not the cells, so payload, destination and number flag
  // have to be written first. After a refused destination they use the one already stored.
  r.SetPayload(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const unsigned limit = r.destination() == kCfc ? kCfcLimit : kIntraLimit;
  // The bound is exclusive. With the 104-byte limit and packet numbers on, it becomes 95: 94 bytes
  // pass, 95 are refused, and the message quotes 104.
  const unsigned reduced = r.packetNumberFlag() ? limit - kNumberChars : limit;
  if (r.payloadLength() >= reduced) refuse(Format(kPayloadSize, limit));
  // 10 to 12: service against the destination, addressing
  if (r.destination() == kCfc && r.service() == 1) refuse(kCfcAck);
  // Addressing is not edited but derived from the destination, so a change to one must go through
  // here to keep the pair consistent.
  r.SetAddressing(r.destination() == 0 ? 0 : r.destination() == kCfc ? 3 : 1);
  if (r.destination() == 0 && r.service() == 1) refuse(kBroadcastAck);
  return ok;
}

bool DlgTxMS::ReadTable(MsTable& table) {
  const auto cycles = ui::GatherUnsigned(ui_, *this, "cycles", 0, UINT32_MAX);
  if (cycles) table.SetCycles(static_cast<uint32_t>(*cycles));
  bool ok = cycles.has_value();
  // ReadRow stands before "&& ok" because the reverse order would skip the remaining rows after
  // the first refusal.
  for (int row = 0; row < kRows; ++row) ok = ReadRow(row, table.row(static_cast<std::size_t>(row))) && ok;
  return ok;
}

void DlgTxMS::OnOK() {
  if (table_ != nullptr && ReadTable(*table_)) EndDialog(ui::IDOK);
}

// The names come from the constructor's list; whatever is neither "clear" nor "load" is handled as
// "save".
void DlgTxMS::OnRowEvent(int row, const std::string& button) {
  const std::string payload = Cell("payload", row);
  if (button == "clear") {
    SetText(payload, "");
  } else if (button == "load") {
    const auto path = ui_.FileDialog({ui::FileDialogKind::Open, kPayloadName, "", kPayloadFilter});
    std::string text, error;
    if (!path) return;
    if (!LoadPayloadFile(*path, kShownPayload, text, &error)) {
      ui_.MessageBox(std::string(kCannotOpen) + "\n" + error, kFileCaption);
      return;
    }
    SetText(payload, text);
  } else {
    const auto path = ui_.FileDialog({ui::FileDialogKind::Save, kPayloadName, ".txt", kPayloadFilter, true});
    std::string error;
    if (path && !SavePayloadFile(*path, Text(payload).substr(0, kSavedPayloadChars), &error)) {
      ui_.MessageBox(std::string(kCannotCreate) + "\n" + error, kFileCaption);
    }
  }
  RefreshSize(row);
}

void DlgTxMS::OnSaveAs() {
  // The file holds what the dialog edits, read into a zeroed table: result
  // counters and fields the dialog does not show are 0.
  MsTable scratch;
  // Comes before the file dialog, so no name is asked for while a row is refused.
  if (!ReadTable(scratch)) return;
  const auto path = ui_.FileDialog({ui::FileDialogKind::Save, kFileName, ".lmxm", kFileFilter, true});
  if (!path) return;
  if (const ImageFileResult saved = scratch.Save(*path); !saved.ok()) {
    ui_.MessageBox(std::string(kCannotCreate) + "\n" + saved.message, kFileCaption);
  }
}

void DlgTxMS::OnLoad() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Open, kFileName, "", kFileFilter});
  if (!path) return;
  MsTable scratch;
  const ImageFileResult result = scratch.Load(*path);
  // A file that cannot be read, a short one, or one whose rows would reach
  // past their buffers changes nothing; the reader's message names the file
  // and why.
  if (!result.ok()) {
    ui_.MessageBox(std::string(result.error == ImageFileError::kCannotOpen ? kCannotOpen : kWrongFile) + "\n" +
                       result.message,
                   kFileCaption);
    return;
  }
  FillTable(scratch);
}
