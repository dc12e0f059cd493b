#include "config/advpages.h"

#include <array>

#include "config/pageform.h"
#include "config/symbolfile.h"
#include "link/hcmd.h"
#include "platform/threadstop.h"

namespace cfg {

const KavelBandButton kKavelBandButtons[7] = {
    {"fcc", "Load Default - FCC", band::kFcc, 1},
    {"arib", "Load Default - ARIB", band::kArib, 1},
    {"ca", "Load Default - CA", band::kCenelecA, 1},
    {"ca2", "Load Default - CA2", band::kCenelecB, 1},
    {"ca3", "Load Default - CA3", band::kCa3, 1},
    {"cb", "Load Default - CB", band::kCenelecB, 1},
    {"fc5", "Load Default - FC/5", band::kFcc, 5},
};

namespace {

using namespace ui::lay;
using ui::LayoutNode;

ui::FormSpec KavelAdvancedForm() {
  LayoutNode buttons = Col({});
  for (const KavelBandButton& b : kKavelBandButtons) buttons.children.push_back(Button(b.name, b.caption));
  return {"Advanced Configutaion",
          Col({Group("Load Band", buttons), Text("", "status").Width(24), Stretch()})};
}

constexpr Labelled kUnique[] = {
    {"Mirot PHY Init period (min)", "phyInit", word::kPhyInitPeriod},
    {"PLR counter [mS]", "plrCounter", word::kPlrCounter},
    {"PLR Link DB Size", "plrLinkDb", word::kPlrLinkDb},
    {"Tx \\ Rx Buffer Size [Bytes]", "txRxBuffer", word::kTxRxBuffer},
};
constexpr Labelled kDuplication[] = {
    {"# Short Entries", "dupShort", word::kDupShort},
    {"# Long Entries", "dupLong", word::kDupLong},
    {"Age period [mS]", "dupAge", word::kDupAge},
};
constexpr Labelled kEndToEnd[] = {
    {"Slot Size [0.1 s]", "slotSize", word::kSlotSize},
    {"Max Slots", "maxSlots", word::kMaxSlots},
};

ui::FormSpec MirotAdvancedForm() {
  LayoutNode unique = Col({
      NumberGrid(kUnique, {Text("UART Rate Slow"), NumberEdit("uartSlow"),
                        Text("Managemnet Rate"), Combo("mngRate").Width(14),
                        Text("Robust Mng. Rate"), Combo("robustRate").Width(14)}),
      Check("legacy", "Legacy Mode"),
      Check("rxQuality", "Rx Quality Bytes"),
  });
  LayoutNode band = Row({Combo("band").Width(12), Check("hz60", "60 Hz"), Button("setBand", "Set Band")});
  return {"Advanced Configuration",
          Col({Row({Group("Mirot Unique Parameters", unique),
                    Col({Group("Duplication Database", NumberGrid(kDuplication)),
                         Group("End To End Service", NumberGrid(kEndToEnd)),
                         Group("Predefined  Parameters", band),
                         Group("PLR Fixed Rate Per Target", Check("testMode", "Test Mode")).Hidden(),
                         Stretch()})}),
               Row({Text("", "status").Width(30).Grow(1), Button("get", "Get"),
                    Button("set", "Set").Styled(ui::kDefaultButton)}),
               Stretch()})};
}

}  // namespace

CDlg_AdvCfg_Kavel::CDlg_AdvCfg_Kavel(ui::Ui& ui, const PageContext& context)
    : PropertyPage(KavelAdvancedForm()), context_(context), worker_(ui) {
  for (const KavelBandButton& b : kKavelBandButtons) {
    On(b.name, ui::Event::Clicked, [this, &b] { SetBand(b.band, b.timeoutFactor); });
  }
}

// Closing the sheet: a band change still running stops between two
// commands, and the opener's status log names what was sent.
CDlg_AdvCfg_Kavel::~CDlg_AdvCfg_Kavel() {
  const std::shared_ptr<ui::WriteSteps> cut = worker_.Busy() ? steps_ : nullptr;
  worker_.Close();
  if (cut != nullptr && context_.keeper != nullptr) context_.keeper->Report(cut->Text(steps_what_));
}

void CDlg_AdvCfg_Kavel::SetBand(uint8_t band, uint32_t timeoutFactor) {
  if (worker_.Busy()) return;
  SetText("status", "Setting Band...");
  ReadStamp::Note(context_.sheetWrites);  // the band's defaults replace the whole table
  if (context_.restartNeeded != nullptr) *context_.restartNeeded = 1;  // the band's action goes out at once
  std::vector<std::string> buttons;
  std::string caption;
  for (const KavelBandButton& b : kKavelBandButtons) {
    buttons.emplace_back(b.name);
    if (caption.empty() && b.band == band && b.timeoutFactor == timeoutFactor) caption = b.caption;
  }
  steps_what_ = caption.empty() ? "Load Default" : caption;
  steps_ = std::make_shared<ui::WriteSteps>(std::vector<std::string>{"band defaults (table-wide action)", "modem reset"});
  HCmd* link = context_.link;
  // The band action and the reset wait for the modem: on the page's worker.
  worker_.RunCommand(*this, std::move(buttons), [this, link, band, timeoutFactor, steps = steps_](std::stop_token stop) {
    if (link != nullptr) {
      steps->Sending(0);
      link->ParamControl(control::kTableWide, band);  // answered or not: the restart shows the result
      if (!stop.stop_requested()) {
        steps->Done(0);
        // The button's factor serves the reset; the configured one comes back.
        const uint32_t configured = link->GetTimeoutFactor();
        link->SetTimeoutFactor(timeoutFactor);
        steps->Sending(1);
        link->ResetModem();
        link->SetTimeoutFactor(configured);
        if (!stop.stop_requested()) steps->Done(1);
      }
    }
    return std::function<void()>([this] {
      steps_.reset();
      SetText("status", "Done Setting Band...");
    });
  });
}

PageSpec MirotAdvancedPageSpec() {
  PageSpec spec;
  spec.form = MirotAdvancedForm();
  spec.reads = {Range(kTableMain, word::kMirotAdvBlock, word::kMirotAdvWords)};
  for (uint16_t block : kFlagBlocks) spec.reads.push_back(Range(kTableMain, block, kFlagBlockItems));
  spec.writes = spec.reads;
  spec.commit = commit::kConfig;
  auto& f = spec.fields;
  for (const Labelled& r : kUnique) f.push_back({r.name, FieldKind::Decimal, kTableMain, r.index});
  for (const Labelled& r : kDuplication) f.push_back({r.name, FieldKind::Decimal, kTableMain, r.index});
  for (const Labelled& r : kEndToEnd) f.push_back({r.name, FieldKind::Decimal, kTableMain, r.index});
  f.push_back({"uartSlow", FieldKind::Scaled, kTableMain, word::kUartRateSlow, 100});
  for (const auto& [name, index] : {std::pair{"mngRate", word::kMngRate}, std::pair{"robustRate", word::kRobustMngRate}}) {
    FieldSpec rate{name, FieldKind::Codes, kTableMain, index};
    rate.codes = [](const ParamImage&) { return MirotRateList(); };
    f.push_back(rate);
  }
  f.push_back({"legacy", FieldKind::Flag, kTableMain, flag::kMirotLegacy});
  f.push_back({"rxQuality", FieldKind::Flag, kTableMain, flag::kMirotRxQuality});
  f.push_back({"testMode", FieldKind::Flag, kTableMain, flag::kMirotTestMode});
  return spec;
}

CDlg_AdvCfg_Mirot::CDlg_AdvCfg_Mirot(ui::Ui& ui, const PageContext& context)
    : ParamPage(ui, MirotAdvancedPageSpec(), context) {
  Bind<CDlg_AdvCfg_Mirot>({{"setBand", ui::Event::Clicked, &CDlg_AdvCfg_Mirot::OnSetBand}});
}

CDlg_AdvCfg_Mirot::~CDlg_AdvCfg_Mirot() {
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
}

void CDlg_AdvCfg_Mirot::AfterShow() {
  if (bands_filled_) return;
  auto& list = Get<ui::ListBox>("band");
  for (const BandEntry& b : BandList(1)) list.AddString(b.label);
  bands_filled_ = true;
}

void CDlg_AdvCfg_Mirot::OnSetBand() {
  HCmd* link = Context().link;
  const bool sixty = IsChecked("hz60");
  if (link == nullptr || loading_.load()) {
    SetText("status", ": failure");
    return;
  }
  // Words 143..144 go back as read: only a whole, current read supplies them.
  if (Busy() || !ReadCurrent()) {
    SetText("status", kSetBandUnread);
    return;
  }
  const int sel = Get<ui::ListBox>("band").CurSel();
  const auto bands = BandList(1);
  if (sel < 0 || sel >= static_cast<int>(bands.size())) {
    SetText("status", "Please Select Settings: failure");
    return;
  }
  const BandEntry& entry = bands[static_cast<std::size_t>(sel)];
  const std::string setting = entry.setting;
  SetText("status", setting);
  // The symbol's address as last read goes back with the new band.
  const std::array<uint16_t, 2> address = {static_cast<uint16_t>(Image().Get(kTableMain, word::kSymbolAddr)),
                                           static_cast<uint16_t>(Image().Get(kTableMain, word::kSymbolAddr + 1))};
  // The band and the file change more than the page wrote: it reads again.
  WriteStarts(false);
  const std::string path = PhyFilePath(entry, sixty).value_or("");
  const uint8_t code = entry.code;
  if (loader_.joinable()) loader_.join();
  loading_.store(true);
  Enable("setBand", false);
  uint32_t* restart = Context().restartNeeded;
  auto post = [this](std::function<void()> fn) { Poster().Post(std::move(fn)); };
  // The band steps and the file load wait for the modem: they run on the
  // worker, which posts what the page shows.
  loader_ = std::jthread([this, link, code, address, setting, path, restart, post](std::stop_token stop) {
    const ThreadStopScope scope(stop);
    const auto say = [post, this](const std::string& text) { post([this, text] { SetText("status", text); }); };
    const auto finish = [post, this](bool loaded, uint32_t* raise) {
      post([this, loaded, raise] {
        if (loaded && raise != nullptr) *raise = 1;
        Enable("setBand", true);
        loading_.store(false);
        WriteEnded();
        Enable("set", ReadCurrent());
        ReadAgainIfOutdated();
      });
    };
    if (!SendBand(*link, code, address.data(), say)) {
      say(setting + ": failure");
      finish(false, nullptr);
      return;
    }
    SymbolLoadHooks hooks;
    hooks.status = say;
    hooks.enableControls = [post, this](bool enabled) {
      post([this, enabled] {
        Enable("get", enabled);
        Enable("set", enabled && ReadCurrent());
      });
    };
    hooks.stop = stop;
    finish(LoadSymbolFile(path, *link, SymbolTarget::Table16, hooks), restart);
  });
}

}  // namespace cfg
