// The main window's status log: a 9-line store whose last lines fill the
// status edit (1015). Lines may come from any thread; the edit is refreshed
// on the GUI thread.
//
// A time-stamped line reads "%02d:%02d:%02d %s" (local time) and holds at
// most 255 characters; any line at most the store's line size.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/msgstorage.h"

class GuiPoster;

namespace ui {
class Control;
}

class StatusLog {
 public:
  static constexpr uint32_t kLines = 9;
  static constexpr uint32_t kOutputSize = 4000;         // characters
  static constexpr std::size_t kMaxStampedLength = 255;  // characters

  using Clock = std::function<std::tm()>;

  // `edit` is the status edit of the window that `poster` serves.
  StatusLog(GuiPoster& poster, ui::Control& edit, Clock clock = {});

  // Any thread.
  void Add(std::string_view text, bool timeStamped);
  void Clear();
  std::string Lines() const { return store_.GetLastLines(static_cast<int>(kLines)); }

  // The line as stored: stamped and cut.
  static std::string Format(std::string_view text, bool timeStamped, const std::tm& now);

 private:
  void Refresh();
  GuiPoster& poster_;
  ui::Control& edit_;
  Clock clock_;
  MsgStorage store_{kLines, kOutputSize};
};
