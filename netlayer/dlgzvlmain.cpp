/*
 * Joins the modem's network layer to the console window. Frames arrive through the hook on the
 * network-layer thread, are logged and counted there, and reach the controls as posted closures.
 * Reads run the other way: Refresh asks transfer_ for a pass, and its end comes back through the
 * ZvlTransferSink overrides, which post the values to the GUI. Address reads for the title and
 * short modem commands have one worker thread each, so a button press does not wait for the modem.
 * Init has to publish the link pointers and transfer_ before requests do anything, and Stop takes
 * the pointers away again before it joins the workers.
 */
#include "netlayer/dlgzvlmain.h"

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/lebytes.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvladmission.h"
#include "netlayer/zvlforms.h"
#include "platform/dbgconsole.h"
#include "platform/shared.h"

namespace {

constexpr uint8_t kNetLayerType = 5;
constexpr uint8_t kStateColumn = 5;  // frame offset of the first payload byte
// Goes with two zero addresses when a frame reports the connection gone; it is the largest value
// the uint8_t distance parameter can carry.
constexpr uint16_t kLostDistance = 255;
constexpr int kExpertLevel = 3;
constexpr uint16_t kInterfaceEnableItem = 8;  // table 3: 0 = network-layer interface disabled

}  // namespace

DlgZVLMain::DlgZVLMain(ui::Ui& ui)
    : Form(netlayer::ZvlMainForm()), ui_(ui), poster_(ui), logger_(ui), debug_(ui), cnc_(ui), config_(ui), config_user_(ui),
      tools_(ui) {
  BindButtons();
  // The callback just wakes the title worker, so showing a tool window does not hold up the GUI
  // thread while the modem is asked for its address.
  logger_.SetAddressRefresh([this] { RequestTitle(); });
  debug_.Init(&counters_);
  debug_.SetAddressRefresh([this] { RequestTitle(); });
  // The neighbour-network requests carry the window's node; the console
  // always asks its own modem.
  networks_.SetRequests(
      [this](uint16_t) {
        // Init stores cmd and creates transfer_ under one lock, so a non-null cmd also means that
        // transfer_ may be dereferenced. Before Init and after Stop the request is dropped.
        if (!LinkReady()) return;
        RequestTitle();
        transfer_->RequestNnd();
      },
      [this](uint16_t) {
        if (!LinkReady()) return;
        RunCommand([this] { transfer_->ClearNnd(); });
      });
}

// Every button of the console and the window it opens, in one place.
void DlgZVLMain::BindButtons() {
  Bind<DlgZVLMain>({{"", ui::Event::Show, &DlgZVLMain::OnShowChange},
                    {"admission", ui::Event::Clicked, &DlgZVLMain::OnAdmissionButton},
                    {"parsed", ui::Event::Clicked, &DlgZVLMain::OnParsedPackets},
                    {"configuration", ui::Event::Clicked, &DlgZVLMain::OnConfiguration},
                    {"refresh", ui::Event::Clicked, &DlgZVLMain::Refresh},
                    {"clear", ui::Event::Clicked, &DlgZVLMain::OnClear},
                    {"init", ui::Event::Clicked, &DlgZVLMain::OnInitButton},
                    {"leave", ui::Event::Clicked, &DlgZVLMain::OnLeaveNetwork},
                    {"nodeinfo", ui::Event::Clicked, &DlgZVLMain::OnNodeInfo},
                    {"autorefresh", ui::Event::Clicked, &DlgZVLMain::OnAutoRefresh}});
  On("debugcounters", ui::Event::Clicked, [this] { debug_.Show(); });
  On("neighbors", ui::Event::Clicked, [this] { networks_.Show(); });
  On("sntable", ui::Event::Clicked, [this] { cnc_.Show(); });
  On("topology", ui::Event::Clicked, [this] { tools_.Topology().Show(); });
  On("nodekey", ui::Event::Clicked, [this] { tools_.NodeKey().Show(); });
  On("v3params", ui::Event::Clicked, [this] { tools_.V3Params().Show(); });
}

DlgZVLMain::~DlgZVLMain() {
  // The threads are joined first because they call into or post to the windows destroyed below.
  // The flag skips the loop when OnInitDialog never created them.
  Stop();
  if (windows_created_) {
    for (ui::Form* f : std::initializer_list<ui::Form*>{&logger_, &debug_, &networks_, &cnc_, &config_, &config_user_}) {
      ui_.DestroyModeless(*f);
    }
  }
}

void DlgZVLMain::OnInitDialog() {
  if (windows_created_) return;
  for (ui::Form* f : std::initializer_list<ui::Form*>{&logger_, &debug_, &networks_, &cnc_, &config_, &config_user_}) {
    ui_.CreateModeless(*f);
  }
  tools_.Create();
  windows_created_ = true;
}

// Returns a copy, so no caller holds links_mutex_ while it talks to the modem. Stop can clear
// links_ while such a copy is in use; the pointers in it stay usable because Stop joins the
// workers before the link objects go.
DlgZVLMain::Links DlgZVLMain::GetLinks() const {
  std::lock_guard guard(links_mutex_);
  return links_;
}

bool DlgZVLMain::LinkReady() const { return GetLinks().cmd != nullptr; }

ZvlParamBlock DlgZVLMain::Params() const {
  // The lock covers the moment Init assigns transfer_. Before that callers get a default block, so
  // the display methods can run without a modem.
  std::lock_guard guard(links_mutex_);
  return transfer_ ? transfer_->Block() : ZvlParamBlock{};
}

AdmissionTable DlgZVLMain::Admission() const {
  std::lock_guard guard(admission_mutex_);
  return admission_;
}

void DlgZVLMain::SetAdmission(const AdmissionTable& table) {
  std::lock_guard guard(admission_mutex_);
  admission_ = table;
}

// ---- Life

void DlgZVLMain::Init(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd, int* userLevel, RemoteHCmd* remote) {
  // Returns before initialized_ is set, so a call without a modem does not use up the one
  // initialisation and a later call with a modem still works.
  if (cmd == nullptr) return;
  {
    std::lock_guard guard(links_mutex_);
    if (initialized_) return;
    initialized_ = true;
    links_ = {rec, tx, cfg, cmd, remote};
    user_level_ = userLevel;
    transfer_ = std::make_unique<ZvlParamTransfer>(*cmd, static_cast<ZvlTransferSink&>(*this), &ui::DialogJobs::Of(ui_));
  }
  // The list and the counts are reset before the hook is installed; done afterwards, the reset
  // could wipe counts from frames that had already arrived.
  SetAdmission(AdmissionTable{});
  for (auto& c : counters_) c.store(0);
  rx_echo_.store(0);
  tx_echo_.store(0);
  bit_rate_.store(0.0);
  refresh_requested_.store(false);
  cmd->SetNetLayerHook(this, &DlgZVLMain::IndicationCallback);
  // Init may run on any thread and these steps touch controls, so they are posted. The closures
  // reach the modem through RunCommand, which keeps the table window's steps in one queue with the
  // other commands.
  Post([this, cmd, cfg] {
    DlgZVLCNC::Requests requests;
    requests.run = [this](std::function<void()> step) { RunCommand(std::move(step)); };
    requests.readTable = [this] {
      if (!transfer_->RequestSnTable()) cnc_.ShowFailure();
    };
    requests.clearTable = [this] { return transfer_->ClearSnTable(); };
    requests.table = [this] { return transfer_->CurrentSnTable(); };
    cnc_.Init(cmd, std::move(requests));
    tools_.Init(cmd, cfg, [this](std::function<void()> step) { RunCommand(std::move(step)); });
    Ctl("topology").SetToolTip("Topology Window");
    ShowEchoState();
  });
  logger_.Init(rec, cfg);
  // Each window learns the result of the write pass that serves its own
  // request, never that of a pass another window asked for.
  const auto accessFor = [this](std::atomic<uint64_t>& writePass) {
    return ZvlConsoleAccess{[this] { return transfer_->Block(); },
                            [this](const ZvlEdits& edits) {
                              transfer_->EditBlock([&](ZvlParamBlock& b) { ApplyEdits(edits, b); });
                            },
                            [this](uint16_t) { transfer_->RequestRead(); },
                            [this, &writePass](uint16_t) { writePass.store(transfer_->RequestWrite()); },
                            [this](uint16_t) { transfer_->DefaultConfiguration(); }};
  };
  config_.Init(accessFor(config_write_pass_), cfg, cmd, tx, rec, remote);
  config_user_.Init(accessFor(config_user_write_pass_), cfg, cmd, tx, rec, remote);
  // Started after both configuration windows have been initialised, because the end of a read pass
  // calls straight into them.
  transfer_->Start();
  title_thread_.Start([this](std::stop_token st) { TitleLoop(st); }, JosPriority::Normal, "zvl-title");
  command_thread_.Start([this](std::stop_token st) { CommandLoop(st); }, JosPriority::Normal, "zvl-command");
  uint16_t flag = 0;
  // Runs on the caller's thread, so Init returns after the answer or the last try. A result of 1
  // means the one word was read; on any other result RemoteHCmd keeps the setting it had.
  if (remote != nullptr && cmd->GetParam(6, zvlword::kEncryption, &flag, 1, ZvlParamTransfer::kReadMs, 0,
                                         ZvlParamTransfer::kTries) == 1) {
    remote->SetEncrypted(static_cast<uint8_t>(flag & 0xFF));
  }
}

void DlgZVLMain::SetInitCallback(void* ctx, InitCallback fn) {
  std::lock_guard guard(links_mutex_);
  init_ctx_ = ctx;
  init_fn_ = fn;
}

void DlgZVLMain::Stop() {
  // The auto-refresh thread goes first because it keeps asking for new passes. transfer_ goes last
  // because commands still in the queue may call it; the object itself is kept, so Params works
  // after Stop.
  auto_thread_.Stop();
  config_.Stop();
  config_user_.Stop();
  debug_.Stop();
  cnc_.Stop();
  tools_.Stop();
  Links links;
  {
    std::lock_guard guard(links_mutex_);
    // Copied out so that the hook is released without links_mutex_ held. The hook takes that mutex
    // through GetLinks, so waiting here for a running hook with the lock held would deadlock.
    links = links_;
    links_ = {};  // the link objects may go once Stop returns
  }
  // Once the setter returns the hook is no longer running.
  if (links.cmd != nullptr) links.cmd->SetNetLayerHook(nullptr, nullptr);
  title_thread_.Stop();
  command_thread_.Stop();
  if (transfer_) transfer_->Stop();
}

// ---- Refresh and fill

void DlgZVLMain::Refresh() {
  // shown_ is set by the first show and not cleared by hiding, so a hidden console still refreshes
  // once it has been open.
  if (!shown_.load() || !LinkReady()) return;
  // Set before the pass is requested, so that even a pass that ends at once finds it and fills the
  // console.
  refresh_requested_.store(true);
  RequestTitle();
  transfer_->RequestRead();
}

void DlgZVLMain::OnSnTableDone(bool complete) {
  Post([this, complete] { complete ? cnc_.ShowTable() : cnc_.ShowFailure(); });
}

void DlgZVLMain::OnWriteDone(bool ok) {
  // For example, if config_ stored pass 7 and config_user_ stored pass 8, the end of pass 7 shows
  // a status in config_ alone. A stored 0 means that the window has not asked for a write.
  const uint64_t pass = transfer_->WritePassNumber();
  if (config_write_pass_.load() == pass) config_.ShowStatus(ok);
  if (config_user_write_pass_.load() == pass) config_user_.ShowStatus(ok);
}

void DlgZVLMain::OnNndDone() {
  // The record travels in the closure by value, so a later pass cannot change what this post
  // displays.
  const NndRecord record = transfer_->CurrentNnd();
  Post([this, record] { networks_.ShowRecord(record); });
}

void DlgZVLMain::OnReadDone(bool complete) {
  // Without stopping auto refresh here, its loop would go on requesting a pass every 2000 ms from
  // a modem that does not answer. The pending fill request is dropped too, so it cannot attach
  // itself to a later pass.
  if (!complete) {
    config_.ShowReadFailure();
    config_user_.ShowReadFailure();
    refresh_requested_.store(false);
    Post([this] {
      SetCheck("autorefresh", false);
      StopAutoRefresh();
      ClearReadFields();
    });
    return;
  }
  config_.ShowParams(0);
  config_user_.ShowParams(0);
  const ZvlParamBlock b = transfer_->Block();
  // Taking and clearing the flag in one step gives one fill for the requests made so far. A pass
  // started by a configuration window finds it false and updates just the echo texts here.
  const bool fill = refresh_requested_.exchange(false);
  Post([this, b, fill] {
    ShowEchoState();
    if (fill) Fill(b);
  });
}

void DlgZVLMain::Fill(const ZvlParamBlock& b) {
  const bool base = IsBase(b);
  // The level is an int shared with its owner, hence LoadShared; without a pointer the user counts
  // as not expert.
  const bool expert = user_level_ != nullptr && LoadShared(*user_level_) == kExpertLevel;
  // Runs before the station type is set, because ShowStationStatus may write "Remote Station"
  // itself; during a fill the type taken from the block has the last word.
  ShowStationStatus(static_cast<uint8_t>(b.t7[zvlword::kStationState] & 0xFF));
  SetText("stationtype", base ? "Base Station" : "Remote Station");
  for (const FillStep& s : ConsoleFillSteps(expert, base, b.f1024[zvlword::kLegacyModeBit] != 0)) {
    ui::Control& c = Ctl(s.control);
    switch (s.op) {
      case FillOp::Show: c.SetVisible(true); break;
      case FillOp::Hide: c.SetVisible(false); break;
      case FillOp::Enable: c.SetEnabled(true); break;
      case FillOp::Disable: c.SetEnabled(false); break;
      case FillOp::Caption: break;
    }
    // The caption is independent of the operation: a step may show or enable a control and rename
    // it as well, while FillOp::Caption changes the text alone.
    if (s.caption != nullptr) c.SetText(s.caption);
  }
  ShowEchoState();
  ShowConnection(b.t6[zvlword::kNcAddress], b.t6[zvlword::kParentAddress],
                 static_cast<uint8_t>(b.t6[zvlword::kNcDistance] & 0xFF));
}

void DlgZVLMain::ClearReadFields() {
  // A failed read shows no value it did not read: the fields filled from the
  // parameter block go empty beside the failure text.
  for (const char* name : {"stationstatus", "stationtype", "ncaddress", "parentaddress", "ncdistance"}) SetText(name, "");
  Ctl("stationstatus").SetColors(ui::kNoColor, ui::kNoColor);
  // Reset with the controls, so that StationStatusShown does not go on reporting a state the
  // window no longer displays.
  status_view_ = StationStatusView{};
}

void DlgZVLMain::ShowEchoState() {
  // The totals are loaded when this runs, not when it was posted, so after a burst of frames even
  // the first queued update shows the latest counts.
  const EchoTexts t = EchoState(IndicationMask(Params()), rx_echo_.load(), tx_echo_.load(), bit_rate_.load());
  SetText("rx", t.rx);
  SetText("tx", t.tx);
  SetText("rate", t.rate);
}

void DlgZVLMain::ShowConnection(uint16_t ncAddress, uint16_t parentAddress, uint8_t distance) {
  // The addresses come from the caller, but the kInErm word comes from the last parameter block,
  // because the connection frames do not supply it.
  const ConnectionTexts t = Connection(ncAddress, parentAddress, distance, Params().t7[zvlword::kInErm] != 0);
  SetText("ncaddress", t.ncAddress);
  SetText("parentaddress", t.parentAddress);
  SetText("ncdistance", t.ncDistance);
  RequestTitle();
}

void DlgZVLMain::ShowStationStatus(uint8_t state) {
  status_view_ = StationStatus(IsBase(Params()), state);
  SetText("stationstatus", status_view_.text);
  const Rgb& bg = status_view_.background;
  Ctl("stationstatus").SetColors(ui::Rgb(0, 0, 0), ui::Rgb(bg.r, bg.g, bg.b));
  if (status_view_.remoteStation) SetText("stationtype", "Remote Station");
  RequestTitle();
}

void DlgZVLMain::SetStatusLine(const std::string& text) {
  Post([this, text] { SetText("status", text); });
}

// ---- Title

void DlgZVLMain::RequestTitle() {
  // Requests are a flag, not a queue: if three callers ask while the worker is busy, one more
  // round follows. Without a running worker the request is dropped.
  if (!title_thread_.Running()) return;
  {
    std::lock_guard guard(title_mutex_);
    title_requested_ = true;
  }
  title_wake_.notify_all();
}

void DlgZVLMain::TitleLoop(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(title_mutex_);
      if (!title_wake_.wait(lock, stop, [this] { return title_requested_; })) return;
      // Cleared before the read, so a request that arrives during the read starts another round
      // instead of being lost.
      title_requested_ = false;
    }
    HCfg* cfg = GetLinks().cfg;
    if (cfg == nullptr) continue;
    {
      const ui::DialogJobs::Running job(ui::DialogJobs::Of(ui_));
      cfg->RefreshAddress();
    }
    // One set of identities goes to all five titles in a single post, so the windows do not show
    // different nodes.
    const NodeIds ids = cfg->GetNodeIds();
    Post([this, ids] {
      SetTitle(NodeTitle("Management (SAT)", ids));
      logger_.SetNodeTitle(ids);
      debug_.SetNodeTitle(ids);
      networks_.SetNode(ids);
      cnc_.SetNodeTitle(ids);
    });
  }
}

// ---- Indications

void DlgZVLMain::IndicationCallback(void* ctx, const uint8_t* frame, uint16_t count, uint32_t extra) {
  static_cast<DlgZVLMain*>(ctx)->OnManagementIndication(frame, count, static_cast<uint16_t>(extra));
}

// Runs on the network-layer thread: atomics are changed here and controls through posts. The frame
// is logged before it is examined, so short frames and other types appear in the log as well.
void DlgZVLMain::OnManagementIndication(const uint8_t* frame, uint16_t count, uint16_t extra) {
  logger_.AddRecord(frame, count, extra);
  const uint8_t command = count > 4 ? frame[4] : 0;
  // The top three bits are the type and the low five the operation: 0xB4 gives type 5 and op 20. A
  // frame of four bytes or fewer has command 0, hence type 0, and skips the switch.
  const uint8_t type = command >> 5, op = command & 31;
  auto field8 = [&](std::size_t at) -> std::optional<uint8_t> {
    return at < count ? std::optional<uint8_t>(frame[at]) : std::nullopt;
  };
  auto field16 = [&](std::size_t at) -> std::optional<uint16_t> {
    // Both bytes must lie inside the frame: reading at 7 needs a count of at least 9.
    return at + 2 <= count ? std::optional<uint16_t>(le::Get16(frame + at)) : std::nullopt;
  };
  auto count_up = [this](ZvlCounter c) { ++counters_[static_cast<std::size_t>(c)]; };
  if (type == kNetLayerType) {
    switch (op) {
      case 20:
        // The state byte is captured by value, so the posted closure does not depend on the frame
        // buffer. The change is counted even when the byte is absent.
        if (const auto state = field8(kStateColumn)) Post([this, s = *state] { ShowStationStatus(s); });
        count_up(ZvlCounter::kStateChanges);
        break;
      case 21:
        ++rx_echo_;
        break;
      case 22:
        ++tx_echo_;
        break;
      case 24:
        AnswerAdmissionRequest(GetLinks().cmd, frame, count);
        break;
      case 26:
      case 28: {
        // The frame holds the parent at 5 and 6, the base at 7 and 8 and the distance at 9, so a
        // whole one has at least 10 bytes. With 9 bytes the distance is missing and the old
        // connection stays on screen, but op 26 still sets the connected status. ShowConnection
        // takes the base first, the reverse of the frame's order.
        const auto parent = field16(5), base = field16(7);
        const auto distance = field8(9);
        // A frame too short to carry the connection changes none of its
        // fields: no 0 shown for an address that did not come.
        const bool whole = parent && base && distance;
        Post([this, whole, parent = parent.value_or(0), base = base.value_or(0), distance = distance.value_or(0), op] {
          if (whole) ShowConnection(base, parent, distance);
          if (op == 26) ShowStationStatus(static_cast<uint8_t>(StationState::kConnectedToNetwork));
        });
        if (op == 26) count_up(ZvlCounter::kConnections);
        break;
      }
      case 27:
        count_up(ZvlCounter::kDisconnections);
        Post([this] {
          ShowConnection(0, 0, kLostDistance);
          ShowStationStatus(static_cast<uint8_t>(StationState::kNoParent));
        });
        break;
      // Unlike op 27, this blanks the connection but leaves the station status and the
      // disconnection counter alone.
      case 29:
        Post([this] { ShowConnection(0, 0, kLostDistance); });
        break;
      case 31:
        RequestTitle();
        break;
      default:
        break;
    }
  }
  // Posted for every frame after the counts have changed, so the display includes the frame just
  // handled.
  Post([this] { ShowEchoState(); });
  logger_.RefreshIfAuto();
}

// The lock is held just while the answer is built from the list. Sending happens after its
// release, so the GUI thread does not wait for the modem to get at the admission list.
void DlgZVLMain::AnswerAdmissionRequest(HCmd* cmd, const uint8_t* frame, uint16_t count) {
  std::optional<std::vector<uint8_t>> answer;
  {
    std::lock_guard guard(admission_mutex_);
    answer = BuildAdmissionAnswer(admission_, frame, count);
  }
  if (!answer) {
    DbgPrintf("Admission request of %u bytes ignored: no serial number\n", static_cast<unsigned>(count));
    return;
  }
  if (cmd != nullptr) cmd->NlCommand4(answer->data(), static_cast<uint8_t>(answer->size()));
}

// ---- Buttons

void DlgZVLMain::OnShowChange() {
  // Has to come before Refresh, which does nothing while shown_ is false.
  shown_.store(true);
  Refresh();
}

void DlgZVLMain::OnCancel() {
  SetCheck("autorefresh", false);
  StopAutoRefresh();
  Hide();
  // Still asks for a pass although the window is hidden, because shown_ stays true.
  Refresh();
}

void DlgZVLMain::OnAutoRefresh() {
  if (!IsChecked("autorefresh")) {
    StopAutoRefresh();
    return;
  }
  // A thread that is already running is left alone, so there is one loop at a time. The first
  // refresh comes at once and the next after 2000 ms; a stop request ends the sleep and the loop.
  if (auto_thread_.Running()) return;
  auto_thread_.Start(
      [this](std::stop_token stop) {
        do {
          Refresh();
        } while (jos_sleep(kAutoRefreshMs, stop));
      },
      JosPriority::BelowNormal, "zvl-autorefresh");
}

// The auto-refresh thread never waits for the GUI thread, so joining it here is safe.
void DlgZVLMain::StopAutoRefresh() { auto_thread_.Stop(); }

void DlgZVLMain::OnAdmissionButton() {
  const Links links = GetLinks();
  if (links.cmd == nullptr) return;
  if (IsBase(Params())) {
    DlgZVLAdmission dialog(ui_);
    // The dialog works on the live list and its mutex, not on a copy, because the network-layer
    // thread goes on answering admission requests from that list while the dialog is open.
    dialog.DoModal(admission_, admission_mutex_, links.cfg);
  } else {
    tools_.VirtualDistance().Show();
  }
}

void DlgZVLMain::OnParsedPackets() { logger_.Show(); }

void DlgZVLMain::OnConfiguration() {
  // The level is read at each click, so a change of level takes effect the next time the button is
  // pressed.
  if (user_level_ != nullptr && LoadShared(*user_level_) == kExpertLevel) {
    config_.Show();
  } else {
    config_user_.Show();
  }
}

void DlgZVLMain::OnClear() {
  // Resets the echo totals and the rate; the debug counters are left alone and have their own
  // clear button.
  rx_echo_.store(0);
  tx_echo_.store(0);
  bit_rate_.store(0.0);
  ShowEchoState();
}

void DlgZVLMain::OnInitButton() {
  void* ctx = nullptr;
  InitCallback fn = nullptr;
  {
    std::lock_guard guard(links_mutex_);
    ctx = init_ctx_;
    fn = init_fn_;
  }
  // Called after the lock is released: links_mutex_ is not recursive, so a callback that came back
  // into Params or SetInitCallback would otherwise deadlock.
  if (ctx != nullptr && fn != nullptr) fn(ctx);
}

void DlgZVLMain::RunCommand(std::function<void()> command) {
  {
    std::lock_guard guard(command_mutex_);
    commands_.push_back(std::move(command));
  }
  command_wake_.notify_all();
}

void DlgZVLMain::CommandLoop(std::stop_token stop) {
  while (true) {
    std::function<void()> command;
    {
      std::unique_lock lock(command_mutex_);
      // On a stop request the wait returns the predicate's value, so the loop ends only once the
      // queue is empty. Two commands queued when Stop is called are both run before the join
      // returns, while their link pointers are still valid.
      if (!command_wake_.wait(lock, stop, [this] { return !commands_.empty(); })) return;
      // Moved out so that the command runs without the lock; other threads, and the command
      // itself, can queue more meanwhile.
      command = std::move(commands_.front());
      commands_.pop_front();
    }
    // A job on the link, as a dialog worker's (ui/dialogworker.h).
    const ui::DialogJobs::Running job(ui::DialogJobs::Of(ui_));
    command();
  }
}

void DlgZVLMain::OpenFromMenu(ui::Point corner) {
  MoveTo(corner);
  HCmd* cmd = GetLinks().cmd;
  if (cmd == nullptr) {
    Show();  // without a modem there is nothing to ask
    return;
  }
  // The modem is asked on the command worker and the result is posted back, so the worker is free
  // for other commands while the user considers the question.
  RunCommand([this, cmd] {
    uint16_t enabled = 0;
    // One read: a silent modem keeps the question waiting for its time-out only once.
    const bool read = cmd->GetParam(3, kInterfaceEnableItem, &enabled, 1, ZvlParamTransfer::kReadMs, 0, 1) == 1;
    const bool connected = cmd->IsConnected();
    Post([this, read, connected, enabled] {
      const auto say = [this](const std::string& text) {
        if (status_sink_) status_sink_(text);
      };
      // Said before the question, so the reason is in the status log whatever the user answers.
      // With a closed port and the answer No, the log gets this text ending in ": not connected"
      // and then kNotOpenedUnreadText.
      if (!read) say(std::string(kEnableUnreadText) + (connected ? "" : ": not connected"));
      if (!read || enabled == 0) {
        const char* question = read ? kDisabledQuestion : kUnreadQuestion;
        if (ui_.MessageBox(question, "Error", ui::MsgIcon::Error, ui::MsgButtons::YesNo) != ui::IDYES) {
          say(read ? kNotOpenedText : kNotOpenedUnreadText);
          return;
        }
      }
      Show();
      // Shown before and left minimised or behind: in front again, over the
      // window the question returned to.
      if (Minimized()) Restore();
      BringToFront();
    });
  });
}

void DlgZVLMain::OnLeaveNetwork() {
  HCmd* cmd = GetLinks().cmd;
  if (cmd == nullptr) return;
  RunCommand([cmd] { cmd->NlCommand6(); });
}

void DlgZVLMain::OnNodeInfo() {
  HCmd* cmd = GetLinks().cmd;
  if (cmd == nullptr) return;
  if (IsBase(Params())) {  // the node information list shows the base's nodes
    tools_.NodeInfo().RefreshList();
    tools_.NodeInfo().Show();
    return;
  }
  uint32_t timer = 0;
  // Parsed on the GUI thread before anything is queued, so a bad timer text sends no command.
  if (!ParseTimerText(Text("timer"), timer)) {
    SetText("status", "Wrong Timer Value!!");
    return;
  }
  RunCommand([this, cmd, timer] {
    // This runs on the command worker, so the result goes through SetStatusLine, which posts it,
    // where the branch above could set the text directly.
    SetStatusLine(cmd->StartNetworkImprovement(timer) ? "Network Improvement Started"
                                                       : "Can't Start Network Improvement");
  });
}

DlgZVLPackets::DlgZVLPackets() : Form(ui::FormSpec{"ZVL Packets", ui::lay::Col({})}) {}
