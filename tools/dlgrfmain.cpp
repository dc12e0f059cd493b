#include "tools/dlgrfmain.h"

#include <cstdio>

#include "link/hcfg.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/nodesettings.h"
#include "link/rxrecord.h"
#include "link/txsettings.h"
#include "resources/monitor_forms.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kKindValid = 0;
constexpr uint8_t kKindInvalid = 1;

// Transmit profile of every packet the window sends.
constexpr uint8_t kService = 1;
constexpr uint8_t kPriority = 1;
constexpr uint8_t kGain = 7;
constexpr uint8_t kHops = 8;

std::vector<std::string> Cells(const DlgRFMain::Row& row) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "0x%08X", row.serial);
  return {std::to_string(row.plcNode), std::to_string(row.linkId), serial, row.valid ? "Valid" : "Invalid",
          row.hasValue ? std::to_string(row.value) : "N/A"};
}

}  // namespace

DlgRFMain::DlgRFMain(ui::Ui& ui) : Form(resources::RfMainForm()), ui_(ui), poster_(ui), sender_(ui) {
  On("poll", ui::Event::Clicked, [this] { CommandSelected(kRfPoll); });
  On("clearcounter", ui::Event::Clicked, [this] { CommandSelected(kRfClearCounter); });
  On("startperiodic", ui::Event::Clicked, [this] { CommandSelected(kRfStartPeriodic); });
  On("stopperiodic", ui::Event::Clicked, [this] { CommandSelected(kRfStopPeriodic); });
  // The title follows the node's address each time the window is shown or hidden.
  On("", ui::Event::Show, [this] { UpdateTitle(); });
  On("", ui::Event::Close, [this] { UpdateTitle(); });
}

// The hook is the owner's to remove (Stop), while the reception engine exists.
DlgRFMain::~DlgRFMain() {
  {
    std::lock_guard guard(jobs_lock_);
    stopping_ = true;
    jobs_.clear();
  }
  sender_.Stop();
}

void DlgRFMain::OnInitDialog() { ShowRows(); }

void DlgRFMain::Initialize(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd) {
  {
    std::lock_guard guard(lock_);
    rec_ = rec;
    tx_ = tx;
    cfg_ = cfg;
    cmd_ = cmd;
  }
  if (!sender_.Busy()) {
    {
      std::lock_guard guard(jobs_lock_);
      stopping_ = false;
      sending_ = true;
    }
    sender_.Start([this](std::stop_token stop) { SenderLoop(stop); });
  }
  if (rec) rec->SetRfHook(this, &DlgRFMain::OnPacket);
}

void DlgRFMain::Stop() {
  IRec* rec;
  {
    std::lock_guard guard(lock_);
    rec = rec_;
    rec_ = nullptr;
  }
  if (rec) rec->SetRfHook(nullptr, nullptr);
  {
    std::lock_guard guard(jobs_lock_);
    stopping_ = true;
    jobs_.clear();
  }
  jobs_changed_.notify_all();
  sender_.Stop();  // the packet on its way ends at the stop
  std::lock_guard guard(lock_);
  tx_ = nullptr;
  cfg_ = nullptr;
  cmd_ = nullptr;
}

std::vector<DlgRFMain::Row> DlgRFMain::Rows() const {
  std::lock_guard guard(lock_);
  return rows_;
}

uint32_t DlgRFMain::ReportSerial(const uint8_t* p) {
  return static_cast<uint32_t>(p[5]) << 24 | static_cast<uint32_t>(p[4]) << 16 | static_cast<uint32_t>(p[7]) << 8 |
         p[6];
}

// ---- The packet hook (indication thread)

void DlgRFMain::OnPacket(void* ctx, const RxPacketRecord* record) {
  auto* self = static_cast<DlgRFMain*>(ctx);
  if (record == nullptr || record->port != kPort) return;
  const uint8_t* p = record->payload;
  const std::size_t size = record->payloadSize;
  const uint16_t node = record->originator;
  if (size >= kReportSize && p[1] == kReportMarker) {
    if (p[2] != kKindValid && p[2] != kKindInvalid) return;
    if (p[2] == kKindValid) {
      self->OnReportValid(node, p[3], ReportSerial(p));
    } else {
      self->OnReportInvalid(node, p[3], ReportSerial(p));
    }
    self->SendReportAck(node, p, size);
  } else if (size >= kResponseSize && p[1] == kCommandMarker) {
    self->OnResponse(p[0], node, static_cast<uint16_t>(p[2] << 8 | p[3]));
  }
}

void DlgRFMain::OnReportValid(uint16_t plcNode, uint8_t linkId, uint32_t serial) {
  {
    std::lock_guard guard(lock_);
    Row row{plcNode, linkId, serial, true, false, 0};
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.serial == serial; });
    if (it != rows_.end()) {
      *it = row;
    } else {
      rows_.push_back(row);
    }
  }
  ShowRows();
}

void DlgRFMain::OnReportInvalid(uint16_t plcNode, uint8_t linkId, uint32_t serial) {
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const Row& r) { return r.serial == serial && r.plcNode == plcNode; });
    if (it == rows_.end()) return;
    it->linkId = linkId;
    it->valid = false;
  }
  ShowRows();
}

void DlgRFMain::OnResponse(uint8_t linkId, uint16_t plcNode, uint16_t value) {
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const Row& r) { return r.linkId == linkId && r.plcNode == plcNode; });
    if (it == rows_.end()) return;
    it->hasValue = true;
    it->value = value;
  }
  ShowRows();
}

// Any thread: the list control follows the rows on the GUI thread.
void DlgRFMain::ShowRows() {
  poster_.PostCoalesced("rf-rows", [this] {
    const std::vector<Row> rows = Rows();
    auto& list = Get<ui::ListView>("remotes");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string> cells = Cells(rows[i]);
      const int at = static_cast<int>(i);
      if (at >= list.ItemCount()) list.InsertItem(at, cells[0]);
      for (int c = 0; c < static_cast<int>(cells.size()); ++c) list.SetItemText(at, c, cells[static_cast<std::size_t>(c)]);
    }
  });
}

// ---- Sending (sender thread)

void DlgRFMain::SendReportAck(uint16_t plcNode, const uint8_t* payload, std::size_t size) {
  std::vector<uint8_t> ack(payload, payload + size);
  ack[1] = kAckMarker;
  Send(plcNode, std::move(ack));
}

void DlgRFMain::SendRfCommand(uint8_t linkId, uint16_t plcNode, uint8_t command) {
  Send(plcNode, {linkId, kCommandMarker, command});
}

void DlgRFMain::Send(uint16_t destination, std::vector<uint8_t> payload) {
  Enqueue([this, destination, payload = std::move(payload)] {
    HTx* tx;
    {
      std::lock_guard guard(lock_);
      tx = tx_;
    }
    if (tx == nullptr) return;
    TxSettings profile;
    profile.SetDestinationId(destination);
    profile.SetAddressing(kAddrIntraUnicast);
    profile.SetService(kService);
    profile.SetPriority(kPriority);
    profile.SetGain(kGain);
    profile.SetHops(kHops);
    profile.SetPort(kPort);
    profile.SetPayload(payload);
    uint8_t status = 0;
    tx->SendPacket(profile, &status, nullptr, HTx::kNoNumber);  // a refused send is not reported
  });
}

void DlgRFMain::Enqueue(std::function<void()> job) {
  {
    std::lock_guard guard(jobs_lock_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  jobs_changed_.notify_all();
}

// Worker: the packets in the order they were queued, until the stop.
void DlgRFMain::SenderLoop(std::stop_token stop) {
  std::unique_lock guard(jobs_lock_);
  while (jobs_changed_.wait(guard, stop, [&] { return !jobs_.empty(); })) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    guard.unlock();
    job();
    guard.lock();
    busy_ = false;
    jobs_changed_.notify_all();
  }
  sending_ = false;
  jobs_changed_.notify_all();
}

void DlgRFMain::WaitSent() {
  std::unique_lock guard(jobs_lock_);
  jobs_changed_.wait(guard, [&] { return stopping_ || !sending_ || (jobs_.empty() && !busy_); });
}

// ---- Buttons and title (GUI thread)

void DlgRFMain::CommandSelected(uint8_t command) {
  const std::vector<int> selected = Get<ui::ListView>("remotes").SelectedRows();
  if (selected.empty()) {
    ui_.MessageBox("Please Select Node", "Error", ui::MsgIcon::Error);
    return;
  }
  const std::vector<Row> rows = Rows();
  for (int i : selected) {
    if (i < static_cast<int>(rows.size())) {
      SendRfCommand(rows[static_cast<std::size_t>(i)].linkId, rows[static_cast<std::size_t>(i)].plcNode, command);
    }
  }
}

void DlgRFMain::UpdateTitle() {
  Enqueue([this] {
    HCfg* cfg;
    {
      std::lock_guard guard(lock_);
      cfg = cfg_;
    }
    if (cfg == nullptr) return;
    cfg->RefreshAddress();
    NodeSettings settings;
    cfg->GetNodeSettings(&settings);
    char title[64];
    std::snprintf(title, sizeof title, "RF Main - NetID: %u, NodeID: %u", settings.networkId, settings.nodeId);
    poster_.Post([this, text = std::string(title)] { SetTitle(text); });
  });
}
