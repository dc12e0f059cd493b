#include "platform/dbgconsole.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

struct ConsoleState {
  std::mutex lock;  // keeps each call's text whole
  std::atomic<bool> open{false};
  DbgConsoleSink sink;  // empty: standard error
  char line[kDbgLineBufferSize] = {};
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Set while the calling thread runs the sink, so that trace written by the
// sink itself is dropped instead of taking the lock a second time.
thread_local bool tInSink = false;

void WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void DbgInit() {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.open.store(false);
  s.sink = nullptr;
  s.line[0] = '\0';
}

void DbgOpenConsole() { State().open.store(true); }

void DbgCloseConsole() { State().open.store(false); }

bool DbgIsConsoleOpen() { return State().open.load(); }

void DbgSetConsoleSink(DbgConsoleSink sink) {
  ConsoleState& s = State();
  if (tInSink) return;  // the sink cannot replace itself while it runs
  std::lock_guard<std::mutex> guard(s.lock);
  s.sink = std::move(sink);
}

void DbgPrintf(const char* format, ...) {
  ConsoleState& s = State();
  if (!s.open.load(std::memory_order_relaxed) || tInSink || format == nullptr) return;

  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.open.load()) return;  // closed meanwhile

  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(s.line, sizeof s.line, format, args);
  va_end(args);
  if (wanted <= 0) return;  // nothing to write, or a format error
  const std::size_t length =
      static_cast<std::size_t>(wanted) < kDbgMaxLineLength ? static_cast<std::size_t>(wanted) : kDbgMaxLineLength;
  const std::string_view text(s.line, length);

  if (!s.sink) {
    WriteStandardError(text);
    return;
  }
  struct InSink {
    InSink() { tInSink = true; }
    ~InSink() { tInSink = false; }
  } inSink;
  s.sink(text);
}
