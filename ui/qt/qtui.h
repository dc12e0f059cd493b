// QtUi: the Qt 6 Widgets backend of the Ui service.
//
// Construct it on the GUI thread after the QApplication. Posted closures
// run from the Qt event loop (one queued call per burst). Modal forms run
// as QDialog::exec; modeless forms become top-level windows with their menu
// bar and accelerators.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>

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
  void CreateModeless(Form& form) override;
  void DestroyModeless(Form& form) override;
  int TrackPopupMenu(Menu& menu, Point where) override;
  void AttachTray(TrayIcon& tray) override;
  void DetachTray(TrayIcon& tray) override;

  // The window of a modeless form (nullptr when it has none).
  QWidget* WindowOf(Form& form) const;
  FormView* ViewOf(Form& form) const;

 private:
  struct Window;
  struct Tray;
  std::unique_ptr<QObject> receiver_;
  std::unordered_map<Form*, std::unique_ptr<Window>> windows_;
  std::unordered_map<TrayIcon*, std::unique_ptr<Tray>> trays_;
};

}  // namespace ui::qt
