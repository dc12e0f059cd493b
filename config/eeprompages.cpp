/*
 * Builds the sheet for the modem's EEPROM, its application page and the helpers that every page
 * shares. A click handler checks its fields on the GUI thread and hands the job to the storage
 * object, whose hooks come back on the storage's own thread, set the page's atomic busy flag and
 * post the control changes. Descriptor commands go another way: they run on the application page's
 * worker, and the function they return fills the fields afterwards. The sheet's constructor ties
 * the hooks to its pages and its destructor unties them, so the storage has to outlive the sheet.
 */
#include "config/eeprompages.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/cfglevels.h"
#include "platform/filereader.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace eeprom {

// Passes no message text, so a caller reports a bad value itself. The range ends at UINT32_MAX,
// which keeps the narrowing cast from losing bits. With base 16 and two digits, "FF" gives 255 and
// "1FF" is refused as too long.
std::optional<uint32_t> ParseNumber(const std::string& text, int base, std::size_t maxDigits) {
  const auto value = ui::ReadNumber(text, {0, UINT32_MAX, base, {}, maxDigits});
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Only the part from the last dot counts: "a.tar.bin" matches "bin". Mixed case such as "a.Bin"
// matches neither form, and a name that is nothing but ".bin" has no extension at all.
bool HasExtension(const std::string& path, const char* lower, const char* upper) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext == std::string(".") + lower || ext == std::string(".") + upper;
}

// Blanks go before the digits are paired, so they need not fall between bytes: "1 23 4" gives
// 0x12, 0x34. Blank input is no error and gives an empty vector, so a caller has to test for that
// separately.
std::vector<uint8_t> ParseHexData(const std::string& text, std::string& error) {
  std::string digits;
  for (char c : text) {
    // The cast matters for characters above 0x7F: where char is signed they are negative, and
    // isspace is undefined for such values.
    if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  error.clear();
  // An even count guarantees that each substr below yields two characters, so a lone last digit
  // can't pass as a byte.
  if (digits.size() % 2 != 0) {
    error = kOddHex;
    return {};
  }
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const auto byte = ParseNumber(digits.substr(i, 2), 16, 2);
    if (!byte) {
      error = kBadHex;
      return {};
    }
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

}  // namespace eeprom

// ---------------------------------------------------------------- common

EepromPage::EepromPage(const ui::FormSpec& spec, ui::Ui& ui, StorageCtl& storage)
    : PropertyPage(spec), ui_(ui), storage_(storage), poster_(ui) {}

void EepromPage::OnSetActive() { ApplyBusy(); }

void EepromPage::ApplyBusy() {
  // Reads the flag when the post runs, not when it was queued, so a late post shows the current
  // state rather than an old one.
  const bool busy = busy_.load();
  for (const char* name : ActionButtons()) Enable(name, !busy);
}

void EepromPage::BusyHook(void* ctx, uint32_t on) {
  auto* page = static_cast<EepromPage*>(ctx);
  // The flag is set before the post, so Busy() is right at once, even while the buttons still wait
  // for the GUI thread.
  page->busy_.store(on != 0);
  page->poster_.Post([page] { page->ApplyBusy(); });
}

// Turns what is left into what is done: total 1000 with 250 left puts the bar at 750.
void EepromPage::PostProgress(const std::string& bar, uint32_t total, uint32_t left) {
  char key[48];
  // Page address and bar name together make the key, so an update coalesces only with others for
  // the same bar. With an address printed in 18 characters, "readprogress" makes 38 characters
  // plus the terminator; a much longer bar name would be cut.
  std::snprintf(key, sizeof key, "eeprom-%p-%s", static_cast<void*>(this), bar.c_str());
  poster_.PostCoalesced(key, [this, bar, total, left] {
    auto& progress = Get<ui::RangeControl>(bar);
    const int top = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
    progress.SetRange(0, top);
    // `left` is capped at `total` first, or the unsigned subtraction would wrap: total 100 with
    // 120 left gives 0, not a huge position. The outer cap keeps the value within int.
    progress.SetPos(static_cast<int>(std::min<uint32_t>(total - std::min(left, total), INT32_MAX)));
  });
}

// Works for all four pages because each form names its main bar "progress".
void EepromPage::ProgressHook(void* ctx, uint32_t total, uint32_t left) {
  static_cast<EepromPage*>(ctx)->PostProgress("progress", total, left);
}

void EepromPage::Refuse(const std::string& text) { ui_.MessageBox(text, "Error", ui::MsgIcon::Error); }

// Any answer other than Yes counts as a refusal.
bool EepromPage::Confirm(const char* text, const char* caption) {
  return ui_.MessageBox(text, caption, ui::MsgIcon::Question, ui::MsgButtons::YesNo) == ui::IDYES;
}

std::optional<uint32_t> EepromPage::Field(const char* name, int base, std::size_t digits, const char* message,
                                          bool zeroAllowed) {
  // Where zero is not allowed the range starts at 1, so "0" gets the same message as a malformed
  // number.
  const auto value = ui::CheckNumber(ui_, Text(name), {zeroAllowed ? 0u : 1u, UINT32_MAX, base, message, digits});
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// ---------------------------------------------------------------- application page

namespace {

// One hexadecimal digit naming a descriptor the modem holds.
const ui::NumberField kDescriptorIndex{0, StorageCtl::kDescriptorCount - 1, 16, "Descriptor Parameters Error", 1};

// The (X) and (D) in the labels tell the base each handler parses with, and the edit limits match
// the digit counts passed to Field() and ParseNumber(). Change a limit in both places.
ui::FormSpec AplForm() {
  using namespace ui::lay;
  return {"EEPROM Application Shell Control",
          Col({Group("Write User Program",
                     Col({Row({Text("Path"), Edit("path", 1382).ReadOnly().Width(84).Grow(1),
                               Button("browse", "Browse...", 1383)}),
                          Grid(6, {Text("Address (X)"), Edit("address", 1377).Limit(8).Width(10).FixedPitch(),
                                   Text("Size (D)"), Edit("size", 1379).ReadOnly().Width(10).FixedPitch(),
                                   Text("Block Size(X)"), Edit("blocksize", 1381).Limit(4).Width(6).FixedPitch()}),
                          Row({ProgressBar("progress", 1384).Grow(1), Button("write", "Write", 1380),
                               Button("verify", "Verify", 1385)})})),
               Group("Descriptors",
                     Col({Grid(4, {Text("Index"), Row({Edit("index", 1388).Limit(1).Width(3).FixedPitch(),
                                                       Spin("spin", 1276).Range(0, 7)}),
                                   Text("Stack Size (D)"), Edit("stack", 1055).Limit(5).Width(10).FixedPitch(),
                                   Text("EEPROM Address (X)"), Edit("eepromaddr", 1056).Limit(8).Width(10).FixedPitch(),
                                   Text("RAM Address (X)"), Edit("ramaddr", 1057).Limit(8).Width(10).FixedPitch(),
                                   Text("Image Size (D)"), Edit("imagesize", 1058).Limit(5).Width(10).FixedPitch()}),
                          Row({Stretch(), Button("descwrite", "Write", 1386), Button("descread", "Read", 1387)})})),
               Stretch()})};
}

}  // namespace

DlgEEPROMApl::DlgEEPROMApl(ui::Ui& ui, StorageCtl& storage)
    : EepromPage(AplForm(), ui, storage), descriptor_(ui) {
  Bind<DlgEEPROMApl>({{"browse", ui::Event::Clicked, &DlgEEPROMApl::OnBrowse},
                      {"write", ui::Event::Clicked, &DlgEEPROMApl::OnWrite},
                      {"verify", ui::Event::Clicked, &DlgEEPROMApl::OnVerify},
                      {"descwrite", ui::Event::Clicked, &DlgEEPROMApl::OnDescriptorWrite},
                      {"descread", ui::Event::Clicked, &DlgEEPROMApl::OnDescriptorRead},
                      {"spin", ui::Event::Changed, &DlgEEPROMApl::OnSpin}});
}

// This list also drives the locking during descriptor commands, so a button added here is covered
// there too. The spin is no button and is named separately.
std::vector<const char*> DlgEEPROMApl::ActionButtons() const {
  return {"write", "verify", "descwrite", "descread", "browse"};
}

void DlgEEPROMApl::OnSetActive() {
  SetText("blocksize", eeprom::kDefaultBlockSize);
  // The base call sets the buttons from the busy flag alone, so it must come before the loop
  // below, which shuts them again for a waiting descriptor command.
  EepromPage::OnSetActive();
  if (!DescriptorBusy()) {
    Get<ui::RangeControl>("spin").SetPos(0);
    SetText("index", "0");
    return;
  }
  // A descriptor command still waits: its index stays, its controls
  // stay unavailable.
  for (const char* name : ActionButtons()) Enable(name, false);
  Enable("spin", false);
}

// The extension picks the loader; a name with any other extension is dropped silently and the
// fields stay as they were.
void DlgEEPROMApl::OnBrowse() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = "Bin Files (*.bin)|*.bin|Hex Files (*.hex)|*.hex||";
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  bool loaded = false;
  uint32_t size = 0;
  std::string why;
  if (eeprom::HasExtension(*path, "bin", "BIN")) {
    uint64_t bytes = 0;
    const FileReadResult found = RegularFileSize(*path, bytes);
    // A length beyond 32 bits is passed as 0 instead of being cut, which would turn 4294967297
    // into 1.
    size = !found.ok() || bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
    loaded = found.ok() && storage_.LoadBinImage(*path, size);
    if (!found.ok()) why = FileReadError(*path, found, 0);
  } else if (eeprom::HasExtension(*path, "hex", "HEX")) {
    loaded = storage_.LoadHexImage(*path, &size);
  } else {
    return;
  }
  if (!loaded) {
    // With the path empty, OnWrite and OnVerify stop at "Open Source File First".
    SetText("path", "");
    SetText("size", "");
    // The loader's message names the file and why.
    ui_.MessageBox("Error Loading File\n" + (why.empty() ? storage_.GetLoadError() : why), "Error",
                   ui::MsgIcon::Error);
    return;
  }
  SetTextF("size", "%u", size);
  SetText("path", *path);
}

// No file name is passed on: the storage already holds the image that OnBrowse loaded. The
// question comes last, so the user is not asked about a write that bad input would stop.
void DlgEEPROMApl::OnWrite() {
  const auto address = Field("address", 16, 8, "Wrong Start Address");
  if (!address) return;
  if (Text("path").empty()) return Refuse("Open Source File First");
  const auto block = Field("blocksize", 16, 4, "Wrong Block Size", false);
  if (!block || !Confirm(eeprom::kConfirmWrite, eeprom::kConfirmWriteCaption)) return;
  // A started write carries its address and size into the descriptor fields, ready for a
  // descriptor of the same image. An image of 70000 bytes is copied too, but OnDescriptorWrite
  // refuses it as above 65535.
  if (storage_.StartWriteImage(*address, *block)) {
    SetText("eepromaddr", Text("address"));
    SetText("imagesize", Text("size"));
  }
}

void DlgEEPROMApl::OnVerify() {
  const auto address = Field("address", 16, 8, "Wrong Start Address");
  if (!address) return;
  if (Text("path").empty()) return Refuse("Open Source File First");
  storage_.StartVerify(*address);
}

// Converts all five fields on the GUI thread and copies the values into the command, so the worker
// reads no control. One message covers any number of bad fields.
void DlgEEPROMApl::OnDescriptorWrite() {
  const auto index = ui::ReadNumber(Text("index"), kDescriptorIndex);
  // Image and stack sizes are 16-bit fields, at most 65535.
  const auto image = ui::ReadNumber(Text("imagesize"), {0, 0xFFFF});
  const auto stack = ui::ReadNumber(Text("stack"), {0, 0xFFFF});
  const auto eepromAddress = eeprom::ParseNumber(Text("eepromaddr"), 16, 8);
  const auto ramAddress = eeprom::ParseNumber(Text("ramaddr"), 16, 8);
  if (!index || !image || !stack || !eepromAddress || !ramAddress) return Refuse("Descriptor Parameters Error");
  // The storage reports the outcome through its message hook.
  RunDescriptorCommand([this, index = static_cast<uint8_t>(*index), image = static_cast<uint16_t>(*image),
                        stack = static_cast<uint16_t>(*stack), eepromAddress = *eepromAddress,
                        ramAddress = *ramAddress](std::stop_token) -> std::function<void()> {
    storage_.WriteDescriptor(index, image, stack, eepromAddress, ramAddress);
    return {};
  });
}

void DlgEEPROMApl::RunDescriptorCommand(ui::DialogWorker::Command command) {
  // The spin is locked as well, since a change of it would start another read.
  std::vector<std::string> controls{"spin"};
  for (const char* name : ActionButtons()) controls.emplace_back(name);
  descriptor_.RunCommand(*this, std::move(controls), std::move(command));
}

void DlgEEPROMApl::ReadDescriptor(uint8_t index) {
  RunDescriptorCommand([this, index](std::stop_token) -> std::function<void()> {
    uint16_t image = 0, stack = 0;
    uint32_t eepromAddress = 0, ramAddress = 0;
    if (!storage_.ReadDescriptor(index, &image, &stack, &eepromAddress, &ramAddress)) {
      // The storage has said why; the fields hold nothing of another descriptor.
      return [this] { ui::ShowUnread(*this, {"imagesize", "stack", "eepromaddr", "ramaddr"}); };
    }
    // Captured by value: the locals are gone by the time this function runs.
    return [this, image, stack, eepromAddress, ramAddress] {
      SetTextF("imagesize", "%u", image);
      SetTextF("stack", "%u", stack);
      // Printed without "0x" so that at most eight digits fill the field, and OnDescriptorWrite
      // can read them back: 0x1F000 shows as "1f000".
      SetTextF("eepromaddr", "%" PRIx32, eepromAddress);
      SetTextF("ramaddr", "%" PRIx32, ramAddress);
    };
  });
}

void DlgEEPROMApl::OnDescriptorRead() {
  const auto index = ui::CheckNumber(ui_, Text("index"), kDescriptorIndex);
  if (index) ReadDescriptor(static_cast<uint8_t>(*index));
}

void DlgEEPROMApl::OnSpin() {
  const int pos = Get<ui::RangeControl>("spin").Pos();
  // Keeps the index within the spin's range before it is narrowed to eight bits.
  if (pos < 0 || pos > 7) return;
  SetTextF("index", "%d", pos);
  ReadDescriptor(static_cast<uint8_t>(pos));
}

// ---------------------------------------------------------------- sheet

CPropSheetEEPROM::CPropSheetEEPROM(ui::Ui& ui, StorageCtl& storage, int userLevel)
    : PropertySheet("EEPROM Module"),
      ui_(ui),
      storage_(storage),
      apl_(ui, storage),
      raw_(ui, storage),
      bin_(ui, storage),
      erase_(ui, storage),
      poster_(ui) {
  AddPage(apl_);
  if (userLevel == cfglevel::kRndExpert) {
    AddPage(raw_);
    AddPage(bin_);
    AddPage(erase_);
  }
  // All hooks are set whatever the user level, because the four page objects exist even when only
  // the first was added. Note the numbering: busy hook 3 belongs to the erase page and 4 to the
  // binary page.
  storage_.SetMessageHook(this, &CPropSheetEEPROM::MessageHook);
  storage_.SetBusyHook1(&apl_, &EepromPage::BusyHook);
  storage_.SetAplProgressHook(&apl_, &EepromPage::ProgressHook);
  storage_.SetBusyHook2(&raw_, &EepromPage::BusyHook);
  storage_.SetWriteProgressHook(&raw_, &EepromPage::ProgressHook);
  storage_.SetReadProgressHook(&raw_, &DlgEEPROMRaw::ReadProgressHook);
  storage_.SetBusyHook3(&erase_, &EepromPage::BusyHook);
  storage_.SetEraseProgressHook(&erase_, &EepromPage::ProgressHook);
  storage_.SetBusyHook4(&bin_, &EepromPage::BusyHook);
  storage_.SetBinProgressHook(&bin_, &EepromPage::ProgressHook);
}

// The worker is stopped first, since its command uses the storage. The hooks must go here, while
// the pages still exist; one added to the constructor needs its counterpart in this list.
CPropSheetEEPROM::~CPropSheetEEPROM() {
  apl_.StopDescriptor();
  storage_.SetMessageHook(nullptr, nullptr);
  storage_.SetBusyHook1(nullptr, nullptr);
  storage_.SetAplProgressHook(nullptr, nullptr);
  storage_.SetBusyHook2(nullptr, nullptr);
  storage_.SetWriteProgressHook(nullptr, nullptr);
  storage_.SetReadProgressHook(nullptr, nullptr);
  storage_.SetBusyHook3(nullptr, nullptr);
  storage_.SetEraseProgressHook(nullptr, nullptr);
  storage_.SetBusyHook4(nullptr, nullptr);
  storage_.SetBinProgressHook(nullptr, nullptr);
}

int CPropSheetEEPROM::DoModal() {
  const int result = ui_.RunModal(*this);
  // AnyBusy() does not ask whether the descriptor worker is waiting, so the sheet can close during
  // a descriptor read; this ends it before the caller goes on.
  apl_.StopDescriptor();
  return result;
}

void CPropSheetEEPROM::OnInitDialog() {
  ShowControl("ok", false);
  SetText("cancel", "Done");
  PropertySheet::OnInitDialog();
}

bool CPropSheetEEPROM::AnyBusy() const {
  // The flags follow the hooks, while the state is asked of the storage directly; either is enough
  // to keep the sheet open.
  return apl_.Busy() || raw_.Busy() || bin_.Busy() || erase_.Busy() || storage_.GetState() != kStorageIdle;
}

void CPropSheetEEPROM::OnCancel() {
  if (AnyBusy()) {
    ui_.MessageBox(eeprom::kBusy, "Error", ui::MsgIcon::Error);
    return;
  }
  PropertySheet::OnCancel();
}

void CPropSheetEEPROM::MessageHook(void* ctx, const char* text, const char* caption, StorageIcon icon) {
  auto* sheet = static_cast<CPropSheetEEPROM*>(ctx);
  const ui::MsgIcon shown = icon == StorageIcon::Error ? ui::MsgIcon::Error : ui::MsgIcon::Information;
  // The texts are copied because the post runs after the hook has returned, and null becomes an
  // empty string, since std::string can't be built from null.
  std::string t = text ? text : "", c = caption ? caption : "";
  // Posted even from the GUI thread: the hook runs under the storage's hook
  // lock, which a message box must not hold while it waits for the user.
  sheet->poster_.Post([sheet, t, c, shown] { sheet->ui_.MessageBox(t, c, shown); });
}
