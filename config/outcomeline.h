// OutcomeLine: the status line of a window whose job of its own (a band
// change, a send) may be followed by a read of its parameters.
//
// The job's outcome comes first and the read's texts after it, so that
// neither hides the other, whichever of the two failed:
//   "Setting FCC: failure | parameters read again: Success"
//   "Setting FCC: Success | parameters read again: Failure"
//   "Done Setting Band ... | parameters read again: Success"
// A failure stays first until the user starts another job with a button
// (Clear); a success stays first through the one read that follows it and
// goes when that read has ended. Every window that sets a band (the Mirot
// and Novar Advanced pages, the users' system parameters) and every page
// whose failed Set is followed by a read composes its line here.
// GUI thread only.
#pragma once

#include <string>
#include <utility>

namespace cfg {

inline constexpr const char* kReadAgain = " | parameters read again: ";

class OutcomeLine {
 public:
  // What the status line shows for `text`: the text alone, or after the
  // outcome kept first.
  std::string Line(const std::string& text) const { return kept_.empty() ? text : kept_ + kReadAgain + text; }
  // A job failed with `text`: it stays first until Clear.
  void Failed(std::string text) {
    kept_ = std::move(text);
    sticky_ = true;
  }
  // A job succeeded with `text` and a read follows it: the text stays first
  // until that read has ended.
  void ReadFollows(std::string text) {
    kept_ = std::move(text);
    sticky_ = false;
  }
  // A read ended (its last text is on the line).
  void ReadEnded() {
    if (!sticky_) kept_.clear();
  }
  // The user started a job with a button.
  void Clear() { kept_.clear(); }
  bool Holds() const { return !kept_.empty(); }

 private:
  std::string kept_;
  bool sticky_ = false;
};

}  // namespace cfg
