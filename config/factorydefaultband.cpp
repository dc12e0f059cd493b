#include "config/factorydefaultband.h"

#include <chrono>

#include "config/catalogue.h"
#include "config/symbolfile.h"
#include "link/hcmd.h"

namespace cfg {

namespace {

using namespace ui::lay;

constexpr uint8_t kMirot = 1;
constexpr uint32_t kMissingFilePauseMs = 1000;

ui::FormSpec BandForm() {
  return {"Error - Band not set",
          Col({Text("No Band Set. Select Default Band", "status", 1694).Width(34),
               Row({Combo("band", 1503).Width(14), Check("hz60", "60 Hz", 1323),
                    Button("set", "Set", 1372).Styled(ui::kDefaultButton)})})};
}

}  // namespace

DlgFactoryDefaultBand::DlgFactoryDefaultBand(ui::Ui& ui, std::function<void(uint32_t ms)> pause)
    : Form(BandForm()),
      ui_(ui),
      pause_(std::move(pause)),
      poster_(ui) {
  Bind<DlgFactoryDefaultBand>({{"set", ui::Event::Clicked, &DlgFactoryDefaultBand::OnSet}});
}

DlgFactoryDefaultBand::~DlgFactoryDefaultBand() {
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
}

int DlgFactoryDefaultBand::DoModal(uint8_t* bandOut, HCmd* link, bool bandNotSet) {
  band_out_ = bandOut;
  if (band_out_ != nullptr) *band_out_ = kNoBandChosen;
  link_ = link;
  band_not_set_ = bandNotSet;
  const int result = ui_.RunModal(*this);
  if (loader_.joinable()) loader_.join();
  return result;
}

void DlgFactoryDefaultBand::OnInitDialog() {
  auto& list = Get<ui::ListBox>("band");
  list.ResetContent();
  for (const BandEntry& b : BandList(generation_)) list.AddString(b.label);
  ShowControl("hz60", generation_ == kMirot);
  SetCheck("hz60", false);
  SetText("status", "No Band Set. Select Default Band");
}

void DlgFactoryDefaultBand::OnCancel() {
  // The PHY file load uses the dialog until it ends.
  if (loading_.load()) return;
  EndDialog(ui::IDCANCEL);
}

void DlgFactoryDefaultBand::OnSet() {
  if (loading_.load()) return;
  bool ok = link_ != nullptr;
  const bool sixty = IsChecked("hz60");
  const auto bands = BandList(generation_);
  const int sel = Get<ui::ListBox>("band").CurSel();
  const BandEntry* entry = sel >= 0 && sel < static_cast<int>(bands.size())
                               ? &bands[static_cast<std::size_t>(sel)]
                               : nullptr;
  std::string message = entry != nullptr ? entry->setting : "Please Select Settings";
  if (entry == nullptr) ok = false;
  std::string path;
  if (generation_ == kMirot) {
    path = entry != nullptr ? PhyFilePath(*entry, sixty).value_or("") : "";
    std::string text, unreadable;
    if (path.empty() || !ReadSymbolFile(path, text, unreadable)) {
      message = "PHY Params directory not found";
      SetText("status", message);
      if (pause_) {
        pause_(kMissingFilePauseMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kMissingFilePauseMs));
      }
      ok = false;
    }
  }
  if (ok) {
    SetText("status", message);
    ok = link_->ParamControl(control::kSetBand, entry->code) == CmdStatus::Done;
  }
  if (ok) {
    SetText("status", "Saving to NVM");
    ok = link_->ParamsCommit(commit::kBand);
  }
  if (!ok) {
    SetText("status", message + ": failure");
    return;
  }
  if (band_out_ != nullptr) *band_out_ = entry->code;
  if (generation_ == kMirot) StartLoad(path);
}

void DlgFactoryDefaultBand::StartLoad(const std::string& path) {
  if (loader_.joinable()) loader_.join();
  loading_.store(true);
  HCmd* link = link_;
  const SymbolTarget target = band_not_set_ ? SymbolTarget::Table12 : SymbolTarget::Table16;
  auto post = [this](std::function<void()> fn) { poster_.Post(std::move(fn)); };
  loader_ = std::jthread([this, link, path, target, post](std::stop_token stop) {
    SymbolLoadHooks hooks;
    hooks.status = [this, post](const std::string& text) { post([this, text] { SetText("status", text); }); };
    hooks.enableControls = [this, post](bool enabled) { post([this, enabled] { Enable("set", enabled); }); };
    hooks.pause = [this](uint32_t ms) {
      if (pause_) {
        pause_(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    };
    hooks.stop = stop;
    LoadSymbolFile(path, *link, target, hooks);
    post([this] { loading_.store(false); });
  });
}

uint8_t DialogBandChooser::ChooseBand(uint8_t chipGeneration, HCmd& link, bool bandNotSet) {
  uint8_t band = kNoBandChosen;
  DlgFactoryDefaultBand dialog(ui_);
  dialog.SetChipGeneration(chipGeneration);
  if (ui_.IsGuiThread()) {
    dialog.DoModal(&band, &link, bandNotSet);
  } else {
    ui_.CallFromWorker([&] { return dialog.DoModal(&band, &link, bandNotSet); }, stop_);
  }
  return band;
}

}  // namespace cfg
