#include "ui/qt/formview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>

#include "ui/qt/treeview.h"
#include "ui/sheet.h"

namespace ui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Dialog texts mark mnemonics with '&' as Qt does; nothing to convert.
QString Caption(const std::string& s) { return Q(s); }

Qt::Alignment ToAlign(Align a) {
  switch (a) {
    case Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Center: return Qt::AlignCenter;
    case Align::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Text lines (or list rows) of a widget, frame and margins included.
int LinesHeight(const QLabel& label, int lines) {
  const QMargins m = label.contentsMargins();
  return lines * label.fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * label.margin();
}

int LinesHeight(const QPlainTextEdit& edit, int lines) {
  int h = lines * edit.fontMetrics().lineSpacing() + 2 * static_cast<int>(edit.document()->documentMargin()) +
          2 * edit.frameWidth();
  // A line that does not wrap may need the horizontal scroll bar: the lines stay visible above it.
  if (edit.lineWrapMode() == QPlainTextEdit::NoWrap) h += edit.horizontalScrollBar()->sizeHint().height();
  return h;
}

int LinesHeight(const QAbstractItemView& view, int lines) {
  int row = view.fontMetrics().height() + 4;
  if (view.model() != nullptr && view.model()->rowCount() > 0) row = std::max(row, view.sizeHintForRow(0));
  int h = lines * row + 2 * view.frameWidth();
  if (const auto* tree = qobject_cast<const QTreeView*>(&view); tree != nullptr && !tree->isHeaderHidden()) {
    h += tree->header()->sizeHint().height();
  }
  return h;
}

// A widget whose size hints reserve the width and lines its description
// asks for. The hints follow the current font and content, so a static
// text never gets less room than its text needs. A scrolled view's natural
// height is its lines; it scrolls the rest.
template <class Base>
class Sized : public Base {
 public:
  Sized(int chars, int lines) : chars_(chars), lines_(lines) {}
  QSize sizeHint() const override { return Reserve(Base::sizeHint(), std::is_base_of_v<QAbstractScrollArea, Base>); }
  QSize minimumSizeHint() const override { return Reserve(Base::minimumSizeHint(), false); }

 private:
  QSize Reserve(QSize hint, bool natural) const {
    if (chars_ > 0) hint.setWidth(std::max(hint.width(), this->fontMetrics().averageCharWidth() * chars_));
    if (lines_ > 0) {
      const int h = LinesHeight(*this, lines_);
      hint.setHeight(natural ? h : std::max(hint.height(), h));
    }
    return hint;
  }
  int chars_, lines_;
};

// A one-line edit given a width in characters asks for that width (Qt's own
// hint is about seventeen characters whatever the field is for), so that a
// row of short fields stays narrow.
class FieldEdit : public QLineEdit {
 public:
  explicit FieldEdit(int chars) : chars_(chars) {}
  QSize sizeHint() const override {
    QSize hint = QLineEdit::sizeHint();
    if (chars_ > 0) {
      const QMargins m = textMargins();
      hint.setWidth(fontMetrics().averageCharWidth() * chars_ + m.left() + m.right() + 10);
    }
    return hint;
  }
  QSize minimumSizeHint() const override {
    QSize hint = QLineEdit::minimumSizeHint();
    if (chars_ > 0) hint.setWidth(std::min(hint.width(), sizeHint().width()));
    return hint;
  }

 private:
  int chars_;
};

// A push button given a width in characters asks for that width, below the
// style's usual minimum of about eighty pixels, for rows of small buttons.
class FieldButton : public QPushButton {
 public:
  explicit FieldButton(int chars) : chars_(chars) {}
  QSize sizeHint() const override {
    QSize hint = QPushButton::sizeHint();
    if (chars_ > 0) {
      const int text = fontMetrics().horizontalAdvance(text_for_hint());
      hint.setWidth(std::max(fontMetrics().averageCharWidth() * chars_, text) + 12);
    }
    return hint;
  }
  QSize minimumSizeHint() const override { return chars_ > 0 ? sizeHint() : QPushButton::minimumSizeHint(); }

 private:
  QString text_for_hint() const { return text(); }
  int chars_;
};

}  // namespace

FormView::FormView(Form& form, QWidget* parent) : QWidget(parent), form_(form) {
  auto* layout = BuildLayout(form_.Layout());
  setLayout(layout);
  for (const auto& [control, widget] : widgets_) {
    auto* c = const_cast<Control*>(control);
    for (Aspect a : {Aspect::Text, Aspect::Enabled, Aspect::Visible, Aspect::ReadOnly, Aspect::Limit}) {
      Sync(*c, a);
    }
  }
  form_.SetObserver(this);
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
  for (const auto& child : node.children) {
    if (child.type == NodeType::Stretch) {
      box->addStretch(std::max(child.grow, 1));
    } else if (child.type == NodeType::Row || child.type == NodeType::Column ||
               child.type == NodeType::Grid) {
      box->addLayout(BuildLayout(child), child.grow);
    } else {
      box->addWidget(BuildNode(child), child.grow);
    }
  }
  return box;
}

QWidget* FormView::BuildNode(const LayoutNode& node) {
  switch (node.type) {
    case NodeType::Group: {
      Control* group = form_.ControlFor(node.control);
      auto* box = new QGroupBox(Caption(node.control.text));
      QLayout* inner = node.children.empty() ? new QVBoxLayout : BuildLayout(node.children.front());
      box->setLayout(inner);
      if (group != nullptr) widgets_[group] = box;
      return box;
    }
    case NodeType::Pages: {
      pages_ = new QTabWidget;
      for (Form* page : form_.Pages()) pages_->addTab(new FormView(*page), Q(page->Title()));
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
      auto* label = new Sized<QLabel>(spec.minWidth, spec.minLines);
      if (spec.minLines > 0) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::Edit:
      if (c.HasStyle(kMultiline)) {
        auto* edit = new Sized<QPlainTextEdit>(0, spec.minLines);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        w = edit;
      } else {
        auto* edit = new FieldEdit(spec.minWidth);
        if (c.HasStyle(kPassword)) edit->setEchoMode(QLineEdit::Password);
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
      w = new QCheckBox;
      break;
    case ControlKind::Radio: {
      auto* radio = new QRadioButton;
      radio->setAutoExclusive(false);  // the form keeps the groups
      w = radio;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox;
      combo->setEditable(c.HasStyle(kEditable));
      w = combo;
      break;
    }
    case ControlKind::ListBox:
      w = new Sized<QListWidget>(0, spec.minLines);
      break;
    case ControlKind::ListView: {
      auto* view = new Sized<QTreeWidget>(0, spec.minLines);
      view->setRootIsDecorated(false);
      view->setUniformRowHeights(true);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->setAllColumnsShowFocus(true);
      w = view;
      break;
    }
    case ControlKind::Tree:
      w = new TreeXWidget(static_cast<CTreeCtrlX&>(c));
      break;
    case ControlKind::Progress: {
      auto* bar = new QProgressBar;
      if (c.HasStyle(kVertical)) bar->setOrientation(Qt::Vertical);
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
  // Static texts reserve their width through their size hints, so that a
  // longer text still gets its room.
  if (spec.minWidth > 0 && c.Kind() != ControlKind::Label) {
    w->setMinimumWidth(w->fontMetrics().averageCharWidth() * spec.minWidth);
  }
  if (!c.Name().empty()) w->setObjectName(Q(c.Name()));
  widgets_[&c] = w;
  for (Aspect a : {Aspect::Items, Aspect::Columns, Aspect::Rows, Aspect::Range, Aspect::Position,
                   Aspect::Check, Aspect::Selection}) {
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
      QObject::connect(list, &QListWidget::currentRowChanged, this, [&f, name](int row) {
        if (row >= 0) f.UserSelects(name, row);
      });
      QObject::connect(list, &QListWidget::itemDoubleClicked, this, [&f, name] { f.UserDoubleClicks(name); });
      break;
    }
    case ControlKind::ListView: {
      auto* view = static_cast<QTreeWidget*>(w);
      QObject::connect(view, &QTreeWidget::itemSelectionChanged, this, [&f, name, view] {
        const auto* item = view->currentItem();
        if (item != nullptr) f.UserSelects(name, view->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)));
      });
      QObject::connect(view, &QTreeWidget::itemDoubleClicked, this, [&f, name] { f.UserDoubleClicks(name); });
      break;
    }
    case ControlKind::Tree: {
      auto* tree = static_cast<TreeXWidget*>(w);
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

void FormView::Sync(Control& c, Aspect aspect) {
  auto it = widgets_.find(&c);
  if (it == widgets_.end()) return;
  QWidget* w = it->second;
  const QSignalBlocker block(w);
  switch (aspect) {
    case Aspect::Enabled: w->setEnabled(c.Enabled()); return;
    case Aspect::Visible: w->setVisible(c.Visible()); return;
    default: break;
  }
  if (c.Kind() == ControlKind::Tree) return SyncTree(c, aspect);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (aspect == Aspect::Text) label->setText(Q(c.Text()));
  } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
    if (aspect == Aspect::Text && line->text() != Q(c.Text())) line->setText(Q(c.Text()));
    if (aspect == Aspect::ReadOnly) line->setReadOnly(c.ReadOnly());
    if (aspect == Aspect::Limit) line->setMaxLength(c.TextLimit() == 0 ? 32767 : static_cast<int>(c.TextLimit()));
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    if (aspect == Aspect::ReadOnly) text->setReadOnly(c.ReadOnly());
    if (aspect != Aspect::Text) return;
    const QString now = text->toPlainText(), want = Q(c.Text());
    if (now == want) return;
    if (want.startsWith(now) && !now.isEmpty()) {  // appended: keep the view, add the tail
      QTextCursor end(text->document());
      end.movePosition(QTextCursor::End);
      end.insertText(want.mid(now.size()));
    } else {
      text->setPlainText(want);
    }
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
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
  } else if (auto* listw = qobject_cast<QListWidget*>(w)) {
    auto& list = static_cast<ListBox&>(c);
    if (aspect == Aspect::Items) {
      listw->clear();
      for (const auto& item : list.Items()) listw->addItem(Q(item));
    }
    if (aspect == Aspect::Items || aspect == Aspect::Selection) listw->setCurrentRow(list.CurSel());
  } else if (auto* view = qobject_cast<QTreeWidget*>(w)) {
    auto& lv = static_cast<ListView&>(c);
    if (aspect == Aspect::Columns) {
      QStringList titles;
      for (const auto& col : lv.Columns()) titles << Q(col.title);
      view->setColumnCount(static_cast<int>(lv.Columns().size()));
      view->setHeaderLabels(titles);
      for (int i = 0; i < static_cast<int>(lv.Columns().size()); ++i) {
        view->setColumnWidth(i, lv.Columns()[static_cast<std::size_t>(i)].width);
        view->headerItem()->setTextAlignment(i, ToAlign(lv.Columns()[static_cast<std::size_t>(i)].align));
      }
    }
    if (aspect == Aspect::Columns || aspect == Aspect::Rows) {
      view->clear();
      for (int r = 0; r < lv.ItemCount(); ++r) {
        auto* item = new QTreeWidgetItem(view);
        const auto& cells = lv.Row(r);
        for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
          item->setText(col, Q(cells[static_cast<std::size_t>(col)]));
          if (col < static_cast<int>(lv.Columns().size())) {
            item->setTextAlignment(col, ToAlign(lv.Columns()[static_cast<std::size_t>(col)].align));
          }
        }
      }
      // Column widths are given in pixels for the font the layouts were
      // drawn with; a wider font must not cut the texts, so a column grows
      // to its contents and never shrinks below its given width.
      for (int i = 0; i < static_cast<int>(lv.Columns().size()); ++i) {
        const int given = lv.Columns()[static_cast<std::size_t>(i)].width;
        view->resizeColumnToContents(i);
        view->setColumnWidth(i, std::max(given, view->columnWidth(i)));
      }
    }
    if (aspect == Aspect::Columns || aspect == Aspect::Rows || aspect == Aspect::Selection) {
      view->setCurrentItem(lv.SelectedRow() >= 0 ? view->topLevelItem(lv.SelectedRow()) : nullptr);
    }
  } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    auto& r = static_cast<RangeControl&>(c);
    bar->setRange(r.Min(), r.Max());
    bar->setValue(r.Pos());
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
