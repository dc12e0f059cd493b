#include "ui/guithread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {
std::atomic<std::thread::id> g_gui_thread{};
}  // namespace

void GuiThread::Claim() { g_gui_thread.store(std::this_thread::get_id()); }

void GuiThread::Release(std::thread::id owner) {
  g_gui_thread.compare_exchange_strong(owner, std::thread::id{});
}

bool GuiThread::IsCurrent() {
  const std::thread::id marked = g_gui_thread.load();
  return marked == std::thread::id{} || marked == std::this_thread::get_id();
}

void GuiThread::Check(const char* what, const char* file, int line) {
  if (IsCurrent()) return;
  std::fprintf(stderr, "%s:%d: %s: controls change only on the GUI thread (called from another thread)\n", file,
               line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ui
