/*
 * Holds the state of dialog controls apart from whatever displays it. A setter stores the new
 * value first and then notifies the observer, if there is one, so the observer can read the
 * finished state back. Many setters return early on an unchanged value, which also ends the loop
 * when a display echoes a value it was just given. The list classes keep texts, item data and
 * selection flags in parallel vectors that must grow and shrink together.
 */
#include "ui/control.h"

#include <algorithm>

#include "ui/form.h"
#include "ui/guithread.h"

namespace ui {

namespace {

// The multi-select half of ListBox::SetSel and ListView::SetRowSelected:
// item `index` (-1: every item) selected or not, the caret following it.
// False when nothing changed.
bool ChangeMultiSelection(std::vector<uint8_t>& selected, int& caret, int count, int index, bool on) {
  // Works on a copy so that the old and new flags can be compared below. The caller must have
  // checked that `index` is -1 or a valid item, since it is used unchecked here.
  std::vector<uint8_t> now = selected;
  if (index == -1) {
    now.assign(now.size(), on ? 1 : 0);
  } else {
    now[static_cast<std::size_t>(index)] = on ? 1 : 0;
  }
  // Selecting all of 5 items puts the caret on 0, and clearing all removes it. Selecting item 3
  // moves it to 3, while deselecting item 3 leaves it where it was.
  const int next = index == -1 ? (on && count > 0 ? 0 : -1) : (on ? index : caret);
  if (now == selected && next == caret) return false;
  selected = std::move(now);
  caret = next;
  return true;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind has no name yet. The last
// return covers values outside the enumeration.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label: return "label";
    case ControlKind::Edit: return "edit";
    case ControlKind::Button: return "button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::Radio: return "radio button";
    case ControlKind::ComboBox: return "combo box";
    case ControlKind::ListBox: return "list box";
    case ControlKind::ListView: return "list view";
    case ControlKind::Tree: return "tree";
    case ControlKind::Progress: return "progress bar";
    case ControlKind::Slider: return "slider";
    case ControlKind::Spin: return "spin box";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::Image: return "image";
    case ControlKind::RichText: return "rich text";
  }
  return "control";
}

Control::Control(ControlKind kind, std::string name, int id, uint32_t style)
    : kind_(kind), name_(std::move(name)), id_(id), style_(style) {}

// Without an observer the change is simply kept in the control. The assertion ties changes that
// notify to the GUI thread.
void Control::Notify(Aspect aspect) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (observer_ != nullptr) observer_->ControlChanged(*this, aspect);
}

// Also tells which item changed and how, so the observer need not rebuild a whole list for one
// row.
void Control::NotifyAt(Aspect aspect, const ItemChange& change) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (observer_ != nullptr) observer_->ControlChangedAt(*this, aspect, change);
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Notify(Aspect::Text);
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Notify(Aspect::Enabled);
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Notify(Aspect::Visible);
}

void Control::SetReadOnly(bool read_only) {
  if (read_only_ == read_only) return;
  read_only_ = read_only;
  Notify(Aspect::ReadOnly);
}

void Control::SetTextLimit(std::size_t limit) {
  if (limit_ == limit) return;
  limit_ = limit;
  Notify(Aspect::Limit);
}

void Control::SetColors(COLORREF text, COLORREF background) {
  // Both colours are compared together, so changing the pair costs one notification.
  if (text_color_ == text && back_color_ == background) return;
  text_color_ = text;
  back_color_ = background;
  Notify(Aspect::Colors);
}

void Control::SetToolTip(const std::string& text) {
  if (tooltip_ == text) return;
  tooltip_ = text;
  Notify(Aspect::ToolTip);
}

void Control::SetMasked(bool masked) {
  if (Masked() == masked) return;
  // Masking has no field of its own; it is the kPassword bit of style_, and the other style bits
  // are kept.
  style_ = masked ? (style_ | kPassword) : (style_ & ~static_cast<uint32_t>(kPassword));
  Notify(Aspect::Masked);
}

// ---- CheckBox -------------------------------------------------------------

CheckBox::CheckBox(ControlKind kind, std::string name, int id, std::string group)
    : Control(kind, std::move(name), id), group_(std::move(group)) {}

CheckBox::CheckBox(ControlKind kind, std::string name, int id, std::string group, uint32_t style)
    : Control(kind, std::move(name), id, style), group_(std::move(group)) {}

void CheckBox::SetCheck(bool checked) {
  // This runs before the unchanged test, so checking a radio button that is already checked still
  // clears its group. Unchecking does not touch the others.
  if (checked && Kind() == ControlKind::Radio && Owner() != nullptr) {
    Owner()->ClearRadioGroup(group_, this);
  }
  if (checked_ == checked) return;
  checked_ = checked;
  Notify(Aspect::Check);
}

// ---- ListBox / ComboBox ---------------------------------------------------

ListBox::ListBox(ControlKind kind, std::string name, int id, uint32_t style)
    : Control(kind, std::move(name), id, style) {}

int ListBox::AddString(const std::string& item) { return InsertString(-1, item); }

int ListBox::InsertString(int index, const std::string& item) {
  // An index out of range means append, which is how AddString uses -1. The position really used
  // is returned.
  if (index < 0 || index > Count()) index = Count();
  items_.insert(items_.begin() + index, item);
  data_.insert(data_.begin() + index, 0);
  selected_.insert(selected_.begin() + index, 0);
  // The selection follows its item: with item 2 selected, inserting at 2 makes it 3. kNone has to
  // be negative for this test to leave an empty selection alone.
  if (sel_ >= index) ++sel_;
  NotifyAt(Aspect::Items, {ItemChange::Inserted, index});
  return index;
}

bool ListBox::DeleteString(int index) {
  if (index < 0 || index >= Count()) return false;
  items_.erase(items_.begin() + index);
  data_.erase(data_.begin() + index);
  selected_.erase(selected_.begin() + index);
  // Deleting the selected item leaves none selected; deleting an earlier one moves the index down,
  // so 4 becomes 3. Only the Items notice goes out, so an observer must take the new selection
  // from it.
  if (sel_ == index) {
    sel_ = kNone;
  } else if (sel_ > index) {
    --sel_;
  }
  NotifyAt(Aspect::Items, {ItemChange::Removed, index});
  return true;
}

void ListBox::ResetContent() { SetItems({}); }

// New items start with data 0 and no selection, even where the texts equal the old ones.
// ResetContent is this call with an empty list.
void ListBox::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  data_.assign(items.size(), 0);
  selected_.assign(items.size(), 0);
  sel_ = kNone;
  NotifyAt(Aspect::Items, {ItemChange::Reset});
}

std::string ListBox::ItemText(int index) const {
  if (index < 0 || index >= Count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

// The comparison is exact, including letter case, and the first of several equal items wins.
int ListBox::FindStringExact(const std::string& item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? kNone : static_cast<int>(it - items_.begin());
}

bool ListBox::SetCurSel(int index) {
  // A bad index clears the selection instead of being ignored. In a list of 3, both 7 and kNone
  // leave nothing selected, but 7 returns false and kNone returns true.
  const bool valid = index >= 0 && index < Count();
  const int sel = valid ? index : kNone;
  // A drop-down list shows its choice's text, and none without a choice; an
  // editable combo box keeps the text typed when nothing is chosen.
  if (Kind() == ControlKind::ComboBox && (sel != kNone || !HasStyle(kEditable))) SetTextSilently(ItemText(sel));
  if (HasStyle(kMultiSelect)) {  // the single-selection call selects that item alone
    std::vector<uint8_t> only(selected_.size(), 0);
    if (sel != kNone) only[static_cast<std::size_t>(sel)] = 1;
    // Comparing the flags as well as sel_ catches the case where the caret stays put but other
    // items lose their selection.
    if (only != selected_ || sel != sel_) {
      selected_ = std::move(only);
      sel_ = sel;
      Notify(Aspect::Selection);
    }
    return valid || index == kNone;
  }
  if (sel != sel_) {
    sel_ = sel;
    Notify(Aspect::Selection);
  }
  return valid || index == kNone;
}

bool ListBox::SelectString(const std::string& item) {
  const int index = FindStringExact(item);
  // Unlike SetCurSel with a bad index, a text that is not found leaves the selection as it was.
  if (index == kNone) return false;
  return SetCurSel(index);
}

bool ListBox::SetItemData(int index, uint32_t data) {
  if (index < 0 || index >= Count()) return false;
  // Item data is not displayed, so no notification is sent.
  data_[static_cast<std::size_t>(index)] = data;
  return true;
}

uint32_t ListBox::ItemData(int index) const {
  // 0 is also the value of an item whose data was not set, so it does not prove a bad index.
  if (index < 0 || index >= Count()) return 0;
  return data_[static_cast<std::size_t>(index)];
}

bool ListBox::SetSel(int index, bool selected) {
  if (!HasStyle(kMultiSelect)) {
    // With single selection -1 is refused; it means "every item" only in the multi-select branch
    // below.
    if (index < 0 || index >= Count()) return false;
    if (selected) return SetCurSel(index);
    // Deselecting an item that is not the selected one changes nothing and still succeeds.
    if (sel_ == index) SetCurSel(kNone);
    return true;
  }
  if (index < -1 || index >= Count()) return false;
  if (ChangeMultiSelection(selected_, sel_, Count(), index, selected)) Notify(Aspect::Selection);
  return true;
}

bool ListBox::GetSel(int index) const {
  if (index < 0 || index >= Count()) return false;
  // The style decides which field counts: sel_ for single selection, the flags for multi-select,
  // where sel_ is only the caret.
  if (!HasStyle(kMultiSelect)) return index == sel_;
  return selected_[static_cast<std::size_t>(index)] != 0;
}

int ListBox::GetSelCount() const { return static_cast<int>(GetSelItems().size()); }

// Going through GetSel makes this work in both modes. The indices come out in rising order, and
// single selection gives one at most.
std::vector<int> ListBox::GetSelItems() const {
  std::vector<int> out;
  for (int i = 0; i < Count(); ++i) {
    if (GetSel(i)) out.push_back(i);
  }
  return out;
}

bool ListBox::EnsureVisible(int index) {
  if (index < 0 || index >= Count()) return false;
  ensured_ = index;
  // Sent even when the index equals the last one, as the item may have been scrolled away since.
  NotifyAt(Aspect::Scroll, {ItemChange::Changed, index});
  return true;
}

// ---- ListView -------------------------------------------------------------

ListView::ListView(std::string name, int id, uint32_t style)
    : Control(ControlKind::ListView, std::move(name), id, style) {}

void ListView::SetColumns(const std::vector<Column>& columns) {
  columns_ = columns;
  Notify(Aspect::Columns);
}

int ListView::InsertColumn(int index, const Column& column) {
  const int count = static_cast<int>(columns_.size());
  if (index < 0 || index > count) index = count;
  // Cells are stored by column index and are not shifted here, so columns should be in place
  // before rows are filled.
  columns_.insert(columns_.begin() + index, column);
  Notify(Aspect::Columns);
  return index;
}

int ListView::InsertItem(int row, const std::string& text) {
  if (row < 0 || row > ItemCount()) row = ItemCount();
  // The new row holds only its first cell; SetItemText adds the others when they are written.
  rows_.insert(rows_.begin() + row, std::vector<std::string>{text});
  data_.insert(data_.begin() + row, 0);
  selected_.insert(selected_.begin() + row, 0);
  if (sel_ >= row) ++sel_;
  NotifyAt(Aspect::Rows, {ItemChange::Inserted, row});
  return row;
}

bool ListView::SetItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= ItemCount() || column < 0) return false;
  // The upper limit applies only once columns exist; before that, any column from 0 up is
  // accepted.
  if (!columns_.empty() && column >= static_cast<int>(columns_.size())) return false;
  auto& cells = rows_[static_cast<std::size_t>(row)];
  // Writing column 3 of a row with one cell grows it to four, with columns 1 and 2 empty.
  if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
  if (cells[static_cast<std::size_t>(column)] == text) return true;
  cells[static_cast<std::size_t>(column)] = text;
  NotifyAt(Aspect::Rows, {ItemChange::Changed, row, column});
  return true;
}

std::string ListView::ItemText(int row, int column) const {
  if (row < 0 || row >= ItemCount() || column < 0) return {};
  const auto& cells = rows_[static_cast<std::size_t>(row)];
  // A short row is normal: cells not yet written read as empty.
  if (static_cast<std::size_t>(column) >= cells.size()) return {};
  return cells[static_cast<std::size_t>(column)];
}

const std::vector<std::string>& ListView::Row(int row) const {
  // A static empty row gives the returned reference something lasting to refer to when `row` is
  // bad. A reference to a real row holds only until the rows change.
  static const std::vector<std::string> kEmpty;
  if (row < 0 || row >= ItemCount()) return kEmpty;
  return rows_[static_cast<std::size_t>(row)];
}

bool ListView::DeleteItem(int row) {
  if (row < 0 || row >= ItemCount()) return false;
  rows_.erase(rows_.begin() + row);
  data_.erase(data_.begin() + row);
  selected_.erase(selected_.begin() + row);
  // Same rule as in ListBox::DeleteString: the selection is dropped with its row or moves down
  // with it, and only the Rows notice reports it.
  if (sel_ == row) {
    sel_ = kNone;
  } else if (sel_ > row) {
    --sel_;
  }
  NotifyAt(Aspect::Rows, {ItemChange::Removed, row});
  return true;
}

void ListView::DeleteAllItems() {
  rows_.clear();
  data_.clear();
  selected_.clear();
  sel_ = kNone;
  NotifyAt(Aspect::Rows, {ItemChange::Reset});
}

bool ListView::SetSelectedRow(int row) {
  // Follows ListBox::SetCurSel: a bad row clears the selection, and the result is false unless
  // kNone was asked for. In multi-select mode the row becomes the only one selected.
  const bool valid = row >= 0 && row < ItemCount();
  const int sel = valid ? row : kNone;
  if (HasStyle(kMultiSelect)) {
    std::vector<uint8_t> only(selected_.size(), 0);
    if (sel != kNone) only[static_cast<std::size_t>(sel)] = 1;
    if (only != selected_ || sel != sel_) {
      selected_ = std::move(only);
      sel_ = sel;
      Notify(Aspect::Selection);
    }
    return valid || row == kNone;
  }
  if (sel != sel_) {
    sel_ = sel;
    Notify(Aspect::Selection);
  }
  return valid || row == kNone;
}

bool ListView::SetRowSelected(int row, bool selected) {
  if (!HasStyle(kMultiSelect)) {
    if (row < 0 || row >= ItemCount()) return false;
    if (selected) return SetSelectedRow(row);
    if (sel_ == row) SetSelectedRow(kNone);
    return true;
  }
  // Here -1 selects or deselects every row at once; the single-selection branch above rejects it.
  if (row < -1 || row >= ItemCount()) return false;
  if (ChangeMultiSelection(selected_, sel_, ItemCount(), row, selected)) Notify(Aspect::Selection);
  return true;
}

bool ListView::IsRowSelected(int row) const {
  if (row < 0 || row >= ItemCount()) return false;
  if (!HasStyle(kMultiSelect)) return row == sel_;
  return selected_[static_cast<std::size_t>(row)] != 0;
}

std::vector<int> ListView::SelectedRows() const {
  std::vector<int> out;
  for (int i = 0; i < ItemCount(); ++i) {
    if (IsRowSelected(i)) out.push_back(i);
  }
  return out;
}

bool ListView::SetItemData(int row, uint32_t data) {
  if (row < 0 || row >= ItemCount()) return false;
  data_[static_cast<std::size_t>(row)] = data;
  return true;
}

uint32_t ListView::ItemData(int row) const {
  if (row < 0 || row >= ItemCount()) return 0;
  return data_[static_cast<std::size_t>(row)];
}

bool ListView::EnsureVisible(int row) {
  if (row < 0 || row >= ItemCount()) return false;
  ensured_ = row;
  NotifyAt(Aspect::Scroll, {ItemChange::Changed, row});
  return true;
}

// ---- RangeControl ---------------------------------------------------------

RangeControl::RangeControl(ControlKind kind, std::string name, int id, uint32_t style)
    : Control(kind, std::move(name), id, style) {}

void RangeControl::SetRange(int min, int max) {
  // The swap must come before the clamp, because std::clamp requires its lower bound not to exceed
  // the upper.
  if (min > max) std::swap(min, max);
  min_ = min;
  max_ = max;
  // A narrower range can move the position: 80 becomes 50 when the range shrinks to 0 to 50. That
  // is announced as a Range change only, without a Position notice.
  pos_ = std::clamp(pos_, min_, max_);
  Notify(Aspect::Range);
}

void RangeControl::SetPos(int pos) {
  // Clamping before comparing keeps repeated overshoots silent: at a maximum of 100, setting 150
  // while already at 100 notifies nobody.
  pos = std::clamp(pos, min_, max_);
  if (pos == pos_) return;
  pos_ = pos;
  Notify(Aspect::Position);
}

void RangeControl::SetTickFrequency(int tick) {
  // Negative frequencies are stored as 0. The change is reported under the Range aspect, even when
  // the value is the same.
  tick_ = tick < 0 ? 0 : tick;
  Notify(Aspect::Range);
}

}  // namespace ui
