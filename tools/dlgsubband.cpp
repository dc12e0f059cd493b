/*
 * Backs a dialog page that edits words of a shared parameter snapshot, sends commands to a sub
 * band controller and logs the events it reports. The parameter edits are driven by one table,
 * which the show, clear and gather methods all loop over. Button handlers take what they need from
 * the GUI, then hand RunCommand two lambdas: one makes the link call, the other shows the outcome.
 * Events travel apart from this: a static hook formats the line on the calling thread and posts it
 * to the page, which inserts it in the list.
 */
#include "tools/dlgsubband.h"

#include <ctime>
#include <memory>
#include <vector>

#include "link/hcmd.h"
#include "platform/filereader.h"
#include "platform/filereplace.h"
#include "resources/embapp_forms.h"

namespace emb {

namespace {

constexpr AppRange kRange{1, 22};
constexpr uint8_t kSubChange = 3, kSubMaster = 4, kSubSlave = 5, kSubStop = 6;
constexpr uint8_t kStopAtOnce = 0, kStopLater = 1;
constexpr const char* kBinFilter = "Binary files (*.bin)|*.bin||";
constexpr std::size_t kConfigReplyMax = 2560;  // bytes a reply carries at most

// Edits by table-18 index.
struct Edit {
  const char* name;
  uint16_t index;
  bool hex;
};
// ShowParams, ClearParams and GatherParams all follow this table, so a new edit needs only a row
// here and a control of that name in the form. The index must lie inside kRange, and `hex` sets
// both how a word is shown and how it is read back.
constexpr Edit kEdits[] = {
    {"master", 1, false},   {"search", 2, false}, {"training", 3, false}, {"dirswitch", 4, false},
    {"rates", 5, true},     {"retries", 6, false}, {"payload", 7, false}, {"txdelay", 8, false},
    {"sbconfig", 9, true},  {"statloops", 22, false},
};

// The position is the code the controller sends, so the order must not change: 0 gives "Status =
// Master Transmitting", 5 gives "Status = Idle", and from 6 on ControllerStateText falls back to
// "Status = Unknown". kEvents is indexed in the same way.
constexpr const char* kStates[] = {
    "Status = Master Transmitting", "Status = Master Training", "Status = Slave Searching",
    "Status = Slave Transmitting",  "Status = Slave Training",  "Status = Idle",
};
constexpr const char* kEvents[] = {
    "Slave search sub band switch...",   "Slave training sub band switch...",
    "Slave Tx sub band switch...",       "Slave dir. switch to Tx...",
    "Slave dir. switch to training...",  "Master training sub band switch...",
    "Master Tx sub band switch...",      "Master dir. switch to Tx...",
    "Master dir. switch to training...",
};

constexpr std::size_t kEventCodeAt = 6;  // frame: CA, L (2), flags, command, 0, code

}  // namespace

const char* ControllerStateText(uint8_t state) {
  return state < std::size(kStates) ? kStates[state] : "Status = Unknown";
}

const char* ControllerEventText(uint8_t code) {
  return code < std::size(kEvents) ? kEvents[code] : "Unknown Indication";
}

CDlg_SubBand::CDlg_SubBand(ui::Ui& ui, const EmbContext& context)
    : EmbPage(ui, resources::SubBandPageForm(), context, kRange,
              {"set", "get", "startmaster", "stopimm", "getstatus", "stopnonimm", "startslave",
               "change", "setconfig", "getconfig"}),
      events_(ui) {
  Bind<CDlg_SubBand>({{"startmaster", ui::Event::Clicked, &CDlg_SubBand::OnStartMaster},
                      {"startslave", ui::Event::Clicked, &CDlg_SubBand::OnStartSlave},
                      {"stopimm", ui::Event::Clicked, &CDlg_SubBand::OnStopImm},
                      {"stopnonimm", ui::Event::Clicked, &CDlg_SubBand::OnStopNonImm},
                      {"change", ui::Event::Clicked, &CDlg_SubBand::OnChange},
                      {"getstatus", ui::Event::Clicked, &CDlg_SubBand::OnGetStatus},
                      {"getconfig", ui::Event::Clicked, &CDlg_SubBand::OnGetConfig},
                      {"setconfig", ui::Event::Clicked, &CDlg_SubBand::OnSetConfig}});
}

// The hook holds a raw pointer to this page and the command lambdas capture `this`, so both are
// dealt with here, before events_ and the base part are destroyed.
CDlg_SubBand::~CDlg_SubBand() {
  Unhook();
  JoinWorker();
}

void CDlg_SubBand::OnInitDialog() {
  Get<ui::ListBox>("log").ResetContent();
  EmbPage::OnInitDialog();
  // The dialog may be initialised more than once; hooked_ keeps the hook from being set again.
  // Without a link the page still opens, but logs no events.
  if (Link() != nullptr && !hooked_) {
    Link()->SetT0Op16Hook(this, &CDlg_SubBand::OnIndication, 0);
    hooked_ = true;
  }
}

void CDlg_SubBand::OnCancel() { Unhook(); }

// Called from both OnCancel and the destructor; the flag turns the second call into a no-op. It is
// set only where Link() was not null, so the link has to outlast the hook.
void CDlg_SubBand::Unhook() {
  if (!hooked_) return;
  Link()->SetT0Op16Hook(nullptr, nullptr, 0);
  hooked_ = false;
}

void CDlg_SubBand::ShowParams() {
  for (const Edit& e : kEdits) {
    const uint16_t value = Snap().words[e.index];
    if (e.hex) {
      ShowHex(e.name, value);
    } else {
      ShowDecimal(e.name, value);
    }
  }
}

void CDlg_SubBand::ClearParams() {
  for (const Edit& e : kEdits) SetText(e.name, "");
}

// Writes only the words listed in kEdits and leaves the others in `out` as the caller supplied
// them. It stops at the first edit that does not parse, when earlier words may already be
// replaced, so `out` is complete only on true.
bool CDlg_SubBand::GatherParams(Snapshot& out) {
  for (const Edit& e : kEdits) {
    const auto value = e.hex ? GatherHexWord(e.name) : GatherDecimal(e.name);
    if (!value) return false;
    out.words[e.index] = *value;
  }
  return true;
}

void CDlg_SubBand::ControllerCommand(uint8_t sub, uint8_t argument) {
  HCmd* link = Link();
  RunCommand(
      "Please wait...", [link, sub, argument](std::stop_token) { return link->TestCommand(sub, argument); },
      [this](bool ok) { SetStatus(ok ? "Done" : "Failure"); });
}

void CDlg_SubBand::OnStartMaster() { ControllerCommand(kSubMaster, 0); }
void CDlg_SubBand::OnStartSlave() { ControllerCommand(kSubSlave, 0); }
void CDlg_SubBand::OnStopImm() { ControllerCommand(kSubStop, kStopAtOnce); }

void CDlg_SubBand::OnStopNonImm() {
  HCmd* link = Link();
  RunCommand(
      "Please wait...", [link](std::stop_token) { return link->TestCommand(kSubStop, kStopLater); },
      [this](bool ok) { ShowOutcome(ok); });
}

void CDlg_SubBand::OnChange() {
  if (Busy()) return;
  // The limit of 0xFF makes the later cast to uint8_t lossless: 255 is sent as it is, 256 does not
  // get that far.
  const auto band = GatherDecimal("subband", 0xFF);
  if (!band) return;
  HCmd* link = Link();
  const auto number = static_cast<uint8_t>(*band);
  RunCommand(
      nullptr, [link, number](std::stop_token) { return link->TestCommand(kSubChange, number); },
      [this](bool ok) { ShowOutcome(ok); });
}

void CDlg_SubBand::OnGetStatus() {
  HCmd* link = Link();
  auto state = std::make_shared<uint8_t>(0);
  RunCommand(
      "Please wait...", [link, state](std::stop_token) { return link->GetSubBandStatus(state.get()); },
      [this, state](bool replied) {
        SetStatus(replied ? ControllerStateText(*state) : "Failure");
      });
}

void CDlg_SubBand::OnGetConfig() {
  HCmd* link = Link();
  // Sized to the largest reply before the call, then cut to the length the modem gave, so that the
  // file gets the reply and not the zero filling behind it. Both lambdas share ownership, since
  // one fills the block and the other saves it.
  auto block = std::make_shared<std::vector<uint8_t>>(kConfigReplyMax);
  RunCommand(
      "Please wait...",
      [link, block](std::stop_token) {
        uint16_t length = 0;
        if (!link->SubBandRead(*block, &length)) return false;
        block->resize(length);
        return true;
      },
      [this, block](bool ok) {
        if (ok) {
          ui::FileDialogRequest request;
          request.kind = ui::FileDialogKind::Save;
          request.filter = kBinFilter;
          request.overwritePrompt = true;
          // The block is read before a file is asked for. Dismissing the dialog leaves `ok` true,
          // so the outcome shown is that of the read; a failed write turns it to false.
          if (const auto path = Gui().FileDialog(request)) {
            const std::string_view bytes(reinterpret_cast<const char*>(block->data()), block->size());
            const FileReplaceResult written = ReplaceFile(*path, bytes);
            if (!written.ok()) Gui().MessageBox(FileWriteError(*path, written), "Error", ui::MsgIcon::Error);
            ok = written.ok();
          }
        }
        ShowOutcome(ok);
      });
}

void CDlg_SubBand::OnSetConfig() {
  if (Busy()) return;
  // Tested before the dialog opens, so that nobody picks a file that could not be sent. Dismissing
  // the dialog, unlike in OnGetConfig, counts as a failure.
  if (Link() == nullptr) {
    ShowOutcome(false);
    return;
  }
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = kBinFilter;
  const auto path = Gui().FileDialog(request);
  if (!path) {
    ShowOutcome(false);
    return;
  }
  std::string bytes;
  const FileReadResult read = ReadFileCapped(*path, kMaxConfigBlock, bytes);
  if (!read.ok()) {
    Gui().MessageBox("Cannot send " + *path + ": " + FileReadReason(read, kMaxConfigBlock), "File",
                     ui::MsgIcon::Error);
    ShowOutcome(false);
    return;
  }
  // Byte 0 is the sub-command, filled in by the command layer.
  auto buffer = std::make_shared<std::vector<uint8_t>>(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), buffer->begin() + 1);
  HCmd* link = Link();
  RunCommand(
      nullptr,
      [link, buffer](std::stop_token) {
        // The size includes the sub-command byte: a full block of 2048 bytes makes 2049, well
        // within uint16_t.
        return link->SendTestAccess(buffer->data(), static_cast<uint16_t>(buffer->size()));
      },
      [this](bool ok) { ShowOutcome(ok); });
}

void CDlg_SubBand::OnIndication(void* ctx, const uint8_t* frame, uint16_t count) {
  if (count <= kEventCodeAt) return;  // no event code
  auto* page = static_cast<CDlg_SubBand*>(ctx);
  // The time is taken here, when the indication arrives, not when the GUI thread gets round to
  // showing the line.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  // Day, month, year: 5 March 2024 gives "5/03/2024 09:07:02 - ". tm_mon counts from 0 and tm_year
  // from 1900, hence the additions.
  std::snprintf(stamp, sizeof stamp, "%u/%02u/%u %02u:%02u:%02u - ", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = std::string(stamp) + ControllerEventText(frame[kEventCodeAt]);
  page->events_.Post([page, line = std::move(line)] { page->AddEventLine(line); });
}

void CDlg_SubBand::AddEventLine(const std::string& line) {
  auto& log = Get<ui::ListBox>("log");
  // New lines go in at index 0, so the oldest is the last. With 300 lines present, index 299 is
  // deleted first and the insertion brings the count back to 300.
  if (log.Count() >= static_cast<int>(kMaxEventLines)) log.DeleteString(static_cast<int>(kMaxEventLines) - 1);
  log.InsertString(0, line);
}

}  // namespace emb
