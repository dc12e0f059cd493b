// TestUi: the headless Ui backend for tests.
//
// A test answers message boxes, file dialogs and pop-up menus in advance and
// scripts modal forms; anything shown that the test did not expect is
// reported through the failure function (tests/ui's GTestUi turns it into a
// test failure), answered with the safe choice (Cancel / No / nothing chosen)
// and logged. Every box, dialog, modal run and window change goes to the
// shown-log. Posted work runs only when the test calls DrainPosted.
//
//   ui::GTestUi ui;
//   ui.ExpectMessageBox({"Confirm Erase Operation", IDYES});
//   ui.ScriptModal("EEPROM Erase", [](ui::Form& f) {
//     f.UserTypes("address", "100");
//     f.UserClicks("ok");
//   });
//   EXPECT_EQ(ui.RunModal(dialog), IDOK);
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace ui {

enum class ShownKind : uint8_t {
  MessageBox, FileDialog, Modal, WindowShown, WindowHidden, WindowMoved, WindowTitle, Popup,
  TrayAdded, TrayTip, TrayRemoved,
  WindowMinimized, WindowRestored, WindowRaised,
};

struct ShownRecord {
  ShownKind kind;
  std::string title;  // caption, form title or tray tip
  std::string text;   // box text; file dialog's chosen path
  int result = 0;     // answer, modal result, chosen command
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::Ok;
  FileDialogRequest file;
  Point where;
};

struct BoxAnswer {
  std::string text;                    // the exact text expected
  int answer = IDOK;
  std::optional<std::string> caption;  // checked when given
  std::optional<MsgIcon> icon;         // checked when given
};

class TestUi : public Ui, private FormObserver, private TrayObserver {
 public:
  using FailFn = std::function<void(const std::string& message)>;
  using Script = std::function<void(Form& form)>;

  explicit TestUi(FailFn fail);
  ~TestUi() override;  // reports answers and scripts left unused

  // ---- Answers given in advance, used in order.
  void ExpectMessageBox(BoxAnswer answer);
  // `path` nullopt: the user cancels.
  void ExpectFileDialog(FileDialogKind kind, std::optional<std::string> path);
  // A script for the next modal form (titled `title`; empty matches any).
  // The script must end the form (a click on OK, EndDialog, ...).
  void ScriptModal(std::string title, Script script);
  void ExpectPopupChoice(int command);

  // Runs posted closures until none is left; returns how many ran.
  std::size_t DrainPosted();
  // The program's threads: runs `work` on a thread of its own (as the
  // program runs its start-up and link jobs) while this thread, the GUI
  // thread, runs what the work posts and asks (boxes and modal forms answer
  // from the scripts) until the work has returned. Past `boundMs` (it only
  // keeps a broken build from hanging) the work is asked to stop and the
  // failure is reported; the call still waits for the work's end.
  bool RunOnWorker(const std::function<void(std::stop_token stop)>& work, int boundMs = 60000);
  std::size_t PendingPosted() const { return const_cast<TestUi*>(this)->Queue().Pending(); }

  const std::vector<ShownRecord>& Shown() const { return shown_; }
  std::vector<const ShownRecord*> Shown(ShownKind kind) const;
  std::vector<std::string> MessageTexts() const;
  void ClearShown() { shown_.clear(); }

  // Ui
  int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon = MsgIcon::None,
                 MsgButtons buttons = MsgButtons::Ok) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
  int RunModal(Form& form) override;
  void CreateModeless(Form& form) override;
  void DestroyModeless(Form& form) override;
  int TrackPopupMenu(Menu& menu, Point where) override;
  void AttachTray(TrayIcon& tray) override;
  void DetachTray(TrayIcon& tray) override;
  bool HasNotificationArea() const override { return notification_area_; }
  // The desktop has a notification area (the default) or none: an icon
  // added while there is none is reported as a failure (the window behind
  // it could not come back).
  void SetNotificationArea(bool present) { notification_area_ = present; }

 private:
  struct FileAnswer {
    FileDialogKind kind;
    std::optional<std::string> path;
  };
  struct ModalScript {
    std::string title;
    Script script;
  };
  void ControlChanged(Control&, Aspect) override {}
  void FormChanged(Form& form, FormAspect aspect) override;
  void TrayChanged(TrayIcon& tray) override;
  void Record(ShownRecord record) { shown_.push_back(std::move(record)); }

  FailFn fail_;
  std::deque<BoxAnswer> boxes_;
  std::deque<FileAnswer> files_;
  std::deque<ModalScript> scripts_;
  std::deque<int> popups_;
  std::vector<ShownRecord> shown_;
  bool notification_area_ = true;
};

}  // namespace ui
