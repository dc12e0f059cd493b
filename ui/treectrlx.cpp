/*
 * Holds a tree as a map from handles to items, where an item stores its parent's handle and an
 * ordered list of child handles, and roots_ lists the top level. Colours and fonts sit in a second
 * map under the same handles, so deleting an item has to clear both maps as well as the selection
 * and the last scroll target. Changes that affect the display are stored first and notified
 * afterwards, so an observer that reads back sees the new state. An unknown handle gives false,
 * kNoItem or an empty value. Look combines the item, its record and the selection into what is
 * drawn.
 */
#include "ui/treectrlx.h"

#include <algorithm>

namespace ui {

namespace {
// Lives as long as the program, so Children can return a reference even for a handle that does not
// exist.
const std::vector<HTREEITEM> kNoChildren;
constexpr int kBoldWeight = 700;
}  // namespace

CTreeCtrlX::CTreeCtrlX(std::string name, int id) : Control(ControlKind::Tree, std::move(name), id) {}

// The parent must be kNoItem or an existing item: at() throws for any other handle, so callers
// check first.
std::vector<HTREEITEM>& CTreeCtrlX::ChildList(HTREEITEM parent) {
  return parent == kNoItem ? roots_ : items_.at(parent).children;
}

const std::vector<HTREEITEM>& CTreeCtrlX::Children(HTREEITEM parent) const {
  if (parent == kNoItem) return roots_;
  auto it = items_.find(parent);
  return it == items_.end() ? kNoChildren : it->second.children;
}

HTREEITEM CTreeCtrlX::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
  if (parent != kNoItem && !Exists(parent)) return kNoItem;
  const HTREEITEM handle = next_++;
  Item item;
  item.text = text;
  item.parent = parent;
  items_.emplace(handle, std::move(item));
  auto& siblings = ChildList(parent);
  if (after == kFirstItem) {
    siblings.insert(siblings.begin(), handle);
  } else {
    // kLastItem is never in the list, so the search fails and the item is appended; the same
    // happens when `after` lies under another parent. With siblings 4 and 7, `after` 4 gives 4,
    // new, 7, while `after` 9 gives 4, 7, new.
    auto pos = std::find(siblings.begin(), siblings.end(), after);
    siblings.insert(pos == siblings.end() ? siblings.end() : pos + 1, handle);
  }
  NotifyAt(Aspect::TreeItems, {ItemChange::Inserted, -1, -1, handle});
  return handle;
}

// Removes an item and its subtree from both maps, children first. It leaves the parent's child
// list alone, so DeleteItem has to unlink the top item itself.
void CTreeCtrlX::Forget(HTREEITEM item) {
  auto it = items_.find(item);
  if (it == items_.end()) return;
  // Erasing from an unordered_map invalidates only the erased entry, so this item's child list
  // stays valid while its children go.
  for (HTREEITEM child : it->second.children) Forget(child);
  if (selected_ == item) selected_ = kNoItem;
  if (ensured_ == item) ensured_ = kNoItem;
  look_.erase(item);
  items_.erase(item);
}

bool CTreeCtrlX::DeleteItem(HTREEITEM item) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  auto& siblings = ChildList(it->second.parent);
  // Unlinked while the item still exists, because its parent handle is needed to find the list.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  // Forget clears selected_ when the selection lies anywhere in the subtree; comparing with the
  // old value shows whether a Selection notice is due.
  const HTREEITEM was_selected = selected_;
  Forget(item);
  NotifyAt(Aspect::TreeItems, {ItemChange::Removed, -1, -1, item});
  if (was_selected != selected_) Notify(Aspect::Selection);
  return true;
}

// Leaves next_ running, so a handle kept from before the reset does not match an item inserted
// later.
bool CTreeCtrlX::DeleteAllItems() {
  items_.clear();
  look_.clear();
  roots_.clear();
  selected_ = kNoItem;
  ensured_ = kNoItem;
  NotifyAt(Aspect::TreeItems, {ItemChange::Reset});
  return true;
}

HTREEITEM CTreeCtrlX::GetRootItem() const { return roots_.empty() ? kNoItem : roots_.front(); }

HTREEITEM CTreeCtrlX::GetParentItem(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? kNoItem : it->second.parent;
}

HTREEITEM CTreeCtrlX::GetChildItem(HTREEITEM item) const {
  const auto& children = Children(item);
  return children.empty() ? kNoItem : children.front();
}

HTREEITEM CTreeCtrlX::GetNextSiblingItem(HTREEITEM item) const {
  auto it = items_.find(item);
  if (it == items_.end()) return kNoItem;
  // A top-level item has kNoItem as its parent, for which Children returns roots_, so both cases
  // share this search.
  const auto& siblings = Children(it->second.parent);
  auto pos = std::find(siblings.begin(), siblings.end(), item);
  return (pos == siblings.end() || pos + 1 == siblings.end()) ? kNoItem : *(pos + 1);
}

std::string CTreeCtrlX::GetItemText(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? std::string{} : it->second.text;
}

bool CTreeCtrlX::SetItemText(HTREEITEM item, const std::string& text) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  // True means that the item exists, not that something changed; an equal text sends no
  // notification.
  if (it->second.text == text) return true;
  it->second.text = text;
  NotifyAt(Aspect::TreeItems, {ItemChange::Changed, -1, -1, item});
  return true;
}

uint32_t CTreeCtrlX::GetItemData(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? 0 : it->second.data;
}

bool CTreeCtrlX::SetItemData(HTREEITEM item, uint32_t data) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  it->second.data = data;
  return true;
}

bool CTreeCtrlX::Expand(HTREEITEM item, bool expand) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  if (it->second.expanded == expand) return true;
  it->second.expanded = expand;
  NotifyAt(Aspect::TreeItems, {ItemChange::Expanded, -1, -1, item});
  return true;
}

bool CTreeCtrlX::SetItemToolTip(HTREEITEM item, const std::string& text) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  if (it->second.tip == text) return true;
  it->second.tip = text;
  NotifyAt(Aspect::ToolTip, {ItemChange::Changed, -1, -1, item});
  return true;
}

std::string CTreeCtrlX::GetItemToolTip(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? std::string{} : it->second.tip;
}

bool CTreeCtrlX::EnsureVisible(HTREEITEM item) {
  if (!Exists(item)) return false;
  // Works from the nearest ancestor up to the top level, and only closed ancestors send a notice.
  // The item itself is not expanded. The Scroll notice comes last, when the whole path is open.
  for (HTREEITEM up = GetParentItem(item); up != kNoItem; up = GetParentItem(up)) Expand(up, true);
  ensured_ = item;
  NotifyAt(Aspect::Scroll, {ItemChange::Changed, -1, -1, item});
  return true;
}

bool CTreeCtrlX::IsExpanded(HTREEITEM item) const {
  auto it = items_.find(item);
  return it != items_.end() && it->second.expanded;
}

bool CTreeCtrlX::SelectItem(HTREEITEM item) {
  if (item != kNoItem && !Exists(item)) return false;
  if (item != selected_) {
    selected_ = item;
    Notify(Aspect::Selection);
  }
  return true;
}

bool CTreeCtrlX::SetItemFont(HTREEITEM item, const LogFont& font) {
  if (!Exists(item)) return false;
  look_[item].logfont = font;  // a new record starts with kNoColor
  Notify(Aspect::TreeLook);
  return true;
}

bool CTreeCtrlX::SetItemColor(HTREEITEM item, COLORREF color) {
  if (!Exists(item)) return false;
  look_[item].color = color;  // a new record starts without a face name
  Notify(Aspect::TreeLook);
  return true;
}

bool CTreeCtrlX::SetItemBold(HTREEITEM item, bool bold) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  // Stored in the item, so making it bold creates no record and HasColorFont keeps its answer.
  it->second.bold = bold;
  Notify(Aspect::TreeLook);
  return true;
}

// A record made by SetItemColor alone has no face name and counts as having no font. `out` may be
// null, and is left untouched when the result is false.
bool CTreeCtrlX::GetItemFont(HTREEITEM item, LogFont* out) const {
  auto it = look_.find(item);
  if (it == look_.end() || it->second.logfont.faceName.empty()) return false;
  if (out != nullptr) *out = it->second.logfont;
  return true;
}

COLORREF CTreeCtrlX::GetItemColor(HTREEITEM item) const {
  auto it = look_.find(item);
  return it == look_.end() ? kNoColor : it->second.color;
}

bool CTreeCtrlX::GetItemBold(HTREEITEM item) const {
  auto it = items_.find(item);
  return it != items_.end() && it->second.bold;
}

CTreeCtrlX::ItemLook CTreeCtrlX::Look(HTREEITEM item, const LogFont& controlFont,
                                      const TreeColours& colours) const {
  ItemLook look{colours.windowText, colours.window, controlFont};
  const bool bold = GetItemBold(item);
  // With nothing selected, selected_ equals kNoItem, so without the second test a lookup of
  // kNoItem would be drawn as selected.
  if (item == selected_ && item != kNoItem) {
    look.text = colours.highlightText;
    look.background = colours.highlight;
  } else if (auto it = look_.find(item); it != look_.end()) {
    if (it->second.color != kNoColor) look.text = it->second.color;
    if (!it->second.logfont.faceName.empty()) look.font = it->second.logfont;
  }
  // Applied last so that it overrides the weight of either font: a stored weight of 400 becomes
  // 700 on a bold item.
  if (bold) look.font.weight = kBoldWeight;
  return look;
}

}  // namespace ui
