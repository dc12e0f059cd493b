/*
 * Builds the tree of nodes that describes a dialog. The functions in lay make the nodes:
 * containers copy in their children, leaves carry the spec of one control. The LayoutNode methods
 * refine a node by returning a changed copy, so calls chain and the node they start from stays as
 * it was. No control is created here; Form builds them from the finished description.
 */
#include "ui/layout.h"

namespace ui {

// Copies the whole node, children included, as the other modifiers do, so a result that is dropped
// changes nothing.
LayoutNode LayoutNode::Id(int id) const {
  LayoutNode n = *this;
  n.control.id = id;
  return n;
}

LayoutNode LayoutNode::Items(std::vector<std::string> items) const {
  LayoutNode n = *this;
  n.control.items = std::move(items);
  return n;
}

LayoutNode LayoutNode::Columns(std::vector<Column> columns) const {
  LayoutNode n = *this;
  n.control.columns = std::move(columns);
  return n;
}

LayoutNode LayoutNode::Range(int min, int max) const {
  LayoutNode n = *this;
  n.control.min = min;
  n.control.max = max;
  return n;
}

LayoutNode LayoutNode::Limit(std::size_t chars) const {
  LayoutNode n = *this;
  n.control.limit = chars;
  return n;
}

LayoutNode LayoutNode::ReadOnly() const {
  LayoutNode n = *this;
  n.control.readOnly = true;
  return n;
}

LayoutNode LayoutNode::Disabled() const {
  LayoutNode n = *this;
  n.control.disabled = true;
  return n;
}

LayoutNode LayoutNode::Hidden() const {
  LayoutNode n = *this;
  n.control.hidden = true;
  return n;
}

LayoutNode LayoutNode::Styled(uint32_t style) const {
  LayoutNode n = *this;
  // Adds to the flags already set, so MultiEdit(...).Styled(x) stays multiline; no flag can be
  // cleared this way.
  n.control.style |= style;
  return n;
}

LayoutNode LayoutNode::Width(int chars) const {
  LayoutNode n = *this;
  n.control.minWidth = chars;
  return n;
}

LayoutNode LayoutNode::Lines(int lines) const {
  LayoutNode n = *this;
  // A negative count is stored as 0: Lines(-2) gives 0, Lines(3) gives 3.
  n.control.minLines = lines < 0 ? 0 : lines;
  return n;
}

LayoutNode LayoutNode::FixedPitch() const {
  LayoutNode n = *this;
  n.control.fixedPitch = true;
  return n;
}

LayoutNode LayoutNode::FixedWidth() const {
  LayoutNode n = *this;
  n.control.fixedWidth = true;
  return n;
}

LayoutNode LayoutNode::FixedLines() const {
  LayoutNode n = *this;
  n.control.fixedLines = true;
  return n;
}

LayoutNode LayoutNode::NewestFirst() const {
  LayoutNode n = *this;
  n.control.newestFirst = true;
  return n;
}

// The share belongs to the node, not to its control spec, so containers can carry one too.
LayoutNode LayoutNode::Grow(int share) const {
  LayoutNode n = *this;
  n.grow = share < 0 ? 0 : share;
  return n;
}

LayoutNode LayoutNode::Initial(std::string text) const {
  LayoutNode n = *this;
  n.control.text = std::move(text);
  return n;
}

namespace lay {
namespace {

LayoutNode Container(NodeType type, std::initializer_list<LayoutNode> children) {
  LayoutNode n;
  n.type = type;
  // Elements of an initializer_list are const, so the children are copied, not moved.
  n.children.assign(children.begin(), children.end());
  return n;
}

// Captions come from the dialog templates, which pad some with blanks; the
// layout places them, so the blanks go.
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  // An empty or all-blank text has no character to keep, and substr from npos would throw.
  if (first == std::string::npos) return {};
  // For "  Port " first is 2 and the last non-blank is 5, so 5 - 2 + 1 = 4 characters remain.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

LayoutNode Leaf(ControlKind kind, std::string name, int id, std::string text = {},
                uint32_t style = kStyleNone) {
  LayoutNode n;
  n.type = NodeType::Control;
  n.control.kind = kind;
  n.control.name = std::move(name);
  n.control.id = id;
  n.control.text = std::move(text);
  n.control.style = style;
  return n;
}

}  // namespace

LayoutNode Row(std::initializer_list<LayoutNode> children) { return Container(NodeType::Row, children); }
LayoutNode Col(std::initializer_list<LayoutNode> children) { return Container(NodeType::Column, children); }

LayoutNode Grid(int columns, std::initializer_list<LayoutNode> children) {
  LayoutNode n = Container(NodeType::Grid, children);
  n.gridColumns = columns < 1 ? 1 : columns;
  return n;
}

// The title travels in the node's own control spec. There is one child, so several controls must
// first go into a Row, Col or Grid.
LayoutNode Group(std::string title, LayoutNode content) {
  LayoutNode n;
  n.type = NodeType::Group;
  n.control.kind = ControlKind::GroupBox;
  n.control.text = Trimmed(std::move(title));
  n.children.push_back(std::move(content));
  return n;
}

LayoutNode Stretch() {
  LayoutNode n;
  n.type = NodeType::Stretch;
  return n;
}

LayoutNode Pages() {
  LayoutNode n;
  n.type = NodeType::Pages;
  return n;
}

// Caption comes before name, the reverse of Button and Check; both are strings, so swapped
// arguments still compile.
LayoutNode Text(std::string caption, std::string name, int id) {
  return Leaf(ControlKind::Label, std::move(name), id, Trimmed(std::move(caption)));
}
LayoutNode Edit(std::string name, int id) { return Leaf(ControlKind::Edit, std::move(name), id); }
LayoutNode MultiEdit(std::string name, int id) {
  return Leaf(ControlKind::Edit, std::move(name), id, {}, kMultiline);
}
// The caption keeps its blanks, unlike those of Text, Check and Radio.
LayoutNode Button(std::string name, std::string caption, int id) {
  return Leaf(ControlKind::Button, std::move(name), id, std::move(caption));
}
LayoutNode Check(std::string name, std::string caption, int id) {
  return Leaf(ControlKind::CheckBox, std::move(name), id, Trimmed(std::move(caption)));
}
// Buttons of one form exclude each other when their group strings are equal.
LayoutNode Radio(std::string name, std::string caption, std::string group, int id) {
  LayoutNode n = Leaf(ControlKind::Radio, std::move(name), id, Trimmed(std::move(caption)));
  n.control.group = std::move(group);
  return n;
}
LayoutNode Combo(std::string name, int id) { return Leaf(ControlKind::ComboBox, std::move(name), id); }
LayoutNode EditCombo(std::string name, int id) {
  return Leaf(ControlKind::ComboBox, std::move(name), id, {}, kEditable);
}
LayoutNode List(std::string name, int id) { return Leaf(ControlKind::ListBox, std::move(name), id); }
LayoutNode Report(std::string name, int id) { return Leaf(ControlKind::ListView, std::move(name), id); }
LayoutNode Tree(std::string name, int id) { return Leaf(ControlKind::Tree, std::move(name), id); }
LayoutNode ProgressBar(std::string name, int id) {
  return Leaf(ControlKind::Progress, std::move(name), id);
}
LayoutNode Slider(std::string name, int id) { return Leaf(ControlKind::Slider, std::move(name), id); }
LayoutNode Spin(std::string name, int id) { return Leaf(ControlKind::Spin, std::move(name), id); }
LayoutNode Image(std::string name, int id) { return Leaf(ControlKind::Image, std::move(name), id); }
LayoutNode ColoredText(std::string name, int id) { return Leaf(ControlKind::RichText, std::move(name), id); }

// Holds no children: Form::AddControl finds the slot by this name at run time. As in Grid, a
// column count below 1 becomes 1.
LayoutNode Slot(std::string name, int columns) {
  LayoutNode n;
  n.type = NodeType::Slot;
  n.control.name = std::move(name);
  n.gridColumns = columns < 1 ? 1 : columns;
  return n;
}

// The ids matter: with no handler bound, a click on these buttons ends the form through OnOK or
// OnCancel. The names "ok" and "cancel" are then taken for controls added at run time.
LayoutNode OkCancel() {
  return Row({Stretch(), Button("ok", "OK", IDOK).Styled(kDefaultButton),
              Button("cancel", "Cancel", IDCANCEL)});
}

}  // namespace lay
}  // namespace ui
