/*
 * Drives a configuration page from its PageSpec: a read fills an image, the image fills the
 * controls, and a send gathers the controls into a copy of the image that goes to the modem. Run
 * carries both; the work has an image of its own on the worker, and the page takes it over on the
 * GUI side when the job ends. stamp_ decides whether the image is current enough to be sent, and
 * line_ keeps an outcome ahead of a following read's texts. A shown, idle page whose image another
 * write outdated reads again.
 */
#include "config/parampage.h"

#include <condition_variable>
#include <cstdio>

#include "config/fieldgate.h"
#include "link/hcmd.h"
#include "platform/threadstop.h"
#include "ui/valuex.h"

namespace cfg {

namespace {

constexpr int kPhyByteCount = 20;
constexpr std::size_t kSerialTextChars = 7;  // the edits are read 7 characters deep
constexpr uint64_t kWordMax = 0xFFFF;
constexpr uint64_t kByteMax = 0xFF;

std::string Indexed(const std::string& prefix, int i) { return prefix + std::to_string(i); }

// True when `combo` holds the entries of `list`, names and codes, in order.
bool Holds(const ui::ListBox& combo, const CodeList& list) {
  if (combo.Count() != static_cast<int>(list.entries.size())) return false;
  for (int i = 0; i < combo.Count(); ++i) {
    const CodeEntry& e = list.entries[static_cast<std::size_t>(i)];
    if (combo.ItemText(i) != e.name || combo.ItemData(i) != e.code) return false;
  }
  return true;
}

}  // namespace

// The base takes spec.form before spec_ moves the spec away, as bases are built first. stamp_ and
// jobs_ read context_, so it has to be declared before them.
ParamPage::ParamPage(ui::Ui& ui, PageSpec spec, PageContext context)
    : PropertyPage(spec.form),
      ui_(ui),
      spec_(std::move(spec)),
      context_(std::move(context)),
      stamp_(context_.sheet != nullptr ? &context_.sheet->Writes() : nullptr),
      poster_(ui),
      jobs_(ui, *this, context_.sheet, [this](const std::string& text) { SetStatus(text); },
            [this](bool enabled) { EnableButtons(enabled); }) {
  if (!spec_.getButton.empty()) {
    On(spec_.getButton, ui::Event::Clicked, [this] {
      ClearFailure();
      StartRead();
    });
  }
  On(spec_.sendButton, ui::Event::Clicked, [this] {
    ClearFailure();
    StartSend();
  });
  // Another page's write may have changed words this page shows.
  jobs_.OnOtherWriteEnded([this] { ReadAgainIfOutdated(); });
}

ParamPage::~ParamPage() { JoinWorker(); }

void ParamPage::OnInitDialog() {
  image_ = ParamImage{};
  // An untouched image counts every item and the serial bytes as filled, so without this Forget
  // the fields would show zeros.
  image_.Forget(spec_.reads, kMainWordsMax);  // nothing read yet: the fields stay empty
  // Recorded as a failed read, so that Set stays unavailable until a read succeeds.
  stamp_.ReadEnded(false);
  Enable(spec_.sendButton, false);
  serial_open_ = true;
  ShowParams();  // empty, and closed until the read returns them
  StartRead();
}

void ParamPage::OnSetActive() {
  active_ = true;
  StartRead();  // ignored while a job of the page waits or runs: it reads after it
}

void ParamPage::ReadAgainIfOutdated() {
  if (active_ && !Busy() && stamp_.Outdated()) StartRead();
}

bool ParamPage::OnKillActive() {
  active_ = false;
  return true;
}

void ParamPage::OnCancel() {}

void ParamPage::Pause(uint32_t ms, std::stop_token stop) {
  if (context_.pause) {
    context_.pause(ms);
    return;
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so a spurious wakeup goes back to waiting and just the timeout or a
  // stop request ends the pause.
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

void ParamPage::SetStatus(const std::string& text) { SetText(spec_.status, line_.Line(text)); }

// The text is shown before line_ keeps it; the other way round, "Failure" would appear as "Failure
// | parameters read again: Failure".
void ParamPage::Fail(const std::string& text) {
  line_.Clear();
  SetStatus(text);
  line_.Failed(text);
}

void ParamPage::Succeed(const std::string& text) {
  line_.Clear();
  SetStatus(text);
  line_.ReadFollows(text);  // dropped at the end of the own job when no read follows
}

// Goes through GateControls rather than Enable, so serial fields that were not read stay closed
// even when enabled is true.
void ParamPage::EnableSerial(bool enabled) {
  serial_open_ = enabled;
  for (const FieldSpec& f : spec_.fields) {
    if (f.kind == FieldKind::Serial) GateControls(f);
  }
}

void ParamPage::EnableButtons(bool enabled) {
  if (!spec_.getButton.empty()) Enable(spec_.getButton, enabled);
  // Send needs a current image on top of a free page: the fields could otherwise write back values
  // older than the modem's.
  Enable(spec_.sendButton, enabled && stamp_.Current());
  EnableOwnButtons(enabled);
}

ChainHooks ParamPage::Hooks(std::stop_token stop) {
  ChainHooks hooks;
  hooks.status = [this](const std::string& text) { Post([this, text] { SetStatus(text); }); };
  hooks.pause = [this, stop](uint32_t ms) { Pause(ms, stop); };
  hooks.stop = stop;
  return hooks;
}

void ParamPage::StartRead() {
  if (Busy()) return;
  if (context_.link == nullptr) {
    SetStatus("Failure");
    if (!spec_.getButton.empty()) Enable(spec_.getButton, true);
    // Without a link the earlier values go, so the page does not show them beside "Failure";
    // before any probe the greatest length stands in for the unknown one.
    image_.Forget(spec_.reads, image_.mainLength != 0 ? image_.mainLength : kMainWordsMax);
    ShowParams();
    return;
  }
  HCmd* link = context_.link;
  const bool probe = spec_.probeMainLength;
  const std::vector<ParamRange> reads = spec_.reads;
  Run("Receiving parameters ...", image_,
      [link, probe, reads](ParamImage& image, const ChainHooks& hooks) {
        // The probe comes first because ReadRanges sizes the ranges to the end of the main table
        // by mainLength.
        if (probe) image.mainLength = ProbeMainLength(*link);
        return ReadRanges(*link, reads, image, hooks);
      },
      false);
}

namespace {

// What a send stopped by closing did, for the opener's status log.
struct SendSteps {
  std::size_t writes = 0;  // ranges written
  std::size_t commits = 0;
};

std::string CommitName(uint8_t selector) {
  char text[24];
  std::snprintf(text, sizeof text, "commit %X", static_cast<unsigned>(selector));
  return text;
}

}  // namespace

// Refusals come in a fixed order, before anything is sent: an image that is not whole or current,
// a control that is refused, a word never read, and last a missing link.
void ParamPage::StartSend() {
  if (Busy()) return;
  // Never refused without a word: the status line says why.
  if (const char* refusal = stamp_.SetRefusal()) {
    Fail(refusal);
    // Fail has already kept the refusal, so the result of this read appears after it.
    if (refusal == kSetOutdated) ReadAgainIfOutdated();
    return;
  }
  ParamImage out = image_;
  if (!GatherParams(out)) return;
  // A word the page writes but does not show goes back as read, never as 0.
  if (!out.Holds(spec_.writes)) {
    Fail(kSetUnread);
    return;
  }
  if (context_.link == nullptr) {
    if (context_.restartNeeded != nullptr) *context_.restartNeeded = 1;
    SetStatus("Failure");
    return;
  }
  HCmd* link = context_.link;
  const std::vector<ParamRange> writes = spec_.writes;
  std::vector<uint8_t> commits;
  if (spec_.commit) commits.push_back(*spec_.commit);
  // thenCommit counts only beside commit, so commits holds none, one or two, and commits[0] is the
  // page's commit.
  if (spec_.commit && spec_.thenCommit) commits.push_back(*spec_.thenCommit);
  const bool pauses = spec_.commitPauses;
  const std::function<void(const std::string&)> log = context_.log;
  const std::string title = Title();
  Run("Sending parameters ...", std::move(out),
      [link, writes, commits, pauses, log, title](ParamImage& image, const ChainHooks& hooks) {
        SendSteps steps;
        // Closed before the end: the log says what reached the modem.
        const auto stopped = [&] {
          // Runs on the worker. An ordinary failure is not logged here; the status line reports
          // it.
          if (!hooks.stop.stop_requested() || !log) return;
          std::string line = title + ": closed while sending: " + std::to_string(steps.writes) + " of " +
                             std::to_string(writes.size()) + " writes confirmed";
          for (std::size_t i = 0; i < commits.size(); ++i) {
            line += ", " + CommitName(commits[i]) + (i < steps.commits ? " confirmed" : " not confirmed");
          }
          if (steps.commits < commits.size()) line += " - the parameters may not be saved to NVM";
          log(line);
        };
        // One range per call, so that steps.writes is exact: when the third of five is refused
        // after a stop, the log says 2 of 5.
        for (const ParamRange& range : writes) {
          if (!WriteRanges(*link, {range}, image, hooks)) {
            stopped();
            return false;
          }
          ++steps.writes;
        }
        if (commits.empty()) return true;
        bool ok = false;
        if (pauses) {
          ok = CommitWithPauses(*link, commits[0], hooks,
                                commits.size() > 1 ? std::optional<uint8_t>(commits[1]) : std::nullopt,
                                &steps.commits);
        } else {
          ok = link->ParamsCommit(commits[0]);
          if (ok) steps.commits = 1;
        }
        if (!ok) stopped();
        return ok;
      },
      true);
}

// Callers test Busy first: Ask's answer is dropped here, and a refused job would leave the serial
// fields closed.
void ParamPage::Run(const char* startText, ParamImage image, Job job, bool send) {
  struct Result {
    ParamImage image;
    bool ok = false;
  };
  // Filled by work on the worker and read by ended, which runs only after work returned, so it
  // needs no lock.
  auto result = std::make_shared<Result>();
  result->image = std::move(image);
  EnableSerial(false);
  PageJobs::Job pageJob;
  pageJob.starts = [this, startText, send] {
    if (send && !stamp_.Current()) {
      // Another page wrote while this send waited: its image is older than
      // the modem's.
      Fail(kSetOutdated);
      return false;
    }
    // Set only once the send has its turn, so a send dropped for an outdated image leaves it
    // alone.
    if (send && context_.restartNeeded != nullptr) *context_.restartNeeded = 1;
    SetStatus(startText);
    if (send) {
      stamp_.WriteStarts();
    } else {
      stamp_.ReadStarts();
    }
    return true;
  };
  pageJob.dropped = [this] {
    EnableSerial(true);
    EnableButtons(true);
    ReadAgainIfOutdated();
  };
  pageJob.work = [this, result, job = std::move(job)](std::stop_token stop) {
    result->ok = job(result->image, Hooks(stop));
  };
  pageJob.ended = [this, result, send] {
    const bool ok = result->ok;
    if (send) {
      // The write is closed in the stamp before the other pages hear of it, since they answer by
      // asking their own stamps, which look at the same SheetWrites.
      stamp_.WriteEnded();
      jobs_.WriteEnded();
      EnableSerial(true);
      // Accepted values become the page's image; after a failure image_ stays as it was before the
      // send.
      if (ok) {
        SetStatus("Success");
        image_ = std::move(result->image);
        ShowParams();
      } else {
        Fail("Failure");
      }
      EnableButtons(true);
      ReadAgainIfOutdated();  // another write of the sheet ran beside this one
    } else {
      image_ = std::move(result->image);
      stamp_.ReadEnded(ok);
      SetStatus(ok ? "Success" : "Failure");
      // Comes after SetStatus, so the read's result still stands behind a kept success before that
      // text is let go.
      line_.ReadEnded();
      ShowParams();
      EnableSerial(ok);
      EnableButtons(true);
      OnReadDone(ok);
    }
  };
  jobs_.Ask(std::move(pageJob));
}

bool ParamPage::RunOwnJob(OwnJob job) {
  PageJobs::Job pageJob;
  const bool write = job.write;
  const bool keepsImage = job.keepsImage;
  pageJob.starts = [this, write, keepsImage, starts = std::move(job.starts)] {
    // The page's own starts may still refuse; a write is counted only after it agrees, so a
    // dropped job leaves no write open.
    if (starts && !starts()) return false;
    if (write) stamp_.WriteStarts(keepsImage);
    return true;
  };
  pageJob.dropped = [this] { EnableButtons(true); };
  pageJob.work = std::move(job.work);
  pageJob.ended = [this, write, ended = std::move(job.ended)] {
    if (write) {
      stamp_.WriteEnded();
      jobs_.WriteEnded();
    }
    if (ended) ended();
    EnableButtons(true);
    // A read asked for here makes the page busy at once, which is how the next line knows whether
    // one follows.
    ReadAgainIfOutdated();
    if (!Busy()) line_.ReadEnded();  // no read follows: a success is not kept
  };
  return jobs_.Ask(std::move(pageJob));
}

// A field made of several words counts as read only when all of them came, so half a value is not
// shown.
bool ParamPage::Filled(const FieldSpec& f) const {
  switch (f.kind) {
    case FieldKind::Serial:
      return image_.SerialFilled();
    case FieldKind::Hex32:
      return image_.Filled(f.table, f.index) && image_.Filled(f.table, static_cast<uint16_t>(f.index + 1));
    case FieldKind::PhyBytes:
      for (uint16_t i = 0; i < word::kPhyByteWords; ++i) {
        if (!image_.Filled(kTableMain, static_cast<uint16_t>(word::kPhyBytes + i))) return false;
      }
      return true;
    case FieldKind::Codes:
      return image_.Filled(f.table, f.index) &&
             (!f.listChosenBy || image_.Filled(f.listChosenBy->first, f.listChosenBy->second));
    default:
      return image_.Filled(f.table, f.index);
  }
}

// PHY byte controls are numbered from 1 to 20, serial ones from 0; ShowParams and GatherParams
// count the same way.
std::vector<std::string> ParamPage::FieldControls(const FieldSpec& f) {
  std::vector<std::string> names;
  switch (f.kind) {
    case FieldKind::PhyBytes:
      for (int i = 0; i < kPhyByteCount; ++i) names.push_back(Indexed(f.control, i + 1));
      break;
    case FieldKind::Serial:
      for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) names.push_back(Indexed(f.control, i));
      break;
    default:
      names.push_back(f.control);
      break;
  }
  return names;
}

void ParamPage::GateControls(const FieldSpec& f) {
  const bool read = Filled(f);
  for (const std::string& name : FieldControls(f)) {
    ui::Control& c = Ctl(name);
    // A control the form keeps gray shows its value only.
    const ui::ControlSpec* layout = SpecOf(c);
    const bool allowed = (layout == nullptr || !layout->disabled) && (f.kind != FieldKind::Serial || serial_open_);
    GateField(c, read, allowed);
  }
}

void ParamPage::ShowParams() {
  for (std::size_t n = 0; n < spec_.fields.size(); ++n) {
    const FieldSpec& f = spec_.fields[n];
    const uint32_t value = image_.Get(f.table, f.index);
    GateControls(f);  // a field the last read did not fill: empty, no input
    if (!Filled(f)) continue;
    switch (f.kind) {
      case FieldKind::Decimal:
        SetTextF(f.control, "%u", value);
        break;
      case FieldKind::Scaled:
        SetTextF(f.control, "%u", value * f.scale);
        break;
      case FieldKind::Hex32:
        // The low half comes first: 0x5678 at index and 0x1234 at index + 1 show as 12345678.
        SetTextF(f.control, "%X", value | image_.Get(f.table, static_cast<uint16_t>(f.index + 1)) << 16);
        break;
      case FieldKind::PhyBytes: {
        const auto bytes = SplitPhyBytes(image_);
        for (int i = 0; i < kPhyByteCount; ++i) {
          Ctl(Indexed(f.control, i + 1)).SetTextLimit(2);
          SetTextF(Indexed(f.control, i + 1), "%02X", bytes[static_cast<std::size_t>(i)]);
        }
        break;
      }
      case FieldKind::Flag:
        SetCheck(f.control, value != 0);
        break;
      case FieldKind::Codes: {
        auto& combo = Get<ui::ListBox>(f.control);
        const CodeList list = f.codes(image_);
        // The list can depend on the image, so it is rebuilt when its names or codes differ from
        // what the combo holds.
        if (!Holds(combo, list)) {
          combo.SetItems(list.Names());
          for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
            combo.SetItemData(i, list.entries[static_cast<std::size_t>(i)].code);
          }
        }
        combo.SetCurSel(list.IndexOf(value));
        break;
      }
      case FieldKind::Serial:
        for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) {
          SetTextF(Indexed(f.control, i), "%02X", image_.Serial()[static_cast<std::size_t>(i)]);
        }
        break;
    }
  }
  AfterShow();
}

// Stops at the first control that is refused and may leave out partly filled, so the caller must
// drop it on false.
bool ParamPage::GatherParams(ParamImage& out) {
  for (const FieldSpec& f : spec_.fields) {
    // A field shown empty (and closed) holds a word the modem does not have
    // (beyond the main table's length): nothing of it is written, nothing to
    // check.
    if (!Filled(f)) continue;
    switch (f.kind) {
      case FieldKind::Decimal: {
        const auto v = ui::GatherUnsigned(ui_, *this, f.control, 0, kWordMax);
        if (!v) return false;
        out.Set(f.table, f.index, static_cast<uint32_t>(*v));
        break;
      }
      case FieldKind::Scaled: {
        // The limit grows with the scale so that the quotient fits a word: at 10, up to 655350 is
        // taken and 655350 / 10 = 65535. The division drops a remainder, so 57 stores 5, which
        // shows as 50.
        const auto v = ui::GatherUnsigned(ui_, *this, f.control, 0, kWordMax * f.scale);
        if (!v) return false;
        out.Set(f.table, f.index, static_cast<uint32_t>(*v / f.scale));
        break;
      }
      case FieldKind::Hex32: {
        const auto checked = ui::GatherHex(ui_, *this, f.control, 0, 0xFFFFFFFFu);
        if (!checked) return false;
        const auto v = static_cast<uint32_t>(*checked);
        out.Set(f.table, f.index, v & 0xFFFF);
        out.Set(f.table, static_cast<uint16_t>(f.index + 1), v >> 16);
        break;
      }
      case FieldKind::PhyBytes: {
        std::array<uint8_t, 20> bytes{};
        for (int i = 0; i < kPhyByteCount; ++i) {
          const auto v = ui::GatherHex(ui_, *this, Indexed(f.control, i + 1), 0, kByteMax);
          if (!v) return false;
          bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*v);
        }
        JoinPhyBytes(bytes, out);
        break;
      }
      case FieldKind::Flag:
        // A flag word of 3 shows checked and goes out as 1, because only zero and non-zero are
        // told apart.
        out.Set(f.table, f.index, IsChecked(f.control) ? 1 : 0);
        break;
      case FieldKind::Codes: {
        auto& combo = Get<ui::ListBox>(f.control);
        // With nothing selected, out keeps the word as read.
        if (combo.CurSel() >= 0) out.Set(f.table, f.index, combo.ItemData(combo.CurSel()));
        break;
      }
      case FieldKind::Serial: {
        std::array<uint8_t, kSerialBytes> bytes{};
        for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) {
          const auto v = ui::GatherHex(ui_, *this, Indexed(f.control, i), 0, kByteMax, {}, kSerialTextChars);
          if (!v) return false;
          bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*v);
        }
        out.SetSerial(bytes);
        break;
      }
    }
  }
  // Runs last, so GatherExtra gets out with the values of the gathered fields already in it.
  return GatherExtra(out);
}

}  // namespace cfg
