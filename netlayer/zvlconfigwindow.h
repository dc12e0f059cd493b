// ZvlConfigWindow: what the expert and the user configuration windows share:
// the target node, Get, Set, Set Default Config, the status line and the
// per-node images.
//
// Target: the remote "Node ID" edit ("target") is enabled only when the own
// node id is 1 and the own net id is not 0. While it is enabled and holds a
// number other than 1, Get and Set go to that node; a text that is not a
// number is refused with "Wrong Node ID" and nothing is sent. Otherwise they
// go to the local modem through the console.
//
// Images: the console's block is the local modem's only; a remote Get puts
// the node's words into an image of that node, kept per node id. A remote
// Set lays the gathered edits on the node's image (read first when the
// window has none) and sends the write chain (ZvlRemoteConfig). Local writes
// never see a remote image.
//
// Local Get: the console's read callback, then ShowParams(0) from its reader
// fills the window; a failed read (ShowReadFailure), or none within 10 s (x
// the wait factor), ends in "Status: Failed". A Get says "Reading..." (or
// "Remote Reading...") while it runs; one that failed shows the fields it
// fills empty (ReadFields), and a remote node's image goes with it, so that
// a later remote Set reads the node first. Local Set: the edits go into the
// console's block, then the write callback; the console's ShowStatus ends it.
//
// One request at a time: the buttons are disabled while one runs.
//
// Threads: the buttons on the GUI thread; modem commands on the window's
// worker; ShowParams and ShowStatus from the console's threads (posted).
// Stop (also the destructor) ends the worker, the waiter and the chain and
// takes the packet hook back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/nodesettings.h"
#include "netlayer/dlgnlmngdistparams.h"
#include "netlayer/zvlcommands.h"
#include "netlayer/zvlfields.h"
#include "netlayer/zvlremote.h"
#include "platform/jos.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class HCfg;
class HCmd;
class HTx;
class IRec;
class RemoteHCmd;

// What the console gives its configuration windows: its block, under its
// lock, and its three requests (the node is not used: the local modem).
struct ZvlConsoleAccess {
  std::function<ZvlParamBlock()> block;
  std::function<void(const ZvlEdits&)> edit;
  std::function<void(uint16_t node)> read, write, defaults;
};

class ZvlConfigWindow : public ui::Form {
 public:
  static constexpr uint32_t kLocalWaitMs = 10000;  // x the wait factor

  ~ZvlConfigWindow() override;

  void Init(ZvlConsoleAccess access, HCfg* cfg, HCmd* cmd, HTx* tx, IRec* rec, RemoteHCmd* remote);
  void Stop();
  // Console's reader, after a complete read (any thread).
  void ShowParams(uint16_t sender);
  // Console's reader, after a read that failed (any thread): a local Get
  // waiting for it fails at once.
  void ShowReadFailure();
  // Console's writer, after each write pass (any thread).
  void ShowStatus(bool ok);

  DlgNLMngDistParams& DistParams() { return dist_; }
  bool Busy() const { return busy_; }

 protected:
  ZvlConfigWindow(ui::Ui& ui, const ui::FormSpec& spec, ZvlRemoteConfig::Timing timing);

  // The window's fill from an image (GUI thread); `count` callers: Base fill.
  virtual void Fill(const ZvlParamBlock& b) = 0;
  // The edits of every field, or nullopt after the field's message box.
  virtual std::optional<ZvlEdits> Gather() = 0;
  virtual uint8_t RemoteWriteFactor() const = 0;
  virtual bool ReadBackInChain() const = 0;
  virtual const char* TitleText() const = 0;
  // The controls a Get fills: a Get that failed shows them empty
  // (ui/readfields.h), never with an earlier read's values.
  virtual std::vector<std::string> ReadFields() const = 0;
  // Local Set: runs on the worker before the write callback; the words it
  // returns go into the console's block, which the write callback writes.
  virtual ZvlEdits BeforeLocalWrite(HCmd& cmd, const ZvlParamBlock& block) {
    (void)cmd, (void)block;
    return {};
  }

  void BindCommon();
  // Shows a field's value; Dword fields take two words.
  void ShowWord(const ZvlParamBlock& b, const char* control, uint16_t index, FieldForm form = FieldForm::Word);
  // Parses the fields in order into `edits`; false after the message box.
  bool GatherFields(std::span<const ZvlField> fields, ZvlEdits& edits);
  bool GatherField(const ZvlField& field, ZvlEdits& edits) { return GatherFields({&field, 1}, edits); }
  void Refuse(const std::string& message);
  // The image the window last showed (the console's block or a node's).
  const ZvlParamBlock& Shown() const { return shown_; }
  // Reads the distributable-parameter count on the worker and captions the button.
  void ShowDistCount();
  void SetStatus(const std::string& text) { SetText("status", text); }
  void SetBusy(bool busy);
  void RunCommand(std::function<void()> fn);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  HCmd* Cmd() const { return cmd_; }
  ui::Ui& GetUi() { return ui_; }
  // Remote target node, 0 for the local modem; nullopt after "Wrong Node ID".
  std::optional<uint16_t> Target();
  // Starts a remote write chain of `edits` to `node`.
  void RemoteWrite(uint16_t node, ZvlEdits edits, uint8_t factor, const char* statusText);

  void OnGet();
  void OnSet();
  void OnSetDefaultConfig();

 private:
  void OnShowChange();
  void RefreshTitle();
  void StartLocalWait(uint32_t ms);
  void EndRequest(bool ok);

  ui::Ui& ui_;
  GuiPoster poster_;
  DlgNLMngDistParams dist_;
  bool dist_created_ = false;
  ZvlRemoteConfig remote_config_;
  ZvlConsoleAccess access_;
  HCfg* cfg_ = nullptr;
  HCmd* cmd_ = nullptr;
  IRec* rec_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  NodeIds own_{};  // the own ids as last read
  std::map<uint16_t, ZvlParamBlock> images_;  // GUI thread: remote nodes' images
  ZvlParamBlock shown_{};
  bool busy_ = false;

  std::mutex wait_mutex_;
  std::condition_variable_any wait_cv_;
  bool local_read_pending_ = false;  // a local Get waits for the console's read
  bool local_read_came_ = false;
  bool local_read_failed_ = false;  // the console's read for it failed
  bool local_write_pending_ = false;

  ZvlRemoteConfig::Timing timing_;
  jos_thread_c waiter_;
  ZvlCommands commands_{"zvl-config"};
};
