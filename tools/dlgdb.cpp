#include "tools/dlgdb.h"

#include <cstdio>

#include "link/hcmd.h"
#include "link/hdebug.h"
#include "link/remotehcmd.h"
#include "resources/monitor_forms.h"
#include "ui/ui.h"
#include "ui/valuex.h"

namespace {

// A typed count or node id: the shared check's whole decimal number.
bool ParseDecimal(const std::string& text, uint32_t& value) {
  const auto v = ui::ReadNumber(text, {0, UINT32_MAX});
  if (!v) return false;
  value = static_cast<uint32_t>(*v);
  return true;
}

}  // namespace

DlgDb::DlgDb(ui::Ui& ui) : Form(resources::DebugMonitorForm()), ui_(ui), poster_(ui), worker_(ui) {
  Bind<DlgDb>({{"read", ui::Event::Clicked, &DlgDb::OnReadCounters},
               {"clearcounters", ui::Event::Clicked, &DlgDb::OnClearCounters},
               {"hostcounters", ui::Event::Clicked, &DlgDb::OnReadHostCounters},
               {"clear", ui::Event::Clicked, &DlgDb::OnClear}});
}

void DlgDb::OnInitDialog() {
  SetText("cfgaddress", "0");
  SetText("cfgdata", "0");
  ShowLog();
}

void DlgDb::SetCommandChannels(HCmd* cmd, RemoteHCmd* remote) {
  worker_.Stop();  // the scan uses the channels: it never waits out the modem here
  std::lock_guard guard(command_lock_);
  cmd_ = cmd;
  remote_ = remote;
}

bool DlgDb::HasCommandChannel() const {
  std::lock_guard guard(command_lock_);
  return cmd_ != nullptr;
}

// ---- The log (any thread)

void DlgDb::AddLogLine(const char* text) {
  {
    std::lock_guard guard(log_lock_);
    char line[256];
    std::snprintf(line, sizeof line, "%04u %s", line_number_++, text ? text : "");
    log_.AddLine(line);
  }
  ShowLog();
}

// The box shows the stored lines without the empty ones that fill the last
// 199 while fewer are stored, so that its end is the newest line.
void DlgDb::ShowLog() {
  poster_.PostCoalesced("db-log", [this] {
    std::string text = log_.GetLastLines(kShownLines);
    while (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0) text.resize(text.size() - 2);
    if (text == "\r\n") text.clear();
    SetText("log", text);
  });
}

void DlgDb::OnClear() {
  {
    std::lock_guard guard(log_lock_);
    log_.Clear();
    line_number_ = 1;
  }
  ShowLog();
}

// ---- Worker

void DlgDb::RunOnWorker(std::function<void(std::stop_token)> job) {
  worker_.RunCommand(*this, {"read", "clearcounters"}, [job = std::move(job)](std::stop_token stop) {
    job(stop);
    return std::function<void()>{};
  });
}

// ---- Read Counters

void DlgDb::OnReadCounters() {
  if (Busy()) return;
  if (!IsChecked("remote")) {
    RunOnWorker([this](std::stop_token stop) { ScanLocal(stop); });
    return;
  }
  uint16_t node = 0;
  uint32_t ramCount = 0, nvCount = 0;
  if (!GatherRemote(node, ramCount, nvCount)) return;
  RunOnWorker([this, node, ramCount, nvCount](std::stop_token) { ScanRemote(node, ramCount, nvCount); });
}

bool DlgDb::GatherRemote(uint16_t& node, uint32_t& ramCount, uint32_t& nvCount) {
  uint32_t id = 0;
  const bool ok = ParseDecimal(Text("node"), id) && id <= UINT16_MAX && ParseDecimal(Text("ramcount"), ramCount) &&
                  ParseDecimal(Text("nvcount"), nvCount) && ramCount <= kMaxRemoteCount && nvCount <= kMaxRemoteCount;
  if (!ok) {
    ui_.MessageBox("Erorr", "Wrong Parameters", ui::MsgIcon::Error);
    return false;
  }
  node = static_cast<uint16_t>(id);
  return true;
}

// One table, one counter at a time from index 0: a counter that cannot be
// read uses one of the spare failures and is read again; the table ends at
// the failure that finds none left. A read that failed for want of a port
// (the adapter was pulled) is no end of the table: the scan ends there with
// "error - not connected" (false).
bool DlgDb::ScanLocalTable(HCmd& cmd, uint8_t table, const char* format, const char* endLine,
                           std::stop_token stop) {
  int spare = kSpareFailures;
  for (uint32_t index = 0; index <= UINT16_MAX && !stop.stop_requested();) {
    uint16_t value = 0;
    if (cmd.GetParam(table, static_cast<uint16_t>(index), &value, 1, kReadMs, 0, kReadTries) > 0) {
      char line[64];
      std::snprintf(line, sizeof line, format, static_cast<int>(index), static_cast<unsigned>(value));
      AddLogLine(line);
      spare = kSpareFailures;
      ++index;
    } else if (!cmd.IsConnected()) {
      AddLogLine(kNotConnectedLine);
      return false;
    } else if (spare > 0) {
      --spare;
    } else {
      AddLogLine(endLine);
      return true;
    }
  }
  return true;
}

void DlgDb::ScanLocal(std::stop_token stop) {
  std::lock_guard guard(command_lock_);
  if (cmd_ == nullptr) return;
  if (!ScanLocalTable(*cmd_, kRamTable, "RamCnt[%02i] = %u", "end - RAM", stop) || stop.stop_requested()) return;
  ScanLocalTable(*cmd_, kNvTable, "NVCnt[%02i] = %u", "end - NV", stop);
}

// One remote read of `count` counters. A reply with fewer values than
// asked is a failed read like no reply: "error", and none of it is printed.
bool DlgDb::ScanRemoteTable(uint8_t table, uint16_t node, uint32_t count, const char* format) {
  uint16_t values[kMaxRemoteCount] = {};
  const uint16_t got = remote_ ? remote_->GetParam(table, 0, values, static_cast<uint16_t>(count), node) : 0;
  if (got == 0 || got < count) {
    AddLogLine("error");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(node), static_cast<int>(i),
                  static_cast<unsigned>(values[i]));
    AddLogLine(line);
  }
  return true;
}

void DlgDb::ScanRemote(uint16_t node, uint32_t ramCount, uint32_t nvCount) {
  std::lock_guard guard(command_lock_);
  if (!ScanRemoteTable(kRamTable, node, ramCount, "ID:%u KavelRamCnt[%02i] = %u")) return;
  AddLogLine("end - RAM");
  ScanRemoteTable(kNvTable, node, nvCount, "ID:%u KavelNVCnt[%02i] = %u");
}

// ---- Clear Counters

void DlgDb::OnClearCounters() {
  if (Busy()) return;
  if (!IsChecked("remote")) {
    if (HasCommandChannel()) RunOnWorker([this](std::stop_token) { ClearLocal(); });
    return;
  }
  uint32_t node = 0;
  if (!ParseDecimal(Text("node"), node) || node > UINT16_MAX) return;
  RunOnWorker([this, node](std::stop_token) { ClearRemote(static_cast<uint16_t>(node)); });
}

void DlgDb::ClearLocal() {
  std::lock_guard guard(command_lock_);
  if (cmd_ == nullptr) return;
  AddLogLine(cmd_->ClearCounters() ? "counters cleared" : "no response from node");
}

void DlgDb::ClearRemote(uint16_t node) {
  std::lock_guard guard(command_lock_);
  const bool cleared = remote_ != nullptr && remote_->ClearCounters(node);
  AddLogLine(cleared ? "Remote counters cleared" : "no response from remote ");
}

// ---- Read Host Counters (GUI thread)

void DlgDb::OnReadHostCounters() {
  HDebug* counters = counters_.load();
  if (counters == nullptr) return;
  for (uint32_t i = 0; i < counters->GetCount(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "HostCnt[%02u] = %u", i, counters->ReadAndClear(i));
    AddLogLine(line);
  }
}
