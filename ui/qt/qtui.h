// QtUi: the Qt 6 Widgets backend of the Ui service.
//
// Construct it on the GUI thread after the QApplication. Posted closures
// run from the Qt event loop (one queued call per burst).
//
// Windows: the program's main form runs as the application's window
// (RunMain), not as a modal dialog. Modeless forms become top-level windows
// with their menu bar and accelerators, owned by the main window while it
// runs: they stay above it and take input beside it. Modal forms, message
// boxes and file dialogs block every other window until they end; each
// belongs to the window that opened it (where the user last clicked or
// typed), opens centred on
// it and stays above it, and when it ends that window is in front again. Every window opens entirely on screen, where
// it was asked to go or last left, else centred on its owner or the screen,
// and stays on screen as it grows or its form moves it (a window placed
// centred keeps its centre until the user moves or resizes it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/ui.h"

class QSystemTrayIcon;

namespace ui::qt {

class FormView;
class MenuView;

class QtUi : public Ui {
 public:
  QtUi();
  ~QtUi() override;

  int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon = MsgIcon::None,
                 MsgButtons buttons = MsgButtons::Ok) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
  int RunModal(Form& form) override;
  // Runs the program's main form until it ends: an ordinary window that
  // blocks nothing and owns the modeless windows created while it runs.
  int RunMain(Form& form);
  // Ends the run from outside the program (a signal to end, ui/qt/
  // endsignals.h) on the road a user would take: every box, file dialog,
  // modal form and pop-up menu on screen is closed first, innermost first,
  // as Esc closes it (a box takes the answer Esc gives, a form its close
  // box), so that the code that opened each one goes on and returns; then,
  // with none left, the main form that RunMain runs is closed as its close
  // box closes it. One that opens meanwhile is closed as it shows. A window
  // that stays open when Esc is pressed (it asks first, or will not close)
  // is asked once and then left to the user. A request made before RunMain
  // runs is served as it starts.
  void RequestEnd();
  void CreateModeless(Form& form) override;
  void DestroyModeless(Form& form) override;
  int TrackPopupMenu(Menu& menu, Point where) override;
  void AttachTray(TrayIcon& tray) override;
  void DetachTray(TrayIcon& tray) override;
  // A tray host on the desktop now (a status-notifier service or an X
  // system tray).
  bool HasNotificationArea() const override;

  // The window of a modeless form (nullptr when it has none).
  QWidget* WindowOf(Form& form) const;
  FormView* ViewOf(Form& form) const;

 private:
  struct Window;
  struct Tray;
  int Run(Form& form, bool modal);
  // The window a new one belongs to: the main window while it runs.
  QWidget* Owner() const { return main_; }
  // The window that opens a message box, file dialog or modal form, which
  // then belongs to it: the modal window on screen, else the window of the
  // user's last click or key, else the active window, else the main window
  // while it is on screen (else none: the box is centred on the screen).
  QWidget* Opener() const;
  // A box or modal window that has ended hands the input back to the window
  // that opened it: that window is in front again, with the focus, whatever
  // the window manager would have chosen, and what that action opens next
  // belongs to it.
  void HandBack(const QPointer<QWidget>& opener);

  // A box, file dialog, modal form or pop-up menu runs its loop: counted
  // while it runs, and the end request served as it opens and as it ends.
  class ModalRun;
  // The next step of the end request (queued: it runs from the loop that
  // runs then).
  void ServeEnd();
  void ServeEndLater();

  QPointer<QWidget> main_;
  Form* main_form_ = nullptr;  // the form RunMain runs
  int modal_runs_ = 0;
  bool end_requested_ = false;
  std::vector<QPointer<QWidget>> asked_to_end_;  // the windows Esc was sent to
  QPointer<QWidget> last_input_;  // the window of the user's last click or key
  std::unique_ptr<QObject> receiver_;
  std::unique_ptr<QObject> input_;
  std::unordered_map<Form*, std::unique_ptr<Window>> windows_;
  std::unordered_map<TrayIcon*, std::unique_ptr<Tray>> trays_;
};

}  // namespace ui::qt
