// Draws a form with the Qt renderer (offscreen platform) and saves it as
// <build>/screenshots/<Class>.png, the name the window's class carries
// (<build>/screenshots/<set>/ with another font set than the default, see
// MEDRANA_TEST_FONTS), after checking that the window, as drawn, shows whole
// on a 1366 x 768 laptop screen, title bar included, and that no value of an
// edit, no row or column of a list and no byte box is cut (ExpectNoTextCut;
// a combo box's entry shows its name whole from its start),
// no button or check box is cut and the content does not scroll where the
// screen has room (ExpectNoControlCut), a path in an edit shows its end
// (ExpectPathShown), and that the window repaints nothing while it is idle
// (IdleRepaints).
//
// The form is shown as a modeless window of the given QtUi, resized to the
// given size (at least its own size hint), the event loop runs until the
// layout settles, and the picture is taken. Fill the form as a user would
// see it before calling.
#pragma once

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/form.h"
#include "ui/qt/qtui.h"
#include "ui/qt/textfields.h"

#ifndef MEDRANA_SCREENSHOT_DIR
#define MEDRANA_SCREENSHOT_DIR "."
#endif

namespace medrana_test {

// A QApplication for the test program when none exists yet (the caller owns
// it); null when one is already running.
inline std::unique_ptr<QApplication> MakeQApplicationIfNone() {
  static int argc = 1;
  static char name[] = "medrana_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr) return nullptr;
  return std::make_unique<QApplication>(argc, argv);
}

// The renderer with the user's file choice and answers given in advance:
// every file dialog picks `path`, every question is answered Yes (or OK).
class AnsweringQtUi : public ui::qt::QtUi {
 public:
  explicit AnsweringQtUi(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> FileDialog(const ui::FileDialogRequest&) override { return path_; }
  int MessageBox(const std::string&, const std::string&, ui::MsgIcon, ui::MsgButtons buttons) override {
    return buttons == ui::MsgButtons::YesNo ? ui::IDYES : ui::IDOK;
  }

 private:
  std::string path_;
};

inline std::string ScreenshotPath(const std::string& className) {
  std::filesystem::path dir = std::filesystem::path(MEDRANA_SCREENSHOT_DIR) / "screenshots";
  // The default set's pictures stay where they always were; the others go beside them.
  const char* fonts = std::getenv("MEDRANA_TEST_FONTS");
  for (const char* other : {"dejavu", "liberation"}) {
    if (fonts != nullptr && std::string(fonts) == other) dir /= other;
  }
  // A run from deep folders (tests/support/deep_folders.cpp) keeps its own.
  if (std::getenv("MEDRANA_TEST_DEEP_FOLDERS_INSIDE") != nullptr) dir /= "deep";
  std::filesystem::create_directories(dir);
  return (dir / (className + ".png")).string();
}

// Lets posted work and layout run for about `ms` milliseconds.
inline void SettleEvents(int ms = 200) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows `form` as a modeless window of `ui`, lets it settle and returns its
// window.
inline QWidget* ShowSettled(ui::qt::QtUi& ui, ui::Form& form) {
  ui.CreateModeless(form);
  form.Show();
  SettleEvents(100);
  return ui.WindowOf(form);
}

// A shown window by its title (the offscreen platform activates none);
// null when none shows.
inline QWidget* ShownWindow(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle().toStdString() == title) return w;
  }
  return nullptr;
}

// Runs the event loop until `done` holds; false after `ms`.
inline bool SettleUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The largest window frame a 1366 x 768 screen shows whole: all its width,
// its height less a desktop panel. A window's frame is its drawn size and
// the window manager's title bar and borders around it (the allowance the
// renderer makes before a window has a frame of its own).
inline constexpr int kScreenWidth = 1366;
inline constexpr int kWindowHeight = 768 - 32;
inline constexpr QSize kFrameAllowance(8, 32);

// The window as it is drawn now (shown and filled: the size a grab takes)
// fits that screen with its frame, and so does the size it asks for.
inline void ExpectFitsTheScreen(const QWidget& window, const std::string& className, int height = kWindowHeight) {
  for (const auto& [what, size] : {std::pair{"is drawn at", window.size()}, std::pair{"asks for", window.sizeHint()}}) {
    const QSize frame = size + kFrameAllowance;
    EXPECT_TRUE(frame.width() <= kScreenWidth && frame.height() <= height)
        << className << " " << what << " " << size.width() << " x " << size.height() << ", a frame of "
        << frame.width() << " x " << frame.height() << ", more than " << kScreenWidth << " x " << height;
  }
}

// The pixels a line edit shows its text in, as it paints it: the style's
// contents rectangle less the text margins and Qt's blank on each side.
inline int TextRoom(const QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.contentsRect();
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  return contents.marginsRemoved(edit.textMargins()).width() - 2 * 2;
}

// A path in a one-line edit comes from outside the program and can be
// longer than any screen is wide (the runs from folders 200 characters deep):
// it never sets the window's width, and when it does not fit its edit shows
// its end, the file name, with the whole path in the tooltip.
inline void ExpectPathShown(const QLineEdit& edit, const std::string& className) {
  const QString path = edit.text();
  const int width = edit.fontMetrics().horizontalAdvance(path);
  if (width + 1 <= TextRoom(edit)) return;
  const std::string name = className + ": the edit " + edit.objectName().toStdString();
  EXPECT_LT(edit.sizeHint().width(), width) << name << " asks for the width of its path " << path.toStdString();
  if (!edit.hasFocus()) {
    EXPECT_EQ(edit.cursorPosition(), path.size()) << name << " shows the start of its path, not its file name";
  }
  EXPECT_FALSE(edit.toolTip().isEmpty()) << name << " cuts its path " << path.toStdString() << " without a tooltip";
  if (edit.toolTip().startsWith('/')) {
    EXPECT_EQ(edit.toolTip(), path) << name;
  }
}

// A combo box's entry starts with what names it ("COM9  /dev/ttyUSB0"): its
// name shows whole, from the field's start; a path after it may be cut at
// its end, with the whole entry in the tooltip.
inline void ExpectEntryStartShown(const QLineEdit& edit, const QComboBox& combo, const std::string& className) {
  const QString text = edit.text();
  const std::string name = className + ": the list " + combo.objectName().toStdString();
  EXPECT_LE(edit.fontMetrics().horizontalAdvance(ui::qt::FieldCombo::NamePart(text)) + 1, TextRoom(edit))
      << name << " cuts the name of \"" << text.toStdString() << "\"";
  if (edit.fontMetrics().horizontalAdvance(text) + 1 <= TextRoom(edit)) return;
  if (!edit.hasFocus()) {
    EXPECT_EQ(edit.cursorPosition(), 0) << name << " shows the end of \"" << text.toStdString() << "\", not its start";
  }
  EXPECT_EQ(combo.toolTip(), text) << name << " cuts \"" << text.toStdString() << "\" without a tooltip";
}

// No shown text of the window is cut in the font it is drawn with: an
// edit's value (with the cursor's pixel), the digits an empty box for a
// few characters takes (a byte box), a list box's rows, a report list's
// cells and titles in their columns, and the columns in the list (unless
// the window is as wide as the screen: the list scrolls then).
inline void ExpectNoTextCut(const QWidget& window, const std::string& className) {
  for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
    if (!edit->isVisibleTo(&window) || edit->echoMode() != QLineEdit::Normal) continue;
    const QFontMetrics fm = edit->fontMetrics();
    QString text = edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(edit->parentWidget())) {
      ExpectEntryStartShown(*edit, *combo, className);
      continue;
    }
    if (ui::qt::FieldEdit::IsPath(text)) {
      ExpectPathShown(*edit, className);
      continue;
    }
    if (text.isEmpty() && edit->maxLength() <= 8) {
      for (QChar digit : QString("0123456789ABCDEF")) {
        if (fm.horizontalAdvance(digit) > fm.horizontalAdvance(text.left(1))) text = QString(edit->maxLength(), digit);
      }
    }
    EXPECT_LE(fm.horizontalAdvance(text) + 1, TextRoom(*edit))
        << className << ": the edit " << edit->objectName().toStdString() << " cuts \"" << text.toStdString()
        << "\" (" << edit->width() << " px wide)";
  }
  for (const QListWidget* list : window.findChildren<QListWidget*>()) {
    if (!list->isVisibleTo(&window)) continue;
    for (int row = 0; row < list->count(); ++row) {
      const int needs = list->sizeHintForIndex(list->model()->index(row, 0)).width();
      EXPECT_LE(needs, list->viewport()->width())
          << className << ": the list " << list->objectName().toStdString() << " cuts its row \""
          << list->item(row)->text().toStdString() << "\" (" << list->viewport()->width() << " px wide)";
    }
  }
  for (const QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
    if (!list->isVisibleTo(&window) || list->isHeaderHidden()) continue;
    const QHeaderView* header = list->header();
    for (int column = 0; column < list->columnCount(); ++column) {
      const auto* rows = static_cast<const QAbstractItemView*>(list);  // the rows on screen
      const int needs = std::max(header->sectionSizeHint(column), rows->sizeHintForColumn(column));
      EXPECT_LE(needs, list->columnWidth(column))
          << className << ": the list " << list->objectName().toStdString() << " cuts its column " << column;
    }
    // Columns wider than the screen scroll; others show whole.
    if (window.width() + kFrameAllowance.width() < kScreenWidth) {
      EXPECT_LE(header->length(), list->viewport()->width())
          << className << ": the list " << list->objectName().toStdString() << " cuts its last columns";
    }
  }
}

// No control of the window is cut and its content does not scroll where the
// screen has room: a push button holds its caption within the style's
// margins, a check box or radio button its box and caption, and the view
// that holds the window's form (a scroll area) shows no scroll bar unless
// the window has reached that side of the screen.
inline void ExpectNoControlCut(const QWidget& window, const std::string& className, int height = kWindowHeight) {
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
    int needs = button->sizeHint().width();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
      // The caption and the style's margins around it (the style's least
      // width for a captioned button aside).
      QStyleOptionButton option;
      option.initFrom(push);
      option.features = push->isDefault() || push->autoDefault() ? QStyleOptionButton::AutoDefaultButton
                                                                 : QStyleOptionButton::None;
      const QSize text = push->fontMetrics().size(Qt::TextShowMnemonic, push->text());
      needs = push->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, push).width();
    }
    EXPECT_LE(needs, button->width()) << className << ": the button " << button->objectName().toStdString()
                                      << " cuts \"" << button->text().toStdString() << "\" (" << button->width()
                                      << " px wide, needs " << needs << ")";
  }
  const QSize frame = window.size() + kFrameAllowance;
  for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
    if (!area->isVisibleTo(&window)) continue;
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible() && frame.width() < kScreenWidth)
        << className << ": the content scrolls sideways in a window " << window.width() << " px wide";
    EXPECT_FALSE(area->verticalScrollBar()->isVisible() && frame.height() < height)
        << className << ": the content scrolls up and down in a window " << window.height() << " px tall";
  }
}

// The first field of the window the user can type in (shown, enabled, not
// read-only): a line edit (a spin box's and an editable list's too) or a
// text area. Null when there is none.
inline QWidget* EditableField(QWidget& window) {
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window) || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) continue;
    if (const auto* line = qobject_cast<QLineEdit*>(w); line != nullptr && !line->isReadOnly()) return w;
    if (const auto* text = qobject_cast<QTextEdit*>(w); text != nullptr && !text->isReadOnly()) return w;
    if (const auto* plain = qobject_cast<QPlainTextEdit*>(w); plain != nullptr && !plain->isReadOnly()) return w;
  }
  return nullptr;
}

// Puts the focus in `field`, as a user who typed there and let go leaves
// it, and waits until its text cursor has stopped blinking: the program lets
// the cursor blink for a while after the user's last click or key, then
// makes it steady by setting the platform's blink period (the application's
// cursor flash time) to 0. The wait follows the program's own clock, which
// runs from its start or the last input, so a window shown late in a test
// waits only for the rest of it; a cursor that never stops blinking ends the
// wait after `boundMs` (and shows as repaints).
inline void FocusAndLetTheCursorSettle(QWidget& window, QWidget& field, int boundMs) {
  window.activateWindow();
  QElapsedTimer timer;
  timer.start();
  while (!window.isActiveWindow() && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  field.setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(field.hasFocus()) << "the focus could not be put in " << field.metaObject()->className() << " "
                                << field.objectName().toStdString();
  timer.restart();
  while (QGuiApplication::styleHints()->cursorFlashTime() != 0 && timer.elapsed() < boundMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

// What repaints in a shown window while nothing happens: once the window has
// settled, with the focus in an editable field after the text cursor's
// blinking time has passed, the event loop runs for a few turns, and for
// twice the longest period of any timer that the window's widgets (or the
// objects inside them) have running, so that a timer's repaint shows
// whatever its pace; an animation (a busy stripe) repaints at the screen's
// pace. Empty when nothing repainted; else the widgets that did, with the
// timers and animations that were running. The focus goes back where it
// was. `blinkBoundMs`: how long the cursor may take to stop blinking.
inline std::string IdleRepaints(QWidget& window, int blinkBoundMs = 30000) {
  std::vector<QObject*> objects;
  auto collect = [&] {
    objects = {&window};
    for (QObject* o : window.findChildren<QObject*>()) objects.push_back(o);
  };
  // A window that has not settled yet still has work waiting for the event
  // loop (a zero-time timer: a list's delayed layout, a fit): it runs first,
  // however long a busy machine takes (one that never ends shows below).
  auto settling = [&] {
    collect();
    for (QObject* o : objects) {
      for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(o)) {
        if (timer.interval == 0) return true;
      }
    }
    return false;
  };
  QElapsedTimer settle;
  settle.start();
  while (settling() && settle.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();  // the repaints that work asked for
  QWidget* const field = EditableField(window);
  const QPointer<QWidget> focusBefore = QApplication::focusWidget();
  if (field != nullptr) {
    FocusAndLetTheCursorSettle(window, *field, blinkBoundMs);
    QApplication::processEvents();  // the repaints the focus asked for
    collect();
  }
  int span = 100;  // ms: a few turns of the event loop
  std::string running;
  for (QObject* o : objects) {
    const QString what = QString::fromUtf8(o->metaObject()->className()) + " " + o->objectName();
    for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(o)) {
      span = std::max(span, 2 * std::min(timer.interval, 5000));
      running += " [timer of " + std::to_string(timer.interval) + " ms: " + what.toStdString() + "]";
    }
    const auto* animation = qobject_cast<QAbstractAnimation*>(o);
    if (animation != nullptr && animation->state() == QAbstractAnimation::Running) {
      running += " [animation: " + what.toStdString() + "]";
    }
  }
  struct Counter : QObject {
    explicit Counter(QWidget& w) : window(w) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == &window) {
        painted.insert(std::string(o->metaObject()->className()) + " " + o->objectName().toStdString());
      }
      return false;
    }
    QWidget& window;
    std::set<std::string> painted;
  } counter(window);
  qApp->installEventFilter(&counter);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < span) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Every timer due within the span fires, and the repaints it asks for are
  // delivered, however late a busy machine ran the loop above.
  QApplication::processEvents();
  QApplication::processEvents();
  qApp->removeEventFilter(&counter);
  if (field != nullptr) {
    if (focusBefore != nullptr) {
      focusBefore->setFocus(Qt::OtherFocusReason);
    } else {
      field->clearFocus();
    }
    QApplication::processEvents();
  }
  if (counter.painted.empty()) return {};
  std::string what = "repainted:";
  for (const auto& w : counter.painted) what += " [" + w + "]";
  return what + "; running:" + running;
}

// What a window does as its picture is taken: nothing (then it repaints
// nothing), or work that shows (a download midway).
enum class Activity { Idle, Working };

// Brings a shown window to `size` (at least its size hint), lets it settle,
// checks the drawn window fits the screen and, idle, repaints nothing, and
// saves its picture.
inline bool SaveWindowScreenshot(QWidget& window, const std::string& className, QSize size = QSize(0, 0),
                                 Activity activity = Activity::Idle) {
  window.resize(window.sizeHint().expandedTo(size));
  SettleEvents();
  ExpectFitsTheScreen(window, className);
  ExpectNoTextCut(window, className);
  ExpectNoControlCut(window, className);
  if (activity == Activity::Idle) {
    EXPECT_EQ(IdleRepaints(window), "") << className << " repaints while idle";
  }
  const QPixmap picture = window.grab();
  EXPECT_EQ(picture.deviceIndependentSize().toSize(), window.size()) << className;
  return picture.save(QString::fromStdString(ScreenshotPath(className)));
}

// Saves the window of `form` (created modeless if it has none yet).
inline bool SaveFormScreenshot(ui::qt::QtUi& ui, ui::Form& form, const std::string& className,
                               QSize size = QSize(0, 0), Activity activity = Activity::Idle) {
  QWidget* window = ui.WindowOf(form);
  if (window == nullptr) {
    ui.CreateModeless(form);
    window = ui.WindowOf(form);
  }
  if (window == nullptr) return false;
  window->show();
  SettleEvents();
  return SaveWindowScreenshot(*window, className, size, activity);
}

}  // namespace medrana_test
