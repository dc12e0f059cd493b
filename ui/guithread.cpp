/*
 * Delegates the thread mark to guimark; a failed check prints the caller's place and ends the
 * process.
 */
#include "ui/guithread.h"

#include <cstdio>
#include <cstdlib>

#include "platform/guimark.h"

namespace ui {

void GuiThread::Claim() { guimark::Claim(); }

void GuiThread::Release(std::thread::id owner) { guimark::Release(owner); }

bool GuiThread::IsCurrent() { return guimark::GuiOrUnmarked(); }

void GuiThread::Check(const char* what, const char* file, int line) {
  if (IsCurrent()) return;
  std::fprintf(stderr, "%s:%d: %s: controls change only on the GUI thread (called from another thread)\n", file,
               line, what);
  // abort() need not flush open streams, so the message goes out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace ui
