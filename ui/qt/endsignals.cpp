/*
 * Carries a signal from its handler to the GUI thread through a pipe: the constructor installs the
 * handler, Watch reads the other end, and the destructor undoes both.
 */
#include "ui/qt/endsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

namespace ui::qt {

namespace {

// The pipe's write end for the handler (-1: none).
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

void OnEndSignal(int) {
  const int saved = errno;
  const int fd = g_write_fd.load();
  // The write may change errno under the code the signal interrupted, hence the save and restore.
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe already holds a request
  }
  errno = saved;
}

}  // namespace

EndSignals::EndSignals() {
  int fds[2];
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and Watch's read loop ends
  // once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_write_fd = write_fd_;
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &former_[i]);
}

EndSignals::~EndSignals() {
  if (!Installed()) return;
  // The reverse of the setup: handlers go first, then the descriptor they write to, and the
  // notifier before its descriptor closes.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &former_[i], nullptr);
  g_write_fd = -1;
  notifier_.reset();
  ::close(write_fd_);
  ::close(read_fd_);
}

void EndSignals::Watch(std::function<void()> ended) {
  if (!Installed()) return;
  ended_ = std::move(ended);
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char bytes[16];
    bool came = false;
    while (::read(read_fd_, bytes, sizeof bytes) > 0) came = true;
    if (came && ended_) ended_();
  });
}

}  // namespace ui::qt
