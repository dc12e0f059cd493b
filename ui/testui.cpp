/*
 * Plays the user in tests: message boxes, file dialogs, modal forms and pop-up menus take their
 * answer from a queue and leave a record in shown_. Each kind has its own queue, used from the
 * front, so a test queues its answers in the order they will be needed before the code asks. A
 * missing or wrong expectation is reported through fail_, and the destructor reports the answers
 * nobody asked for. As observer of forms and tray icons, it also records their changes.
 */
#include "ui/testui.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/guimark.h"

namespace ui {

namespace {

// Tells whether a box with these buttons can return this answer, so that a test cannot give a
// reply no user could.
bool ButtonsOffer(MsgButtons buttons, int answer) {
  switch (buttons) {
    case MsgButtons::Ok: return answer == IDOK;
    case MsgButtons::OkCancel: return answer == IDOK || answer == IDCANCEL;
    case MsgButtons::YesNo: return answer == IDYES || answer == IDNO;
    case MsgButtons::YesNoCancel: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
  }
  return false;
}

// What a user who does not know the box would leave it with.
int SafeAnswer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return IDOK;
    case MsgButtons::YesNo: return IDNO;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel: return IDCANCEL;
  }
  return IDCANCEL;
}

const char* KindText(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::Open: return "open";
    case FileDialogKind::Save: return "save";
    case FileDialogKind::Folder: return "folder";
  }
  return "file";
}

}  // namespace

// A modem command that waits on the GUI thread freezes the program's windows:
// in tests it ends the test that did it.
TestUi::TestUi(FailFn fail) : fail_(std::move(fail)) { guimark::SetCommandPolicy(guimark::CommandPolicy::Abort); }

TestUi::~TestUi() {
  for (const auto& box : boxes_) fail_("expected message box never shown: \"" + box.text + "\"");
  for (const auto& file : files_) {
    fail_(std::string("expected ") + KindText(file.kind) + " dialog never shown");
  }
  for (const auto& script : scripts_) fail_("scripted modal form never run: \"" + script.title + "\"");
  for (int command : popups_) fail_("expected pop-up menu never shown (choice " + std::to_string(command) + ")");
}

void TestUi::ExpectMessageBox(BoxAnswer answer) { boxes_.push_back(std::move(answer)); }

void TestUi::ExpectFileDialog(FileDialogKind kind, std::optional<std::string> path) {
  files_.push_back({kind, std::move(path)});
}

void TestUi::ScriptModal(std::string title, Script script) {
  scripts_.push_back({std::move(title), std::move(script)});
}

void TestUi::ExpectPopupChoice(int command) { popups_.push_back(command); }

std::size_t TestUi::DrainPosted() {
  // Running posted calls may post more, so the loop ends only when a round finds none.
  std::size_t total = 0;
  while (std::size_t n = Queue().Drain()) total += n;
  return total;
}

// Runs the work on another thread while this one keeps running posted calls, so work that waits
// for such a call can finish. When the time is up it fails and asks the work to stop but still
// waits for it, so the work must heed its stop token or end by itself.
bool TestUi::RunOnWorker(const std::function<void(std::stop_token stop)>& work, int boundMs) {
  // Declared before the thread, which writes to it by reference: if this scope is left early, the
  // jthread is joined before the flag goes away.
  std::atomic<bool> done{false};
  std::jthread worker([&work, &done](std::stop_token stop) {
    work(stop);
    done.store(true);
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  bool inTime = true;
  while (!done.load()) {
    // The limit is checked and the thread sleeps only in a round that found nothing posted.
    if (DrainPosted() != 0) continue;
    if (inTime && std::chrono::steady_clock::now() > limit) {
      // Makes the failure reported once, and becomes the return value even if the work finishes
      // later.
      inTime = false;
      fail_("work on the worker thread still running after " + std::to_string(boundMs) + " ms");
      worker.request_stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Once the thread is joined the work can post no more, so the drain after it gets the rest.
  worker.join();
  DrainPosted();  // what the work posted last
  return inTime;
}

std::vector<const ShownRecord*> TestUi::Shown(ShownKind kind) const {
  std::vector<const ShownRecord*> out;
  for (const auto& r : shown_) {
    // The pointers lead into shown_ itself, so use them before anything more is recorded.
    if (r.kind == kind) out.push_back(&r);
  }
  return out;
}

std::vector<std::string> TestUi::MessageTexts() const {
  std::vector<std::string> out;
  for (const auto* r : Shown(ShownKind::MessageBox)) out.push_back(r->text);
  return out;
}

int TestUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) {
  ShownRecord record{ShownKind::MessageBox, caption, text};
  record.icon = icon;
  record.buttons = buttons;
  // Set first, so that every mismatch below leaves this answer in place; only a full match puts in
  // the expected one.
  record.result = SafeAnswer(buttons);
  if (boxes_.empty()) {
    fail_("unexpected message box \"" + text + "\" (caption \"" + caption + "\")");
  } else {
    // Taken from the queue even if it turns out not to match, so one wrong box uses up one
    // expectation. A caption or icon left unset in it accepts any.
    BoxAnswer expected = std::move(boxes_.front());
    boxes_.pop_front();
    if (expected.text != text) {
      fail_("message box \"" + text + "\" shown where \"" + expected.text + "\" was expected");
    } else if (expected.caption && *expected.caption != caption) {
      fail_("message box \"" + text + "\" has caption \"" + caption + "\", expected \"" +
            *expected.caption + "\"");
    } else if (expected.icon && *expected.icon != icon) {
      fail_("message box \"" + text + "\" has another icon than expected");
    } else if (!ButtonsOffer(buttons, expected.answer)) {
      fail_("message box \"" + text + "\" does not offer the answer " + std::to_string(expected.answer));
    } else {
      record.result = expected.answer;
    }
  }
  // Read before the record is moved away.
  const int result = record.result;
  Record(std::move(record));
  return result;
}

std::optional<std::string> TestUi::FileDialog(const FileDialogRequest& request) {
  ShownRecord record{ShownKind::FileDialog, request.title, {}};
  record.file = request;
  std::optional<std::string> chosen;
  if (files_.empty()) {
    fail_(std::string("unexpected ") + KindText(request.kind) + " dialog (name \"" +
          request.defaultName + "\")");
  } else {
    FileAnswer expected = std::move(files_.front());
    files_.pop_front();
    if (expected.kind != request.kind) {
      fail_(std::string(KindText(request.kind)) + " dialog shown where a " + KindText(expected.kind) +
            " dialog was expected");
    } else if (expected.path) {
      // A typed file name gets the request's default extension; a folder path is taken as given.
      // An expectation without a path plays Cancel and is no failure.
      chosen = request.kind == FileDialogKind::Folder
                   ? *expected.path
                   : WithDefaultExt(*expected.path, request.defaultExt);
    }
  }
  record.text = chosen.value_or("");
  record.result = chosen ? IDOK : IDCANCEL;
  Record(std::move(record));
  return chosen;
}

int TestUi::RunModal(Form& form) {
  FormObserver* previous = form.Observer();
  // Observes before BeginModal and Show, so the changes they report are recorded too.
  form.SetObserver(this);
  form.BeginModal();
  form.Show();
  ShownRecord record{ShownKind::Modal, form.Title(), {}};
  // The script may record more entries while it runs, so the form's own record is found again by
  // index to fill in its result.
  const std::size_t index = shown_.size();
  Record(record);
  // A script with an empty title fits any form. One that does not fit stays in the queue for a
  // later form.
  if (scripts_.empty() || (!scripts_.front().title.empty() && scripts_.front().title != form.Title())) {
    fail_("unexpected modal form \"" + form.Title() + "\"" +
          (scripts_.empty() ? std::string{} : " (the next script is for \"" + scripts_.front().title + "\")"));
  } else {
    // Taken out before it runs, since the script may open another modal form, which must find the
    // next script at the front.
    Script script = std::move(scripts_.front().script);
    scripts_.pop_front();
    script(form);
    if (!form.Ended()) fail_("the script did not end modal form \"" + form.Title() + "\"");
  }
  // Without a script, or after one that left the form open, Cancel ends it so the caller gets a
  // result.
  if (!form.Ended()) form.EndDialog(IDCANCEL);
  form.SetObserver(previous);
  shown_[index].result = form.Result();
  return form.Result();
}

void TestUi::CreateModeless(Form& form) {
  form.SetObserver(this);
  form.Initialize();
}

void TestUi::DestroyModeless(Form& form) {
  // Leaves the form alone if another observer has taken over. Hide comes before the observer is
  // removed, so a change it reports still arrives here.
  if (form.Observer() == this) {
    form.Hide();
    form.SetObserver(nullptr);
  }
}

int TestUi::TrackPopupMenu(Menu& menu, Point where) {
  ShownRecord record{ShownKind::Popup, {}, {}};
  record.where = where;
  if (popups_.empty()) {
    fail_("unexpected pop-up menu");
  } else {
    const int command = popups_.front();
    popups_.pop_front();
    // An item that cannot be run leaves the record's initial result, which is then returned as the
    // choice.
    if (!menu.CanRun(command)) {
      fail_("pop-up item " + std::to_string(command) + " cannot be chosen");
    } else {
      record.result = command;
    }
  }
  const int chosen = record.result;
  Record(std::move(record));
  return chosen;
}

void TestUi::AttachTray(TrayIcon& tray) { tray.SetObserver(this); }

void TestUi::DetachTray(TrayIcon& tray) { tray.SetObserver(nullptr); }

void TestUi::FormChanged(Form& form, FormAspect aspect) {
  ShownRecord record{ShownKind::WindowShown, form.Title(), {}};
  switch (aspect) {
    case FormAspect::Visible:
      record.kind = form.Visible() ? ShownKind::WindowShown : ShownKind::WindowHidden;
      break;
    case FormAspect::Position:
      record.kind = ShownKind::WindowMoved;
      record.where = form.Position();
      break;
    case FormAspect::Title:
      record.kind = ShownKind::WindowTitle;
      break;
    case FormAspect::WindowState:
      record.kind = form.Minimized() ? ShownKind::WindowMinimized : ShownKind::WindowRestored;
      break;
    case FormAspect::Raised:
      record.kind = ShownKind::WindowRaised;
      break;
    default:
      // Other aspects leave no record.
      return;
  }
  Record(std::move(record));
}

void TestUi::TrayChanged(TrayIcon& tray) {
  ShownKind kind = tray.Shown() ? ShownKind::TrayTip : ShownKind::TrayRemoved;
  // The icon is new when there have been as many removals as additions: after one of each, the
  // next change is an addition, but with two additions and one removal it is only a new tip.
  if (tray.Shown() && (shown_.empty() || Shown(ShownKind::TrayAdded).size() <= Shown(ShownKind::TrayRemoved).size())) {
    kind = ShownKind::TrayAdded;
    if (!notification_area_) fail_("tray icon \"" + tray.Tip() + "\" added where the desktop has no notification area");
  }
  Record({kind, tray.Tip(), {}});
}

}  // namespace ui
