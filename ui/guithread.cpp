#include "ui/guithread.h"

#include <atomic>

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

}  // namespace ui
