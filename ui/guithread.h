// The GUI-thread rule: only the thread that created the Ui changes controls,
// forms and menus. Other threads post closures to it (Ui::Post).
//
// The Ui backend marks its creating thread with GuiThread::Claim. Debug builds
// check every setter with MEDRANA_ASSERT_GUI_THREAD(); release builds drop the
// check. Before any Ui exists (plain unit tests of a form) no thread is marked
// and the check passes.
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
};

}  // namespace ui

#ifdef NDEBUG
#define MEDRANA_ASSERT_GUI_THREAD() ((void)0)
#else
#include <cassert>
#define MEDRANA_ASSERT_GUI_THREAD() \
  assert(::ui::GuiThread::IsCurrent() && "controls change only on the GUI thread")
#endif
