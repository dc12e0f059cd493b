/*
 * Holds one atomic thread id as the mark, where the empty id means that no thread is marked. The
 * queries compare it with the caller's id and differ only in their answer for the empty mark.
 * CheckCommandThread uses the strict one, so it returns at once without a mark.
 */
#include "platform/guimark.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/dbgconsole.h"

namespace guimark {
namespace {
std::atomic<std::thread::id> g_gui_thread{};
std::atomic<CommandPolicy> g_policy{CommandPolicy::Report};
}  // namespace

void Claim() { g_gui_thread.store(std::this_thread::get_id()); }

void Release(std::thread::id owner) { g_gui_thread.compare_exchange_strong(owner, std::thread::id{}); }

bool OnGuiThread() {
  // One load serves both tests, so a Claim or Release in between cannot mix two marks.
  const std::thread::id marked = g_gui_thread.load();
  return marked != std::thread::id{} && marked == std::this_thread::get_id();
}

bool GuiOrUnmarked() {
  const std::thread::id marked = g_gui_thread.load();
  return marked == std::thread::id{} || marked == std::this_thread::get_id();
}

void SetCommandPolicy(CommandPolicy policy) { g_policy.store(policy); }

void CheckCommandThread(const char* what, const char* file, int line) {
  if (!OnGuiThread()) return;
  if (g_policy.load() == CommandPolicy::Abort) {
    std::fprintf(stderr, "%s:%d: %s: a modem command waits on the GUI thread (run it on a worker)\n", file,
                 line, what);
    std::fflush(stderr);
    std::abort();
  }
  static std::mutex mutex;
  static std::set<std::string> reported;
  // The line is part of the key, so two commands in one function are reported separately.
  const std::string site = std::string(file) + ":" + std::to_string(line) + " " + what;
  {
    std::lock_guard guard(mutex);
    if (!reported.insert(site).second) return;
  }
  DbgPrintf("%s: a modem command waits on the GUI thread\n", site.c_str());
}

}  // namespace guimark
