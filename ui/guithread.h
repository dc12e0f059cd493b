// The GUI-thread rule: only the thread that created the Ui changes controls,
// forms and menus. Other threads post closures to it (Ui::Post).
//
// The Ui backend marks its creating thread with GuiThread::Claim. Every
// setter checks the rule with MEDRANA_ASSERT_GUI_THREAD(), in every build:
// a breach prints what was called and where, then aborts, so the first test
// that breaks the rule shows it. The check is one atomic load. Before any Ui
// exists (plain unit tests of a form) no thread is marked and the check
// passes. The mark itself lives in platform/guimark.h, where the command
// layers read it too.
#pragma once

#include <thread>

namespace ui {

class GuiThread {
 public:
  // Makes the calling thread the GUI thread.
  static void Claim();
  // Forgets the mark when `owner` is still the marked thread.
  static void Release(std::thread::id owner);
  // True on the GUI thread, or when no GUI thread is marked.
  static bool IsCurrent();
  // Aborts with a message naming `what` (function, file:line) unless IsCurrent.
  static void Check(const char* what, const char* file, int line);
};

}  // namespace ui

#define MEDRANA_ASSERT_GUI_THREAD() ::ui::GuiThread::Check(__func__, __FILE__, __LINE__)
