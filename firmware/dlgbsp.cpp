/*
 * Writes, reads and erases the modem's memory and flash through its boot-strap program. A button
 * handler checks its input first, then passes a closure to RunWithText, directly or through Run.
 * That disables the operation buttons, runs the closure on the dialog's one worker and enables
 * them again at the end. The closures reach the controls by posting through the worker, not
 * directly. DoModal has to set the channel before a handler can use it, and Close stops the worker
 * before the dialog ends.
 */
#include "firmware/dlgbsp.h"

#include <cctype>
#include <cstdio>

#include "firmware/binfile.h"
#include "firmware/firmware_forms.h"
#include "firmware/hbspcmd.h"
#include "platform/filereplace.h"
#include "ui/valuex.h"

namespace {

constexpr const char* kCaption = "BSP";
// Buttons that start an operation on the channel.
constexpr std::initializer_list<const char*> kOperationButtons = {"write", "read", "erase", "enter", "eraseconfig",
                                                                   "test"};
// One past the highest 32-bit address, hence 64 bits wide: a range may end exactly here.
constexpr uint64_t kAddressSpace = 0x100000000ull;

}  // namespace

DlgBSP::DlgBSP(ui::Ui& ui) : Form(firmware::BspForm()), ui_(ui), worker_(ui) {
  Bind<DlgBSP>({{"browse", ui::Event::Clicked, &DlgBSP::OnBrowse},
                {"write", ui::Event::Clicked, &DlgBSP::OnWrite},
                {"read", ui::Event::Clicked, &DlgBSP::OnRead},
                {"erase", ui::Event::Clicked, &DlgBSP::OnErase},
                {"eraseconfig", ui::Event::Clicked, &DlgBSP::OnEraseConfig},
                {"test", ui::Event::Clicked, &DlgBSP::OnTest},
                {"answer", ui::Event::Clicked, &DlgBSP::OnAnswer}});
  // "Erase" inside "Erase Sectors" has no action.
  On("erasegroup", ui::Event::Clicked, [] {});
  On("enter", ui::Event::Clicked, [this] { OnEnter(); });
}

// The worker's closures hold a pointer to this dialog, so they must have ended before its members
// go.
DlgBSP::~DlgBSP() { worker_.Stop(); }

int DlgBSP::DoModal(HBSPCmd* bsp) {
  // An image chosen in an earlier run is dropped, so that "Write" asks for a file again. The
  // channel is kept as a plain pointer and must stay valid until the modal run returns.
  file_.clear();
  bsp_ = bsp;
  return ui_.RunModal(*this);
}

std::optional<uint32_t> DlgBSP::ParseHex(const std::string& text) {
  const auto value = ui::ReadNumber(text, {0, UINT32_MAX, 16});
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<uint32_t> DlgBSP::ParseDecimal(const std::string& text, uint32_t min, uint32_t max) {
  const auto value = ui::ReadNumber(text, {min, max});
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The end is exclusive and summed in 64 bits, so it cannot wrap. From 7FFFFF00 a count of 100
// (hex) ends at 80000000 and fits; 101 would reach into flash and does not. The flash result is
// set even when the range is refused, as GatherAddress picks its message by it.
bool DlgBSP::RangeFits(uint32_t address, uint64_t count, bool& flash) {
  flash = (address & HBSPCmd::kFlashBit) != 0;
  const uint64_t end = static_cast<uint64_t>(address) + count;
  return flash ? end <= kAddressSpace : end <= HBSPCmd::kFlashBit;
}

void DlgBSP::OnInitDialog() {
  SetCheck("answer", false);
  SetText("status", "");
  Get<ui::RangeControl>("progress").SetPos(0);
  EnableAll(kOperationButtons, true);
}

void DlgBSP::OnBrowse() {
  auto chosen = firmware::ChooseBinFile(ui_, kCaption);
  // After a cancel or a failed read the image chosen before stays in place, with its path and size
  // still shown.
  if (!chosen) return;
  file_ = std::move(chosen->bytes);
  SetText("path", chosen->path);
  SetTextF("status", "%lu Bytes", static_cast<unsigned long>(file_.size()));
}

std::optional<uint32_t> DlgBSP::GatherAddress(const char* name, const char* flashBox, uint64_t count) {
  auto address = ParseHex(Text(name));
  if (!address) {
    ui_.MessageBox("Address (H) must be a hexadecimal number of 1 to 8 digits.", kCaption, ui::MsgIcon::Warning);
    return std::nullopt;
  }
  // The box sets bit 31: 00010000 becomes 80010000. An address typed with that bit already set
  // counts as flash even with the box clear.
  if (IsChecked(flashBox)) *address |= HBSPCmd::kFlashBit;
  bool flash = false;
  if (!RangeFits(*address, count, flash)) {
    ui_.MessageBox(flash ? "The range runs past the end of the address space (FFFFFFFF H)."
                         : "The range crosses from memory into flash (80000000 H).",
                   kCaption, ui::MsgIcon::Warning);
    return std::nullopt;
  }
  return address;
}

bool DlgBSP::Confirm(const std::string& question) {
  return ui_.MessageBox(question, kCaption, ui::MsgIcon::Question, ui::MsgButtons::YesNo) == ui::IDYES;
}

void DlgBSP::OnWrite() {
  if (file_.empty()) {
    ui_.MessageBox("Choose a file to write first (Browse).", kCaption, ui::MsgIcon::Warning);
    return;
  }
  const auto address = GatherAddress("waddr", "wflash", file_.size());
  if (!address) return;
  // Tests the final address instead of the box, so that a flash address typed in full is confirmed
  // too.
  if ((*address & HBSPCmd::kFlashBit) != 0) {
    char question[96];
    std::snprintf(question, sizeof question, "Write %lu bytes to flash at %08X (H)?",
                  static_cast<unsigned long>(file_.size()), static_cast<unsigned>(*address));
    if (!Confirm(question)) return;
  }
  // The worker gets its own copy, because "Browse" stays enabled during the write and may replace
  // file_.
  auto data = std::make_shared<const std::vector<uint8_t>>(file_);
  Run([this, data, start = *address](std::stop_token stop) {
    const auto size = static_cast<uint32_t>(data->size());
    // Rounded up, so a remainder gets a chunk of its own: one byte more than kChunk makes two
    // chunks, the second of a single byte. The image limit of 16 MB keeps the size within 32 bits.
    const uint32_t chunks = (size + kChunk - 1) / kChunk;
    for (uint32_t i = 0; i < chunks; ++i) {
      const uint32_t at = i * kChunk;
      const auto n = static_cast<uint16_t>(std::min(kChunk, size - at));
      if (!bsp_->WriteMemory(start + at, data->data() + at, n, 1, stop)) return false;
      SetProgress(static_cast<int>((i + 1) * 100 / chunks));
    }
    return true;
  });
}

void DlgBSP::OnRead() {
  const auto length = ParseDecimal(Text("rlen"), 1, kMaxRead);
  if (!length) {
    char text[80];
    std::snprintf(text, sizeof text, "Length must be a number of bytes from 1 to %u.", kMaxRead);
    ui_.MessageBox(text, kCaption, ui::MsgIcon::Warning);
    return;
  }
  const auto address = GatherAddress("raddr", "rflash", static_cast<uint64_t>(*length));
  if (!address) return;
  Run(
      [this, start = *address, size = static_cast<uint32_t>(*length)](std::stop_token stop) {
        std::vector<uint8_t> bytes(size);
        const uint32_t chunks = (size + kChunk - 1) / kChunk;
        for (uint32_t i = 0; i < chunks; ++i) {
          const uint32_t at = i * kChunk;
          // The count is narrowed to 8 bits, so kChunk must not exceed 255 for reads.
          const auto n = static_cast<uint8_t>(std::min(kChunk, size - at));
          uint8_t got = 0;
          HBSPCmd::ReadEnd why = HBSPCmd::ReadEnd::NoReply;
          if (!bsp_->ReadMemory(start + at, bytes.data() + at, n, stop, &got, &why)) {
            // Nothing is saved: a short or missing reply leaves no file.
            if (!stop.stop_requested()) SetStatus(ReadFailure(at + got, size, why));
            return false;
          }
          SetProgress(static_cast<int>((i + 1) * 100 / chunks));
        }
        // Posted, not called, since SaveRead sets controls and opens a file dialog. Run is told to
        // show no result of its own because SaveRead and ReadFailure supply the text.
        worker_.Post([this, bytes = std::move(bytes)]() mutable { SaveRead(std::move(bytes)); });
        return true;
      },
      false);
}

// Gives the count over the whole read, not the last chunk: "Fail - 300 of 1000 bytes read: the
// reply was short".
std::string DlgBSP::ReadFailure(uint32_t came, uint32_t asked, HBSPCmd::ReadEnd why) {
  char text[80];
  std::snprintf(text, sizeof text, "Fail - %lu of %lu bytes read: ", static_cast<unsigned long>(came),
                static_cast<unsigned long>(asked));
  switch (why) {
    case HBSPCmd::ReadEnd::Refused: return text + std::string("the boot-strap program refused the range");
    case HBSPCmd::ReadEnd::Short: return text + std::string("the reply was short");
    default: return text + std::string(kNoAnswer);
  }
}

void DlgBSP::SaveRead(std::vector<uint8_t> bytes) {
  // "Success" refers to the read alone. It stays when the user cancels the save dialog, and the
  // bytes are then dropped.
  SetText("status", "Success");
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.filter = firmware::kBinFilter;
  request.defaultExt = ".bin";
  request.overwritePrompt = true;
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  const auto result = ReplaceFile(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!result.ok()) ui_.MessageBox(FileWriteError(*path, result), kCaption, ui::MsgIcon::Error);
}

void DlgBSP::OnErase() {
  const auto from = ParseDecimal(Text("from"), 0, 255);
  const auto to = ParseDecimal(Text("to"), 0, 255);
  if (!from || !to) {
    ui_.MessageBox("From and To must be sector numbers from 0 to 255.", kCaption, ui::MsgIcon::Warning);
    return;
  }
  // A reversed range such as 5 to 3 asks nothing and erases nothing. The loop below is not
  // entered, so a count of zero or less is never divided by, and the operation ends with
  // "Success".
  if (*to >= *from) {
    char question[64];
    std::snprintf(question, sizeof question, "Erase flash sectors %d to %d?", static_cast<int>(*from),
                  static_cast<int>(*to));
    if (!Confirm(question)) return;
  }
  SetText("status", "");
  Run([this, first = static_cast<int>(*from), last = static_cast<int>(*to)](std::stop_token stop) {
    const int count = last - first + 1;
    // The counter is an int on purpose of its range: an 8-bit one would wrap from 255 to 0 and
    // never pass a last sector of 255.
    for (int s = first; s <= last; ++s) {
      if (!bsp_->EraseSector(static_cast<uint8_t>(s), stop)) return false;
      // For sectors 8 to 11 the bar stands at 50 after sector 9.
      SetProgress((s - first + 1) * 100 / count);
    }
    SetProgress(100);
    return true;
  });
}

void DlgBSP::OnEraseConfig() {
  // The sector numbers are written out in the question, so they have to be kept in step with
  // kConfigSectors.
  if (!Confirm("Erase the configuration sectors 8 and 16?")) return;
  SetText("status", "");
  Run([this](std::stop_token stop) {
    if (!bsp_->EraseSector(kConfigSectors[0], stop)) return false;
    SetProgress(50);
    if (!bsp_->EraseSector(kConfigSectors[1], stop)) return false;
    SetProgress(100);
    return true;
  });
}

void DlgBSP::OnTest() {
  RunWithText([this](std::stop_token stop) { return bsp_->Ping(stop) ? std::string("Success") : Fail(kNoAnswer); });
}

// The boot-strap program runs after a reset of the modem and stays when its
// hello is answered: answer it from now on, and say whether it answers yet.
void DlgBSP::OnEnter() {
  SetCheck("answer", true);
  // Switched on together with the box, before the ping, and left on when the ping fails, so that a
  // later reset can still be answered.
  bsp_->SetAnswerHello(true);
  RunWithText([this](std::stop_token stop) {
    return bsp_->Ping(stop) ? std::string(kInBsp) : std::string(kResetToEnter);
  });
}

std::string DlgBSP::Fail(const char* why) { return std::string("Fail - ") + why; }

void DlgBSP::OnAnswer() { bsp_->SetAnswerHello(IsChecked("answer")); }

void DlgBSP::Run(std::function<bool(std::stop_token)> operation, bool showResult) {
  RunWithText([operation = std::move(operation), showResult](std::stop_token stop) {
    const bool ok = operation(stop);
    // An empty text tells RunWithText to leave the status line alone.
    return showResult ? std::string(ok ? "Success" : "Fail") : std::string();
  });
}

void DlgBSP::RunWithText(std::function<std::string(std::stop_token)> operation) {
  Get<ui::RangeControl>("progress").SetPos(0);
  // Disabled before the worker starts, so that no second operation is begun on the same channel.
  EnableAll(kOperationButtons, false);
  worker_.Start(
      [this, operation = std::move(operation)](std::stop_token stop) {
        const std::string text = operation(stop);
        // A stopped operation shows nothing, neither its result nor a failure caused by the stop.
        if (!text.empty() && !stop.stop_requested()) SetStatus(text);
      },
      [this] { EnableAll(kOperationButtons, true); });
}

void DlgBSP::SetProgress(int percent) {
  char key[48];
  // The dialog's address in the key keeps the progress of two dialogs apart.
  std::snprintf(key, sizeof key, "bsp-%p-progress", static_cast<void*>(this));
  worker_.PostCoalesced(key, [this, percent] { Get<ui::RangeControl>("progress").SetPos(percent); });
}

void DlgBSP::SetStatus(const std::string& text) {
  worker_.Post([this, text] { SetText("status", text); });
}

void DlgBSP::OnOK() { Close(ui::IDOK); }
void DlgBSP::OnCancel() { Close(ui::IDCANCEL); }

void DlgBSP::Close(int result) {
  // Stopped first, so that no operation still uses the channel once DoModal has returned to its
  // caller.
  worker_.Stop();
  EndDialog(result);
}
