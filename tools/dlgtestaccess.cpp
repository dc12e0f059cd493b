/*
 * Runs a modal dialog that drives modem tests: it starts and stops a PN sequence, sends data files
 * in blocks, saves the data base as binary and CSV, and builds one script from several with start
 * times. Modem work runs on worker_ and script generation on generator_, so the two can overlap.
 * operations_ counts what is under way, and the button set comes back only when it reaches zero.
 * Jobs leave their results in shared objects, which the completion lambdas read to set the status
 * before calling EndOperation.
 */
#include "tools/dlgtestaccess.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "link/hcmd.h"
#include "platform/datafiles.h"
#include "platform/filereader.h"
#include "tools/dbdump.h"
#include "tools/scriptconv.h"
#include "tools/testaccess_db.h"
#include "tools/testaccess_form.h"
#include "ui/valuex.h"

namespace {

// Disabled as a group during an operation. "generate" and "clearscripts" are left out because they
// depend on whether scripts are listed.
constexpr const char* kButtonSet[] = {"cleardb", "downloaddb", "set", "stop", "start", "abort",
                                      "addscript", "currenttime"};
// The row number is cast to DataKind in OnSet, so the order must match that enumeration.
constexpr const char* kDataEntries[] = {"Configuration Agent", "Script Interpreter",
                                        "Sub Band Configuration",
                                        "Sub Band Baseline Configuration FCC",
                                        "Sub Band Baseline Configuration CENELEC"};
constexpr const char* kBinFilter = "Binary files (*.bin)|*.bin||";
constexpr uint8_t kChangeSubBand = 3;
constexpr uint8_t kTable13 = 13;
constexpr uint8_t kTable18 = 18;
constexpr uint16_t kDbStartSector = 10;
constexpr uint16_t kDbSectors = 11;
constexpr uint32_t kParamMs = 7000;
constexpr uint8_t kParamTries = 5;
constexpr uint8_t kTransmitType = 3;
constexpr uint8_t kTransmitOp = 0;
constexpr uint8_t kBandFcc = 0;
constexpr uint8_t kBandCenelec = 1;
constexpr std::size_t kMaxTableText = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads at most `limit` bytes of a file; false when it is no regular file,
// cannot be read, or holds more than `limit` bytes while `whole` is asked.
bool ReadFileBytes(const std::string& path, std::size_t limit, bool whole,
                   std::vector<uint8_t>& out, std::string& error) {
  std::string bytes;
  // With `whole` set, a file over the limit is refused, so OnSet does not send a truncated one.
  // The sub band table and the abort script pass false and take just the first `limit` bytes.
  const FileReadResult read = ReadFileCapped(path, limit, bytes, whole ? FileTail::kRefused : FileTail::kIgnored);
  if (!read.ok()) {
    error = FileReadError(path, read, limit);
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

const std::array<uint8_t, 23> CDlg_TestAccessNovar::kPnRequest = {
    0x01, 0x70, 0x00, 0x08, 0x07, 0x01, 0x00, 0x00, 0x00, 0xB9, 0x00, 0x17,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45};

CDlg_TestAccessNovar::CDlg_TestAccessNovar(ui::Ui& ui)
    : Form(tools::TestAccessForm()), ui_(ui), worker_(ui), generator_(ui) {
  Bind<CDlg_TestAccessNovar>({{"start", ui::Event::Clicked, &CDlg_TestAccessNovar::OnStart},
                              {"stop", ui::Event::Clicked, &CDlg_TestAccessNovar::OnStop},
                              {"set", ui::Event::Clicked, &CDlg_TestAccessNovar::OnSet},
                              {"abort", ui::Event::Clicked, &CDlg_TestAccessNovar::OnAbort},
                              {"cleardb", ui::Event::Clicked, &CDlg_TestAccessNovar::OnClearDb},
                              {"downloaddb", ui::Event::Clicked, &CDlg_TestAccessNovar::OnDownloadDb},
                              {"addscript", ui::Event::Clicked, &CDlg_TestAccessNovar::OnAddScript},
                              {"currenttime", ui::Event::Clicked, &CDlg_TestAccessNovar::OnCurrentTime},
                              {"clearscripts", ui::Event::Clicked, &CDlg_TestAccessNovar::OnClearScriptsList},
                              {"generate", ui::Event::Clicked, &CDlg_TestAccessNovar::OnGenerateScript}});
}

// The jobs capture `this` and use cmd_, so both runners are stopped while the members still exist.
// OnOK does the same before it ends the dialog.
CDlg_TestAccessNovar::~CDlg_TestAccessNovar() {
  generator_.Stop();
  worker_.Stop();
}

// `cmd` may be null: the dialog still opens, and the handlers that need the modem check for it.
// Otherwise it must stay valid while the dialog runs, because worker jobs call it.
int CDlg_TestAccessNovar::DoModal(HCmd* cmd) {
  cmd_ = cmd;
  return ui_.RunModal(*this);
}

// Reads entries of the form "number,name" separated by white space. The first malformed entry ends
// the parse and the entries before it are kept. A name ends at white space, so "12,Band A" gives
// the name "Band", after which "A" has no number and stops the loop. Entries beyond kMaxSubBands
// are not read.
std::vector<CDlg_TestAccessNovar::SubBandEntry> CDlg_TestAccessNovar::ParseSubBandTable(
    const std::string& text) {
  std::vector<SubBandEntry> entries;
  std::size_t pos = 0;
  auto skipSpace = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  while (entries.size() < kMaxSubBands) {
    skipSpace();
    const std::size_t numberStart = pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    long number = 0;
    std::size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      // The remainder keeps a long run of digits from overflowing. Since 65536 is a multiple of
      // 256, the low byte stored in the end is unaffected: "300" becomes 44 with or without it,
      // and "-1" becomes 255.
      number = (number * 10 + (text[pos] - '0')) % 65536;
      ++pos;
      ++digits;
    }
    // The comma must follow the digits directly; "5 ,x" ends the parse.
    if (digits == 0 || pos >= text.size() || text[pos] != ',') break;
    if (text[numberStart] == '-') number = -number;
    ++pos;
    skipSpace();
    const std::size_t nameStart = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == nameStart) break;
    // Only the stored name is shortened. `pos` already stands behind the full name, so the cut-off
    // part is not taken for the next entry.
    std::string name = text.substr(nameStart, std::min(pos - nameStart, kMaxSubBandName));
    if (pos < text.size()) ++pos;  // the line end
    entries.push_back({static_cast<uint8_t>(number), std::move(name)});
  }
  return entries;
}

// Returns an empty string on success, else the reason there is no sub band to choose. The old
// entries are dropped first, so after a failure both the list and sub_bands_ are empty.
std::string CDlg_TestAccessNovar::LoadSubBandTable() {
  sub_bands_.clear();
  auto& list = Get<ui::ListBox>("subband");
  list.ResetContent();
  const auto path = FindDataFile(kSubBandTable);
  if (path.empty()) {
    // Without the table there is no sub band to choose: say where it was looked for.
    std::string folders;
    for (const auto& folder : DataFileFolders()) folders += (folders.empty() ? "" : " and ") + folder.string();
    return std::string(kSubBandTable) + " not found in " + folders + ": no sub band to choose";
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path.string(), kMaxTableText, false, bytes, error)) return error;
  for (const auto& entry : ParseSubBandTable(std::string(bytes.begin(), bytes.end()))) {
    // The number and the name are added in step, because OnStart uses the selected row as the
    // index into sub_bands_.
    sub_bands_.push_back(entry.number);
    list.AddString(entry.name);
  }
  if (sub_bands_.empty()) return path.string() + " holds no sub band (lines \"number,name\")";
  list.SetCurSel(0);
  return {};
}

void CDlg_TestAccessNovar::OnInitDialog() {
  auto& data = Get<ui::ListBox>("datatoset");
  data.ResetContent();
  for (const char* entry : kDataEntries) data.AddString(entry);
  // Kept as well as shown, so that OnStart can repeat the reason after the status text has
  // changed.
  table_problem_ = LoadSubBandTable();
  Get<ui::ListBox>("scripts").ResetContent();
  Get<ui::ListBox>("timings").ResetContent();
  data.SetCurSel(kInterpreter);
  EnableAll({"generate", "clearscripts"}, false);
  // Both fields must be reset before EnableButtonSet, which reads pn_running_ to choose between
  // Start and Stop.
  pn_running_ = false;
  operations_ = 0;
  EnableButtonSet(true);
  SetStatus(table_problem_);
}

void CDlg_TestAccessNovar::OnOK() {
  generator_.Stop();
  worker_.Stop();
  EndDialog(ui::IDOK);
}

// ---------------------------------------------------------------- button set

void CDlg_TestAccessNovar::EnableButtonSet(bool enabled) {
  for (const char* name : kButtonSet) Enable(name, enabled);
  // Enabling the whole set would offer Start and Stop together; this leaves exactly one of them
  // on, by whether a sequence may be running.
  if (enabled) {
    Enable("stop", pn_running_);
    Enable("start", !pn_running_);
  }
}

void CDlg_TestAccessNovar::BeginOperation() {
  ++operations_;
  EnableButtonSet(false);
}

// Pairs with BeginOperation: every path that began an operation must come through here, or the
// buttons stay disabled. If a modem job ends while a script is still being generated, the count
// goes from 2 to 1 and the buttons stay off.
void CDlg_TestAccessNovar::EndOperation() {
  if (operations_ > 0) --operations_;
  if (operations_ == 0) EnableButtonSet(true);
}

void CDlg_TestAccessNovar::SetStatus(const std::string& text) { SetText("status", text); }

void CDlg_TestAccessNovar::PostStatus(const std::string& text) {
  worker_.Post([this, text] { SetStatus(text); });
}

// Runs `work` on worker_ and shows the string it returns as the status. It does nothing if a job
// is already running and does not check cmd_, so callers test for a null modem first.
void CDlg_TestAccessNovar::Run(std::function<std::string(std::stop_token)> work) {
  if (worker_.Busy()) return;
  BeginOperation();
  auto status = std::make_shared<std::string>();
  worker_.Start([work = std::move(work), status](std::stop_token stop) { *status = work(stop); },
                [this, status] {
                  SetStatus(*status);
                  EndOperation();
                });
}

// ---------------------------------------------------------------- PN sequence

void CDlg_TestAccessNovar::OnStart() {
  const int sel = Get<ui::ListBox>("subband").CurSel();
  // The null test comes first, so the status tells a missing modem, shown as a bare "Failure",
  // from a missing selection or table.
  if (cmd_ == nullptr || sel < 0 || static_cast<std::size_t>(sel) >= sub_bands_.size()) {
    SetStatus(cmd_ == nullptr               ? "Failure"
              : sub_bands_.empty() && !table_problem_.empty() ? "Failure - " + table_problem_
                                                              : "Failure - no sub band selected");
    return;
  }
  const uint8_t subBand = sub_bands_[sel];
  // Two flags, because the job can get half way: `started` decides whether Stop is offered, and
  // success needs both. That is also why this handler does not use Run, which passes on only a
  // status text.
  auto started = std::make_shared<bool>(false);
  auto replied = std::make_shared<bool>(false);
  if (worker_.Busy()) return;
  BeginOperation();
  worker_.Start(
      [this, subBand, started, replied](std::stop_token stop) {
        const uint32_t value = kPnToneMapValue;
        // The sub band has to be accepted before the tone map is set, and if either fails no
        // request is sent.
        if (!cmd_->TestCommand(kChangeSubBand, subBand) ||
            !cmd_->SetParam(kTable13, kPnToneMapItem, &value, 1, 0, kParamTries)) {
          return;
        }
        *started = true;
        CmdResult reply;
        // Sends the same request until it is answered, kPnTries times at most. A stop request is
        // looked at between tries, so it does not cut short a wait in progress.
        for (uint32_t i = 0; i < kPnTries && !*replied && !stop.stop_requested(); ++i) {
          *replied = cmd_->SendAndWait(kTransmitType, kTransmitOp, kPnRequest.size(), kPnRequest.data(),
                                       &reply, kPnWaitMs);
        }
      },
      [this, started, replied] {
        // Once the modem took the sub band and tone map the sequence may run:
        // Stop (a reset) is offered even when the request got no answer.
        if (*started) pn_running_ = true;
        SetStatus(*started && *replied ? "Success" : "Failure");
        EndOperation();
      });
}

void CDlg_TestAccessNovar::OnStop() {
  if (cmd_ == nullptr || worker_.Busy()) return;
  BeginOperation();
  SetStatus("Stop in progress");
  Enable("stop", false);
  // Starts as a failure value, so only a result of 0 written by the job counts as a reset.
  // Otherwise pn_running_ stays true and EndOperation offers Stop again, for another try.
  auto reset = std::make_shared<uint8_t>(0xFF);
  worker_.Start([this, reset](std::stop_token) { *reset = cmd_->ResetModem(); },
                [this, reset] {
                  if (*reset == 0) {
                    pn_running_ = false;
                    SetStatus("PN Sequence stopped");
                  } else {
                    SetStatus("Failure - the modem did not reset; the PN sequence may still run");
                  }
                  EndOperation();
                });
}

// ---------------------------------------------------------------- constant test data

bool CDlg_TestAccessNovar::SendBlocks(DataKind kind, const std::vector<uint8_t>& data,
                                      std::stop_token stop) {
  // One buffer serves all blocks, with room for the longer of the two headers. The payload starts
  // at byte 6 for the baseline kinds and at byte 5 for the others, and the bytes before it are not
  // set here.
  std::vector<uint8_t> buffer(6 + kBlock);
  for (std::size_t offset = 0; offset < data.size(); offset += kBlock) {
    if (stop.stop_requested()) return false;
    // The last block may be shorter: kBlock + 10 bytes go out as kBlock bytes with id 0, then 10
    // bytes with id kBlock. The id is thus the byte offset, not a running number. Empty data sends
    // nothing and returns true.
    const auto n = static_cast<uint16_t>(std::min<std::size_t>(kBlock, data.size() - offset));
    const auto id = static_cast<uint16_t>(offset);
    bool ok;
    if (kind == kBaselineFcc || kind == kBaselineCenelec) {
      std::copy_n(data.begin() + offset, n, buffer.begin() + 6);
      ok = cmd_->SendTestBlock20(buffer.data(), n, id, kind == kBaselineFcc ? kBandFcc : kBandCenelec);
    } else {
      std::copy_n(data.begin() + offset, n, buffer.begin() + 5);
      ok = cmd_->SendScriptBlock(buffer.data(), n, id, kind == kAgent ? 1 : 0);
    }
    if (!ok) return false;
  }
  return true;
}

void CDlg_TestAccessNovar::OnSet() {
  if (worker_.Busy()) return;
  const int sel = Get<ui::ListBox>("datatoset").CurSel();
  if (cmd_ == nullptr || sel < kAgent || sel > kBaselineCenelec) {
    SetStatus("Failure");
    return;
  }
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = kBinFilter;
  const auto path = ui_.FileDialog(request);
  if (!path) {
    SetStatus("Failure");
    return;
  }
  const auto kind = static_cast<DataKind>(sel);
  // The file is read inside the job, so the path is copied into the lambda and a read error comes
  // back as the status text.
  Run([this, kind, path = *path](std::stop_token stop) -> std::string {
    std::vector<uint8_t> data;
    std::string error;
    const std::size_t limit = kind == kSubBandConfig ? kMaxConfigBytes : kMaxBlockFile;
    if (!ReadFileBytes(path, limit, true, data, error)) return "Failure - " + error;
    // All kinds but the sub band configuration are cut into blocks; that one goes out in a single
    // command with one byte put in front, which the size passed on includes.
    if (kind != kSubBandConfig) return SendBlocks(kind, data, stop) ? "Success" : "Failure";
    data.insert(data.begin(), 0);  // the sub-command byte
    return cmd_->SendTestAccess(data.data(), static_cast<uint16_t>(data.size())) ? "Success"
                                                                                 : "Failure";
  });
}

void CDlg_TestAccessNovar::OnAbort() {
  // Checked before the status is set, so a press during a running job does not overwrite that
  // job's text. OnClearDb and OnDownloadDb keep the same order.
  if (cmd_ == nullptr || worker_.Busy()) return;
  SetStatus("Aborting... Please wait...");
  Run([this](std::stop_token stop) -> std::string {
    const auto path = FindDataFile("Clear_Script.bin");
    std::vector<uint8_t> data;
    std::string error;
    if (path.empty() || !ReadFileBytes(path.string(), kAbortBytes, false, data, error)) {
      return "Failed to Abort";
    }
    // The clearing script goes out as interpreter data, and the modem is reset only once every
    // block was accepted. A missing file, a refused block or a failed reset all end in the same
    // text.
    if (!SendBlocks(kInterpreter, data, stop)) return "Failed to Abort";
    return cmd_->ResetModem() == 0 ? "All Scripts were Aborted" : "Failed to Abort";
  });
}

// ---------------------------------------------------------------- data base

void CDlg_TestAccessNovar::OnClearDb() {
  if (cmd_ == nullptr || worker_.Busy()) return;
  SetStatus("Clearing DB - please wait");
  Run([this](std::stop_token) -> std::string {
    return cmd_->ClearSubBandDb() ? "Clearing DB status: Success" : "Clearing DB status: Failure";
  });
}

void CDlg_TestAccessNovar::OnDownloadDb() {
  if (cmd_ == nullptr || worker_.Busy()) return;
  SetStatus("Downloading DB, Please wait...");
  Run([this](std::stop_token stop) -> std::string {
    std::string detail;
    const bool ok = DownloadDb(stop, detail);
    std::string status = ok ? "Download DB status: Success" : "Download DB status: Failure";
    if (!detail.empty()) status += " - " + detail;
    return status;
  });
}

// Runs on the worker. Where it returns false with `detail` still empty, as when the free space
// cannot be read or the file dialog is dismissed, OnDownloadDb shows the bare failure text.
bool CDlg_TestAccessNovar::DownloadDb(std::stop_token stop, std::string& detail) {
  uint32_t freeBytes = 0;
  uint16_t startSector = 0, sectors = 0;
  if (!cmd_->GetSubBandData(&freeBytes)) return false;
  if (cmd_->GetParam(kTable18, kDbStartSector, &startSector, 1, kParamMs, 0, kParamTries) != 1 ||
      cmd_->GetParam(kTable18, kDbSectors, &sectors, 1, kParamMs, 0, kParamTries) != 1) {
    detail = "the data-base range could not be read";
    return false;
  }
  const uint64_t total = uint64_t{sectors} * kSectorBytes;
  // Must come before the size is worked out, since `total - freeBytes` is unsigned and would wrap
  // to a huge length.
  if (freeBytes > total) {
    detail = "the free space exceeds the data base";
    return false;
  }
  const uint32_t address = startSector * kSectorBytes;
  const auto size = static_cast<uint32_t>(total - freeBytes);

  auto base = std::make_shared<std::string>();
  // The file dialog belongs to the GUI thread, so the worker has it opened there and waits for the
  // answer. The stop token lets the wait end early; `base` is shared so that the lambda holds its
  // own reference even then.
  const auto chosen = ui_.CallFromWorker(
      [this, base] {
        ui::FileDialogRequest request;
        request.kind = ui::FileDialogKind::Save;
        request.title = "Save DataBase as...";
        request.filter = "Select output name ||";
        const auto name = ui_.FileDialog(request);
        if (name) *base = *name;
        return name ? 1 : 0;
      },
      stop);
  if (!chosen || *chosen == 0) return false;

  const emb::DbProgress progress = [this](const std::string& line) {
    worker_.PostCoalesced("testaccess-progress", [this, line] { SetStatus(line); });
  };
  // The binary file has to be complete before the conversion, which is given the same base name
  // without the extension.
  if (!emb::DumpDbRange(*cmd_, address, size, *base + ".bin", progress, stop, detail)) return false;
  return testaccess::ConvertDbToCsv(*base, &detail);
}

// ---------------------------------------------------------------- script converter

void CDlg_TestAccessNovar::OnAddScript() {
  const char* const names[] = {"startmin", "starthour", "startday", "startmonth", "startyear"};
  uint8_t typed[std::size(names)] = {};
  bool numbers = true;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // The range only makes the value fit a byte; whether it is a possible date and time is left to
    // IsValid. All five edits are read before the verdict, so one message covers every kind of bad
    // input.
    const auto v = ui::ReadNumber(Text(names[i]), {0, 0xFF});
    numbers = numbers && v.has_value();
    if (v) typed[i] = static_cast<uint8_t>(*v);
  }
  const scriptconv::ClockTime start{0, typed[0], typed[1], typed[2], typed[3], typed[4]};
  SetStatus("");
  if (!numbers || !scriptconv::IsValid(start)) {
    SetStatus("Invalid start time: hour 0-23, minute 0-59, day of the month, month 1-12, year 0-99");
    return;
  }
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.title = "Please Choose Script";
  request.filter = "Script files (*.bin)|*.bin||";
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  EnableAll({"generate", "clearscripts"}, true);
  auto& scripts = Get<ui::ListBox>("scripts");
  // The path and its start time are appended to two lists whose rows belong together:
  // OnGenerateScript pairs them by index, so they must be added to and cleared as one.
  scripts.InsertString(scripts.Count(), *path);
  auto& timings = Get<ui::ListBox>("timings");
  timings.InsertString(timings.Count(), scriptconv::FormatStart(start));
  SetStatus("Script was added to list");
}

void CDlg_TestAccessNovar::OnCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SetTextF("startmin", "%d", local.tm_min);
  SetTextF("starthour", "%d", local.tm_hour);
  SetTextF("startday", "%d", local.tm_mday);
  SetTextF("startmonth", "%d", local.tm_mon + 1);
  // Two digits, to match the 0-99 that OnAddScript accepts: in 2024 tm_year is 124, and (124 +
  // 1900) % 100 gives 24.
  SetTextF("startyear", "%d", (local.tm_year + 1900) % 100);
}

void CDlg_TestAccessNovar::OnClearScriptsList() {
  Get<ui::ListBox>("scripts").ResetContent();
  Get<ui::ListBox>("timings").ResetContent();
  EnableAll({"generate", "clearscripts"}, false);
}

void CDlg_TestAccessNovar::OnGenerateScript() {
  if (generator_.Busy()) return;
  std::vector<scriptconv::Script> scripts;
  auto& paths = Get<ui::ListBox>("scripts");
  auto& timings = Get<ui::ListBox>("timings");
  for (int i = 0; i < paths.Count(); ++i) {
    const auto start = scriptconv::ParseStart(timings.ItemText(i));
    // A timing that does not parse is not dropped: its script is passed on with 60 in the first
    // field, where OnAddScript puts 0.
    scripts.push_back({paths.ItemText(i), start.value_or(scriptconv::ClockTime{60, 0, 0, 0, 0, 0})});
  }
  // Begun before the dialog opens, so the buttons are off while it shows; the early return below
  // therefore has to call EndOperation itself.
  BeginOperation();
  SetStatus("");
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.title = "Save Generated Script as...";
  request.filter = "Select output name ||";
  const auto base = ui_.FileDialog(request);
  if (!base) {
    // Dismissing the dialog empties the lists too, just as a finished run does, so the scripts
    // must be added again for another attempt.
    OnClearScriptsList();
    SetStatus("Generating Script status: Failure");
    EndOperation();
    return;
  }
  SetStatus("Please wait, Generating Script...");
  auto result = std::make_shared<scriptconv::Result>();
  generator_.Start(
      [this, scripts = std::move(scripts), base = *base, result](std::stop_token) {
        *result = scriptconv::Generate(base, scripts, [this, count = scripts.size()](std::size_t i) {
          char text[64];
          std::snprintf(text, sizeof text, "Script in progress - %zu out of %zu", i, count);
          // The callback runs inside the generator job, so the line is posted. It is copied into a
          // string because `text` is gone once the callback returns.
          generator_.Post([this, line = std::string(text)] { SetStatus(line); });
        });
      },
      [this, result] {
        // The lists are emptied whether or not generation succeeded, which also disables
        // "generate" until a script is added.
        OnClearScriptsList();
        SetStatus(result->ok ? "Generating Script status: Success"
                             : "Generating Script status: Failure - " + result->error);
        EndOperation();
      });
}
