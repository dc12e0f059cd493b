// The Ui service: what a dialog asks of the windowing framework.
//
// One Ui exists per program, created on the GUI thread (that thread becomes
// the GUI thread). Dialogs receive it by reference. Two backends implement
// it: TestUi (headless, ui/testui.h) and the Qt renderer (ui/qt/).
//
// Threads: everything here except Post, PostCoalesced, CallFromWorker,
// RunOnGui and RunModalFromWorker runs on the GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/dialogjobs.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/postqueue.h"

namespace ui {

enum class MsgIcon : uint8_t { None, Information, Warning, Error, Question };
enum class MsgButtons : uint8_t { Ok, OkCancel, YesNo, YesNoCancel };

enum class FileDialogKind : uint8_t { Open, Save, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string defaultName;       // proposed file name, e.g. "payload"
  std::string defaultExt;        // appended when the chosen name has none, e.g. ".txt"
  std::string filter;            // "Text files(*.txt) |*.txt||" pairs of text and pattern
  bool overwritePrompt = false;  // save: ask before replacing an existing file
  std::string title;             // empty: the backend's default
  std::string initialDir;
};

struct FilterEntry {
  std::string text;     // "Text files(*.txt) "
  std::string pattern;  // "*.txt" (several patterns separated by ';')
};
// Splits a filter string into its entries; an unpaired trailing text is dropped.
std::vector<FilterEntry> ParseFilter(const std::string& filter);
// What a file dialog shows of an entry: its text, then its patterns in
// brackets ("Text files (*.txt)") unless the text already ends with them
// ("Text File (*.txt)" stays as it is; "Data (.lmxd)" becomes
// "Data (.lmxd) (*.lmxd)"). Several patterns are parted by blanks.
std::string FilterLabel(const FilterEntry& entry);
// The name with `defaultExt` appended when it has no extension of its own.
std::string WithDefaultExt(const std::string& path, const std::string& defaultExt);

class Ui {
 public:
  using Closure = PostQueue::Closure;

  Ui();
  virtual ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // Message box; returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption,
                         MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok) = 0;
  // Open, save or folder dialog: the chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
  // Runs the form modally (OnInitDialog, then the user) and returns its
  // EndDialog result.
  virtual int RunModal(Form& form) = 0;
  // A modeless window, created hidden; the form's Show, Hide, MoveTo and
  // SetTitle then act on it. The form must outlive the window: destroy the
  // window first.
  virtual void CreateModeless(Form& form) = 0;
  virtual void DestroyModeless(Form& form) = 0;
  // Shows a pop-up menu at a screen point and returns the chosen command
  // (0: none). The caller routes the command.
  virtual int TrackPopupMenu(Menu& menu, Point where) = 0;
  // Puts a tray icon model on screen; it follows Add, SetTip and Remove.
  virtual void AttachTray(TrayIcon& tray) = 0;
  virtual void DetachTray(TrayIcon& tray) = 0;
  // True while the desktop has a notification area (a tray host) that shows
  // the icons of TrayIcon. Many desktops have none (a plain window manager,
  // a stock GNOME session), and a tray host may start or end at any time:
  // ask each time an icon is to take the place of a window, and where there
  // is none leave the window minimised as every window is, in the task bar
  // or window list.
  virtual bool HasNotificationArea() const = 0;

  // Any thread: queues a closure for the GUI thread. Never waits.
  void Post(Closure closure) { queue_.Post(std::move(closure)); }
  // Any thread: as Post, keeping only the newest pending closure per key.
  void PostCoalesced(const std::string& key, Closure closure) {
    queue_.PostCoalesced(key, std::move(closure));
  }

  // Worker threads only: runs `fn` on the GUI thread and waits for its
  // result. This is the one place where a worker waits for the GUI thread,
  // so the GUI thread must never wait for such a worker (no join of it from
  // a handler while the call may be pending). When `stop` is requested
  // before `fn` began, `fn` never runs and nullopt is returned; once `fn`
  // runs (say a modal dialog is on screen) the call waits for it to end.
  std::optional<int> CallFromWorker(std::function<int()> fn, std::stop_token stop);
  // Any thread: runs `fn` on the GUI thread and returns its result, at once
  // when called there, else through CallFromWorker. Every form and question
  // a worker needs goes this road: the form is built, run and destroyed
  // inside `fn`.
  std::optional<int> RunOnGui(const std::function<int()>& fn, std::stop_token stop);
  // CallFromWorker running the form modally.
  std::optional<int> RunModalFromWorker(Form& form, std::stop_token stop);

  bool IsGuiThread() const { return std::this_thread::get_id() == gui_thread_; }
  // The busy dialog workers of this GUI (ui/dialogworker.h).
  DialogJobs& Jobs() const { return jobs_; }

 protected:
  PostQueue& Queue() { return queue_; }

 private:
  PostQueue queue_;
  std::thread::id gui_thread_;
  mutable DialogJobs jobs_;
};

}  // namespace ui
