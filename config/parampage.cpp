#include "config/parampage.h"

#include <condition_variable>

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

}  // namespace

ParamPage::ParamPage(ui::Ui& ui, PageSpec spec, PageContext context)
    : PropertyPage(spec.form),
      ui_(ui),
      spec_(std::move(spec)),
      context_(std::move(context)),
      lists_filled_(spec_.fields.size(), false),
      stamp_(context_.sheetWrites),
      poster_(ui) {
  if (!spec_.getButton.empty()) On(spec_.getButton, ui::Event::Clicked, [this] { StartRead(); });
  On(spec_.sendButton, ui::Event::Clicked, [this] { StartSend(); });
}

ParamPage::~ParamPage() { JoinWorker(); }

void ParamPage::JoinWorker() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void ParamPage::OnInitDialog() {
  image_ = ParamImage{};
  stamp_.ReadEnded(false);
  lists_filled_.assign(spec_.fields.size(), false);
  Enable(spec_.sendButton, false);
  EnableSerial(true);
  StartRead();
}

void ParamPage::OnSetActive() {
  active_ = true;
  StartRead();  // a read still running when another page wrote reads again when it ends
}

void ParamPage::ReadAgainIfOutdated() {
  if (active_ && stamp_.Outdated()) StartRead();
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
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

void ParamPage::SetStatus(const std::string& text) { SetText(spec_.status, text); }

void ParamPage::EnableSerial(bool enabled) {
  for (const FieldSpec& f : spec_.fields) {
    if (f.kind != FieldKind::Serial) continue;
    for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) Enable(Indexed(f.control, i), enabled);
  }
}

void ParamPage::StartRead() {
  if (busy_.load()) return;
  if (context_.link == nullptr) {
    SetStatus("Failure");
    if (!spec_.getButton.empty()) Enable(spec_.getButton, true);
    ShowParams();
    return;
  }
  HCmd* link = context_.link;
  const bool probe = spec_.probeMainLength;
  const std::vector<ParamRange> reads = spec_.reads;
  Run("Receiving parameters ...", image_,
      [link, probe, reads](ParamImage& image, const ChainHooks& hooks) {
        if (probe) image.mainLength = ProbeMainLength(*link);
        return ReadRanges(*link, reads, image, hooks);
      },
      false);
}

void ParamPage::StartSend() {
  if (busy_.load() || !stamp_.Current()) return;
  ParamImage out = image_;
  if (!GatherParams(out)) return;
  if (context_.restartNeeded != nullptr) *context_.restartNeeded = 1;
  if (context_.link == nullptr) {
    SetStatus("Failure");
    return;
  }
  HCmd* link = context_.link;
  const std::vector<ParamRange> writes = spec_.writes;
  const std::optional<uint8_t> commit = spec_.commit;
  const std::optional<uint8_t> thenCommit = spec_.thenCommit;
  const bool pauses = spec_.commitPauses;
  stamp_.WriteStarts();
  Run("Sending parameters ...", std::move(out),
      [link, writes, commit, thenCommit, pauses](ParamImage& image, const ChainHooks& hooks) {
        if (!WriteRanges(*link, writes, image, hooks)) return false;
        if (!commit) return true;
        return pauses ? CommitWithPauses(*link, *commit, hooks, thenCommit) : link->ParamsCommit(*commit);
      },
      true);
}

void ParamPage::Run(const char* startText, ParamImage image, Job job, bool send) {
  busy_.store(true);
  EnableSerial(false);
  SetStatus(startText);
  if (!send) {
    stamp_.ReadStarts();
    Enable(spec_.sendButton, false);
  }
  if (worker_.joinable()) worker_.join();  // a finished run's thread
  worker_ = std::jthread([this, image = std::move(image), job = std::move(job),
                          send](std::stop_token stop) mutable {
    const ThreadStopScope scope(stop);  // the chain's commands end when the page closes
    ChainHooks hooks;
    hooks.status = [this](const std::string& text) { Post([this, text] { SetStatus(text); }); };
    hooks.pause = [this, stop](uint32_t ms) { Pause(ms, stop); };
    hooks.stop = stop;
    const bool ok = job(image, hooks);
    Post([this, image = std::move(image), ok, send]() mutable {
      if (send) {
        stamp_.WriteEnded();
        EnableSerial(true);
        SetStatus(ok ? "Success" : "Failure");
        if (ok) {
          image_ = std::move(image);
          ShowParams();
        }
      } else {
        image_ = std::move(image);
        stamp_.ReadEnded(ok);
        SetStatus(ok ? "Success" : "Failure");
        if (!ok && !spec_.getButton.empty()) Enable(spec_.getButton, true);
        ShowParams();
        EnableSerial(ok);
        Enable(spec_.sendButton, stamp_.Current());
        OnReadDone(ok);
      }
      busy_.store(false);
      if (!send) ReadAgainIfOutdated();  // another page wrote while this one read
    });
  });
}

void ParamPage::ShowParams() {
  for (std::size_t n = 0; n < spec_.fields.size(); ++n) {
    const FieldSpec& f = spec_.fields[n];
    const uint32_t value = image_.Get(f.table, f.index);
    switch (f.kind) {
      case FieldKind::Decimal:
        SetTextF(f.control, "%u", value);
        break;
      case FieldKind::Scaled:
        SetTextF(f.control, "%u", value * f.scale);
        break;
      case FieldKind::Hex32:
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
        if (!lists_filled_[n]) {
          combo.SetItems(list.Names());
          for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
            combo.SetItemData(i, list.entries[static_cast<std::size_t>(i)].code);
          }
          lists_filled_[n] = true;
        }
        // The list as filled: its entries keep the codes they were filled with.
        int select = -1;
        for (int i = 0; i < combo.Count(); ++i) {
          if (combo.ItemData(i) == value) {
            select = i;
            break;
          }
        }
        if (select < 0 && list.fallback < combo.Count()) select = list.fallback;
        combo.SetCurSel(select);
        break;
      }
      case FieldKind::Serial:
        for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) {
          SetTextF(Indexed(f.control, i), "%02X", image_.serial[static_cast<std::size_t>(i)]);
        }
        break;
    }
  }
  AfterShow();
}

bool ParamPage::GatherParams(ParamImage& out) {
  for (const FieldSpec& f : spec_.fields) {
    switch (f.kind) {
      case FieldKind::Decimal: {
        const auto v = ui::GatherUnsigned(ui_, *this, f.control, 0, kWordMax);
        if (!v) return false;
        out.Set(f.table, f.index, static_cast<uint32_t>(*v));
        break;
      }
      case FieldKind::Scaled: {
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
        out.Set(f.table, f.index, IsChecked(f.control) ? 1 : 0);
        break;
      case FieldKind::Codes: {
        auto& combo = Get<ui::ListBox>(f.control);
        if (combo.CurSel() >= 0) out.Set(f.table, f.index, combo.ItemData(combo.CurSel()));
        break;
      }
      case FieldKind::Serial:
        for (int i = 0; i < static_cast<int>(kSerialBytes); ++i) {
          const auto v = ui::GatherHex(ui_, *this, Indexed(f.control, i), 0, kByteMax, {}, kSerialTextChars);
          if (!v) return false;
          out.serial[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*v);
        }
        break;
    }
  }
  return GatherExtra(out);
}

}  // namespace cfg
