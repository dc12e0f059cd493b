/*
 * Asks for the default band in a modal dialog and applies the answer. Set checks the choice on the
 * GUI thread and hands copies of it to a worker, which sends the band and, for one chip
 * generation, loads a symbol file; the worker reaches the controls through posted closures. The
 * loading_ flag joins the two halves: it goes up before the worker starts and comes down in a
 * posted closure, and while it is up neither Set nor closing has an effect. SetChipGeneration has
 * to come before DoModal, because the list is filled from the generation when the dialog opens.
 */
#include "config/factorydefaultband.h"

#include "config/catalogue.h"
#include "config/symbolfile.h"
#include "link/hcmd.h"
#include "platform/jos.h"
#include "platform/threadstop.h"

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

// The worker captures this, so it must have ended before any member is destroyed.
DlgFactoryDefaultBand::~DlgFactoryDefaultBand() {
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
}

int DlgFactoryDefaultBand::DoModal(uint8_t* bandOut, HCmd* link, bool bandNotSet,
                                   const std::function<int(ui::Form&)>& runModal) {
  // The worker uses link, and a posted closure writes through bandOut, so both must outlive the
  // run; bandOut may be null.
  band_out_ = bandOut;
  if (band_out_ != nullptr) *band_out_ = kNoBandChosen;
  link_ = link;
  band_not_set_ = bandNotSet;
  const int result = runModal ? runModal(*this) : ui_.RunModal(*this);
  // A runModal of the owner can return while the worker still runs. The stop request comes before
  // the join so that a wait watching the token can end early.
  if (loader_.joinable()) loader_.request_stop();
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
  const bool sixty = IsChecked("hz60");
  const auto bands = BandList(generation_);
  const int sel = Get<ui::ListBox>("band").CurSel();
  // An empty list fails here too, since no index is below a size of 0.
  if (sel < 0 || sel >= static_cast<int>(bands.size())) {
    SetText("status", "Please Select Settings: failure");
    return;
  }
  const BandEntry entry = bands[static_cast<std::size_t>(sel)];
  if (link_ == nullptr) {
    SetText("status", std::string(entry.setting) + ": failure");
    return;
  }
  std::string path;
  // Starts true because other generations need no file and must pass the later checks.
  bool pathFound = true;
  if (generation_ == kMirot) {
    path = LocatePhyFile(entry, sixty).value_or("");
    std::string text, unreadable;
    // The read is a trial: its text is dropped, and the worker later loads from the path. A
    // failure does not return here; StartSet gets pathFound false and reports it without sending
    // the band.
    pathFound = !path.empty() && ReadSymbolFile(path, text, unreadable);
  }
  SetText("status", pathFound ? entry.setting : "PHY Params directory not found");
  StartSet(entry, pathFound ? path : std::string(), pathFound);
}

// The band command, the commit and the PHY file load wait for the modem: they
// run on the dialog's worker, which reports through posted closures. The
// dialog cannot be closed until the worker has ended.
void DlgFactoryDefaultBand::StartSet(const BandEntry& entry, const std::string& path, bool pathFound) {
  // loading_ is down, so the former worker has already posted its finish and this join waits for
  // no command.
  if (loader_.joinable()) loader_.join();
  loading_.store(true);
  Enable("set", false);
  HCmd* link = link_;
  const bool mirot = generation_ == kMirot;
  const SymbolTarget target = band_not_set_ ? SymbolTarget::Table12 : SymbolTarget::Table16;
  auto post = [this](std::function<void()> fn) { poster_.Post(std::move(fn)); };
  auto pause = [this](uint32_t ms, std::stop_token stop) {
    if (pause_) {
      pause_(ms);
    } else {
      jos_sleep(ms, stop);
    }
  };
  loader_ = std::jthread([this, link, entry, path, pathFound, mirot, target, post, pause](std::stop_token stop) {
    const ThreadStopScope scope(stop);
    const auto say = [post, this](const std::string& text) { post([this, text] { SetText("status", text); }); };
    // Ends the work: the dialog may close again once this has run.
    const auto finish = [post, this](bool enableSet) {
      post([this, enableSet] {
        if (enableSet) Enable("set", true);
        loading_.store(false);
      });
    };
    if (!pathFound) {
      pause(kMissingFilePauseMs, stop);
      say("PHY Params directory not found: failure");
      finish(true);
      return;
    }
    if (!SendBand(*link, entry.code, nullptr, say)) {
      say(std::string(entry.setting) + ": failure");
      finish(true);
      return;
    }
    // Posted before the file load begins, so a load that fails or is stopped does not take back
    // the band.
    post([this, code = entry.code] {
      if (band_out_ != nullptr) *band_out_ = code;
    });
    if (!mirot || stop.stop_requested()) {
      finish(true);
      return;
    }
    SymbolLoadHooks hooks;
    hooks.status = say;
    hooks.enableControls = [this, post](bool enabled) { post([this, enabled] { Enable("set", enabled); }); };
    hooks.pause = [pause, stop](uint32_t ms) { pause(ms, stop); };
    hooks.stop = stop;
    LoadSymbolFile(path, *link, target, hooks);
    // False leaves Set as the load's enableControls hook last put it.
    finish(false);
  });
}

uint8_t DialogBandChooser::ChooseBand(uint8_t chipGeneration, HCmd& link, bool bandNotSet) {
  uint8_t band = kNoBandChosen;
  // The dialog lives on the GUI thread from construction to destruction.
  ui_.RunOnGui(
      [&] {
        DlgFactoryDefaultBand dialog(ui_);
        dialog.SetChipGeneration(chipGeneration);
        return dialog.DoModal(&band, &link, bandNotSet, run_modal_);
      },
      stop_);
  return band;
}

}  // namespace cfg
