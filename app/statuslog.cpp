#include "app/statuslog.h"

#include <cstdio>

#include "ui/guiposter.h"
#include "ui/control.h"

namespace {
std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}
}  // namespace

StatusLog::StatusLog(GuiPoster& poster, ui::Control& edit, Clock clock)
    : poster_(poster), edit_(edit), clock_(clock ? std::move(clock) : Clock(LocalNow)) {}

std::string StatusLog::Format(std::string_view text, bool timeStamped, const std::tm& now) {
  if (!timeStamped) return std::string(text.substr(0, MsgStorage::kMaxLineLength));
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", now.tm_hour, now.tm_min, now.tm_sec);
  std::string line = stamp;
  line.append(text.substr(0, kMaxStampedLength - line.size()));
  return line;
}

void StatusLog::Add(std::string_view text, bool timeStamped) {
  store_.AddLine(Format(text, timeStamped, clock_()));
  Refresh();
}

void StatusLog::Clear() {
  store_.Clear();
  Refresh();
}

void StatusLog::Refresh() {
  // The closure carries the text and the edit (which lives as long as the
  // window, and so as long as the poster), never the log itself.
  // The empty lines that fill a store holding fewer than 9 lines are left
  // out: the edit shows the stored lines, the newest last.
  std::string text = Lines();
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 &&
         (text.size() == 2 || text.compare(text.size() - 4, 2, "\r\n") == 0)) {
    text.erase(text.size() - 2);
  }
  poster_.PostCoalesced("main-status-log", [edit = &edit_, text = std::move(text)] { edit->SetText(text); });
}
