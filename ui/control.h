// Controls of a form: plain C++ state that a renderer mirrors.
//
// A control is named (the name a dialog uses to find it) and may carry the
// numeric id of its original dialog template (0 = none). Setters change the
// state on the GUI thread and tell the renderer (the control's observer) what
// changed; they never fire events. Events come only from the user: the
// renderer (or a test script) calls Form::UserClicks and its relatives, which
// change the state and then call the handlers that the dialog bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Form;
class Control;

using COLORREF = uint32_t;  // 0x00BBGGRR
inline constexpr COLORREF kNoColor = 0xFFFFFFFF;  // the system's colour
constexpr COLORREF Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

enum class ControlKind : uint8_t {
  Label,     // static text
  Edit,      // edit box, single or multi-line
  Button,    // push button
  CheckBox,  // check box
  Radio,     // radio button; radios with the same group name exclude each other
  ComboBox,  // drop-down list, or editable with the Editable style
  ListBox,   // list of strings
  ListView,  // report list with columns
  Tree,      // CTreeCtrlX
  Progress,  // progress bar
  Slider,    // track bar
  Spin,      // number box with a range
  GroupBox,  // titled frame; its contents are laid out inside it
  Image,     // pixel buffer filled by the dialog, with mouse tracking
  RichText,  // read-only text of coloured runs
};

const char* KindName(ControlKind kind);

// What the user did to a control (or, with an empty control name, to the form).
enum class Event : uint8_t {
  Clicked,      // button, check box, radio
  Changed,      // text edited, slider or spin moved
  SelChanged,   // list, combo, list view or tree selection changed
  DoubleClick,  // list box, list view, tree
  Show,         // form shown (control name empty)
  Close,        // form ended or hidden by the user (control name empty)
  RightClick,   // list box, list view or tree row clicked with the right button (EventPoint: screen)
  MouseMove,    // mouse over an image (EventPoint: image pixel)
  GotFocus,     // control took the keyboard focus
  LostFocus,    // control gave the keyboard focus away
  Minimized,    // form minimised by the user (control name empty)
  Restored,     // form restored by the user (control name empty)
};

// The part of a control's state that a setter changed.
enum class Aspect : uint8_t {
  Text, Check, Items, Selection, Rows, Columns, Enabled, Visible, ReadOnly, Limit, Range,
  Position, TreeItems, TreeLook, Masked,
  Colors,    // text or background colour
  ToolTip,   // tooltip text of the control, or of a tree item (ItemChange::item)
  Image,     // image pixels or size
  Scroll,    // a row or item must be brought into view (ItemChange)
};

// Where a list, list view or tree changed, so that a renderer updates that
// row, cell or item alone. Rows and indexes count after the change.
struct ItemChange {
  enum Kind : uint8_t {
    Inserted,  // row `index` or tree item `item` is new
    Removed,   // row `index` or tree item `item` (with its subtree) is gone
    Changed,   // cell (`index`, `column`; column -1: the row) or item text changed
    Expanded,  // tree item `item` opened or closed
    Reset,     // everything changed
  };
  Kind kind = Reset;
  int index = -1;
  int column = -1;
  uint32_t item = 0;  // HTREEITEM
};

// Static style bits, fixed by the layout description.
enum Style : uint32_t {
  kStyleNone = 0,
  kMultiline = 1u << 0,    // edit: several lines, scrolls vertically
  kPassword = 1u << 1,     // edit: echoes dots
  kEditable = 1u << 2,     // combo box: the user may type text
  kDefaultButton = 1u << 3,
  kVertical = 1u << 4,     // slider, progress
  kNoSelectionDraw = 1u << 5,
  kPushLike = 1u << 6,     // check box drawn as a push button that stays down when checked
  kDigitsOnly = 1u << 7,   // edit: the user may type digits only
  kMultiSelect = 1u << 8,  // list box or list view: several items (rows) may be selected
};

// The renderer's view of a form's controls.
class ControlObserver {
 public:
  virtual void ControlChanged(Control& control, Aspect aspect) = 0;
  // One row, cell or tree item changed; observers that do not update in
  // place take it as a change of the whole aspect.
  virtual void ControlChangedAt(Control& control, Aspect aspect, const ItemChange& change) {
    (void)change;
    ControlChanged(control, aspect);
  }

 protected:
  virtual ~ControlObserver() = default;
};

// Labels, edits, buttons and group boxes are plain Controls.
class Control {
 public:
  Control(ControlKind kind, std::string name, int id, uint32_t style = kStyleNone);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int Id() const { return id_; }
  uint32_t GetStyle() const { return style_; }
  bool HasStyle(Style s) const { return (style_ & s) != 0; }

  // Text of an edit, caption of a label, button or group, edit text of an
  // editable combo box.
  const std::string& Text() const { return text_; }
  virtual void SetText(const std::string& text);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  // Most characters the user may type (0 = no limit). Like the platform's
  // limit it binds typing only; SetText stores what it is given.
  std::size_t TextLimit() const { return limit_; }
  void SetTextLimit(std::size_t limit);
  // Edits: whether the text is echoed as dots (starts as the kPassword style
  // says); a reveal switch turns it off and on.
  bool Masked() const { return HasStyle(kPassword); }
  void SetMasked(bool masked);

  // Own text and background colours (kNoColor: the system's).
  void SetColors(COLORREF text, COLORREF background);
  COLORREF TextColor() const { return text_color_; }
  COLORREF BackColor() const { return back_color_; }
  // Text shown while the mouse rests on the control ("" = none).
  const std::string& ToolTip() const { return tooltip_; }
  void SetToolTip(const std::string& text);
  // Where the last mouse event on the control happened: the screen point of
  // a right-click on a list, the pixel of an image under the mouse.
  Point EventPoint() const { return event_point_; }
  void SetEventPoint(Point where) { event_point_ = where; }

  Form* Owner() const { return owner_; }
  void SetObserver(ControlObserver* observer) { observer_ = observer; }

 protected:
  void Notify(Aspect aspect);
  void NotifyAt(Aspect aspect, const ItemChange& change);
  void SetTextSilently(const std::string& text) { text_ = text; }

 private:
  friend class Form;
  ControlKind kind_;
  std::string name_;
  int id_;
  uint32_t style_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  bool read_only_ = false;
  std::size_t limit_ = 0;
  COLORREF text_color_ = kNoColor;
  COLORREF back_color_ = kNoColor;
  std::string tooltip_;
  Point event_point_;
  Form* owner_ = nullptr;
  ControlObserver* observer_ = nullptr;
};

// Check box or radio button.
class CheckBox : public Control {
 public:
  CheckBox(ControlKind kind, std::string name, int id, std::string group);
  CheckBox(ControlKind kind, std::string name, int id, std::string group, uint32_t style);
  bool Checked() const { return checked_; }
  // Checking a radio clears the other radios of its group.
  void SetCheck(bool checked);
  const std::string& Group() const { return group_; }

 private:
  bool checked_ = false;
  std::string group_;
};

// List box or combo box: strings with a 32-bit value each and one selection.
class ListBox : public Control {
 public:
  static constexpr int kNone = -1;
  ListBox(ControlKind kind, std::string name, int id, uint32_t style);

  int AddString(const std::string& item);  // index of the new item
  int InsertString(int index, const std::string& item);  // -1 appends
  bool DeleteString(int index);
  void ResetContent();
  void SetItems(const std::vector<std::string>& items);  // replaces, no selection
  int Count() const { return static_cast<int>(items_.size()); }
  const std::vector<std::string>& Items() const { return items_; }
  std::string ItemText(int index) const;  // "" outside the list
  int FindStringExact(const std::string& item) const;  // kNone when absent

  int CurSel() const { return sel_; }
  // Selects `index` (kNone clears; an index outside the list clears and
  // returns false). A combo box's text follows its selection: a drop-down
  // list without a choice has no text (an editable one keeps its own).
  bool SetCurSel(int index);
  bool SelectString(const std::string& item);  // exact match
  std::string SelectedText() const { return ItemText(sel_); }

  bool SetItemData(int index, uint32_t data);
  uint32_t ItemData(int index) const;  // 0 outside the list

  // Multi-select list boxes (kMultiSelect): each item is selected or not;
  // CurSel is the item last selected. SetSel(-1, s) selects or clears all.
  bool SetSel(int index, bool selected);
  bool GetSel(int index) const;
  int GetSelCount() const;
  std::vector<int> GetSelItems() const;

  // Scrolls the item into view; Ensured() is the item last asked for.
  bool EnsureVisible(int index);
  int Ensured() const { return ensured_; }

 private:
  std::vector<std::string> items_;
  std::vector<uint32_t> data_;
  std::vector<uint8_t> selected_;  // multi-select: 1 per selected item
  int sel_ = kNone;
  int ensured_ = kNone;
};

enum class Align : uint8_t { Left, Right, Center };

struct Column {
  std::string title;
  int width = 80;  // pixels
  Align align = Align::Left;
};

// Report list: columns, rows of cells, a 32-bit value per row, one selected
// row (or, with kMultiSelect, any number of them).
class ListView : public Control {
 public:
  static constexpr int kNone = -1;
  ListView(std::string name, int id, uint32_t style = kStyleNone);

  void SetColumns(const std::vector<Column>& columns);
  int InsertColumn(int index, const Column& column);
  const std::vector<Column>& Columns() const { return columns_; }

  // Inserts a row whose first cell is `text`; -1 or past the end appends.
  int InsertItem(int row, const std::string& text);
  bool SetItemText(int row, int column, const std::string& text);
  std::string ItemText(int row, int column) const;  // "" outside the grid
  bool DeleteItem(int row);
  void DeleteAllItems();
  int ItemCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<std::string>& Row(int row) const;

  int SelectedRow() const { return sel_; }
  bool SetSelectedRow(int row);  // kNone clears; a multi-select list selects that row alone

  // Multi-select list views (kMultiSelect): each row is selected or not;
  // SelectedRow is the row last selected. SetRowSelected(-1, s) selects or
  // clears all. Without the style these follow the one selected row.
  bool SetRowSelected(int row, bool selected);
  bool IsRowSelected(int row) const;
  std::vector<int> SelectedRows() const;
  bool SetItemData(int row, uint32_t data);
  uint32_t ItemData(int row) const;

  // Scrolls the row into view; Ensured() is the row last asked for.
  bool EnsureVisible(int row);
  int Ensured() const { return ensured_; }

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<uint32_t> data_;
  std::vector<uint8_t> selected_;  // multi-select: 1 per selected row
  int sel_ = kNone;
  int ensured_ = kNone;
};

// Progress bar, slider or spin box: a position inside a range.
class RangeControl : public Control {
 public:
  RangeControl(ControlKind kind, std::string name, int id, uint32_t style);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Pos() const { return pos_; }
  // A reversed range is put in order; the position is kept inside it.
  void SetRange(int min, int max);
  void SetPos(int pos);  // clamped to the range
  int TickFrequency() const { return tick_; }
  void SetTickFrequency(int tick);

 private:
  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  int tick_ = 0;
};

}  // namespace ui
