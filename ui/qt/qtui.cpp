#include "ui/qt/qtui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/qt/formview.h"
#include "ui/qt/menuview.h"

namespace ui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The form's view, menu bar and accelerators in a top-level widget. The menu
// bar and the accelerators follow the form: a form that sets them while it
// initializes, or changes its menu later, gets them on its window.
class Chrome {
 public:
  Chrome(QWidget* top, Form& form) : top_(top), form_(form), layout_(new QVBoxLayout(top)) {
    view_ = new FormView(form, top);
    view_->SetTopLevel(true);
    view_->OnMenuChanged([this] { Equip(); });
    layout_->addWidget(FitToScreen(view_));
    Equip();
    top->setWindowTitle(Q(form.Title()));
  }
  ~Chrome() {
    view_->OnMenuChanged(nullptr);
    menu_.reset();
  }
  Chrome(const Chrome&) = delete;
  Chrome& operator=(const Chrome&) = delete;

  FormView* View() const { return view_; }

  // Puts up the form's current menu bar and accelerators where they changed.
  void Equip() {
    Menu* menu = form_.GetMenu();
    if (menu != menu_model_) {
      menu_.reset();
      if (bar_ != nullptr) {
        layout_->setMenuBar(nullptr);
        delete bar_;
        bar_ = nullptr;
      }
      menu_model_ = menu;
      if (menu != nullptr) {
        bar_ = new QMenuBar(top_);
        menu_ = std::make_unique<MenuView>(*menu, [this](int id) { form_.UserChoosesMenu(id); });
        menu_->Fill(bar_);
        layout_->setMenuBar(bar_);
      }
    }
    const AcceleratorTable* table = form_.Accelerators();
    if (table != keys_model_) {
      for (QShortcut* key : keys_) delete key;
      keys_.clear();
      keys_model_ = table;
      if (table != nullptr) {
        for (const auto& entry : table->Entries()) {
          auto* key = new QShortcut(QKeySequence::fromString(Q(entry.keys)), top_);
          const int id = entry.command;
          Form& form = form_;
          QObject::connect(key, &QShortcut::activated, top_,
                           [&form, id] { form.RouteCommand(id, CommandSource::Accelerator); });
          keys_.push_back(key);
        }
      }
    }
  }

  // Stops following the menu (the form outlives this window).
  void DropMenu() { menu_.reset(); }

 private:
  QWidget* top_;
  Form& form_;
  QVBoxLayout* layout_;
  FormView* view_ = nullptr;
  const Menu* menu_model_ = nullptr;
  QMenuBar* bar_ = nullptr;
  std::unique_ptr<MenuView> menu_;
  const AcceleratorTable* keys_model_ = nullptr;
  std::vector<QShortcut*> keys_;
};

QMargins FrameOf(const QWidget& top) {
  const QWindow* window = top.windowHandle();
  return window != nullptr ? window->frameMargins() : QMargins();
}

// The free area of the screen a window shows on (its owner's when the owner
// is on screen) and the frame the window manager adds around it: known once
// a window has been on screen; before that the owner's frame is the best
// guess. Null area without a screen.
struct Room {
  QWidget* owner = nullptr;
  QRect area;
  QMargins frame;
};

// The window that owns `top`: its parent's window, else the window it is
// transient for (boxes, file dialogs and modal forms, see SetOpener).
QWidget* OwnerOf(const QWidget& top) {
  if (top.parentWidget() != nullptr) return top.parentWidget()->window();
  const QWindow* handle = top.windowHandle();
  const QWindow* parent = handle != nullptr ? handle->transientParent() : nullptr;
  if (parent == nullptr) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() == parent) return w;
  }
  return nullptr;
}

// A box, file dialog or modal form belongs to the window that opened it:
// the window manager keeps it above that window and gives that window the
// focus back when it closes. The tie is the window system's alone (no Qt
// parent), so the opener may go while the box is up without taking it along.
void SetOpener(QWidget& top, QWidget* opener) {
  if (opener == nullptr || opener->windowHandle() == nullptr) return;
  top.winId();  // creates the platform window that carries the tie
  top.windowHandle()->setTransientParent(opener->windowHandle());
}

Room RoomOf(const QWidget& top) {
  Room room;
  room.owner = OwnerOf(top);
  if (room.owner != nullptr && !room.owner->isVisible()) room.owner = nullptr;
  QScreen* screen = room.owner != nullptr ? room.owner->screen() : top.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return room;
  room.area = screen->availableGeometry();
  room.frame = FrameOf(top);
  if (room.frame.isNull() && room.owner != nullptr) room.frame = FrameOf(*room.owner);
  return room;
}

// Cuts a window larger than the free area down to it; the nearest place to
// `where` (its frame's corner) with the frame wholly inside.
QPoint FitInto(QWidget& top, const Room& room, QPoint where) {
  const QSize most = room.area.size().shrunkBy(room.frame);
  if (top.width() > most.width() || top.height() > most.height()) top.resize(top.size().boundedTo(most));
  const QSize size = top.size().grownBy(room.frame);
  const QRect& area = room.area;
  where.setX(std::max(area.left(), std::min(where.x(), area.left() + area.width() - size.width())));
  where.setY(std::max(area.top(), std::min(where.y(), area.top() + area.height() - size.height())));
  return where;
}

// A window centred on its owner never covers the owner's menu bar where the
// screen has room below it (FitInto moves a taller one up): the menus stay in
// reach while it is up.
QPoint BelowOwnersMenuBar(const Room& room, QPoint where) {
  const QMenuBar* bar = room.owner != nullptr ? room.owner->findChild<QMenuBar*>() : nullptr;
  // The window system may take the place for the client area: the title
  // bar above it counts too.
  if (bar != nullptr && bar->isVisible()) {
    where.setY(std::max(where.y(), bar->mapToGlobal(QPoint(0, bar->height())).y() + room.frame.top()));
  }
  return where;
}

// Puts a window that is about to show where it belongs, entirely inside the
// free area of its screen (title bar included): where it was asked to go or
// where the user last left it (a window that has been moved keeps its place),
// else centred on its owner when the owner is on screen, else centred on the
// screen. A window larger than the area is cut down to it.
void PlaceOnScreen(QWidget& top) {
  const Room room = RoomOf(top);
  if (room.area.isNull()) return;
  // A window takes the size it asks for, up to the free area (FitInto), not
  // Qt's first size of at most two thirds of the screen: a sheet shows its
  // largest page whole wherever the screen has room for it.
  if (!top.testAttribute(Qt::WA_Resized)) {
    // Measured afresh: a layout keeps the size each widget asked for when
    // it last looked, and a widget that Qt had not yet polished, or whose
    // size changed without a word, would make the window (a sheet's hidden
    // pages above all) smaller than its content, wrong by up to a hundred
    // pixels from one run to the next.
    top.ensurePolished();
    for (QWidget* w : top.findChildren<QWidget*>()) w->updateGeometry();
    for (QLayout* layout : top.findChildren<QLayout*>()) layout->invalidate();
    if (QLayout* layout = top.layout()) layout->activate();
    top.resize(top.sizeHint().expandedTo(top.minimumSizeHint()));
  }
  QPoint where = top.pos();
  if (!top.testAttribute(Qt::WA_Moved)) {
    const QSize size = top.size().boundedTo(room.area.size().shrunkBy(room.frame)).grownBy(room.frame);
    const QRect around = room.owner != nullptr ? room.owner->frameGeometry() : room.area;
    where = BelowOwnersMenuBar(room, around.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  top.move(FitInto(top, room, where));
}

// A shown window that grows (filled, another page of a sheet) stays wholly
// on screen: it moves back inside as far as it must.
void KeepOnScreen(QWidget& top) {
  const Room room = RoomOf(top);
  if (room.area.isNull()) return;
  const QPoint where = FitInto(top, room, top.pos());
  if (where != top.pos()) top.move(where);
}

// A form's top-level window: placed on screen as it shows, its position kept
// in the form, and the minimise button, which a window with a menu bar
// offers, reported to the form (Minimized / Restored); a form may take it,
// e.g. into the tray.
template <class Base>
class FormWindow : public Base {
 public:
  FormWindow(Form& form, QWidget* owner, Qt::WindowFlags flags) : Base(owner, flags), form_(form) {}

  void setVisible(bool visible) override {
    if (visible && !this->isVisible()) {
      centred_ = !this->testAttribute(Qt::WA_Moved);
      PlaceOnScreen(*this);
      placed_ = this->pos();
    }
    Base::setVisible(visible);
  }

 protected:
  Form& TheForm() { return form_; }
  // Grown (filled, another page) or moved by the program (the form's
  // position), a shown window stays on screen; the user may still drag it
  // past an edge. A window centred as it showed stays centred while it
  // settles its size, until the user moves or resizes it.
  void resizeEvent(QResizeEvent* event) override {
    Base::resizeEvent(event);
    if (event->spontaneous()) centred_ = false;
    if (!Normal()) return;
    if (centred_ && event->oldSize().isValid()) {
      const QSize grown = event->size() - event->oldSize();
      placed_ = BelowOwnersMenuBar(RoomOf(*this), this->pos() - QPoint(grown.width() / 2, grown.height() / 2));
      this->move(placed_);
    }
    KeepOnScreen(*this);
  }
  void moveEvent(QMoveEvent* event) override {
    Base::moveEvent(event);
    if (this->pos() != placed_) centred_ = false;  // moved by the user or the form
    if (Normal() && !event->spontaneous()) KeepOnScreen(*this);
    // The form follows (its view then moves the window where it already is).
    form_.MoveTo({this->x(), this->y()});
  }
  void changeEvent(QEvent* event) override {
    Base::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    KeepSize(this->isMinimized());
    if (this->isMinimized()) {
      form_.UserMinimizes();
    } else {
      form_.UserRestores();
    }
  }

 private:
  bool Normal() const { return this->isVisible() && !this->isMinimized() && !this->isMaximized(); }
  // A minimised window keeps its size: on X, the program's change of a
  // window's size gives the window its normal state back, and so shows a
  // minimised one again. Its layout, grown meanwhile (a pane filled, a menu
  // added), lays the content out in the size the window has; once the
  // window is back, it takes the size its content asks for.
  void KeepSize(bool keep) {
    QLayout* layout = this->layout();
    if (layout == nullptr || keep == sized_.has_value()) return;
    if (keep) {
      sized_ = layout->sizeConstraint();
      layout->setSizeConstraint(QLayout::SetNoConstraint);
    } else {
      layout->setSizeConstraint(*sized_);  // asks for a new layout pass
      sized_.reset();
    }
  }
  Form& form_;
  bool centred_ = false;  // placed centred, not moved or resized by the user since
  QPoint placed_;         // where it was put last
  std::optional<QLayout::SizeConstraint> sized_;  // the layout's own constraint while the window keeps its size
};

// A modeless form's window. Owned by the main window, it stays above it and
// hides and shows with it: a window of the dialog type, so that the window
// manager keeps it above its owner, with the buttons of an ordinary window.
// The close box asks the form.
class ModelessWindow : public FormWindow<QWidget> {
 public:
  ModelessWindow(Form& form, QWidget* owner) : FormWindow(form, owner, Flags(owner)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    TheForm().UserCloses();
  }

 private:
  static Qt::WindowFlags Flags(QWidget* owner) {
    if (owner == nullptr) return Qt::Window;
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
           Qt::WindowCloseButtonHint;
  }
};

// A form that runs until it ends: the program's main window, or a modal
// dialog over it. The close box and Esc ask the form (OnCancel), which
// decides.
class DialogWindow : public FormWindow<QDialog> {
 public:
  DialogWindow(Form& form, QWidget* owner, Qt::WindowFlags flags) : FormWindow(form, owner, flags) {}
  void reject() override {
    TheForm().UserCloses();
    if (TheForm().Ended()) QDialog::reject();
  }

 protected:
  // The modeless windows it owns go when it hides (a login, the tray) and
  // come back when it shows; a minimised owner takes them along through the
  // window manager.
  void hideEvent(QHideEvent* event) override {
    QDialog::hideEvent(event);
    if (event->spontaneous()) return;
    for (QWidget* owned : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (dynamic_cast<ModelessWindow*>(owned) == nullptr || !owned->isVisible()) continue;
      owned->hide();
      hidden_.push_back(owned);
    }
  }
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    for (const QPointer<QWidget>& owned : hidden_) {
      if (owned != nullptr) owned->show();
    }
    hidden_.clear();
  }

 private:
  std::vector<QPointer<QWidget>> hidden_;
};

// A message box or file dialog placed as the forms' windows are, once it
// has taken its size (it does as it shows).
template <class Base>
class Placed : public Base {
 public:
  using Base::Base;

 protected:
  void showEvent(QShowEvent* event) override {
    Base::showEvent(event);
    this->setAttribute(Qt::WA_Moved, false);
    PlaceOnScreen(*this);
  }
};

// The window a user's click or key goes to: a pop-up menu's or list's is
// the window it opened from.
QWidget* WindowOfInput(QWidget* widget) {
  QWidget* top = widget->window();
  while (top->windowType() == Qt::Popup && top->parentWidget() != nullptr) top = top->parentWidget()->window();
  return top->windowType() == Qt::Window || top->windowType() == Qt::Dialog ? top : nullptr;
}

// Notes the window of every click and key press: the window a box, file
// dialog or modal form that opens next belongs to.
//
// It also lets the text cursor blink only while the user is at work: for
// kBlinkMs after the program starts and after each click or key, and steady
// after that, so that an idle window repaints nothing (a blinking cursor
// repaints its field twice a second).
class InputWatch : public QObject {
 public:
  static constexpr int kBlinkMs = 10000;

  explicit InputWatch(QPointer<QWidget>& last) : last_(last), flash_(PlatformFlash()) {
    qApp->installEventFilter(this);
    steady_.setSingleShot(true);
    steady_.setInterval(kBlinkMs);
    QObject::connect(&steady_, &QTimer::timeout, this, [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
    steady_.start();
  }
  ~InputWatch() override { QGuiApplication::styleHints()->setCursorFlashTime(flash_); }
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
      if (QWidget* top = WindowOfInput(static_cast<QWidget*>(watched))) last_ = top;
      if (QGuiApplication::styleHints()->cursorFlashTime() != flash_) {
        QGuiApplication::styleHints()->setCursorFlashTime(flash_);
      }
      steady_.start();
    }
    return false;
  }

 private:
  QPointer<QWidget>& last_;
  // The platform's blink period (ms), as the first watch found it.
  static int PlatformFlash() {
    static const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    return flash;
  }
  const int flash_;
  QTimer steady_;    // makes the cursor steady once the user has let go
};

QMessageBox::Icon ToIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

struct QtUi::Window {
  std::unique_ptr<QWidget> top;
  std::unique_ptr<Chrome> chrome;
};

struct QtUi::Tray : private TrayObserver {
  explicit Tray(TrayIcon& model) : tray(model) {
    icon.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    menu_view = std::make_unique<MenuView>(model.Popup(), [&model](int id) { model.UserChooses(id); });
    menu_view->Fill(&menu);
    icon.setContextMenu(&menu);
    QObject::connect(&icon, &QSystemTrayIcon::activated, &icon, [&model](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick) model.UserDoubleClicks();
    });
    model.SetObserver(this);
    TrayChanged(model);
  }
  ~Tray() { tray.SetObserver(nullptr); }
  void TrayChanged(TrayIcon& model) override {
    icon.setToolTip(Q(model.Tip()));
    icon.setVisible(model.Shown());
  }
  TrayIcon& tray;
  QMenu menu;
  QSystemTrayIcon icon;
  std::unique_ptr<MenuView> menu_view;
};

class QtUi::ModalRun {
 public:
  explicit ModalRun(QtUi& ui) : ui_(ui) {
    ++ui_.modal_runs_;
    if (ui_.end_requested_) ui_.ServeEndLater();  // closed as it shows
  }
  ~ModalRun() {
    --ui_.modal_runs_;
    if (ui_.end_requested_) ui_.ServeEndLater();  // the next one, or the main form
  }
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;

 private:
  QtUi& ui_;
};

QtUi::QtUi() : receiver_(std::make_unique<QObject>()), input_(std::make_unique<InputWatch>(last_input_)) {
  // A program on this renderer ends when its main form's modal run returns,
  // not when its last visible window closes: a main window hidden while a
  // login runs must not take the program down with the login.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject* receiver = receiver_.get();
  Queue().SetWake([this, receiver] {
    QMetaObject::invokeMethod(receiver, [this] { Queue().Drain(); }, Qt::QueuedConnection);
  });
}

QtUi::~QtUi() {
  trays_.clear();
  for (auto& [form, window] : windows_) form->SetObserver(nullptr);
  windows_.clear();
  receiver_.reset();  // drops queued drains
}

int QtUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
  const ModalRun run(*this);
  Placed<QMessageBox> box(ToIcon(icon), Q(caption), Q(text));
  const QPointer<QWidget> opener = Opener();
  SetOpener(box, opener);
  switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  // The first button (OK, Yes) is the default and has the focus as the box
  // opens, whatever order the platform shows the buttons in: Return takes
  // it. Escape takes No or Cancel (Qt's own choice of the escape button).
  const bool yes = buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel;
  box.setDefaultButton(yes ? QMessageBox::Yes : QMessageBox::Ok);
  const int answer = box.exec();
  HandBack(opener);
  switch (answer) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

std::optional<std::string> QtUi::FileDialog(const FileDialogRequest& request) {
  const ModalRun run(*this);
  Placed<QFileDialog> dialog(nullptr, Q(request.title), Q(request.initialDir));
  const QPointer<QWidget> opener = Opener();
  SetOpener(dialog, opener);
  if (request.kind == FileDialogKind::Folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    QStringList filters;
    // Qt reads the patterns from the last brackets, which FilterLabel ends with.
    for (const auto& entry : ParseFilter(request.filter)) filters << Q(FilterLabel(entry));
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (request.kind == FileDialogKind::Save) {
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    } else {
      dialog.setFileMode(QFileDialog::ExistingFile);
    }
    std::string ext = request.defaultExt;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.find('*') == std::string::npos) dialog.setDefaultSuffix(Q(ext));
    if (!request.defaultName.empty() && request.defaultName.find('*') == std::string::npos) {
      dialog.selectFile(Q(request.defaultName));
    }
  }
  const int answer = dialog.exec();
  HandBack(opener);
  if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

int QtUi::RunModal(Form& form) { return Run(form, true); }

int QtUi::RunMain(Form& form) { return Run(form, false); }

int QtUi::Run(Form& form, bool modal) {
  std::optional<ModalRun> run;
  if (modal) run.emplace(*this);
  FormObserver* previous = form.Observer();
  DialogWindow dialog(form, nullptr, modal ? Qt::Dialog : Qt::Window);
  const QPointer<QWidget> opener = modal ? Opener() : nullptr;
  if (modal) SetOpener(dialog, opener);
  QPointer<QWidget> outer_main = main_;
  Form* outer_form = main_form_;
  if (!modal) {
    main_ = &dialog;
    main_form_ = &form;
    if (end_requested_) ServeEndLater();  // asked to end before it ran
  }
  form.BeginModal();
  Chrome chrome(&dialog, form);
  // The run lasts until the form ends, not until its window hides: a form
  // may hide itself (a main window during its login, or in the tray) and
  // show itself again.
  QEventLoop loop;
  chrome.View()->OnEnded([&dialog, &loop](int result) {
    dialog.done(result);
    loop.quit();
  });
  form.Initialize();  // OnInitDialog: it may set the menu and accelerators
  chrome.Equip();
  if (form.GetMenu() != nullptr) {
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  }
  if (modal) dialog.setWindowModality(Qt::ApplicationModal);
  form.Show();
  if (!form.Ended()) loop.exec(QEventLoop::DialogExec);
  if (!form.Ended()) form.EndDialog(IDCANCEL);
  if (modal) HandBack(opener);
  chrome.DropMenu();
  if (!modal) {
    // The modeless windows outlive their owner: they go back to being
    // windows of their own (hidden) before it is destroyed.
    for (auto& [owned, window] : windows_) {
      if (window->top->parentWidget() == &dialog) window->top->setParent(nullptr, Qt::Window);
    }
    main_ = outer_main;
    main_form_ = outer_form;
  }
  form.SetObserver(previous);
  return form.Result();
}

void QtUi::CreateModeless(Form& form) {
  if (windows_.count(&form) != 0) return;
  auto window = std::make_unique<Window>();
  window->top = std::make_unique<ModelessWindow>(form, Owner());
  window->chrome = std::make_unique<Chrome>(window->top.get(), form);
  Chrome& chrome = *window->chrome;
  windows_[&form] = std::move(window);
  form.Initialize();
  chrome.Equip();
  if (form.Visible()) windows_[&form]->top->show();
}

void QtUi::HandBack(const QPointer<QWidget>& opener) {
  if (opener == nullptr || !opener->isVisible()) return;
  last_input_ = opener;
  // Another modal window still on screen keeps the focus; a minimised
  // opener stays minimised.
  QWidget* modal = QApplication::activeModalWidget();
  if (opener->isMinimized() || (modal != nullptr && modal != opener->window())) return;
  opener->raise();
  opener->activateWindow();
}

QWidget* QtUi::Opener() const {
  // A modal window on screen blocks every other: what opens now is its.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) return modal;
  if (last_input_ != nullptr && last_input_->isVisible()) return last_input_.data();
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) {
    const Qt::WindowType type = active->windowType();
    if (type == Qt::Window || type == Qt::Dialog) return active;
  }
  return main_ != nullptr && main_->isVisible() ? main_.data() : nullptr;
}

void QtUi::DestroyModeless(Form& form) {
  auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  form.SetObserver(nullptr);
  windows_.erase(it);
}

QWidget* QtUi::WindowOf(Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second->top.get();
}

FormView* QtUi::ViewOf(Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second->chrome->View();
}

int QtUi::TrackPopupMenu(Menu& menu, Point where) {
  const ModalRun run(*this);
  QMenu popup;
  int chosen = 0;
  MenuView view(menu, [&chosen](int id) { chosen = id; });
  view.Fill(&popup);
  popup.exec(QPoint(where.x, where.y));
  return menu.CanRun(chosen) ? chosen : 0;
}

void QtUi::AttachTray(TrayIcon& tray) {
  if (trays_.count(&tray) == 0) trays_[&tray] = std::make_unique<Tray>(tray);
}

void QtUi::DetachTray(TrayIcon& tray) { trays_.erase(&tray); }

bool QtUi::HasNotificationArea() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtUi::RequestEnd() {
  end_requested_ = true;
  ServeEndLater();
}

void QtUi::ServeEndLater() {
  QMetaObject::invokeMethod(receiver_.get(), [this] { ServeEnd(); }, Qt::QueuedConnection);
}

void QtUi::ServeEnd() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    // Its loop returns (a menu bar's or a combo's has no run of ours to
    // serve the next step): served again once it has closed.
    popup->close();
    ServeEndLater();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (std::find(asked_to_end_.begin(), asked_to_end_.end(), modal) != asked_to_end_.end()) return;
    asked_to_end_.emplace_back(modal);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(modal, &press);
    return;
  }
  // A run still on its way out: served again once it has returned.
  if (modal_runs_ > 0) return;
  // The main form is asked once, as a user's close would: what it asks
  // then (a confirmation) is left to the user.
  end_requested_ = false;
  if (main_form_ != nullptr && !main_form_->Ended()) main_form_->UserCloses();
}

}  // namespace ui::qt
