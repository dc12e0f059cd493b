// EmbPage: what the four pages of the embedded-applications sheet share.
//
// A page edits one contiguous range of the embedded-application parameters
// (table 18, indices 1 to 22) and carries the four 16-word flag blocks of
// table 6 (indices 256, 512, 768, 1024) along with them, so that the save to
// non-volatile memory stores a consistent set. It keeps a snapshot of those
// words; words it does not show are written back as they were read.
//
//   Get  (when the page is first shown, and its "Get" button):
//        "Receiving parameters ..."; the table-18 range, then the four
//        blocks, each read with 5 tries of 7000 ms and good only when every
//        word came; the first failure ends the reads; "Success" or
//        "Failure". The page's fields show what this Get read: after a
//        failed read of the page's own range they are empty (never 0 or
//        an earlier value), and a Get that failed anywhere leaves "Set"
//        unavailable until a Get returns every word again.
//   Set  (its "Set" button): the controls are gathered on the GUI thread
//        (a typed value out of range is refused with "Please Enter Number
//        between a and b" and nothing is sent); the sheet's
//        parameters-written flag is raised; "Sending parameters ..."; the
//        range and the four blocks with 5 tries each, the first failure
//        ending the writes; after the last write 250 ms, "Saving to NVM",
//        the commit with selector 0xFF, 1500 ms, and when it took,
//        "NOT Reseting" and 250 ms; "Success" or "Failure".
// "Set" stays unavailable until a Get has returned every word: values never
// read are never written back. Reads of a page's own buttons say that they
// read while they run ("Please wait...") and end in "Failure" when the
// modem did not answer, answered short or refused, or the port is gone.
//
// One operation runs at a time per page (its JobRunner): Get, Set and every
// modem command of the page's own buttons run on the page's worker, the
// page's operation buttons unavailable meanwhile; a click while one runs is
// ignored. Workers never touch controls: they post to the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/jobrunner.h"
#include "ui/sheet.h"
#include "ui/ui.h"

class HCmd;

namespace emb {

inline constexpr uint8_t kAppTable = 18;        // embedded-application parameters
inline constexpr uint16_t kAppWords = 22;       // indices 1..22
inline constexpr uint8_t kFlagTable = 6;
inline constexpr uint16_t kFlagBlocks[4] = {256, 512, 768, 1024};
inline constexpr uint16_t kFlagBlockWords = 16;
inline constexpr uint8_t kCommitAll = 0xFF;     // commit selector of a Set
inline constexpr uint32_t kParamReadMs = 7000;  // per try
inline constexpr uint8_t kParamTries = 5;

// What the opener hands every page.
struct EmbContext {
  HCmd* link = nullptr;                 // null: no modem connected
  uint32_t* paramsWritten = nullptr;    // raised by every Set
  PauseFn pause;                        // null: the real clock
  uint32_t paramReadMs = kParamReadMs;  // a parameter read's time-out, per try
};

struct Snapshot {
  std::array<uint16_t, kAppWords + 1> words{};  // by table-18 index; [0] unused
  std::array<std::array<uint16_t, kFlagBlockWords>, 4> blocks{};
};

// A page's table-18 range.
struct AppRange {
  uint16_t first, last;
  uint16_t Count() const { return static_cast<uint16_t>(last - first + 1); }
};

// What a Get read.
enum class SnapshotRead : uint8_t {
  None,   // not even the page's range: its fields are unknown
  Range,  // the page's range, not every flag block
  All,    // every word
};

// The reads and writes of Get and Set (worker threads).
SnapshotRead ReadSnapshot(HCmd& link, AppRange range, Snapshot& snapshot, uint32_t readMs = kParamReadMs);
bool WriteSnapshot(HCmd& link, AppRange range, const Snapshot& snapshot);

class EmbPage : public ui::PropertyPage {
 public:
  // `buttons`: the page's operation buttons (Set and Get among them), made
  // unavailable while an operation runs.
  EmbPage(ui::Ui& ui, const ui::FormSpec& form, const EmbContext& context, AppRange range,
          std::vector<std::string> buttons);
  ~EmbPage() override;

  bool Busy() const { return runner_.Busy(); }
  const Snapshot& Snap() const { return snapshot_; }
  bool ReadComplete() const { return read_complete_; }
  // GUI thread: waits until the page's worker has ended.
  void JoinWorker() { runner_.Stop(); }

 protected:
  void OnInitDialog() override;
  // Page-specific set-up before the first Get.
  virtual void Prepare() {}
  virtual void ShowParams() = 0;
  // The page's fields shown empty: what they would show was not read.
  virtual void ClearParams() = 0;
  // Controls into `out` (a copy of the snapshot); false when a value was
  // refused (the message has been shown).
  virtual bool GatherParams(Snapshot& out) = 0;

  void StartGet();
  void StartSet();
  // Runs `command` on the page's worker: `waitText` (when given) first and
  // the buttons unavailable, then `after` on the GUI thread with the result.
  // Without a modem `after` runs at once with false. Ignored while busy.
  void RunCommand(const char* waitText, std::function<bool(std::stop_token)> command,
                  std::function<void(bool)> after);
  void SetStatus(const std::string& text) { SetText("status", text); }
  void ShowOutcome(bool ok) { SetStatus(ok ? "Success" : "Failure"); }
  void EnableButtons(bool enabled);
  bool Pause(uint32_t ms, std::stop_token stop) const;

  // Number formats of the edits: decimal and lower-case hexadecimal.
  void ShowDecimal(const char* name, uint16_t value) { SetTextF(name, "%u", value); }
  void ShowHex(const char* name, uint16_t value) { SetTextF(name, "%x", value); }
  std::optional<uint16_t> GatherDecimal(const char* name, uint16_t max = 0xFFFF);
  std::optional<uint16_t> GatherHexWord(const char* name);

  ui::Ui& Gui() { return ui_; }
  HCmd* Link() const { return context_.link; }
  JobRunner& Runner() { return runner_; }
  Snapshot& MutableSnap() { return snapshot_; }

 private:
  ui::Ui& ui_;
  EmbContext context_;
  AppRange range_;
  std::vector<std::string> buttons_;
  Snapshot snapshot_;
  bool read_complete_ = false;
  JobRunner runner_;
};

}  // namespace emb
