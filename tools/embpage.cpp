/*
 * Runs the Get and Set of a page that edits device parameters over a link, keeping the slow link
 * calls off the GUI thread. A Get fills a copy of the snapshot on the worker, and its completion
 * installs that copy and shows or clears the fields. A Set gathers the fields into a copy, writes
 * it, then commits with a pause around each step. The two are tied by `read_complete_`: a Get
 * clears it at its start and sets it when every word came, and without it a Set does nothing.
 */
#include "tools/embpage.h"

#include "link/hcmd.h"
#include "ui/valuex.h"

namespace emb {

namespace {

constexpr uint32_t kBeforeCommitMs = 250;
constexpr uint32_t kAfterCommitMs = 1500;
constexpr uint32_t kAfterSaveMs = 250;
constexpr std::size_t kEditChars = 15;  // characters read from an edit

}  // namespace

SnapshotRead ReadSnapshot(HCmd& link, AppRange range, Snapshot& snapshot, uint32_t readMs) {
  const uint16_t count = range.Count();
  // Words sit at their table index, so a range of 3 to 5 asks for 3 words and fills words[3] to
  // words[5]. A short answer fails just as no answer does.
  if (link.GetParam(kAppTable, range.first, &snapshot.words[range.first], count, readMs, 0, kParamTries) !=
      count) {
    return SnapshotRead::None;
  }
  for (std::size_t b = 0; b < std::size(kFlagBlocks); ++b) {
    if (link.GetParam(kFlagTable, kFlagBlocks[b], snapshot.blocks[b].data(), kFlagBlockWords, readMs, 0,
                      kParamTries) != kFlagBlockWords) {
      return SnapshotRead::Range;
    }
  }
  return SnapshotRead::All;
}

bool WriteSnapshot(HCmd& link, AppRange range, const Snapshot& snapshot) {
  if (!link.SetParam(kAppTable, range.first, &snapshot.words[range.first], range.Count(), 0,
                     kParamTries)) {
    return false;
  }
  for (std::size_t b = 0; b < std::size(kFlagBlocks); ++b) {
    if (!link.SetParam(kFlagTable, kFlagBlocks[b], snapshot.blocks[b].data(), kFlagBlockWords, 0,
                       kParamTries)) {
      return false;
    }
  }
  return true;
}

EmbPage::EmbPage(ui::Ui& ui, const ui::FormSpec& form, const EmbContext& context, AppRange range,
                 std::vector<std::string> buttons)
    : PropertyPage(form),
      ui_(ui),
      context_(context),
      range_(range),
      buttons_(std::move(buttons)),
      runner_(ui) {
  On("get", ui::Event::Clicked, [this] { StartGet(); });
  On("set", ui::Event::Clicked, [this] { StartSet(); });
}

// The Set job uses this page through Pause and Post, so its thread has to end before the members
// go.
EmbPage::~EmbPage() { runner_.Stop(); }

void EmbPage::OnInitDialog() {
  snapshot_ = Snapshot{};
  read_complete_ = false;
  Prepare();
  StartGet();
}

bool EmbPage::Pause(uint32_t ms, std::stop_token stop) const {
  return context_.pause ? context_.pause(ms, stop) : SleepFor(ms, stop);
}

void EmbPage::EnableButtons(bool enabled) {
  for (const std::string& name : buttons_) Enable(name, enabled);
  // Must follow the loop: when "set" is in `buttons_` the loop has just enabled it, and this takes
  // it back unless the last Get was complete.
  if (enabled) Enable("set", read_complete_);
}

std::optional<uint16_t> EmbPage::GatherDecimal(const char* name, uint16_t max) {
  const auto value = ui::GatherUnsigned(ui_, *this, name, 0, max, {}, kEditChars);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<uint16_t> EmbPage::GatherHexWord(const char* name) {
  const auto value =
      ui::GatherHex(ui_, *this, name, 0, 0xFFFF, {}, kEditChars);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

void EmbPage::StartGet() {
  if (Busy()) return;
  if (context_.link == nullptr) {
    read_complete_ = false;
    ShowOutcome(false);
    ClearParams();
    EnableButtons(true);
    return;
  }
  SetStatus("Receiving parameters ...");
  read_complete_ = false;  // Set waits for this Get
  EnableButtons(false);
  // The worker fills this copy and not `snapshot_`, so the GUI thread can go on using the page's
  // words without a lock.
  auto result = std::make_shared<Snapshot>(snapshot_);
  auto read = std::make_shared<SnapshotRead>(SnapshotRead::None);
  HCmd* link = context_.link;
  const AppRange range = range_;
  const uint32_t readMs = context_.paramReadMs;
  runner_.Start(
      [link, range, result, read, readMs](std::stop_token) {
        *read = ReadSnapshot(*link, range, *result, readMs);
        return *read == SnapshotRead::All;
      },
      [this, result, read](bool ok) {
        snapshot_ = *result;
        read_complete_ = ok;
        ShowOutcome(ok);
        // With Range the page's own words did come, so they are shown although the outcome reads
        // Failure and Set stays off.
        if (*read == SnapshotRead::None) {
          ClearParams();
        } else {
          ShowParams();
        }
        EnableButtons(true);
      });
}

void EmbPage::StartSet() {
  if (Busy() || !read_complete_) return;
  // Gathering into a copy leaves `snapshot_` as it was when a value is refused halfway.
  auto out = std::make_shared<Snapshot>(snapshot_);
  if (!GatherParams(*out)) return;
  if (context_.paramsWritten != nullptr) *context_.paramsWritten = 1;
  snapshot_ = *out;
  if (context_.link == nullptr) {
    ShowOutcome(false);
    return;
  }
  SetStatus("Sending parameters ...");
  EnableButtons(false);
  HCmd* link = context_.link;
  const AppRange range = range_;
  runner_.Start(
      [this, link, range, out](std::stop_token stop) {
        if (!WriteSnapshot(*link, range, *out)) return false;
        if (!Pause(kBeforeCommitMs, stop)) return false;
        runner_.Post([this] { SetStatus("Saving to NVM"); });
        const bool saved = link->ParamsCommit(kCommitAll);
        // The wait comes before the test of `saved`, so a refused commit also takes its 1500 ms. A
        // full Set pauses 250 + 1500 + 250 = 2000 ms in all.
        if (!Pause(kAfterCommitMs, stop) || !saved) return false;
        runner_.Post([this] { SetStatus("NOT Reseting"); });
        return Pause(kAfterSaveMs, stop);
      },
      [this](bool ok) {
        ShowOutcome(ok);
        if (ok) ShowParams();
        EnableButtons(true);
      });
}

void EmbPage::RunCommand(const char* waitText, std::function<bool(std::stop_token)> command,
                         std::function<void(bool)> after) {
  if (Busy()) return;
  if (context_.link == nullptr) {
    after(false);
    return;
  }
  if (waitText != nullptr) SetStatus(waitText);
  EnableButtons(false);
  // Buttons come back first, so a change that `after` makes to them stands.
  runner_.Start(std::move(command), [this, after = std::move(after)](bool ok) {
    EnableButtons(true);
    after(ok);
  });
}

}  // namespace emb
