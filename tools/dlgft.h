// DlgFT: the "File Transfer" window (dialog 171). It owns the transfer
// engine, sends the file the user picks to the destination of the current
// transmit settings, offers to save every file received, and shows the
// engine's log and the progress of a send.
//
// The object sent is one byte n (1 to 254), the n bytes of the file name,
// then the file's bytes.
//
// Threads: a send runs on the window's send worker (a ui::DialogWorker; one
// send at a time, its inputs gathered on the GUI thread before it starts; it
// ends at the worker's stop); received files are queued (16 at most) by the
// data-indication thread and offered on the GUI thread, so that a save
// question never holds reception. A file the user chose to save (up to
// 64 MiB) is written on the window's save worker, one after the other, and a
// failed write is said on the GUI thread. The engine's log and progress reach
// the controls through posts.
//
// The window goes (at shut-down) without dropping a file the user chose to
// save: a write under way ends first, and the files still waiting are
// written then, on the opener's work keeper when it gave one (each outcome a
// line in its status log), else at once (a failure in the usual box). A
// write that failed and was not yet said, and received files never offered,
// are said the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/msgstorage.h"
#include "tools/dxf.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/workkeeper.h"

class HCmd;
class HTx;

class DlgFT : public ui::Form {
 public:
  using LinkDataFn = void (*)(void* ctx);
  static constexpr std::size_t kQueueSize = 16;

  explicit DlgFT(ui::Ui& ui, dxf::Timing timing = {});
  ~DlgFT() override;

  // The engine on the command layer, with the window's log and file callbacks.
  void AttachTransfer(HCmd* cmd);
  // The engine on another transport (a loopback in tests).
  void AttachTransport(dxf::Transport* transport);
  void SetTxSettings(HTx* tx) { tx_ = tx; }
  // GUI thread: where the files still to save at the window's end are
  // written and their outcome told (the opener's status log).
  void SetKeeper(ui::WorkKeeper* keeper) { keeper_ = keeper; }
  // The main window's per-packet transmit indicator.
  void OnLinkData(void* ctx, LinkDataFn fn) { engine_.SetTxLedHook(ctx, fn); }
  // The destination, priority and service a send uses when no transmit
  // engine is set.
  void SetDestination(uint16_t destination, uint8_t priority, uint8_t service);

  // The window's transfer engine.
  dxf::DXF& Engine() { return engine_; }
  bool Sending() const { return sending_.load(); }
  // Waits until the send under way (if any) has ended.
  void WaitSendDone();
  std::string LogText() const { return log_.GetLastLines(18); }
  std::size_t QueuedFiles() const;
  // A received file is being written, or waits its turn to be.
  bool Saving() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Hide(); }

 private:
  struct ReceivedFile {
    uint16_t peer = 0;
    std::vector<uint8_t> data;
  };
  // A file the user chose to save: its bytes from `offset` on go to `path`.
  struct PendingSave {
    std::string path;
    std::vector<uint8_t> data;
    std::size_t offset = 0;
  };
  // The saves the user asked for and not yet written, and the failed
  // writes not yet said; shared with the save worker's jobs.
  struct Saves {
    std::mutex lock;
    std::deque<PendingSave> waiting;
    std::vector<std::string> unsaid;  // "<path>: <reason>"
  };
  struct SaveOutcome {
    std::string path;
    std::string error;  // "<path>: <reason>"; empty: written
  };
  // Any thread: writes the oldest waiting save; nullopt when none waited.
  static std::optional<SaveOutcome> WriteNextSave(Saves& saves);
  // GUI thread: the failed writes not yet said, each in its box.
  void SayUnsaid();
  void SayWriteErrors(const std::vector<std::string>& errors);  // one box each
  // GUI thread, at the window's end: what is left of the saves.
  void FinishSaves();
  static void EngineLog(void* ctx, const char* text);
  static void EngineFile(void* ctx, uint16_t peer, uint32_t size, const uint8_t* data);
  static void EngineMissing(void* ctx, uint16_t peer, uint32_t fileId);
  static void EngineProgress(void* ctx, uint32_t total, uint32_t current);
  void AddLog(const std::string& text, bool stamped);
  void OfferReceivedFiles();
  void SaveReceivedFile(std::string path, ReceivedFile file, std::size_t offset);

  void OnBrowse();
  void OnSend();
  void OnBreak();
  void OnClear();

  ui::Ui& ui_;
  GuiPoster poster_;
  HTx* tx_ = nullptr;
  uint16_t destination_ = 0;
  uint8_t priority_ = 0, service_ = 0;
  MsgStorage log_{28, 14336};
  ui::WorkKeeper* keeper_ = nullptr;
  std::atomic<bool> sending_{false};
  std::mutex send_lock_;
  std::condition_variable send_done_;
  mutable std::mutex queue_lock_;
  std::deque<ReceivedFile> queue_;
  bool offering_ = false;
  std::shared_ptr<Saves> saves_ = std::make_shared<Saves>();
  ui::DialogWorker sender_;  // sends
  ui::DialogWorker worker_;  // writes the received files
  // Last, so that it goes first: its responder threads, joined as it goes,
  // still log into this window.
  dxf::DXF engine_;
};
