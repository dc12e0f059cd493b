// Layout descriptions: a form's controls and their arrangement as data.
//
// A description is a tree of rows, columns, grids and titled groups whose
// leaves are controls; renderers turn it into their own layouts (no pixel
// coordinates). Descriptions live in resources/ and read like this:
//
//   using namespace ui::lay;
//   FormSpec spec{"Port", Col({
//       Group("Connection", Grid(2, {Text("Port:"), Combo("port", 1009),
//                                    Text("Baud:"), Combo("baud", 1010)})),
//       Check("reset", "Do not reset", 1011),
//       OkCancel()})};
//
// Every control leaf names the control (the name the dialog uses) and may
// give its template id. Static texts without a name are not addressable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/control.h"

namespace ui {

// Result codes of modal forms and message boxes; the button ids of the
// original templates (OK is 1, Cancel 2).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct ControlSpec {
  ControlKind kind = ControlKind::Label;
  std::string name;
  int id = 0;
  std::string text;                 // caption, initial text, group title
  std::vector<std::string> items;   // list and combo entries
  std::vector<Column> columns;      // list view columns
  std::string group;                // radio group
  uint32_t style = kStyleNone;
  int min = 0, max = 100;           // range controls
  std::size_t limit = 0;            // text limit
  bool readOnly = false;
  bool disabled = false;
  bool hidden = false;
  int minWidth = 0;                 // characters; 0 = the renderer's choice
  int minLines = 0;                 // text lines or list rows always shown; 0 = the renderer's choice
  bool fixedPitch = false;          // text in a fixed-pitch font (columns line up)
  bool fixedWidth = false;          // exactly minWidth characters wide; never grows
  bool fixedLines = false;          // exactly minLines lines tall; never grows
  bool newestFirst = false;         // a text whose newest lines come first: shown from its top
};

// Slot: a named grid (gridColumns wide) that takes controls added at run
// time (Form::AddControl), filled row by row.
enum class NodeType : uint8_t { Control, Row, Column, Grid, Group, Stretch, Pages, Slot };

struct LayoutNode {
  NodeType type = NodeType::Column;
  ControlSpec control;              // NodeType::Control; Group keeps its title here, Slot its name
  int gridColumns = 0;              // NodeType::Grid
  int grow = 0;                     // share of the free space in its row or column; 0 = none
  std::vector<LayoutNode> children;

  // Modifiers for control leaves; each returns the changed copy.
  LayoutNode Id(int id) const;
  LayoutNode Items(std::vector<std::string> items) const;
  LayoutNode Columns(std::vector<Column> columns) const;
  LayoutNode Range(int min, int max) const;
  LayoutNode Limit(std::size_t chars) const;
  LayoutNode ReadOnly() const;
  LayoutNode Disabled() const;
  LayoutNode Hidden() const;
  LayoutNode Styled(uint32_t style) const;
  LayoutNode Width(int chars) const;
  // A multi-line edit, list or static text shows at least `lines` lines
  // (list rows); such a static text reads as a block from its top edge.
  LayoutNode Lines(int lines) const;
  LayoutNode FixedPitch() const;
  // The control is exactly as wide as Width asks (a box for a few digits in
  // a long row of such boxes).
  LayoutNode FixedWidth() const;
  // The control is exactly as tall as Lines asks: a log that keeps that many
  // lines shows no blank rows under its newest one.
  LayoutNode FixedLines() const;
  // A multi-line text whose newest lines come first (a header, then the
  // newest entry): whenever its text changes it shows from its top, where a
  // log shows its last lines.
  LayoutNode NewestFirst() const;
  LayoutNode Initial(std::string text) const;
  // Any node inside a Row or Column: its share of the space the row or
  // column has beyond what its children need. Nodes with share 0 keep their
  // natural size while a sibling has a share.
  LayoutNode Grow(int share) const;
};

struct FormSpec {
  std::string title;
  LayoutNode layout;
};

// Builders of layout descriptions.
namespace lay {
LayoutNode Row(std::initializer_list<LayoutNode> children);
LayoutNode Col(std::initializer_list<LayoutNode> children);
LayoutNode Grid(int columns, std::initializer_list<LayoutNode> children);
LayoutNode Group(std::string title, LayoutNode content);
LayoutNode Stretch();
// Where a property sheet's pages go.
LayoutNode Pages();

LayoutNode Text(std::string caption, std::string name = {}, int id = 0);
LayoutNode Edit(std::string name, int id = 0);
LayoutNode MultiEdit(std::string name, int id = 0);
LayoutNode Button(std::string name, std::string caption, int id = 0);
LayoutNode Check(std::string name, std::string caption, int id = 0);
LayoutNode Radio(std::string name, std::string caption, std::string group, int id = 0);
LayoutNode Combo(std::string name, int id = 0);          // drop-down list
LayoutNode EditCombo(std::string name, int id = 0);      // the user may type
LayoutNode List(std::string name, int id = 0);
LayoutNode Report(std::string name, int id = 0);         // list view with columns
LayoutNode Tree(std::string name, int id = 0);           // CTreeCtrlX
LayoutNode ProgressBar(std::string name, int id = 0);
LayoutNode Slider(std::string name, int id = 0);
LayoutNode Spin(std::string name, int id = 0);
// A picture the dialog paints (ImageControl), with mouse tracking.
LayoutNode Image(std::string name, int id = 0);
// Read-only text of coloured runs (RichText).
LayoutNode ColoredText(std::string name, int id = 0);
// Where controls added at run time go: a grid of `columns` filled row by row.
LayoutNode Slot(std::string name, int columns = 1);
// A right-aligned row with "OK" (IDOK) and "Cancel" (IDCANCEL).
LayoutNode OkCancel();
}  // namespace lay

}  // namespace ui
