#include "ui/qt/formview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFocusEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolTip>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

#include "ui/qt/statictext.h"
#include "ui/qt/textfields.h"
#include "ui/qt/treeview.h"
#include "ui/qt/widgets_more.h"
#include "ui/sheet.h"

namespace ui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Dialog texts mark mnemonics with '&' as Qt does; nothing to convert.
QString Caption(const std::string& s) { return Q(s); }

// Text lines (or list rows) of a widget, frame and margins included.
int LinesHeight(const TextArea& area, int lines) { return area.HeightFor(lines); }

int LinesHeight(const QAbstractItemView& view, int lines) {
  int row = view.fontMetrics().height() + 4;
  if (view.model() != nullptr && view.model()->rowCount() > 0) row = std::max(row, view.sizeHintForRow(0));
  int h = lines * row + 2 * view.frameWidth();
  if (const auto* tree = qobject_cast<const QTreeView*>(&view); tree != nullptr && !tree->isHeaderHidden()) {
    h += tree->header()->sizeHint().height();
  }
  return h;
}

// The width of a list view that shows all its columns whole: the header's
// length, the frame and room for the vertical scroll bar.
int ColumnsWidth(const QTreeView& view) {
  return view.header()->length() + 2 * view.frameWidth() +
         view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
}

// The room a scrolled view takes around the characters of its lines: its
// frame, the vertical scroll bar, and the margins of its items or document.
int ScrollChrome(const QAbstractScrollArea& area) {
  const QStyle& style = *area.style();
  int chrome = 2 * area.frameWidth() + style.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &area);
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(&area)) {
    chrome += 2 * static_cast<int>(text->document()->documentMargin());
  } else {
    chrome += 2 * (style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &area) + 1);
  }
  return chrome;
}

// A list or text area whose size hints reserve the width and lines its
// description asks for, in its current font. A scrolled view's natural
// height is its lines; it scrolls the rest.
template <class Base>
class Sized : public Base {
 public:
  Sized(int chars, int lines) : chars_(chars), lines_(lines) {}
  QSize sizeHint() const override { return Reserve(Base::sizeHint(), std::is_base_of_v<QAbstractScrollArea, Base>); }
  QSize minimumSizeHint() const override { return Reserve(Base::minimumSizeHint(), false); }

 private:
  QSize Reserve(QSize hint, bool natural) const {
    if (chars_ > 0) hint.setWidth(std::max(hint.width(), CharsWidth(this->fontMetrics(), chars_)));
    // A report list asks for the width of its columns, as fitted to their texts.
    if constexpr (std::is_base_of_v<QTreeView, Base>) {
      if (natural && !this->isHeaderHidden()) hint.setWidth(std::max(hint.width(), ColumnsWidth(*this)));
    }
    if (lines_ > 0) {
      const int h = LinesHeight(*this, lines_);
      hint.setHeight(natural ? h : std::max(hint.height(), h));
    }
    return hint;
  }
  int chars_, lines_;
};

// A push button given a width in characters asks for that width or its
// caption's, whichever is wider, with the style's margins around it: below
// the style's usual minimum of about eighty pixels, for rows of small
// buttons, yet never narrower than its caption.
class FieldButton : public QPushButton {
 public:
  explicit FieldButton(int chars) : chars_(chars) {}
  QSize sizeHint() const override {
    QSize hint = QPushButton::sizeHint();
    if (chars_ > 0) {
      const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
      QStyleOptionButton option;
      initStyleOption(&option);
      option.text.clear();  // the style's least width for a captioned button does not apply
      const QSize inner(std::max(fontMetrics().averageCharWidth() * chars_, caption.width()), caption.height());
      hint.setWidth(style()->sizeFromContents(QStyle::CT_PushButton, &option, inner, this).width());
    }
    return hint;
  }
  QSize minimumSizeHint() const override { return chars_ > 0 ? sizeHint() : QPushButton::minimumSizeHint(); }

 private:
  int chars_;
};

// Room a window manager takes for a title bar and borders; a window's frame
// is not known before it is shown.
constexpr QSize kFrameAllowance(8, 32);
// A screen that reports no panel may still get one: a window leaves room
// for it at the screen's bottom edge (a 768 pixel screen keeps windows 736
// pixels tall, frame included).
constexpr int kPanelAllowance = 32;

// The room a window's content may take on `screen`: the free area less a
// panel the screen does not report and less the window's frame.
QSize ContentRoom(const QScreen& screen) {
  QSize room = screen.availableGeometry().size();
  room.setHeight(std::min(room.height(), screen.geometry().height() - kPanelAllowance));
  return room - kFrameAllowance;
}

// The scroll area of FitToScreen and of a sheet's pages. A window's area
// asks for the view's size, capped at the screen's free area less the
// window's chrome (margins, menu bar, frame). A page's area asks for the
// page's size, shown or not, so that a sheet is as large as its largest
// page and keeps one size from tab to tab; it can be made as small as a
// few lines: a sheet larger than the screen scrolls its pages, its buttons
// stay in view.
class FitArea : public QScrollArea {
 public:
  FitArea(QWidget* view, bool page) : page_(page) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(view);
    // The view shows on whatever it sits on (a window, a tab), as without the area.
    view->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    view->installEventFilter(this);
  }
  QSize sizeHint() const override {
    const QSize hint = widget()->sizeHint();
    return page_ ? hint : Capped(hint);
  }
  QSize minimumSizeHint() const override {
    const QSize least = widget()->minimumSizeHint();
    if (!page_) return Capped(least);
    // A page that fills a list while it opens never widens a sheet on
    // screen: it scrolls sideways instead.
    const int lines = 8 * fontMetrics().lineSpacing();
    return {std::min(least.width(), 3 * lines) + style()->pixelMetric(QStyle::PM_ScrollBarExtent),
            std::min(least.height(), lines)};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  QSize Capped(QSize hint) const {
    QSize room = ContentRoom(*screen());
    if (const QLayout* chrome = window() != this ? window()->layout() : nullptr) {
      const QMargins m = chrome->contentsMargins();
      room -= QSize(m.left() + m.right(), m.top() + m.bottom());
      if (chrome->menuBar() != nullptr) room.rheight() -= chrome->menuBar()->sizeHint().height();
    }
    // A capped side gets the other side's scroll bar's room.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize capped = hint;
    if (hint.height() > room.height()) capped.rwidth() += bar;
    if (hint.width() > room.width()) capped.rheight() += bar;
    return capped.boundedTo(room);
  }
  bool page_;
};

}  // namespace

QWidget* FitToScreen(FormView* view) {
  view->layout()->setContentsMargins(0, 0, 0, 0);  // the window's own layout gives the margin
  return new FitArea(view, false);
}

namespace {

bool IsContainer(NodeType type) {
  return type == NodeType::Row || type == NodeType::Column || type == NodeType::Grid || type == NodeType::Slot;
}

// A control that takes whatever room it gets (lists, trees, text areas,
// pictures), or any node with a share of the free space.
bool TakesRoom(const LayoutNode& node) {
  if (node.grow > 0 || node.type == NodeType::Slot || node.type == NodeType::Pages) return true;
  if (node.type == NodeType::Control) {
    switch (node.control.kind) {
      case ControlKind::ListBox:
      case ControlKind::ListView:
      case ControlKind::Tree:
      case ControlKind::Image:
      case ControlKind::RichText: return true;
      case ControlKind::Edit: return (node.control.style & kMultiline) != 0;
      default: return false;
    }
  }
  return std::any_of(node.children.begin(), node.children.end(), TakesRoom);
}

// A row of a static text and the one field it names (stretches beside them
// aside): such rows in a column share one grid, so their fields line up.
std::vector<const LayoutNode*> LabelAndField(const LayoutNode& node) {
  if (node.type != NodeType::Row) return {};
  std::vector<const LayoutNode*> parts;
  for (const auto& child : node.children) {
    if (child.type != NodeType::Stretch) parts.push_back(&child);
  }
  if (parts.size() != 2) return {};
  const LayoutNode& label = *parts[0];
  const LayoutNode& field = *parts[1];
  const bool labelled = label.type == NodeType::Control && label.control.kind == ControlKind::Label &&
                        label.control.minLines == 0 && field.type == NodeType::Control &&
                        field.control.kind != ControlKind::Label && !TakesRoom(field);
  return labelled ? parts : std::vector<const LayoutNode*>{};
}

bool IsLabelledField(const LayoutNode& node) { return !LabelAndField(node).empty(); }

// The alignment a column that takes no room gets from its stretches (a
// stretch before its controls puts them at the bottom, stretches on both
// sides in the middle); without spare height to share, the stretches go.
Qt::Alignment StretchAlignment(const LayoutNode& column) {
  const auto& c = column.children;
  const bool before = !c.empty() && c.front().type == NodeType::Stretch;
  const bool after = !c.empty() && c.back().type == NodeType::Stretch;
  return before && after ? Qt::AlignVCenter : before ? Qt::AlignBottom : Qt::AlignTop;
}

// A static text whose lines part a label from its value by a tab or by
// blanks (label and value panes) is a table: each field in a column of its
// own, so the values line up in any font.
void ShowLabelText(StaticText& label, const std::string& text) {
  static const QRegularExpression gap("\t|  +");
  std::vector<QStringList> rows;
  int columns = 1;
  for (const QString& line : Q(text).remove('\r').split('\n')) {
    rows.push_back(line.trimmed().split(gap, Qt::SkipEmptyParts));
    columns = std::max(columns, static_cast<int>(rows.back().size()));
  }
  if (columns == 1) {
    label.SetWholeText(Q(text), Qt::PlainText);
    return;
  }
  QString html = "<table cellspacing=\"0\" cellpadding=\"0\">";
  for (const QStringList& fields : rows) {
    if (fields.isEmpty()) {
      html += "<tr><td>&nbsp;</td></tr>";  // an empty line keeps its height
      continue;
    }
    html += "<tr>";
    for (int i = 0; i < fields.size(); ++i) {
      // A line of one field (a heading) spans the columns, so it widens none.
      const int span = i + 1 == fields.size() ? columns - i : 1;
      html += QString("<td colspan=\"%1\" style=\"padding-right: 1em\">").arg(span) + fields[i].toHtmlEscaped() +
              "</td>";
    }
    html += "</tr>";
  }
  label.SetWholeText(html + "</table>", Qt::RichText);
}

// Fields keep their preferred width beside their labels: the free width of
// a grid goes to an empty column after the last, unless a cell takes room.
void CloseGrid(QGridLayout& grid, int columns, bool takesRoom) {
  if (!takesRoom) grid.setColumnStretch(columns, 1);
}

}  // namespace

FormView::FormView(Form& form, QWidget* parent) : QWidget(parent), form_(form) {
  QLayout* layout = BuildLayout(form_.Layout());
  // A form with nothing that takes room keeps its controls at the top (a
  // short page of a sheet, a window made larger).
  if (!TakesRoom(form_.Layout()) && layout->alignment() == Qt::Alignment()) layout->setAlignment(Qt::AlignTop);
  setLayout(layout);
  // Read-only first: a read-only text area shows its text as a log.
  for (const auto& [control, widget] : widgets_) {
    auto* c = const_cast<Control*>(control);
    for (Aspect a : {Aspect::ReadOnly, Aspect::Text, Aspect::Enabled, Aspect::Visible, Aspect::Limit}) {
      Sync(*c, a);
    }
  }
  form_.SetObserver(this);
  SyncTimers();
}

FormView::~FormView() {
  if (form_.Observer() == this) form_.SetObserver(nullptr);
}

QWidget* FormView::WidgetFor(const std::string& name) const {
  if (!form_.Has(name)) return nullptr;
  auto it = widgets_.find(&const_cast<Form&>(form_).Ctl(name));
  return it == widgets_.end() ? nullptr : it->second;
}

QLayout* FormView::BuildLayout(const LayoutNode& node) {
  QBoxLayout* box = nullptr;
  switch (node.type) {
    case NodeType::Slot: {
      auto* grid = new QGridLayout;
      grid->setContentsMargins(0, 0, 0, 0);
      slots_[node.control.name] = {grid, node.gridColumns};
      return grid;
    }
    case NodeType::Row:
      box = new QHBoxLayout;
      break;
    case NodeType::Grid: {
      auto* grid = new QGridLayout;
      int i = 0;
      for (const auto& child : node.children) {
        if (child.type != NodeType::Stretch) {
          grid->addWidget(BuildNode(child), i / node.gridColumns, i % node.gridColumns);
        }
        ++i;
      }
      CloseGrid(*grid, node.gridColumns, TakesRoom(node));
      return grid;
    }
    default:
      box = new QVBoxLayout;
      break;
  }
  if (node.type != NodeType::Row && node.type != NodeType::Column) {
    box->addWidget(BuildNode(node));
    return box;
  }
  const auto& children = node.children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const LayoutNode& child = children[i];
    // In a column, consecutive rows of a label and its field become one grid.
    if (node.type == NodeType::Column && IsLabelledField(child) && i + 1 < children.size() &&
        IsLabelledField(children[i + 1])) {
      auto* grid = new QGridLayout;
      int row = 0;
      for (; i < children.size() && IsLabelledField(children[i]); ++i, ++row) {
        const auto parts = LabelAndField(children[i]);
        grid->addWidget(BuildNode(*parts[0]), row, 0);
        grid->addWidget(BuildNode(*parts[1]), row, 1);
      }
      --i;
      CloseGrid(*grid, 2, false);
      box->addLayout(grid);
      continue;
    }
    if (child.type == NodeType::Stretch) {
      if (node.type == NodeType::Row || TakesRoom(node)) box->addStretch(std::max(child.grow, 1));
    } else if (IsContainer(child.type)) {
      QLayout* inner = BuildLayout(child);
      // In a row, a column or grid that takes no room keeps its height at the top.
      if (node.type == NodeType::Row && !TakesRoom(child) && inner->alignment() == Qt::Alignment()) {
        inner->setAlignment(Qt::AlignTop);
      }
      box->addLayout(inner, child.grow);
    } else {
      box->addWidget(BuildNode(child), child.grow);
    }
  }
  if (node.type == NodeType::Column && !TakesRoom(node)) box->setAlignment(StretchAlignment(node));
  return box;
}

QWidget* FormView::BuildNode(const LayoutNode& node) {
  switch (node.type) {
    case NodeType::Group: {
      Control* group = form_.ControlFor(node.control);
      auto* box = new QGroupBox(Caption(node.control.text));
      QLayout* inner = node.children.empty() ? new QVBoxLayout : BuildLayout(node.children.front());
      // A box as tall as its neighbours shows its controls from the top.
      if (!TakesRoom(node) && inner->alignment() == Qt::Alignment()) inner->setAlignment(Qt::AlignTop);
      box->setLayout(inner);
      if (group != nullptr) widgets_[group] = box;
      return box;
    }
    case NodeType::Pages: {
      pages_ = new QTabWidget;
      for (Form* page : form_.Pages()) pages_->addTab(new FitArea(new FormView(*page), true), Q(page->Title()));
      auto* sheet = dynamic_cast<PropertySheet*>(&form_);
      QObject::connect(pages_, &QTabWidget::currentChanged, pages_, [this, sheet](int index) {
        if (sheet != nullptr && !sheet->UserSelectsPage(index)) {
          const QSignalBlocker block(pages_);
          pages_->setCurrentIndex(sheet->ActiveIndex());
        }
      });
      return pages_;
    }
    case NodeType::Control: {
      Control* control = form_.ControlFor(node.control);
      return control ? BuildControl(*control, node.control) : new QWidget;
    }
    default: {
      auto* holder = new QWidget;
      holder->setLayout(BuildLayout(node));
      holder->layout()->setContentsMargins(0, 0, 0, 0);
      return holder;
    }
  }
}

QWidget* FormView::BuildControl(Control& c, const ControlSpec& spec) {
  QWidget* w = nullptr;
  switch (c.Kind()) {
    case ControlKind::Label: {
      auto* label = new StaticText(spec.minWidth, spec.minLines);
      if (spec.minLines > 0) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::Edit:
      if (c.HasStyle(kMultiline)) {
        auto* edit = new Sized<TextArea>(0, spec.minLines);
        edit->SetPlace(spec.newestFirst ? TextArea::Place::Top : TextArea::Place::Newest);
        // A read-only log in the proportional font is read line by line: a
        // long line wraps. Fixed-pitch texts are tables and keep their lines.
        edit->setLineWrapMode(spec.readOnly && !spec.fixedPitch ? QPlainTextEdit::WidgetWidth
                                                                : QPlainTextEdit::NoWrap);
        w = edit;
      } else {
        auto* edit = new FieldEdit(spec.minWidth);
        if (c.HasStyle(kPassword)) edit->setEchoMode(QLineEdit::Password);
        if (c.HasStyle(kDigitsOnly)) {
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        }
        w = edit;
      }
      break;
    case ControlKind::Button: {
      auto* button = new FieldButton(spec.minWidth);
      button->setDefault(c.HasStyle(kDefaultButton));
      button->setAutoDefault(c.HasStyle(kDefaultButton));
      w = button;
      break;
    }
    case ControlKind::CheckBox:
      if (c.HasStyle(kPushLike)) {
        auto* button = new QPushButton;
        button->setCheckable(true);
        w = button;
      } else {
        w = new QCheckBox;
      }
      break;
    case ControlKind::Radio: {
      auto* radio = new QRadioButton;
      radio->setAutoExclusive(false);  // the form keeps the groups
      w = radio;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new FieldCombo(spec.minWidth);
      combo->setEditable(c.HasStyle(kEditable));
      w = combo;
      break;
    }
    case ControlKind::ListBox: {
      auto* list = new Sized<QListWidget>(0, spec.minLines);
      if (c.HasStyle(kMultiSelect)) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
      list->setContextMenuPolicy(Qt::CustomContextMenu);
      w = list;
      break;
    }
    case ControlKind::ListView: {
      auto* view = new Sized<QTreeWidget>(0, spec.minLines);
      view->setRootIsDecorated(false);
      view->setUniformRowHeights(true);
      view->setSelectionMode(c.HasStyle(kMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
      view->setAllColumnsShowFocus(true);
      view->header()->setStretchLastSection(false);  // columns keep their widths; the spare width stays empty
      view->setContextMenuPolicy(Qt::CustomContextMenu);
      w = view;
      break;
    }
    case ControlKind::Tree:
      w = new TreeXWidget(static_cast<CTreeCtrlX&>(c));
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      break;
    case ControlKind::Image:
      w = new ImageView(static_cast<ImageControl&>(c));
      break;
    case ControlKind::RichText:
      w = new RichTextView(static_cast<RichText&>(c));
      break;
    case ControlKind::Progress: {
      auto* bar = new QProgressBar;
      if (c.HasStyle(kVertical)) bar->setOrientation(Qt::Vertical);
      // A bar shows how full it is, no percentage: a bar that empties as
      // work proceeds (the transmitter's) would read "100%" before anything
      // was done.
      bar->setTextVisible(false);
      w = bar;
      break;
    }
    case ControlKind::Slider: {
      auto* slider = new QSlider(c.HasStyle(kVertical) ? Qt::Vertical : Qt::Horizontal);
      slider->setTickPosition(QSlider::TicksBelow);
      w = slider;
      break;
    }
    case ControlKind::Spin:
      w = new QSpinBox;
      break;
    case ControlKind::GroupBox:
      w = new QGroupBox;
      break;
  }
  if (spec.fixedPitch) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (w->font().pointSizeF() > 0) font.setPointSizeF(w->font().pointSizeF());
    w->setFont(font);
  }
  // Widths in characters are characters of the control's own font (the
  // fixed-pitch one where it shows one). Static texts reserve their width
  // through their size hints, so that a longer text still gets its room;
  // an edit's or a list's width holds its frame, margins and scroll bar
  // besides the characters.
  if (spec.minWidth > 0 && c.Kind() != ControlKind::Label) {
    const int chars = CharsWidth(w->fontMetrics(), spec.minWidth);
    int width = chars;
    if (auto* field = dynamic_cast<FieldEdit*>(w)) {
      width = field->WidthFor(chars);
    } else if (dynamic_cast<FieldButton*>(w) != nullptr) {
      width = w->minimumSizeHint().width();  // the characters or the caption, and the style's margins
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      width = chars + ScrollChrome(*area);
    }
    if (spec.fixedWidth) {
      w->setFixedWidth(width);
    } else {
      w->setMinimumWidth(width);
    }
  }
  if (spec.fixedLines && spec.minLines > 0) {
    w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  }
  if (!c.Name().empty()) {
    w->setObjectName(Q(c.Name()));
    names_[w] = c.Name();
    w->installEventFilter(this);
  }
  widgets_[&c] = w;
  for (Aspect a : {Aspect::Items, Aspect::Columns, Aspect::Rows, Aspect::Range, Aspect::Position,
                   Aspect::Check, Aspect::Selection, Aspect::Colors, Aspect::ToolTip}) {
    Sync(c, a);
  }
  Connect(c, w);
  return w;
}

void FormView::Connect(Control& c, QWidget* w) {
  if (c.Name().empty()) return;  // unnamed controls take no input
  const std::string name = c.Name();
  Form& f = form_;
  switch (c.Kind()) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::Radio:
      QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this, [this, &f, name, &c] {
        f.UserClicks(name);
        Sync(c, Aspect::Check);  // a refused click leaves the box as the form has it
      });
      break;
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(w)) {
        QObject::connect(line, &QLineEdit::textEdited, this,
                         [&f, name](const QString& t) { f.UserTypes(name, t.toStdString()); });
      } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
        QObject::connect(text, &QPlainTextEdit::textChanged, this,
                         [&f, name, text] { f.UserTypes(name, text->toPlainText().toStdString()); });
      }
      break;
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      QObject::connect(combo, &QComboBox::activated, this, [&f, name](int i) { f.UserSelects(name, i); });
      if (combo->lineEdit() != nullptr) {
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                         [&f, name](const QString& t) { f.UserTypes(name, t.toStdString()); });
      }
      break;
    }
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(w);
      if (c.HasStyle(kMultiSelect)) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this, &f, name, list, &c] {
          std::vector<int> rows;
          for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
          std::sort(rows.begin(), rows.end());
          if (!f.UserSelectsMany(name, rows)) Sync(c, Aspect::Selection);
        });
      } else {
        QObject::connect(list, &QListWidget::currentRowChanged, this, [&f, name](int row) {
          if (row >= 0) f.UserSelects(name, row);
        });
      }
      QObject::connect(list, &QListWidget::itemDoubleClicked, this, [&f, name] { f.UserDoubleClicks(name); });
      QObject::connect(list, &QWidget::customContextMenuRequested, this, [&f, name, list](const QPoint& at) {
        const QPoint screen = list->viewport()->mapToGlobal(at);
        f.UserRightClicks(name, list->indexAt(at).isValid() ? list->indexAt(at).row() : -1, {screen.x(), screen.y()});
      });
      break;
    }
    case ControlKind::ListView: {
      auto* view = static_cast<QTreeWidget*>(w);
      // Rows scrolled into view widen the columns their texts need.
      QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, &c] { ScheduleFit(c); });
      if (c.HasStyle(kMultiSelect)) {
        QObject::connect(view, &QTreeWidget::itemSelectionChanged, this, [this, &f, name, view, &c] {
          std::vector<int> rows;
          for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows.push_back(index.row());
          std::sort(rows.begin(), rows.end());
          if (!f.UserSelectsMany(name, rows)) Sync(c, Aspect::Selection);
        });
      } else {
        QObject::connect(view, &QTreeWidget::itemSelectionChanged, this, [&f, name, view] {
          const QModelIndex current = view->currentIndex();
          if (current.isValid()) f.UserSelects(name, current.row());
        });
      }
      QObject::connect(view, &QTreeWidget::itemDoubleClicked, this, [&f, name] { f.UserDoubleClicks(name); });
      QObject::connect(view, &QWidget::customContextMenuRequested, this, [&f, name, view](const QPoint& at) {
        const QPoint screen = view->viewport()->mapToGlobal(at);
        const QModelIndex index = view->indexAt(at);
        f.UserRightClicks(name, index.isValid() ? index.row() : -1, {screen.x(), screen.y()});
      });
      break;
    }
    case ControlKind::Image:
      static_cast<ImageView*>(w)->OnMouse([&f, name](Point pixel, bool clicked) {
        if (clicked) {
          f.UserClicksAt(name, pixel);
        } else {
          f.UserMovesMouse(name, pixel);
        }
      });
      break;
    case ControlKind::Tree: {
      auto* tree = static_cast<TreeXWidget*>(w);
      QObject::connect(tree, &QWidget::customContextMenuRequested, this, [&f, name, tree](const QPoint& at) {
        const QPoint screen = tree->viewport()->mapToGlobal(at);
        f.UserRightClicksItem(name, tree->HandleOf(tree->itemAt(at)), {screen.x(), screen.y()});
      });
      QObject::connect(tree, &QTreeWidget::currentItemChanged, this, [&f, name, tree](QTreeWidgetItem* item) {
        if (item != nullptr) f.UserSelectsItem(name, tree->HandleOf(item));
      });
      QObject::connect(tree, &QTreeWidget::itemDoubleClicked, this, [&f, name] { f.UserDoubleClicks(name); });
      auto expand = [this, tree](QTreeWidgetItem* item, bool open) {
        tree_from_user_ = true;  // the widget already shows it: no rebuild
        tree->Model().Expand(tree->HandleOf(item), open);
        tree_from_user_ = false;
      };
      QObject::connect(tree, &QTreeWidget::itemExpanded, this, [expand](QTreeWidgetItem* i) { expand(i, true); });
      QObject::connect(tree, &QTreeWidget::itemCollapsed, this, [expand](QTreeWidgetItem* i) { expand(i, false); });
      break;
    }
    case ControlKind::Slider:
      QObject::connect(static_cast<QSlider*>(w), &QSlider::valueChanged, this,
                       [&f, name](int v) { f.UserMoves(name, v); });
      break;
    case ControlKind::Spin:
      QObject::connect(static_cast<QSpinBox*>(w), &QSpinBox::valueChanged, this,
                       [&f, name](int v) { f.UserMoves(name, v); });
      break;
    default:
      break;
  }
}

void FormView::ControlChanged(Control& control, Aspect aspect) { Sync(control, aspect); }

void FormView::ControlChangedAt(Control& c, Aspect aspect, const ItemChange& change) {
  auto it = widgets_.find(&c);
  if (it == widgets_.end()) return;
  QWidget* w = it->second;
  const QSignalBlocker block(w);
  if (auto* tree = dynamic_cast<TreeXWidget*>(w)) {
    if (aspect == Aspect::TreeItems) {
      if (!(tree_from_user_ && change.kind == ItemChange::Expanded)) tree->Apply(change);
    } else if (aspect == Aspect::ToolTip) {
      tree->SyncToolTip(change.item);
    } else if (aspect == Aspect::Scroll) {
      tree->ScrollTo(change.item);
    } else {
      Sync(c, aspect);
    }
    return;
  }
  if (auto* view = qobject_cast<QTreeWidget*>(w)) {
    auto& list = static_cast<ListView&>(c);
    if (aspect == Aspect::Rows) {
      ApplyListView(*view, list, change);
      // A cell's new text moves no selection; a row added or removed may.
      if (change.kind != ItemChange::Changed) SyncListViewSelection(*view, list);
      ScheduleFit(c);
    } else if (aspect == Aspect::Scroll) {
      if (auto* item = view->topLevelItem(change.index)) view->scrollToItem(item);
    } else {
      Sync(c, aspect);
    }
    return;
  }
  if (auto* listw = qobject_cast<QListWidget*>(w)) {
    auto& list = static_cast<ListBox&>(c);
    if (aspect == Aspect::Items) {
      ApplyListBox(*listw, list, change);
      SyncListBoxSelection(*listw, list);
    } else if (aspect == Aspect::Scroll) {
      if (auto* item = listw->item(change.index)) listw->scrollToItem(item);
    } else {
      Sync(c, aspect);
    }
    return;
  }
  if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && aspect == Aspect::Items) {
    ApplyComboBox(*combo, static_cast<ListBox&>(c), change);
    Sync(c, Aspect::Selection);
    return;
  }
  if (auto* rich = dynamic_cast<RichTextView*>(w); rich != nullptr && aspect == Aspect::Text) {
    if (change.kind == ItemChange::Inserted) {
      rich->AppendFrom(change.index);
    } else {
      rich->Reload();
    }
    return;
  }
  Sync(c, aspect);
}

void FormView::ScheduleFit(Control& c) {
  fit_pending_.insert(&c);
  if (fit_scheduled_) return;
  fit_scheduled_ = true;
  // Measuring a list's columns costs about a millisecond: a list updated
  // row by row at a thousand rows a second is measured at most every
  // kFitPeriodMs, and a single change at once.
  const auto since = std::chrono::steady_clock::now() - last_fit_;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::milliseconds(kFitPeriodMs) - since);
  QTimer::singleShot(static_cast<int>(std::max<int64_t>(wait.count(), 0)), this, [this] { FitPending(); });
}

void FormView::FitPending() {
  fit_scheduled_ = false;
  last_fit_ = std::chrono::steady_clock::now();
  const std::set<Control*> pending = std::move(fit_pending_);
  fit_pending_.clear();
  for (Control* c : pending) {
    auto it = widgets_.find(c);
    if (it == widgets_.end()) continue;
    if (auto* view = qobject_cast<QTreeWidget*>(it->second)) {
      FitListViewColumns(*view, static_cast<ListView&>(*c), true);
      view->updateGeometry();
    }
  }
}

void FormView::SyncColors(Control& c, QWidget* w) {
  const QColor text = ToQColorOrInvalid(c.TextColor()), back = ToQColorOrInvalid(c.BackColor());
  if (!text.isValid() && !back.isValid() && !w->testAttribute(Qt::WA_SetPalette)) return;
  QPalette palette;  // roles not set here follow the parent
  if (text.isValid()) {
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  }
  if (back.isValid()) {
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, back);
  }
  w->setPalette(palette);
  // A text area fills the pixels below its lines with its background, whatever its colour.
  w->setAutoFillBackground(back.isValid() || dynamic_cast<TextArea*>(w) != nullptr);
  if (auto* rich = dynamic_cast<RichTextView*>(w)) rich->Reload();  // runs without a colour take the control's
}

void FormView::SyncTimers() {
  const auto& wanted = form_.Timers();
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (wanted.count(it->first) != 0) {
      ++it;
      continue;
    }
    it->second->stop();
    it->second->deleteLater();  // may be the timer whose tick is running
    it = timers_.erase(it);
  }
  for (const auto& [id, ms] : wanted) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
      timer = new QTimer(this);
      QObject::connect(timer, &QTimer::timeout, this, [this, id = id] { form_.TimerElapses(id); });
    }
    if (timer->interval() != ms || !timer->isActive()) timer->start(ms);
  }
}

void FormView::Place(QWidget* widget, const std::string& slot, int place) {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return;
  auto [grid, columns] = it->second;
  grid->addWidget(widget, place / columns, place % columns);
}

void FormView::ControlAdded(Control& control, const std::string& slot, int place) {
  const ControlSpec* spec = form_.SpecOf(control);
  if (spec == nullptr) return;
  QWidget* w = BuildControl(control, *spec);
  for (Aspect a : {Aspect::ReadOnly, Aspect::Text, Aspect::Enabled, Aspect::Visible, Aspect::Limit}) {
    Sync(control, a);
  }
  Place(w, slot, place);
}

void FormView::ControlRemoving(Control& control) {
  auto it = widgets_.find(&control);
  if (it == widgets_.end()) return;
  QWidget* w = it->second;
  names_.erase(w);
  fit_pending_.erase(&control);
  widgets_.erase(it);
  w->removeEventFilter(this);
  w->disconnect(this);
  w->hide();
  w->deleteLater();  // the removal may run inside one of its own signals
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    auto it = names_.find(watched);
    if (it != names_.end()) form_.UserFocuses(it->second);
  }
  return QWidget::eventFilter(watched, event);
}

void FormView::Sync(Control& c, Aspect aspect) {
  auto it = widgets_.find(&c);
  if (it == widgets_.end()) return;
  QWidget* w = it->second;
  const QSignalBlocker block(w);
  switch (aspect) {
    case Aspect::Enabled: w->setEnabled(c.Enabled()); return;
    case Aspect::Visible: w->setVisible(c.Visible()); return;
    case Aspect::Colors: SyncColors(c, w); return;
    case Aspect::ToolTip:
      // A shortened text shows whole in the tooltip the control leaves free.
      if (auto* label = dynamic_cast<StaticText*>(w)) {
        label->SetOwnToolTip(Q(c.ToolTip()));
      } else if (auto* field = dynamic_cast<FieldEdit*>(w)) {
        field->SetOwnToolTip(Q(c.ToolTip()));
      } else if (auto* combo = dynamic_cast<FieldCombo*>(w)) {
        combo->SetOwnToolTip(Q(c.ToolTip()));
      } else {
        w->setToolTip(Q(c.ToolTip()));
      }
      // A tracking tooltip (set while the mouse moves over the control) shows at once.
      if (w->underMouse() && !c.ToolTip().empty()) QToolTip::showText(QCursor::pos(), Q(c.ToolTip()), w);
      return;
    case Aspect::Image:
      if (auto* image = dynamic_cast<ImageView*>(w)) image->Reload();
      return;
    case Aspect::Scroll: return;  // item by item only (ControlChangedAt)
    default: break;
  }
  if (c.Kind() == ControlKind::Tree) return SyncTree(c, aspect);
  if (auto* rich = dynamic_cast<RichTextView*>(w)) {
    if (aspect == Aspect::Text) rich->Reload();
    return;
  }
  if (auto* label = dynamic_cast<StaticText*>(w)) {
    if (aspect == Aspect::Text) ShowLabelText(*label, c.Text());
  } else if (auto* line = dynamic_cast<FieldEdit*>(w)) {
    if (aspect == Aspect::Text && line->text() != Q(c.Text())) line->SetValue(Q(c.Text()));
    if (aspect == Aspect::ReadOnly) line->setReadOnly(c.ReadOnly());
    if (aspect == Aspect::Masked) line->setEchoMode(c.Masked() ? QLineEdit::Password : QLineEdit::Normal);
    if (aspect == Aspect::Limit) line->setMaxLength(c.TextLimit() == 0 ? 32767 : static_cast<int>(c.TextLimit()));
  } else if (auto* text = dynamic_cast<TextArea*>(w)) {
    if (aspect == Aspect::ReadOnly) text->setReadOnly(c.ReadOnly());
    if (aspect == Aspect::Text) text->SetWholeText(Q(c.Text()));
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    if (aspect == Aspect::Text) box->setTitle(Caption(c.Text()));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (aspect == Aspect::Text) button->setText(Caption(c.Text()));
    if (aspect == Aspect::Check && button->isCheckable()) {
      button->setChecked(static_cast<CheckBox&>(c).Checked());
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    auto& list = static_cast<ListBox&>(c);
    if (aspect == Aspect::Items) {
      combo->clear();
      for (const auto& item : list.Items()) combo->addItem(Q(item));
    }
    if (aspect == Aspect::Items || aspect == Aspect::Selection) combo->setCurrentIndex(list.CurSel());
    if (combo->isEditable() && (aspect == Aspect::Text || aspect == Aspect::Selection) &&
        combo->currentText() != Q(c.Text())) {
      combo->setEditText(Q(c.Text()));
    }
    if (auto* field = dynamic_cast<FieldCombo*>(combo)) field->ShowStart();
  } else if (auto* listw = qobject_cast<QListWidget*>(w)) {
    auto& list = static_cast<ListBox&>(c);
    if (aspect == Aspect::Items) ApplyListBox(*listw, list, {ItemChange::Reset});
    if (aspect == Aspect::Items || aspect == Aspect::Selection) SyncListBoxSelection(*listw, list);
  } else if (auto* view = qobject_cast<QTreeWidget*>(w)) {
    auto& lv = static_cast<ListView&>(c);
    if (aspect == Aspect::Columns) {
      QStringList titles;
      for (const auto& col : lv.Columns()) titles << Q(col.title);
      view->setColumnCount(static_cast<int>(lv.Columns().size()));
      view->setHeaderLabels(titles);
      // Columns without titles (name and value lists) need no header.
      view->setHeaderHidden(std::all_of(titles.begin(), titles.end(), [](const QString& t) { return t.isEmpty(); }));
      for (int i = 0; i < static_cast<int>(lv.Columns().size()); ++i) {
        view->setColumnWidth(i, lv.Columns()[static_cast<std::size_t>(i)].width);
        view->headerItem()->setTextAlignment(i, ToAlign(lv.Columns()[static_cast<std::size_t>(i)].align));
      }
    }
    if (aspect == Aspect::Columns || aspect == Aspect::Rows) {
      FillListView(*view, lv);
      // Column widths are given in pixels for the font the layouts were
      // drawn with; a wider font must not cut the texts, so a column grows
      // to its contents and never shrinks below its given width.
      FitListViewColumns(*view, lv);
      view->updateGeometry();  // its width asks for its columns' room
    }
    if (aspect == Aspect::Columns || aspect == Aspect::Rows || aspect == Aspect::Selection) {
      SyncListViewSelection(*view, lv);
    }
  } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    auto& r = static_cast<RangeControl&>(c);
    if (r.Min() == r.Max()) {
      // An empty range is an empty bar. Qt draws a range of 0 to 0 as a
      // busy indicator, a stripe that moves (and repaints the bar many
      // times a second) for as long as the bar shows, though nothing runs.
      bar->setRange(0, 1);
      bar->setValue(0);
    } else {
      bar->setRange(r.Min(), r.Max());
      bar->setValue(r.Pos());
    }
  } else if (auto* slider = qobject_cast<QSlider*>(w)) {
    auto& r = static_cast<RangeControl&>(c);
    slider->setRange(r.Min(), r.Max());
    slider->setTickInterval(r.TickFrequency());
    slider->setValue(r.Pos());
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    auto& r = static_cast<RangeControl&>(c);
    spin->setRange(r.Min(), r.Max());
    spin->setValue(r.Pos());
  }
}

void FormView::SyncTree(Control& c, Aspect aspect) {
  auto* tree = static_cast<TreeXWidget*>(widgets_.at(&c));
  switch (aspect) {
    case Aspect::TreeItems:
      if (!tree_from_user_) tree->Rebuild();
      break;
    case Aspect::Selection:
      tree->SyncSelection();
      break;
    case Aspect::TreeLook:
      tree->viewport()->update();
      break;
    default:
      break;
  }
}

void FormView::FormChanged(Form& form, FormAspect aspect) {
  QWidget* top = window();
  const bool window_aspect =
      aspect == FormAspect::Title || aspect == FormAspect::Visible || aspect == FormAspect::Position;
  if (window_aspect && !top_level_) return;
  switch (aspect) {
    case FormAspect::Title:
      top->setWindowTitle(Q(form.Title()));
      break;
    case FormAspect::Visible:
      top->setVisible(form.Visible());
      break;
    case FormAspect::Position:
      top->move(form.Position().x, form.Position().y);  // keeps the size
      break;
    case FormAspect::Ended:
      if (ended_) ended_(form.Result());
      break;
    case FormAspect::Timers:
      SyncTimers();
      break;
    case FormAspect::Focus:
      if (QWidget* w = WidgetFor(form.Focused())) w->setFocus(Qt::OtherFocusReason);
      break;
    case FormAspect::WindowState:
      if (top_level_) {
        top->setWindowState(form.Minimized() ? (top->windowState() | Qt::WindowMinimized)
                                             : (top->windowState() & ~Qt::WindowMinimized));
      }
      break;
    case FormAspect::Raised:
      if (top_level_) {
        top->raise();
        top->activateWindow();
      }
      break;
    case FormAspect::ActivePage:
      if (pages_ != nullptr) {
        if (auto* sheet = dynamic_cast<PropertySheet*>(&form)) {
          const QSignalBlocker block(pages_);
          pages_->setCurrentIndex(sheet->ActiveIndex());
        }
      }
      break;
    case FormAspect::Menu:
      if (top_level_ && menu_changed_) menu_changed_();  // the window that holds the view rebuilds its menu bar
      break;
  }
}

}  // namespace ui::qt
