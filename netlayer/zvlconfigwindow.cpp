/*
 * Carries out the get, set and default requests of the configuration windows, for this node
 * through the console callbacks and for other nodes through the remote configuration object.
 * Blocking work runs on the command worker or the waiter, and results return to the controls
 * through Post. The local read and write flags are shared between threads and guarded by
 * wait_mutex_. Init must supply the link objects before a request can use them, and Stop must
 * return before they go away.
 */
#include "netlayer/zvlconfigwindow.h"

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace {

constexpr uint16_t kLocalNode = 1;
constexpr uint8_t kDefaultFactor = 1;
constexpr uint8_t kDistLimit = 30;

}  // namespace

ZvlConfigWindow::ZvlConfigWindow(ui::Ui& ui, const ui::FormSpec& spec, ZvlRemoteConfig::Timing timing)
    : Form(spec), ui_(ui), poster_(ui), dist_(ui), remote_config_(timing), timing_(timing) {}

// Stop comes first so that the workers have ended before the child window is destroyed. That
// window is destroyed only if a click on its button created it.
ZvlConfigWindow::~ZvlConfigWindow() {
  Stop();
  if (dist_created_) ui_.DestroyModeless(dist_);
}

void ZvlConfigWindow::BindCommon() {
  On("", ui::Event::Show, [this] { OnShowChange(); });
  On("get", ui::Event::Clicked, [this] { OnGet(); });
  On("set", ui::Event::Clicked, [this] { OnSet(); });
  On("setdefault", ui::Event::Clicked, [this] { OnSetDefaultConfig(); });
  On("distparams", ui::Event::Clicked, [this] {
    if (!dist_created_) {
      ui_.CreateModeless(dist_);
      dist_created_ = true;
    }
    dist_.Show();
  });
}

void ZvlConfigWindow::Init(ZvlConsoleAccess access, HCfg* cfg, HCmd* cmd, HTx* tx, IRec* rec, RemoteHCmd* remote) {
  access_ = std::move(access);
  cfg_ = cfg;
  cmd_ = cmd;
  rec_ = rec;
  remote_ = remote;
  remote_config_.Attach(tx, remote);
  dist_.Init(cmd, cfg);
}

void ZvlConfigWindow::Stop() {
  rec_ = nullptr;  // the link objects may go once Stop returns
  // Queued commands are dropped but the one in hand finishes, so Stop can last as long as that
  // command. The waiter is given a notify to wake it from its timed wait.
  commands_.Stop();
  waiter_.Stop([this] { wait_cv_.notify_all(); });
  remote_config_.Stop();
  dist_.Stop();
}

void ZvlConfigWindow::RunCommand(std::function<void()> fn) { commands_.Run(std::move(fn)); }

// OnGet and OnSet return at once while busy_ is set, so each path that sets it must clear it at
// its end, failures included.
void ZvlConfigWindow::SetBusy(bool busy) {
  busy_ = busy;
  EnableAll({"get", "set", "setdefault"}, !busy);
  if (Has("setnetsize")) Enable("setnetsize", !busy);
}

// ---- Show, title and target

void ZvlConfigWindow::OnShowChange() {
  if (!Visible()) return;
  RefreshTitle();
  OnGet();
}

void ZvlConfigWindow::RefreshTitle() {
  if (cfg_ == nullptr) return;
  RunCommand([this] {
    cfg_->RefreshAddress();
    const NodeIds ids = cfg_->GetNodeIds();
    Post([this, ids] {
      // Compared before own_ is overwritten. A target the user typed survives a refresh as long as
      // the own ids are unchanged and the edit is not empty.
      const bool changed = ids != own_ || Text("target").empty();
      own_ = ids;
      SetTitle(NodeTitle(TitleText(), ids));
      // Only a node known to be node 1 of a network asks other nodes.
      Enable("target", ids.nodeId == kLocalNode && ids.networkId.value_or(0) != 0);
      if (!ids.nodeId) {
        ui::ShowUnread(Ctl("target"));
      } else if (changed) {
        SetTextF("target", "%u", static_cast<unsigned>(*ids.nodeId));
      }
    });
  });
}

// Returns 0 for this node, another id for a remote node, and nullopt when the text was refused.
// Typing 1 gives 0 and typing 5 gives 5; a disabled edit gives 0 without its text being looked at.
std::optional<uint16_t> ZvlConfigWindow::Target() {
  if (!Ctl("target").Enabled()) return uint16_t{0};
  const auto node = ui::CheckNumber(ui_, Text("target"), {0, 0xFFFF, 10, "Wrong Node ID"});
  if (!node) return std::nullopt;
  return *node == kLocalNode ? uint16_t{0} : static_cast<uint16_t>(*node);
}

// ---- Get

void ZvlConfigWindow::OnGet() {
  if (busy_) return;
  SetStatus("");
  const auto target = Target();
  if (!target) return;
  if (*target != 0) {
    const uint16_t node = *target;
    SetBusy(true);
    SetStatus("Remote Reading...");
    RunCommand([this, node] {
      const std::optional<ZvlParamBlock> image = remote_config_.Read(node);
      Post([this, node, image] {
        if (image) {
          images_[node] = *image;
          shown_ = *image;
          Fill(*image);
        } else {
          // Dropping the old image makes the next RemoteWrite read the node again instead of
          // editing words from an earlier read.
          images_.erase(node);
          ui::ShowUnread(*this, ReadFields());
        }
        SetStatus(image ? "Status: OK" : "Status: Failed");
        SetBusy(false);
      });
    });
    return;
  }
  if (!access_.read) {
    SetStatus("Read Error");
    return;
  }
  SetStatus("Reading...");
  SetBusy(true);
  {
    // The flags are reset and the wait started before the read is asked for, so a quick answer
    // finds the request pending. The wait checks the flags, so an answer that arrives before the
    // thread sleeps still counts.
    std::lock_guard guard(wait_mutex_);
    local_read_pending_ = true;
    local_read_came_ = false;
    local_read_failed_ = false;
  }
  StartLocalWait(kLocalWaitMs * kDefaultFactor);
  access_.read(own_.nodeId.value_or(kLocalNode));
}

void ZvlConfigWindow::StartLocalWait(uint32_t ms) {
  waiter_.Stop([this] { wait_cv_.notify_all(); });
  const uint32_t real = timing_.limit(ms);
  waiter_.Start(
      [this, real](std::stop_token stop) {
        bool came = false;
        {
          std::unique_lock lock(wait_mutex_);
          // Ends on an answer, a reported failure, the time limit or a stop. Only an answer leaves
          // `came` true. Clearing the pending flag under the same lock makes ShowParams ignore
          // blocks that arrive later.
          wait_cv_.wait_for(lock, stop, std::chrono::milliseconds(real),
                            [this] { return local_read_came_ || local_read_failed_; });
          came = local_read_came_;
          local_read_pending_ = false;
        }
        // A stopped wait posts nothing: either the window is closing or a newer wait has taken its
        // place.
        if (stop.stop_requested()) return;
        Post([this, came] {
          if (!came) ui::ShowUnread(*this, ReadFields());
          EndRequest(came);
        });
      },
      JosPriority::BelowNormal, "zvl-config-wait");
}

void ZvlConfigWindow::EndRequest(bool ok) {
  SetStatus(ok ? "Status: OK" : "Status: Failed");
  SetBusy(false);
}

void ZvlConfigWindow::ShowReadFailure() {
  {
    std::lock_guard guard(wait_mutex_);
    if (!local_read_pending_) return;
    local_read_failed_ = true;
  }
  wait_cv_.notify_all();
}

void ZvlConfigWindow::ShowParams(uint16_t sender) {
  {
    std::lock_guard guard(wait_mutex_);
    // Reads the console makes on its own, or for another window, are not shown.
    if (!local_read_pending_ || sender != 0) return;
  }
  const ZvlParamBlock block = access_.block ? access_.block() : ZvlParamBlock{};
  // The answer is flagged after Fill, inside the posted step, so that "Status: OK" follows the
  // filled fields.
  Post([this, block] {
    shown_ = block;
    Fill(block);
    {
      std::lock_guard guard(wait_mutex_);
      local_read_came_ = true;
    }
    wait_cv_.notify_all();
  });
}

// ---- Set

void ZvlConfigWindow::OnSet() {
  if (busy_) return;
  SetStatus("");
  // The fields are gathered before the target is checked. No edits means a field was refused, and
  // nothing has been changed or sent by then.
  std::optional<ZvlEdits> edits = Gather();
  if (!edits) {
    SetStatus("Status: Failed");
    return;
  }
  const auto target = Target();
  if (!target) return;
  if (*target != 0) {
    RemoteWrite(*target, std::move(*edits), RemoteWriteFactor(), "Remote Writing...");
    return;
  }
  if (!access_.write || !access_.edit) return;
  // The edits go into the console's block first; the block is then fetched again, so the window
  // shows what is about to be written.
  access_.edit(*edits);
  shown_ = access_.block();
  Fill(shown_);
  SetBusy(true);
  SetStatus("Writing...");
  {
    std::lock_guard guard(wait_mutex_);
    local_write_pending_ = true;
  }
  // The block and node are captured by value because the window may change its own copies while
  // the command waits. BeforeLocalWrite can return further edits, which must enter the console's
  // block before the write. The request ends in ShowStatus.
  RunCommand([this, block = shown_, node = own_.nodeId.value_or(kLocalNode)] {
    if (cmd_ != nullptr) {
      const ZvlEdits stored = BeforeLocalWrite(*cmd_, block);
      if (!stored.empty()) access_.edit(stored);
    }
    access_.write(node);
  });
}

void ZvlConfigWindow::RemoteWrite(uint16_t node, ZvlEdits edits, uint8_t factor, const char* statusText) {
  SetBusy(true);
  SetStatus(statusText);
  std::optional<ZvlParamBlock> known;
  // The image is copied here so that the worker does not touch images_, which is changed only in
  // posted steps.
  if (auto it = images_.find(node); it != images_.end()) known = it->second;
  ZvlRemoteConfig::Chain chain;
  chain.node = node;
  chain.edits = std::move(edits);
  chain.readBack = ReadBackInChain();
  chain.settleAfterCommit = ReadBackInChain();
  chain.encrypted = IsChecked("encrypted");
  chain.factor = factor;
  RunCommand([this, known, chain]() mutable {
    // A node's words come from that node: read it when the window has no image of it.
    std::optional<ZvlParamBlock> image = known ? known : remote_config_.Read(chain.node);
    if (!image) {
      Post([this] { EndRequest(false); });
      return;
    }
    // The edits are laid over a full image of the node, so words the user did not edit keep that
    // node's values.
    ApplyEdits(chain.edits, *image);
    chain.image = *image;
    const bool started = remote_config_.StartWrite(chain, [this, node = chain.node](bool ok, const ZvlParamBlock& img) {
      Post([this, ok, node, img] {
        if (ok) images_[node] = img;
        EndRequest(ok);
      });
    });
    // When the write could not be started, the request is ended here so that the buttons come
    // back.
    if (!started) Post([this] { EndRequest(false); });
  });
}

void ZvlConfigWindow::ShowStatus(bool ok) {
  {
    std::lock_guard guard(wait_mutex_);
    if (!local_write_pending_) return;
    // Clearing the flag lets one write end its request once; further reports are ignored until the
    // next local write.
    local_write_pending_ = false;
  }
  Post([this, ok] {
    SetStatus(ok ? "Status: OK" : "Status: Fail");
    SetBusy(false);
  });
}

// ---- Defaults

void ZvlConfigWindow::OnSetDefaultConfig() {
  // With "direct" checked, the defaults are loaded through cmd_, bypassing the console callback
  // used otherwise.
  if (Has("direct") && IsChecked("direct")) {
    if (cmd_ == nullptr) return;
    RunCommand([this] {
      const bool ok = cmd_->ParamControl(0xFF, 0xFF) == CmdStatus::Done;
      Post([this, ok] {
        SetStatus(ok ? "Default Parameters Loaded Directly..." : "Can't Load Default Parameters Directly!");
      });
    });
    return;
  }
  if (!access_.defaults) return;
  RefreshTitle();
  RunCommand([this, node = own_.nodeId.value_or(kLocalNode)] { access_.defaults(node); });
}

// ---- Helpers for the windows' fills and gathers

void ZvlConfigWindow::ShowWord(const ZvlParamBlock& b, const char* control, uint16_t index, FieldForm form) {
  // A double word is stored low word first: 1 at index and 2 at index + 1 show as 131073. At the
  // last index there is no high word, and the low one is shown alone.
  uint32_t v = b.t6[index];
  if (form == FieldForm::Dword && index + 1 < static_cast<uint16_t>(b.t6.size())) v |= uint32_t{b.t6[index + 1]} << 16;
  SetTextF(control, "%u", static_cast<unsigned>(v));
}

void ZvlConfigWindow::Refuse(const std::string& message) { ui_.MessageBox(message, "Error", ui::MsgIcon::Error); }

// Stops at the first refused field, after showing its message. Edits of earlier fields are already
// in `edits` by then, so a caller must discard them when this returns false.
bool ZvlConfigWindow::GatherFields(std::span<const ZvlField> fields, ZvlEdits& edits) {
  for (const ZvlField& f : fields) {
    auto parsed = ParseField(f, Text(f.control));
    if (auto* refusal = std::get_if<FieldRefusal>(&parsed)) {
      Refuse(refusal->message);
      return false;
    }
    const ZvlEdits& e = std::get<ZvlEdits>(parsed);
    edits.insert(edits.end(), e.begin(), e.end());
  }
  return true;
}

void ZvlConfigWindow::ShowDistCount() {
  if (cmd_ == nullptr) return;
  RunCommand([this] {
    uint8_t count = 0;
    // The null table asks for the count alone. The button is enabled even if the read failed, with
    // the unread mark in its caption.
    const bool read = cmd_->GetDistParamsTable(&count, nullptr, kDistLimit);
    Post([this, read, count] {
      // A count not read is never shown as 0.
      const std::string shown = read ? std::to_string(count) : std::string(kUnreadValue);
      SetText("distparams", "Distributable Params Table (#Pars: " + shown + ")");
      Enable("distparams", true);
    });
  });
}
