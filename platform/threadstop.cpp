/*
 * Keeps one stop token per thread, swapped in and restored by nested scopes, and merges it with a
 * call's own token.
 */
#include "platform/threadstop.h"

#include <utility>

namespace {
thread_local std::stop_token t_stop;
}  // namespace

ThreadStopScope::ThreadStopScope(std::stop_token stop) : previous_(std::exchange(t_stop, std::move(stop))) {}

ThreadStopScope::~ThreadStopScope() { t_stop = std::move(previous_); }

std::stop_token CurrentThreadStop() { return t_stop; }

CallStop::CallStop(std::stop_token own) {
  const std::stop_token thread = CurrentThreadStop();
  if (!thread.stop_possible()) {
    token_ = std::move(own);
    return;
  }
  source_ = std::stop_source();
  token_ = source_.get_token();
  // If a token is already requested, its callback runs during this construction, so Token() is
  // requested from the start.
  own_.emplace(std::move(own), Forward{&source_});
  thread_.emplace(thread, Forward{&source_});
}
