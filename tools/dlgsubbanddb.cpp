/*
 * Backs a dialog page that edits the position and size of a flash data base, clears it, shows its
 * free space and copies address ranges of it to a file. Both copy buttons end in ReadDb: one
 * passes a typed range, the other works the range out from the parameter snapshot and the free
 * space the modem reports. ReadDb asks for the file, then runs the dump as a command whose
 * progress lines are posted back to the status text.
 */
#include "tools/dlgsubbanddb.h"

#include <cstdio>
#include <memory>

#include "link/hcmd.h"
#include "resources/embapp_forms.h"
#include "ui/valuex.h"

namespace emb {

namespace {

constexpr AppRange kRange{10, 11};
constexpr uint16_t kStartSector = 10, kSectors = 11;
// One past the last 32-bit address. It needs 64 bits, and so do the sums compared with it.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr std::size_t kEditChars = 15;
constexpr uint32_t kBytesPerKbyte = 1000;

}  // namespace

CDlg_SubBandDB::CDlg_SubBandDB(ui::Ui& ui, const EmbContext& context)
    : EmbPage(ui, resources::SubBandDbPageForm(), context, kRange,
              {"cleardb", "freespace", "set", "get", "download", "readdb"}) {
  Bind<CDlg_SubBandDB>({{"readdb", ui::Event::Clicked, &CDlg_SubBandDB::OnReadDb},
                        {"download", ui::Event::Clicked, &CDlg_SubBandDB::OnDownloadEntireDb},
                        {"cleardb", ui::Event::Clicked, &CDlg_SubBandDB::OnClearDb},
                        {"freespace", ui::Event::Clicked, &CDlg_SubBandDB::OnGetFreeSpace}});
}

void CDlg_SubBandDB::ShowParams() {
  ShowDecimal("startsector", Snap().words[kStartSector]);
  ShowDecimal("dbsize", Snap().words[kSectors]);
}

void CDlg_SubBandDB::ClearParams() {
  SetText("startsector", "");
  SetText("dbsize", "");
}

// Both edits are parsed before either word is stored, so a bad size does not leave a new start
// sector behind in `out`.
bool CDlg_SubBandDB::GatherParams(Snapshot& out) {
  const auto start = GatherDecimal("startsector");
  if (!start) return false;
  const auto sectors = GatherDecimal("dbsize");
  if (!sectors) return false;
  out.words[kStartSector] = *start;
  out.words[kSectors] = *sectors;
  return true;
}

void CDlg_SubBandDB::OnReadDb() {
  if (Busy()) return;
  const auto address = ui::GatherHex(Gui(), *this, "address", 0, kAddressSpace - 1, {}, kEditChars);
  if (!address) return;
  // The upper limit depends on the address just read, so the range cannot run past the end of the
  // address space: address FFFFFF00 allows a size of at most 100 hex.
  const auto size = ui::GatherHex(Gui(), *this, "size", 0, kAddressSpace - *address, {}, kEditChars);
  if (!size) return;
  ReadDb(static_cast<uint32_t>(*address), static_cast<uint32_t>(*size));
}

void CDlg_SubBandDB::OnDownloadEntireDb() {
  if (Busy()) return;
  if (!ReadComplete()) {
    // Where the data base lies is known only from a whole Get (or a Set).
    SetStatus("Failure - the data-base range could not be read");
    return;
  }
  HCmd* link = Link();
  auto free = std::make_shared<uint32_t>(0);
  // The snapshot of the last Get or Set, not what the edits show now.
  const uint32_t start = uint32_t{Snap().words[kStartSector]} * kSectorBytes;
  // Cannot overflow: 65535 sectors of 65536 bytes are 4294901760, just below 2^32.
  const uint32_t capacity = uint32_t{Snap().words[kSectors]} * kSectorBytes;
  RunCommand(
      "Please wait...", [link, free](std::stop_token) { return link->GetSubBandData(free.get()); },
      [this, free, start, capacity](bool ok) {
        if (!ok) {
          ShowOutcome(false);
          return;
        }
        // The first test must come first, as it keeps `capacity - *free` from wrapping. The second
        // adds in 64 bits: start sector 65535 with 2 sectors and nothing free would end at
        // 4295032832, past 2^32, and is refused. Ending exactly at 2^32 is allowed.
        if (*free > capacity || uint64_t{start} + (capacity - *free) > kAddressSpace) {
          Gui().MessageBox("The modem reports " + std::to_string(*free) +
                               " free bytes in a data base of " + std::to_string(capacity) +
                               " bytes: nothing was copied.",
                           "Error", ui::MsgIcon::Error);
          ShowOutcome(false);
          return;
        }
        // Copies the front part of the data base, leaving out as many bytes at its end as are
        // free: 16 sectors hold 1048576 bytes, so with 1000000 free 48576 are read. ReadDb begins
        // with a Busy() test, so the free-space command must already count as finished when this
        // lambda runs.
        ReadDb(start, capacity - *free);
      });
}

void CDlg_SubBandDB::ReadDb(uint32_t address, uint32_t size) {
  if (Busy()) return;
  if (Link() == nullptr) {
    ShowOutcome(false);
    return;
  }
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.bin";
  request.filter = "Binary files (*.bin)|*.bin||";
  request.overwritePrompt = true;
  const auto path = Gui().FileDialog(request);
  if (!path) {
    ShowOutcome(true);  // nothing asked for, nothing written
    return;
  }
  HCmd* link = Link();
  JobRunner& runner = Runner();
  // Written by the dump and read by the outcome lambda. If it stays empty after a failure, the
  // plain outcome is shown instead.
  auto error = std::make_shared<std::string>();
  RunCommand(
      "Please wait...",
      [this, link, &runner, path = *path, address, size, error](std::stop_token stop) {
        const DbProgress progress = [this, &runner](const std::string& line) {
          // The dump reports progress from inside the command, so the text is posted through the
          // runner rather than set directly.
          runner.PostCoalesced("dbprogress", [this, line] { SetStatus(line); });
        };
        return DumpDbRange(*link, address, size, path, progress, stop, *error);
      },
      [this, error](bool ok) {
        if (ok || error->empty()) {
          ShowOutcome(ok);
        } else {
          SetStatus("Failure - " + *error);
        }
      });
}

void CDlg_SubBandDB::OnClearDb() {
  HCmd* link = Link();
  RunCommand(
      "Clearing DB - please wait", [link](std::stop_token) { return link->ClearSubBandDb(); },
      [this](bool ok) { ShowOutcome(ok); });
}

void CDlg_SubBandDB::OnGetFreeSpace() {
  HCmd* link = Link();
  auto free = std::make_shared<uint32_t>(0);
  RunCommand(
      "Please wait...", [link, free](std::stop_token) { return link->GetSubBandData(free.get()); },
      [this, free](bool ok) {
        if (ok) {
          // A kbyte is 1000 bytes here and the division drops the rest: 65536 bytes show as 65,
          // and less than 1000 bytes as 0.
          SetTextF("status", "Free space = %u kbytes", *free / kBytesPerKbyte);
        } else {
          ShowOutcome(false);
        }
      });
}

}  // namespace emb
