/*
 * Edits a small table of index and value pairs and exchanges it with the modem. DistParamTable
 * holds the pairs and converts them to and from 3-byte records, while the dialog turns typed text
 * into edits and redraws the list from the table. Modem calls run through commands_, and their
 * results return through Post, so table_ and the controls are touched only on the GUI side. Add
 * and remove change the local table alone; OnSetTable sends all of it, and OnGetTable replaces it,
 * dropping edits that were not sent.
 */
#include "netlayer/dlgnlmngdistparams.h"

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "netlayer/zvlconfigforms.h"
#include "ui/valuex.h"

// Only the low 8 bits of the index and the low 16 of the value are kept, so an index of 0x105
// would address entry 5. The size limit is reached only when no entry has the key, so a full table
// can still be updated.
std::string DistParamTable::AddOrUpdate(uint32_t index, uint32_t value) {
  const uint8_t key = static_cast<uint8_t>(index & 0xFF);
  for (DistParam& e : entries_) {
    if (e.index == key) {
      e.value = static_cast<uint16_t>(value & 0xFFFF);
      return {};
    }
  }
  if (entries_.size() >= kMaxEntries) return "Too Many Parameters";
  entries_.push_back({key, static_cast<uint16_t>(value & 0xFFFF)});
  return {};
}

std::string DistParamTable::Remove(uint32_t index) {
  const uint8_t key = static_cast<uint8_t>(index & 0xFF);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].index == key) {
      // The order of entries is not kept: removing the first of A, B, C leaves C, B. Removing the
      // last one copies it onto itself before the pop.
      entries_[i] = entries_.back();
      entries_.pop_back();
      return {};
    }
  }
  return "Can't Find Provided Index";
}

std::vector<uint8_t> DistParamTable::Wire() const {
  std::vector<uint8_t> out;
  for (const DistParam& e : entries_) {
    // Index 7 with value 300 (0x012C) becomes the bytes 07 2C 01.
    out.push_back(e.index);
    out.push_back(static_cast<uint8_t>(e.value & 0xFF));
    out.push_back(static_cast<uint8_t>(e.value >> 8));
  }
  return out;
}

// The caller must supply at least 3 * count readable bytes; the length is not checked here.
std::vector<DistParam> DistParamTable::FromWire(const uint8_t* bytes, uint8_t count) {
  std::vector<DistParam> out;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes + 3 * i;
    out.push_back({e[0], static_cast<uint16_t>(e[1] | (e[2] << 8))});
  }
  return out;
}

DlgNLMngDistParams::DlgNLMngDistParams(ui::Ui& ui)
    : Form(netlayer::DistParamsForm()), ui_(ui), poster_(ui) {
  Bind<DlgNLMngDistParams>({{"", ui::Event::Show, &DlgNLMngDistParams::OnShowChange},
                            {"gettable", ui::Event::Clicked, &DlgNLMngDistParams::OnGetTable},
                            {"add", ui::Event::Clicked, &DlgNLMngDistParams::OnAdd},
                            {"remove", ui::Event::Clicked, &DlgNLMngDistParams::OnRemove},
                            {"settable", ui::Event::Clicked, &DlgNLMngDistParams::OnSetTable}});
}

// Queued commands capture this, so the worker is ended before the members they use are destroyed.
DlgNLMngDistParams::~DlgNLMngDistParams() { Stop(); }

void DlgNLMngDistParams::Init(HCmd* cmd, HCfg* cfg) {
  cmd_ = cmd;
  cfg_ = cfg;
}

void DlgNLMngDistParams::OnShowChange() {
  if (cfg_ != nullptr) {
    commands_.Run([this] {
      cfg_->RefreshAddress();
      const NodeIds ids = cfg_->GetNodeIds();
      // The ids are captured by value because the closure runs on the GUI thread after this
      // command's local variables may be gone.
      Post([this, ids] { SetTitle(NodeTitle("NLMng Dist. Par", ids)); });
    });
  }
  OnGetTable();
}

void DlgNLMngDistParams::OnGetTable() {
  if (cmd_ == nullptr) return;
  SetText("status", kReadingText);
  // Emptied before the command is queued, so entries from an earlier read don't stay beside the
  // reading text.
  ShowUnread();
  commands_.Run([this] {
    uint8_t count = 0;
    // Room for 30 records of 3 bytes, 90 in all; the same limit is passed to the command as the
    // capacity.
    std::array<uint8_t, 3 * DistParamTable::kMaxEntries> entries{};
    const bool ok = cmd_->GetDistParamsTable(&count, entries.data(), DistParamTable::kMaxEntries);
    // Decoded on the worker, since the raw buffer ends with this command; the posted closure owns
    // the resulting vector.
    std::vector<DistParam> read = ok ? DistParamTable::FromWire(entries.data(), count) : std::vector<DistParam>{};
    Post([this, ok, read = std::move(read)] {
      if (!ok) {
        ShowUnread();
        SetText("status", "Can't Read Table");
        return;
      }
      // Table first, then list: ShowTable draws from table_, not from the entries just read.
      table_.Replace(read);
      SetTextF("status", "Got Table - Size: %u", static_cast<unsigned>(read.size()));
      ShowTable();
    });
  });
}

void DlgNLMngDistParams::ShowTable() {
  auto& list = Get<ui::ListView>("list");
  list.DeleteAllItems();
  int row = 0;
  for (const DistParam& e : table_.Entries()) {
    list.InsertItem(row, std::to_string(e.index));
    list.SetItemText(row, 1, std::to_string(e.value));
    ++row;
  }
  SetTextF("count", "%u", static_cast<unsigned>(table_.Entries().size()));
}

void DlgNLMngDistParams::ShowUnread() {
  table_.Replace({});
  ShowTable();
  // Must follow ShowTable, which has just written a count of 0.
  SetText("count", "");  // no count of a table that was not read
}

// A typed number, or nullopt after the status line says why (not a number:
// `message`; above `max`: the range).
std::optional<uint32_t> DlgNLMngDistParams::Number(const char* control, uint32_t max, const char* message) {
  const std::string text = Text(control);
  std::string refusal = message;
  // Text that is no number skips ReadNumber, so the refusal stays `message`. A number out of
  // range, such as 300 for an index, lets ReadNumber put its own text there.
  const auto v = ui::ParseUnsigned(text) ? ui::ReadNumber(text, {0, max}, &refusal) : std::nullopt;
  if (!v) {
    SetText("status", refusal);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*v);
}

void DlgNLMngDistParams::OnAdd() {
  const auto index = Number("index", 0xFF, "Wrong Index Value");
  // Stops at the first bad field, so the status line names the index when both are wrong.
  if (!index) return;
  const auto value = Number("value", 0xFFFF, "Wrong Value");
  if (!value) return;
  const std::string refusal = table_.AddOrUpdate(static_cast<uint32_t>(*index), static_cast<uint32_t>(*value));
  if (!refusal.empty()) SetText("status", refusal);
  ShowTable();
}

void DlgNLMngDistParams::OnRemove() {
  const auto index = Number("index", 0xFF, "Wrong Index Value");
  if (!index) return;
  const std::string refusal = table_.Remove(static_cast<uint32_t>(*index));
  if (!refusal.empty()) {
    SetText("status", refusal);
    return;
  }
  ShowTable();
}

void DlgNLMngDistParams::OnSetTable() {
  if (cmd_ == nullptr) return;
  // The records and their count are taken together on the GUI thread and copied into the command,
  // so edits made while it waits can't make them disagree.
  const std::vector<uint8_t> wire = table_.Wire();
  const auto count = static_cast<uint8_t>(table_.Entries().size());
  commands_.Run([this, wire, count] {
    const bool ok = cmd_->SetDistParamsTable(count, wire.data());
    Post([this, ok] { SetText("status", ok ? "Table was Set" : "Can't Set Table"); });
  });
}
