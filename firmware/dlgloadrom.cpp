/*
 * Runs a modal dialog that resets a modem, waits for its boot-strap hello and hands the chosen
 * image to RunUpload. The GUI thread owns the controls, one worker does the reset and the upload,
 * and callbacks from the port's side report hellos and the loss of the port. Worker and callbacks
 * touch no control; they post closures to the GUI thread instead. A hello reaches the worker as a
 * count in hellos_, a loss as the stop request of lost_ plus a text under lost_mutex_.
 */
#include "firmware/dlgloadrom.h"

#include <cstdio>
#include <iterator>

#include "firmware/binfile.h"
#include "firmware/firmware_forms.h"
#include "firmware/hbspcmd.h"
#include "link/chipgeneration.h"
#include "link/hcmd.h"
#include "link/lebytes.h"
#include "platform/threadstop.h"

namespace {

constexpr const char* kResetting = "Reseting device...";

// Host-command requests the reset sends without waiting: the boot-strap
// channel owns the byte stream, so their replies could never be heard.
constexpr uint8_t kTypeDevice = 0, kOpWriteMemory = 8;
constexpr uint8_t kTypeState = 1, kOpReset = 0, kOpRestart = 4;

}  // namespace

DlgLoadRom::DlgLoadRom(ui::Ui& ui, firmware::UploadTimes times)
    : Form(firmware::LoadRomForm()), ui_(ui), times_(times), worker_(ui) {
  Bind<DlgLoadRom>({{"browse", ui::Event::Clicked, &DlgLoadRom::OnBrowse},
                    {"part", ui::Event::SelChanged, &DlgLoadRom::OnPartChanged},
                    {"start", ui::Event::Clicked, &DlgLoadRom::OnStart},
                    {"restart", ui::Event::Clicked, &DlgLoadRom::OnRestart}});
}

DlgLoadRom::~DlgLoadRom() {
  worker_.Stop();
  if (bsp_ != nullptr) bsp_->SetHelloHook(nullptr, nullptr);
  WatchPort(false);
}

int DlgLoadRom::DoModal(HBSPCmd* bsp, HCmd* cmd, uint32_t bspResetUsable, uint32_t resetVariant, uint32_t* done) {
  bsp_ = bsp;
  cmd_ = cmd;
  bsp_reset_usable_ = bspResetUsable != 0;
  reset_variant_ = resetVariant;
  done_ = done;
  lists_filled_ = false;
  image_.clear();
  image_read_ = false;
  {
    std::lock_guard guard(lost_mutex_);
    lost_text_.clear();
  }
  // A stop source that has fired stays fired, so each run needs a fresh one. It is replaced before
  // WatchPort(true), as the listener may request a stop on it from then on.
  lost_ = std::stop_source();
  WatchPort(true);
  const int result = ui_.RunModal(*this);
  worker_.Stop();
  WatchPort(false);
  return result;
}

// watching_ pairs each registration with one removal: DoModal and the destructor both ask for the
// removal, and the second request does nothing.
void DlgLoadRom::WatchPort(bool on) {
  if (port_ == nullptr || on == watching_) return;
  if (on) {
    port_->AddLostListener(this, &DlgLoadRom::OnPortLost);
  } else {
    port_->RemoveLostListener(this, &DlgLoadRom::OnPortLost);  // once it returns, ours no longer runs
  }
  watching_ = on;
}

void DlgLoadRom::OnPortLost(void* ctx, const std::string& port, const std::string& device) {
  auto* self = static_cast<DlgLoadRom*>(ctx);
  {
    std::lock_guard guard(self->lost_mutex_);
    self->lost_text_ = "Error - port " + port + " (" + device + ") lost";
  }
  // The text is stored before the stop is requested, so a wait that ends here finds LostText
  // already filled.
  self->lost_.request_stop();
  // A running worker says it at its end; an idle dialog says it now.
  self->worker_.Post([self] {
    if (!self->worker_.Busy()) self->ShowLost();
  });
}

std::string DlgLoadRom::LostText() const {
  {
    std::lock_guard guard(lost_mutex_);
    if (!lost_text_.empty()) return lost_text_;
  }
  // A port lost before the dialog listened (or while it joined) has no name
  // any more; it is closed all the same.
  if (port_ == nullptr || port_->IsOpen()) return {};
  std::string name;
  return port_->GetPortName(name) ? "Error - port " + name + " is closed" : "Error - the port is closed";
}

void DlgLoadRom::ShowLost() {
  const std::string lost = LostText();
  if (lost.empty()) return;
  // An upload that had completed stays said.
  const std::string now = Text("status");
  // rfind at position 0 is a prefix test: "Upload Completed" becomes "Upload Completed | Error -
  // port COM3 (/dev/ttyUSB0) lost", while another status is replaced.
  SetText("status", now.rfind("Upload Completed", 0) == 0 ? now + " | " + lost : lost);
  EnableAll({"start", "restart"}, false);
  Enable("browse", true);
}

// HBSPCmd calls this with its hook mutex held, so it must stay short and must not call
// SetHelloHook, which takes the same mutex. In return, clearing the hook waits for a call in
// progress.
void DlgLoadRom::OnBootLoaderMessage(void* ctx) { static_cast<DlgLoadRom*>(ctx)->hellos_.Notify(); }

void DlgLoadRom::OnInitDialog() {
  bsp_->SetAnswerHello(true);
  bsp_->SetHelloHook(&DlgLoadRom::OnBootLoaderMessage, this);
  SetText("status", "Ready...");
  Get<ui::RangeControl>("progress").SetPos(0);
  UpdateControls();
}

// A known generation fixes the chip, and only Novar leaves a choice of part; an unknown one opens
// both lists. OnStart and StartWorker read the chip back as text, so the captions here are also
// keys: "Novar" is compared literally.
void DlgLoadRom::FillLists() {
  auto& parts = Get<ui::ListBox>("part");
  auto& chips = Get<ui::ListBox>("chip");
  switch (chip_generation_) {
    case kChipKavel:
    case kChipMirot:
      parts.SetItems({"Stack"});
      chips.SetItems({firmware::kChipNames[chip_generation_]});
      break;
    case kChipNovar:
      parts.SetItems({"Stack", "PHY", "BSP"});
      chips.SetItems({"Novar"});
      break;
    default:
      parts.SetItems({"Stack", "PHY", "BSP"});
      chips.SetItems({"Kavel", "Mirot", "Novar"});
      break;
  }
  parts.SetCurSel(0);
  chips.SetCurSel(0);
  const bool known = chip_generation_ <= kChipNovar;
  Enable("part", !known || chip_generation_ == kChipNovar);
  Enable("chip", !known);
}

void DlgLoadRom::UpdateControls() {
  if (cmd_ == nullptr) Enable("start", false);
  Enable("browse", true);
  // Ended comes through here after an upload; refilling the lists then would throw away the user's
  // selection.
  if (!lists_filled_) {
    FillLists();
    lists_filled_ = true;
  }
}

void DlgLoadRom::OnBrowse() {
  auto chosen = firmware::ChooseBinFile(ui_, "Load ROM");
  if (!chosen) return;
  image_ = std::move(chosen->bytes);
  image_read_ = true;
  SetText("path", chosen->path);
  SetTextF("status", "%lu Bytes", static_cast<unsigned long>(image_.size()));
  if (!LostText().empty()) return ShowLost();
  if (cmd_ != nullptr || bsp_reset_usable_) Enable("start", true);
}

// A Novar BSP part goes out without a reset, so Start opens here even where no reset road exists.
void DlgLoadRom::OnPartChanged() {
  if (Get<ui::ListBox>("part").CurSel() == firmware::kPartBsp && LostText().empty()) {
    Enable("start", true);
    Enable("restart", true);
  }
}

void DlgLoadRom::OnStart() {
  const std::string chip = Get<ui::ListBox>("chip").SelectedText();
  const int part = Get<ui::ListBox>("part").CurSel();
  firmware::FlashPlan plan;
  std::string error;
  // The plan serves only for its verdict here; the worker is given chip, part and image, not the
  // plan.
  if (!firmware::PlanFlash(chip, part, static_cast<uint32_t>(image_.size()), plan, error)) {
    SetText("status", error);  // nothing is reset or sent
    return;
  }
  if (chip == "Novar" && part == firmware::kPartBsp) {
    const int answer = ui_.MessageBox(kRewriteBspQuestion, "Load ROM", ui::MsgIcon::Warning, ui::MsgButtons::YesNo);
    if (answer == ui::IDYES) StartWorker(false);
    return;
  }
  if (cmd_ == nullptr && !bsp_reset_usable_) {
    ui_.MessageBox("BSP reset not supported, please use reset button", "Info");
  }
  SetText("status", kResetting);
  StartWorker(true);
}

void DlgLoadRom::OnRestart() {
  Enable("restart", false);
  StartWorker(false);
}

void DlgLoadRom::StartWorker(bool reset) {
  if (!LostText().empty()) return ShowLost();  // nothing can reach the modem
  firmware::UploadJob job;
  job.chip = Get<ui::ListBox>("chip").SelectedText();
  job.part = Get<ui::ListBox>("part").CurSel();
  job.bspResetUsable = bsp_reset_usable_;
  job.times = times_;
  // The worker gets its own copy of the bytes, taken on the GUI thread, because Close clears
  // image_. Sharing the copy keeps the closure cheap to copy.
  auto image = std::make_shared<const std::vector<uint8_t>>(image_);
  EnableAll({"start", "browse", "restart"}, false);
  const bool started = worker_.Start([this, job, image, reset](std::stop_token) mutable {
    // Quit or the loss of the port: every wait below ends at either, the
    // host-command layer's included.
    const CallStop both(lost_.get_token());
    const ThreadStopScope scope(both.Token());
    const std::stop_token stop = both.Token();
    job.image = *image;
    if (reset) {
      // Counted before the reset goes out, so that a quick hello is not missed: if the count is 4
      // here and the hello arrives while ResetModem still runs, it is 5 by the time WaitBeyond(4)
      // looks.
      const uint64_t seen = hellos_.Count();
      ResetModem(job.chip == "Novar", stop);
      if (!hellos_.WaitBeyond(seen, times_.firstHelloMs * bsp_->GetTimeoutFactor(), stop)) {
        // The wait fails for three reasons: the port was lost, the user quit, or the time ran out.
        // Quit posts nothing, as the dialog is closing; after a timeout Start is offered again.
        if (lost_.stop_requested()) {
          worker_.Post([this] { ShowLost(); });
        } else if (!stop.stop_requested()) {
          worker_.Post([this] {
            SetText("status", kNoHello);
            EnableAll({"start", "browse"}, true);
          });
        }
        return;
      }
    }
    const firmware::UploadOutcome outcome = firmware::RunUpload(*bsp_, job, hellos_, *this, stop);
    worker_.Post([this, outcome] { Ended(outcome); });
  });
  if (!started) UpdateControls();
}

void DlgLoadRom::ResetModem(bool novar, std::stop_token stop) {
  if (cmd_ != nullptr) {
    if (novar) {
      // Address and block travel as one request of 4 + 8 = 12 bytes: address 50 goes out as 32 00
      // 00 00 (H), followed by kEepromConfig.
      uint8_t request[4 + sizeof kEepromConfig];
      le::Put32(request, kEepromConfigAddress);
      std::copy(std::begin(kEepromConfig), std::end(kEepromConfig), request + 4);
      cmd_->SendAndWait(kTypeDevice, kOpWriteMemory, sizeof request, request, nullptr, 0);
    }
    // Only variant 1 sends kOpReset; 0 and every other value send kOpRestart.
    cmd_->SendAndWait(kTypeState, reset_variant_ == 1 ? kOpReset : kOpRestart, 0, nullptr, nullptr, 0);
  } else if (bsp_reset_usable_) {
    bsp_->Reset(stop);
  }
  worker_.Post([this] {
    if (LostText().empty()) SetText("status", kResetting);
  });
}

void DlgLoadRom::Ended(firmware::UploadOutcome outcome) {
  using firmware::UploadOutcome;
  const bool completed = outcome == UploadOutcome::Completed || outcome == UploadOutcome::CompletedNoRestart;
  if (lost_.stop_requested() && !completed) return ShowLost();  // cut short by the loss, whatever its last try said
  switch (outcome) {
    case UploadOutcome::Completed:
      if (done_ != nullptr) *done_ = 1;
      UpdateControls();
      break;
    case UploadOutcome::CompletedNoRestart:
      UpdateControls();
      break;
    case UploadOutcome::Failed:
      Enable("restart", true);
      break;
    case UploadOutcome::Refused:
      EnableAll({"browse", "restart"}, true);
      Enable("start", cmd_ != nullptr || bsp_reset_usable_);
      break;
    case UploadOutcome::Cancelled:
      break;
  }
  if (lost_.stop_requested()) ShowLost();
}

void DlgLoadRom::UploadStatus(const std::string& text) {
  // The loss is checked when the closure runs, not when it is posted, so a status still queued at
  // the loss cannot overwrite the error.
  worker_.PostCoalesced(Key("status"), [this, text] {
    if (LostText().empty()) SetText("status", text);
  });
}

void DlgLoadRom::UploadProgress(int percent) {
  worker_.PostCoalesced(Key("progress"), [this, percent] { Get<ui::RangeControl>("progress").SetPos(percent); });
}

std::string DlgLoadRom::Key(const char* what) const {
  // The dialog's address keeps two dialogs apart, and the suffix keeps status and progress from
  // replacing each other. With a 64-bit pointer printed as 18 characters the longest key takes 8 +
  // 18 + 1 + 8 = 35, which fits.
  char key[48];
  std::snprintf(key, sizeof key, "loadrom-%p-%s", static_cast<const void*>(this), what);
  return key;
}

void DlgLoadRom::OnCancel() { Close(ui::IDCANCEL); }

void DlgLoadRom::Close(int result) {
  if (worker_.Busy()) {
    const int answer = ui_.MessageBox(kStopQuestion, "Load ROM",
                                      ui::MsgIcon::Question, ui::MsgButtons::YesNo);
    if (answer != ui::IDYES) return;
  }
  worker_.Stop();
  bsp_->SetHelloHook(nullptr, nullptr);
  image_.clear();
  image_read_ = false;
  EndDialog(result);
}
