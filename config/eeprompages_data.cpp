// The raw-file, typed-bytes and erase pages of the EEPROM sheet.
#include <filesystem>
#include <system_error>

#include "config/eeprompages.h"
#include "platform/filereader.h"
#include "platform/filereplace.h"

namespace {

// Sizes are decimal, addresses and the block size hexadecimal, with the same digit limits as in
// the handlers. The write size can be edited here, unlike on the application page; the paths are
// read-only and come from the file dialogs.
ui::FormSpec RawForm() {
  using namespace ui::lay;
  return {"EEPROM Raw Data - Files",
          Col({Group("Write Raw Data into EEPROM",
                     Col({Row({Text("Path"), Edit("path", 1382).ReadOnly().Width(84).Grow(1),
                               Button("browse", "Browse...", 1383)}),
                          Grid(6, {Text("Address (X)"), Edit("address", 1377).Limit(8).Width(10).FixedPitch(),
                                   Text("Size (D)"), Edit("size", 1379).Limit(8).Width(10).FixedPitch(),
                                   Text("Block Size (X)"), Edit("blocksize", 1389).Limit(4).Width(6).FixedPitch()}),
                          Row({ProgressBar("progress", 1384).Grow(1), Button("write", "Write", 1380)})})),
               Group("Read Raw Data from EEPROM",
                     Col({Row({Text("Path"), Edit("readpath", 1385).ReadOnly().Width(40).Grow(1),
                               Button("readbrowse", "Browse...", 1386)}),
                          Grid(4, {Text("Address (X)"), Edit("readaddress", 1378).Limit(8).Width(10).FixedPitch(),
                                   Text("Size (D)"), Edit("readsize", 1381).Limit(8).Width(10).FixedPitch()}),
                          Row({ProgressBar("readprogress", 1387).Grow(1), Button("read", "Read", 1388)})})),
               Stretch()})};
}

// The hex box starts disabled, in line with the unchecked box above it. Typed as two digits and a
// blank, 9999 bytes take 29997 characters and fit its limit of 29999.
ui::FormSpec BinForm() {
  using namespace ui::lay;
  return {"EEPROM Raw Data - Binary",
          Col({Group("EEPROM Data",
                     Col({MultiEdit("text", 1400).Limit(9999).Lines(5).Width(48).FixedPitch(),
                          Check("usehex", "Use Hexadecimal", 1399),
                          MultiEdit("hex", 1055).Limit(29999).Lines(5).Width(48).FixedPitch().Disabled()}))
                   .Grow(1),
               Grid(4, {Text("Start Address (D)"), Edit("address", 1402).Limit(9).Width(11).FixedPitch(),
                        Text("Data Size (D)"), Edit("datasize", 1403).ReadOnly().Width(11).FixedPitch()}),
               Row({ProgressBar("progress", 1384).Grow(1), Button("write", "Write", 1380)})})};
}

// Both radio buttons belong to the group "fill", so choosing one clears the other. Nine decimal
// digits reach 999999999, which fits 32 bits.
ui::FormSpec EraseForm() {
  using namespace ui::lay;
  return {"EEPROM Erase",
          Col({Group("Fill With", Row({Radio("fill00", "0x00", "fill", 1395), Radio("fillff", "0xFF", "fill", 1396)})),
               Grid(4, {Text("Start Address (D)"), Edit("address", 1398).Limit(9).Width(11).FixedPitch(),
                        Text("Block Size (D)"), Edit("blocksize", 1378).Limit(9).Width(11).FixedPitch()}),
               Row({ProgressBar("progress", 1384).Grow(1), Button("erase", "Erase", 1397)}), Stretch()})};
}

}  // namespace

// ---------------------------------------------------------------- raw files

DlgEEPROMRaw::DlgEEPROMRaw(ui::Ui& ui, StorageCtl& storage) : EepromPage(RawForm(), ui, storage) {
  Bind<DlgEEPROMRaw>({{"browse", ui::Event::Clicked, &DlgEEPROMRaw::OnWriteBrowse},
                      {"write", ui::Event::Clicked, &DlgEEPROMRaw::OnWrite},
                      {"readbrowse", ui::Event::Clicked, &DlgEEPROMRaw::OnReadBrowse},
                      {"read", ui::Event::Clicked, &DlgEEPROMRaw::OnRead}});
}

// One busy flag serves both directions, so a running read locks the write buttons too, and the
// other way round.
std::vector<const char*> DlgEEPROMRaw::ActionButtons() const { return {"read", "write", "browse", "readbrowse"}; }

void DlgEEPROMRaw::OnSetActive() {
  SetText("blocksize", eeprom::kDefaultBlockSize);
  EepromPage::OnSetActive();
}

// Needed beside ProgressHook, which moves only the "progress" bar. The different bar name also
// keeps read and write updates from replacing each other in the queue.
void DlgEEPROMRaw::ReadProgressHook(void* ctx, uint32_t total, uint32_t left) {
  static_cast<DlgEEPROMRaw*>(ctx)->PostProgress("readprogress", total, left);
}

// Loads whatever is picked as plain binary, without looking at the extension, so a .hex file goes
// in as its raw characters.
void DlgEEPROMRaw::OnWriteBrowse() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.defaultName = "*.bin";
  request.filter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||";
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  uint64_t bytes = 0;
  const FileReadResult found = RegularFileSize(*path, bytes);
  const uint32_t size = !found.ok() || bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
  // The loader runs only once the length is known, so found.ok() in the message below tells which
  // of the two steps failed and whose text to show.
  if (!found.ok() || !storage_.LoadBinImage(*path, size)) {
    // The reader's and the loader's messages name the file and why.
    ui_.MessageBox("Error Loading File\n" + (found.ok() ? storage_.GetLoadError() : FileReadError(*path, found, 0)),
                   "Error", ui::MsgIcon::Error);
    return;
  }
  // Only a starting value: OnWrite sends what the field holds when Write is clicked.
  SetTextF("size", "%u", size);
  SetText("path", *path);
}

// The two number fields differ in base: "40" as block size means 64 bytes, "40" as size means 40.
// Zero is refused for both but is a valid address.
void DlgEEPROMRaw::OnWrite() {
  const auto address = Field("address", 16, 8, "Wrong Start Address");
  if (!address) return;
  const auto block = Field("blocksize", 16, 4, "Wrong Block Size", false);
  if (!block) return;
  const auto size = Field("size", 10, 8, "Wrong File Size", false);
  if (!size) return;
  if (Text("path").empty()) return Refuse("Open Source File First");
  if (!Confirm(eeprom::kConfirmWrite, eeprom::kConfirmWriteCaption)) return;
  storage_.StartWriteRange(*address, *size, *block);
}

void DlgEEPROMRaw::OnReadBrowse() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.bin";
  request.filter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*|Text Files(*.txt)|*.txt||";
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  // The storage gets the destination here, since OnRead passes only address and size; the path
  // shown must therefore change together with this call. The name decides the format flag, not the
  // chosen filter: "dump.txt" gives 1, "dump.Txt" gives 0.
  storage_.SetReadFile(*path, eeprom::HasExtension(*path, "txt", "TXT") ? 1 : 0);
  SetText("readpath", *path);
}

// Asks no question first, as a read leaves the EEPROM's data alone. The path is used here only for
// the checks.
void DlgEEPROMRaw::OnRead() {
  const auto address = Field("readaddress", 16, 8, "Wrong Start Address");
  if (!address) return;
  const auto size = Field("readsize", 10, 8, "Wrong File Size", false);
  if (!size) return;
  const std::string path = Text("readpath");
  if (path.empty()) return Refuse("Open Destination File First");
  // A destination that can never be written is said before the modem is read.
  if (const FileReplaceResult target = CheckWriteTarget(path); !target.ok()) {
    return Refuse("Read Data Error\n" + FileWriteError(path, target));
  }
  storage_.StartRead(*address, *size);
}

// ---------------------------------------------------------------- typed bytes

DlgEEPROMBin::DlgEEPROMBin(ui::Ui& ui, StorageCtl& storage) : EepromPage(BinForm(), ui, storage) {
  Bind<DlgEEPROMBin>({{"usehex", ui::Event::Clicked, &DlgEEPROMBin::OnUseHex},
                      {"write", ui::Event::Clicked, &DlgEEPROMBin::OnWrite}});
}

std::vector<const char*> DlgEEPROMBin::ActionButtons() const { return {"write"}; }

// Runs the click handler once so that the boxes match the check box from the start.
void DlgEEPROMBin::OnInitDialog() { OnUseHex(); }

// Exactly one of the two boxes takes input, the one OnWrite will read. The text in the other stays
// but is ignored.
void DlgEEPROMBin::OnUseHex() {
  const bool hex = IsChecked("usehex");
  Enable("text", !hex);
  Enable("hex", hex);
}

// The same typing means different data in each mode: "48 69" is two bytes as hexadecimal and five
// as text, blank included. Text is sent as the string's bytes with no terminating zero.
void DlgEEPROMBin::OnWrite() {
  std::vector<uint8_t> bytes;
  if (IsChecked("usehex")) {
    std::string error;
    bytes = eeprom::ParseHexData(Text("hex"), error);
    if (!error.empty()) return Refuse(error);
  } else {
    const std::string& text = Text("text");
    bytes.assign(text.begin(), text.end());
  }
  // Shown before the empty check, so an empty box shows 0. A hex error returns earlier and leaves
  // the previous count.
  SetTextF("datasize", "%zu", bytes.size());
  // Also catches a hex box holding only blanks, which ParseHexData accepts without an error.
  if (bytes.empty()) return Refuse(eeprom::kNoData);
  const auto address = Field("address", 10, 9, "Wrong Start Address");
  if (!address || !Confirm(eeprom::kConfirmWrite, eeprom::kConfirmWriteCaption)) return;
  // The buffer ends with this method, so the pointer is valid only during the call.
  storage_.StartWriteHex(*address, static_cast<uint32_t>(bytes.size()), bytes.data());
}

// ---------------------------------------------------------------- erase

DlgEEPROMErase::DlgEEPROMErase(ui::Ui& ui, StorageCtl& storage) : EepromPage(EraseForm(), ui, storage) {
  Bind<DlgEEPROMErase>({{"erase", ui::Event::Clicked, &DlgEEPROMErase::OnErase}});
}

std::vector<const char*> DlgEEPROMErase::ActionButtons() const { return {"erase"}; }

void DlgEEPROMErase::OnSetActive() {
  // Returns to 0x00 each time the page comes up, so a choice of 0xFF lasts only until the page is
  // left, and one of the two is set from the start.
  SetCheck("fill00", true);
  EepromPage::OnSetActive();
}

void DlgEEPROMErase::OnErase() {
  const auto address = Field("address", 10, 9, "Wrong Start Address");
  if (!address) return;
  // This is the number of bytes to erase, in decimal, unlike the hexadecimal "blocksize" of the
  // write pages: "40" means 40 here and 64 there.
  const auto size = Field("blocksize", 10, 9, "Wrong Size", false);
  if (!size || !Confirm(eeprom::kConfirmErase, eeprom::kConfirmEraseCaption)) return;
  // The last argument is a flag, not the fill byte: kFillZero selects 0x00, and 0 stands for the
  // 0xFF choice.
  storage_.Erase(*address, *size, IsChecked("fill00") ? StorageCtl::kFillZero : 0);
}
