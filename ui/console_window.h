// ConsoleWindow: the workbench's plain text window for trace output.
//
// AppendText may be called from any thread: the text is collected under a
// lock and one coalesced closure per window moves it into the window on the
// GUI thread, so a burst of trace lines costs one update. The window keeps
// the newest kMaxChars characters. Text appended while the window is closed
// is dropped, as trace output without a console always was.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ui/form.h"
#include "ui/ui.h"

namespace ui {

class ConsoleWindow : public Form {
 public:
  static constexpr std::size_t kMaxChars = 1u << 20;

  explicit ConsoleWindow(Ui& ui);
  ~ConsoleWindow() override;

  // GUI thread.
  void Open();
  void Close();
  bool IsOpen() const { return Visible(); }
  // Any thread.
  void AppendText(const std::string& text);

 private:
  struct Shared {
    std::mutex mutex;
    std::string pending;
    bool open = false;
    ConsoleWindow* window = nullptr;  // null once the window is gone
  };
  void Flush();

  Ui& ui_;
  std::shared_ptr<Shared> shared_;
  std::string key_;
  bool created_ = false;
};

}  // namespace ui
