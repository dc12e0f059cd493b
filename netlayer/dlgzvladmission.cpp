/*
 * Lets the user edit, save and load an admission table that belongs to the caller. The dialog
 * keeps only pointers to the table and its mutex, so Attach or DoModal must supply them before any
 * handler runs, and both must outlive the dialog's use. Each handler changes the table under the
 * lock, releases it, and then either shows an error or redraws through FillList. The sixteen byte
 * edits name the entry to add or remove, and a click in the list fills them.
 */
#include "netlayer/dlgzvladmission.h"

#include "link/hcfg.h"
#include "netlayer/zvlforms.h"

namespace {

ui::FileDialogRequest ZvaDialog(ui::FileDialogKind kind) {
  ui::FileDialogRequest r;
  r.kind = kind;
  r.defaultName = "*.zva";
  r.filter = "NLMng Layer Addmission Table (*.zva)|*.zva||";
  return r;
}

}  // namespace

DlgZVLAdmission::DlgZVLAdmission(ui::Ui& ui) : Form(netlayer::ZvlAdmissionForm()), ui_(ui) {
  Bind<DlgZVLAdmission>({{"add", ui::Event::Clicked, &DlgZVLAdmission::OnAdd},
                         {"remove", ui::Event::Clicked, &DlgZVLAdmission::OnRemove},
                         {"list", ui::Event::SelChanged, &DlgZVLAdmission::OnListClick},
                         {"save", ui::Event::Clicked, &DlgZVLAdmission::OnSave},
                         {"load", ui::Event::Clicked, &DlgZVLAdmission::OnLoad}});
}

void DlgZVLAdmission::Attach(AdmissionTable& table, std::mutex& lock, HCfg* cfg) {
  table_ = &table;
  lock_ = &lock;
  cfg_ = cfg;
}

int DlgZVLAdmission::DoModal(AdmissionTable& table, std::mutex& lock, HCfg* cfg) {
  // The pointers must be in place before the dialog runs, because OnInitDialog calls FillList,
  // which dereferences both.
  Attach(table, lock, cfg);
  return ui_.RunModal(*this);
}

void DlgZVLAdmission::OnInitDialog() {
  // Without a configuration the title is made from default node ids.
  SetTitle(NodeTitle("NL Admission Table", cfg_ != nullptr ? cfg_->GetNodeIds() : NodeIds{}));
  // The zeros parse as a valid serial, but adding them unchanged is refused by AddAdmission.
  for (int i = 0; i < 16; ++i) SetText(netlayer::AdmissionByteEdit(i), "00");
  FillList();
}

void DlgZVLAdmission::FillList() {
  auto& list = Get<ui::ListView>("list");
  list.DeleteAllItems();
  // FillList takes the lock itself and std::mutex is not recursive, so callers must have released
  // it.
  std::lock_guard guard(*lock_);
  for (std::size_t i = 0; i < UsedCount(*table_); ++i) {
    const int row = list.InsertItem(-1, SerialText(table_->entries[i]));
    list.SetItemText(row, 1, EntryName(table_->entries[i]));
  }
}

std::optional<SerialNumber> DlgZVLAdmission::ParseEdits() {
  std::array<std::string, 16> edits;
  for (int i = 0; i < 16; ++i) edits[static_cast<std::size_t>(i)] = Text(netlayer::AdmissionByteEdit(i));
  // The result is empty when an edit is not hex; the add and remove functions turn that into their
  // own message.
  return ParseSerialEdits(edits);
}

void DlgZVLAdmission::Error(const std::string& text) {
  ui_.MessageBox(text, "Error", ui::MsgIcon::Error);
}

void DlgZVLAdmission::OnAdd() {
  std::string error;
  {
    // The inner block frees the lock before the message box opens. Otherwise the network-layer
    // look-up would wait until the user closed it, and FillList would lock a mutex already held.
    std::lock_guard guard(*lock_);
    error = AddAdmission(*table_, ParseEdits(), Text("name"));
  }
  if (!error.empty()) return Error(error);
  FillList();
}

void DlgZVLAdmission::OnRemove() {
  std::string error;
  {
    std::lock_guard guard(*lock_);
    error = RemoveAdmission(*table_, ParseEdits());
  }
  if (!error.empty()) return Error(error);
  FillList();
}

void DlgZVLAdmission::OnListClick() {
  const std::string text = Get<ui::ListView>("list").ItemText(Get<ui::ListView>("list").SelectedRow(), 0);
  // Only a full serial of 16 two-digit bytes is taken apart; other text leaves the edits alone.
  if (text.size() != 32) return;
  // Edit 3 gets characters 6 and 7 of the text. The name edit is not changed.
  for (int i = 0; i < 16; ++i) SetText(netlayer::AdmissionByteEdit(i), text.substr(static_cast<std::size_t>(2 * i), 2));
}

void DlgZVLAdmission::OnSave() {
  // The path is chosen before the lock is taken, so the table stays available while the file
  // dialog is open.
  const auto path = ui_.FileDialog(ZvaDialog(ui::FileDialogKind::Save));
  if (!path) return;
  bool saved = false;
  std::string error;
  {
    // Held during the whole write, so the file can't mix the states before and after an edit.
    std::lock_guard guard(*lock_);
    saved = SaveAdmissionFile(*path, *table_, &error);
  }
  if (!saved) Error("List could not be saved\n" + error);
}

void DlgZVLAdmission::OnLoad() {
  const auto path = ui_.FileDialog(ZvaDialog(ui::FileDialogKind::Open));
  if (!path) return;
  bool loaded = false;
  std::string reason;
  {
    std::lock_guard guard(*lock_);
    loaded = LoadAdmissionFile(*path, *table_, &reason);
  }
  // A failed load has left the table unchanged, so the list still matches it and needs no redraw.
  if (!loaded) return Error("List could not be loaded\n" + reason);
  FillList();
}
