// CTreeCtrlX: a tree control whose items may carry their own text colour and
// font, used to colour network nodes by state.
//
// Each item given a colour or a font has one Color_Font record; bold is the
// item's own state, kept apart from the record. How an item is drawn (Look):
//   selected item            control font (weight 700 when bold), the
//                            selection colours: highlight text on highlight
//   item without a record    control font (700 when bold), window text on window
//   item with a record       its colour, or window text when it has none;
//                            its font when the face name is set, else the
//                            control font; weight 700 when bold whatever the
//                            stored weight; background window colour
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/control.h"

namespace ui {

struct LogFont {
  int height = 0;          // pixels; 0 = the control's size
  int weight = 400;        // 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  std::string faceName;    // empty = no font of its own
  bool operator==(const LogFont&) const = default;
};

// The system colours a tree is drawn with.
struct TreeColours {
  COLORREF windowText = Rgb(0, 0, 0);
  COLORREF window = Rgb(255, 255, 255);
  COLORREF highlightText = Rgb(255, 255, 255);
  COLORREF highlight = Rgb(0, 120, 215);
};

using HTREEITEM = uint32_t;
inline constexpr HTREEITEM kNoItem = 0;    // also "insert at the root"
inline constexpr HTREEITEM kLastItem = 0xFFFFFFFF;  // insert after the last sibling
inline constexpr HTREEITEM kFirstItem = 0xFFFFFFFE;  // insert before the first sibling

class CTreeCtrlX : public Control {
 public:
  struct Color_Font {
    COLORREF color = kNoColor;
    LogFont logfont;
  };

  struct ItemLook {
    COLORREF text;
    COLORREF background;
    LogFont font;
    bool operator==(const ItemLook&) const = default;
  };

  CTreeCtrlX(std::string name, int id);

  // Structure. Handles are never reused within one control.
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = kNoItem,
                       HTREEITEM after = kLastItem);
  // Deletes the item with its subtree, and their colour and font records.
  bool DeleteItem(HTREEITEM item);
  bool DeleteAllItems();
  bool Exists(HTREEITEM item) const { return items_.count(item) != 0; }
  std::size_t GetCount() const { return items_.size(); }
  HTREEITEM GetRootItem() const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  const std::vector<HTREEITEM>& Children(HTREEITEM parent) const;  // kNoItem: top level
  bool ItemHasChildren(HTREEITEM item) const { return !Children(item).empty(); }

  std::string GetItemText(HTREEITEM item) const;
  bool SetItemText(HTREEITEM item, const std::string& text);
  uint32_t GetItemData(HTREEITEM item) const;
  bool SetItemData(HTREEITEM item, uint32_t data);
  bool Expand(HTREEITEM item, bool expand);
  bool IsExpanded(HTREEITEM item) const;
  // Text shown while the mouse rests on the item ("" = none).
  bool SetItemToolTip(HTREEITEM item, const std::string& text);
  std::string GetItemToolTip(HTREEITEM item) const;
  // Opens the item's ancestors and scrolls it into view; Ensured() is the
  // item last asked for.
  bool EnsureVisible(HTREEITEM item);
  HTREEITEM Ensured() const { return ensured_; }

  HTREEITEM GetSelectedItem() const { return selected_; }
  bool SelectItem(HTREEITEM item);  // kNoItem clears

  // Colour, font and bold.
  bool SetItemFont(HTREEITEM item, const LogFont& font);
  bool SetItemColor(HTREEITEM item, COLORREF color);
  bool SetItemBold(HTREEITEM item, bool bold);
  bool GetItemFont(HTREEITEM item, LogFont* out) const;
  COLORREF GetItemColor(HTREEITEM item) const;
  bool GetItemBold(HTREEITEM item) const;
  bool HasColorFont(HTREEITEM item) const { return look_.count(item) != 0; }

  // How the item is drawn (table above).
  ItemLook Look(HTREEITEM item, const LogFont& controlFont, const TreeColours& colours) const;

 private:
  struct Item {
    std::string text;
    HTREEITEM parent = kNoItem;
    std::vector<HTREEITEM> children;
    std::string tip;
    uint32_t data = 0;
    bool bold = false;
    bool expanded = false;
  };
  std::vector<HTREEITEM>& ChildList(HTREEITEM parent);
  void Forget(HTREEITEM item);

  std::unordered_map<HTREEITEM, Item> items_;
  std::unordered_map<HTREEITEM, Color_Font> look_;
  std::vector<HTREEITEM> roots_;
  HTREEITEM next_ = 1;
  HTREEITEM selected_ = kNoItem;
  HTREEITEM ensured_ = kNoItem;
};

}  // namespace ui
