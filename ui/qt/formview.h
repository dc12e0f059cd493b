// FormView: the Qt widgets of one form, built from its layout description
// and kept in step with its controls.
//
// State -> widget: the view observes the form and its controls and updates
// the widget whose control changed (with the widget's signals blocked).
// Widget -> state: user signals call the form's User* input methods, which
// change the state and run the dialog's handlers on the GUI thread.
//
// Lists, list boxes, combo boxes and trees change row by row and item by item
// (ItemChange), so scroll position and selection stay; the columns of a
// report list are fitted to their header and the rows on screen once per
// event-loop turn, however many rows changed in it, and never below the
// widths the form gives; the last column does not take the spare width.
//
// Layout rules, the same for every form:
// - fields keep their preferred width beside their labels: a grid's spare
//   width goes to an empty last column (unless a cell takes room), and
//   consecutive rows of a label and its field in a column share one grid;
// - a form, a box or a column in a row that takes no room (no list, text
//   area, picture or share of the free space) keeps its controls at the top;
// - template captions lose their padding blanks (ui/layout.cpp); a static
//   text whose lines part labels from values by tabs or blanks shows as a
//   table; a read-only proportional text area wraps its lines;
// - a static text may show a text from outside the program (a path, a
//   modem's message), which never sets the window's width: a line longer
//   than its room shows its start and end around an ellipsis, the whole
//   text in the tooltip (StaticText); a path in a one-line edit asks for no
//   room of its own and shows its end, the whole path in the tooltip
//   (FieldEdit);
// - a multi-line text keeps its place, its first lines while they fit and
//   else its newest (a log), or its top (newest first), and never scrolls
//   past blank rows (TextArea);
// - a progress bar with an empty range is empty: no bar draws a moving
//   busy stripe, so an idle window repaints nothing;
// - a width in characters is characters of the control's own font (a
//   fixed-pitch font's advance, at least a digit's in a proportional one),
//   frame, margins and scroll bar added; a one-line edit and a report list
//   ask for the width of what they show (a value set, the fitted columns);
//   a push button holds its caption within the style's margins;
// - a window's view sits in FitToScreen, which scrolls what the screen
//   cannot show (its frame, title bar included, fits the free area less a
//   panel the screen may not report);
// - a sheet keeps one size while it is open: as large as its largest page,
//   capped to the screen's free area (a larger page scrolls inside it, the
//   sheet's buttons stay in view); choosing a tab never moves or resizes
//   the window.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "ui/form.h"

class QGridLayout;
class QLayout;
class QTabWidget;
class QTimer;

namespace ui::qt {

class FormView;

// The view of a window's form in a frameless scroll area that asks for the
// view's own size as long as the window fits the screen's free area (the
// window's chrome and a title bar counted); a larger form scrolls inside it.
QWidget* FitToScreen(FormView* view);

class FormView : public QWidget, private FormObserver {
 public:
  explicit FormView(Form& form, QWidget* parent = nullptr);
  ~FormView() override;

  Form& form() { return form_; }
  // The widget of a named control (nullptr for unknown names).
  QWidget* WidgetFor(const std::string& name) const;
  // The view that fills a window follows the form's title, visibility and
  // position; a page of a sheet does not.
  void SetTopLevel(bool top) { top_level_ = top; }
  // Called when the form ends (modal dialogs close on it).
  void OnEnded(std::function<void(int)> ended) { ended_ = std::move(ended); }
  // Called when the form of a top-level view gets another menu.
  void OnMenuChanged(std::function<void()> changed) { menu_changed_ = std::move(changed); }

 private:
  QLayout* BuildLayout(const LayoutNode& node);
  QWidget* BuildNode(const LayoutNode& node);
  QWidget* BuildControl(Control& control, const ControlSpec& spec);
  void Connect(Control& control, QWidget* widget);
  void Sync(Control& control, Aspect aspect);
  void SyncTree(Control& control, Aspect aspect);
  void SyncColors(Control& control, QWidget* widget);
  void SyncTimers();
  void ScheduleFit(Control& control);
  void FitPending();
  void Place(QWidget* widget, const std::string& slot, int place);

  void ControlChanged(Control& control, Aspect aspect) override;
  void ControlChangedAt(Control& control, Aspect aspect, const ItemChange& change) override;
  void FormChanged(Form& form, FormAspect aspect) override;
  void ControlAdded(Control& control, const std::string& slot, int place) override;
  void ControlRemoving(Control& control) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  Form& form_;
  std::unordered_map<const Control*, QWidget*> widgets_;
  std::unordered_map<const QObject*, std::string> names_;  // focus tracking
  std::map<std::string, std::pair<QGridLayout*, int>> slots_;  // grid, columns
  std::map<int, QTimer*> timers_;
  std::set<Control*> fit_pending_;
  bool fit_scheduled_ = false;
  static constexpr int kFitPeriodMs = 100;
  std::chrono::steady_clock::time_point last_fit_{};  // when the lists' columns were last measured
  QTabWidget* pages_ = nullptr;
  std::function<void(int)> ended_;
  std::function<void()> menu_changed_;
  bool tree_from_user_ = false;
  bool top_level_ = false;
};

}  // namespace ui::qt
