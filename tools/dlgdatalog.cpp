/*
 * Turns the packets delivered by the receiver's hook into a recording and live counters, and runs
 * a parse of a saved log beside it. SetReceiver connects the hook, which feeds the logger; the
 * logger answers through its observer calls, and these post their text to the form. A parse holds
 * parse_running_ from the button click until ParseDone has joined its thread, and parse_cancel_ is
 * the one signal sent into it.
 */
#include "tools/dlgdatalog.h"

#include <cstdio>
#include <filesystem>

#include "link/irec.h"
#include "resources/tool_forms.h"
#include "tools/snifferparser.h"
#include "ui/ui.h"

namespace {

constexpr const char* kErrorCaption = "Data Logger Error";

}  // namespace

DlgDataLog::DlgDataLog(ui::Ui& ui) : Form(resources::DataLoggerForm()), ui_(ui), poster_(ui), logger_(this) {
  Bind<DlgDataLog>({{"start", ui::Event::Clicked, &DlgDataLog::OnStart},
                    {"stop", ui::Event::Clicked, &DlgDataLog::OnStop},
                    {"clear", ui::Event::Clicked, &DlgDataLog::OnClear},
                    {"hexview", ui::Event::Clicked, &DlgDataLog::OnHexView},
                    {"parser", ui::Event::Clicked, &DlgDataLog::OnSnifferParser},
                    {"cancelparse", ui::Event::Clicked, &DlgDataLog::OnCancelParse}});
}

DlgDataLog::~DlgDataLog() {
  // The flag must be set before the join, otherwise closing the window would wait for the whole
  // parse.
  parse_cancel_ = true;
  JoinParse();
  logger_.Stop();
}

void DlgDataLog::OnInitDialog() {
  SetCheck("hexview", true);
  logger_.SetHexView(true);
  SetText("state", logger_.Recording() ? "Recording" : "Idle");
  ShowCounters(logger_.Received(), logger_.Saved());
}

void DlgDataLog::SetReceiver(IRec* rec, const char* portName, uint32_t* rxTailFlag, uint8_t* chipGeneration,
                             int* userLevel) {
  // The inputs are set before the hook is taken, so the first packet already finds them.
  logger_.SetInputs({rxTailFlag, chipGeneration, userLevel});
  if (!rec) {
    poster_.Post([this] { ui_.MessageBox("Receiver module not found", kErrorCaption, ui::MsgIcon::Error); });
    return;
  }
  rec_ = rec;
  // A null port name keeps the earlier suffix.
  if (portName) suffix_ = datalog::SafeSuffix(portName);
  rec->SetDataLogHook(this, &DlgDataLog::Hook);
}

void DlgDataLog::DetachReceiver() {
  if (rec_ == nullptr) return;
  rec_->SetDataLogHook(nullptr, nullptr);  // once it returns the hook no longer runs
  rec_ = nullptr;
}

void DlgDataLog::Hook(void* ctx, const RxPacketRecord* record) {
  if (record) static_cast<DlgDataLog*>(ctx)->logger_.OnPacket(*record);
}

void DlgDataLog::CountersChanged(uint32_t received, uint32_t saved) {
  poster_.PostCoalesced("datalog-counters", [this, received, saved] { ShowCounters(received, saved); });
}

void DlgDataLog::ShowCounters(uint32_t received, uint32_t saved) {
  SetTextF("counters", "Received:\t%u\r\nSaved:  \t%u", received, saved);
}

void DlgDataLog::RecordingFailed(const std::string& why) {
  // The text is captured by value because the caller's string may be gone when the post runs.
  poster_.Post([this, why] {
    SetText("state", "Idle");
    if (status_sink_) status_sink_("Data Logger: " + why);
    ui_.MessageBox(why, kErrorCaption, ui::MsgIcon::Error);
  });
}

void DlgDataLog::OnStart() {
  if (logger_.Recording()) return;
  // An earlier recording is only replaced when the user says so.
  const std::string path = datalog::DataLogger::PacketLogPath(folder_, suffix_);
  std::error_code ec;
  // On failure file_size returns the largest value, which is also above 0, so ec must be checked
  // too; a missing or empty file starts without the question.
  if (std::filesystem::file_size(path, ec) > 0 && !ec) {
    const int answer = ui_.MessageBox(path + " holds an earlier recording.\nOverwrite it?", "Data Logger",
                                      ui::MsgIcon::Question, ui::MsgButtons::YesNo);
    if (answer != ui::IDYES) return;
  }
  std::string error;
  if (!logger_.Start(folder_, suffix_, error)) {
    ui_.MessageBox("Cannot open file for writing\n" + error, kErrorCaption, ui::MsgIcon::Error);
    return;
  }
  SetText("state", "Recording");
}

void DlgDataLog::OnStop() {
  logger_.Stop();
  SetText("state", "Idle");
}

void DlgDataLog::OnClear() { logger_.Clear(); }

void DlgDataLog::OnHexView() { logger_.SetHexView(IsChecked("hexview")); }

void DlgDataLog::OnSnifferParser() {
  if (parse_running_) return;
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = "Txt Files (*.txt)|*.txt||";
  const std::optional<std::string> chosen = ui_.FileDialog(request);
  if (!chosen) return;
  // Assigning to a thread that is still joinable ends the program, so the last one is joined
  // first. JoinParse also clears parse_running_, so it must come before the flag is set below.
  JoinParse();
  SetText("counters", "Sniffer Parsing in Process...");
  Enable("parser", false);
  Enable("cancelparse", true);
  Get<ui::RangeControl>("parseprogress").SetPos(0);
  parse_cancel_ = false;
  parse_running_ = true;
  parse_ = std::thread([this, log = *chosen] {
    const sniffer::ParseOutputs outputs = sniffer::OutputsBeside(log);
    sniffer::CSnifferParser parser;
    parser.SetProgress([this](uint64_t done, uint64_t total) {
      // For example, 50 of 200 gives 25; a total of 0 gives 0 instead of dividing by zero.
      const int percent = total ? static_cast<int>(done * 100 / total) : 0;
      poster_.PostCoalesced("datalog-parse", [this, percent] {
        Get<ui::RangeControl>("parseprogress").SetPos(percent);
      });
      return !parse_cancel_.load();
    });
    // These pointers borrow from log and outputs, which live until the lambda returns, after Run.
    const char* argv[] = {"", log.c_str(), outputs.csv.c_str(), outputs.report.c_str()};
    const int result = parser.Run(4, argv);
    const std::string error = parser.Error();
    poster_.Post([this, result, error] { ParseDone(result, error); });
  });
}

// Only asks: the buttons change back in ParseDone, once the worker has returned from Run.
void DlgDataLog::OnCancelParse() { parse_cancel_ = true; }

void DlgDataLog::ParseDone(int result, const std::string& error) {
  // The worker posts this call as its last step, so the join is short.
  JoinParse();
  Enable("parser", true);
  Enable("cancelparse", false);
  if (result == sniffer::CSnifferParser::kOk) {
    Get<ui::RangeControl>("parseprogress").SetPos(100);
    SetText("counters", "Sniffer Parsing Success!");
  } else {
    SetText("counters", "Sniffer Parsing Failed" + (error.empty() ? std::string() : "\r\n" + error));
  }
}

void DlgDataLog::JoinParse() {
  if (parse_.joinable()) parse_.join();
  parse_running_ = false;
}
