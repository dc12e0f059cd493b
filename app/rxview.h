// RxView: the main window's received-packet view (edit 1341), which always
// shows the header line and the newest received packets, newest first, one
// line each (app/rxview_format.h), and its two menu switches:
//   "Show Rx Window"     the view is filled (and shown) only while it is on;
//                        it starts off
//   "&Hexadecimal View"  payload bytes and SQ in hexadecimal; starts off
//
// The reception engine calls ReaderHook for every stored packet on its own
// thread. The hook only notes that a packet came and asks the GUI thread for
// one rebuild (a coalesced post): however fast packets arrive, at most one
// rebuild waits in the GUI thread's queue, and each rebuild reads the newest
// records (at most 8) through reader 0. While Freeze is ticked a rebuild
// changes nothing and the receive indicator does not blink.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/guiposter.h"
#include "app/rxview_format.h"

class IRec;
namespace ui {
class CheckBox;
class Control;
class Menu;
class Ui;
}  // namespace ui

class RxView {
 public:
  static constexpr uint32_t kMaxLines = 8;        // packet lines below the header
  static constexpr uint32_t kRxReader = 0;        // the engine's reader the view uses

  struct Wiring {
    ui::Ui& ui;
    ui::Menu& menu;                 // holds the two switches' check marks
    ui::Control& view;              // the received-packet view
    ui::CheckBox* freeze = nullptr;  // Freeze box; null: never frozen
    // The window's current chip generation, user level, receive tail and
    // legacy data-link flags (read on the GUI thread at each rebuild).
    std::function<RxLineContext()> context;
    std::function<void()> triggerRxLed;
    // What "Show Rx Window" shows and hides: the view's frame (its group);
    // null: the view itself.
    ui::Control* area = nullptr;
  };

  explicit RxView(Wiring wiring);
  RxView(const RxView&) = delete;
  RxView& operator=(const RxView&) = delete;

  // GUI thread, once: both switches off (check marks cleared, view hidden).
  void Initialize();
  // GUI thread. The reception engine to read; null before it exists and
  // before it is destroyed (a rebuild still queued then reads nothing).
  void SetReceiver(IRec* irec);

  // The engine's main packet hook (reader 0): `event` is kRxEventRecord for a
  // new packet, kRxEventCleared when the ring was emptied. Any thread.
  static void ReaderHook(void* ctx, uint8_t event);
  void OnReaderEvent(uint8_t event);

  // GUI thread. Rebuilds the view from the newest records; with `newPacket`
  // the receive indicator blinks (unless frozen).
  void Rebuild(bool newPacket);
  // GUI thread. Empties the view (Receiver Clear, Clear All).
  void Clear();
  // GUI thread. The menu switches (32853, 32840).
  void OnShowRxWindow();
  void OnHexView();

  bool Showing() const { return show_; }
  bool HexView() const { return hex_; }
  const std::string& Text() const { return buffer_; }

 private:
  ui::Control& Area() { return w_.area ? *w_.area : w_.view; }
  bool Frozen() const;

  Wiring w_;
  std::atomic<IRec*> irec_{nullptr};
  bool show_ = false;
  bool hex_ = false;
  std::string buffer_;
  // Set by the hook, taken by the rebuild it asked for.
  std::atomic<bool> new_packet_{false};
  // A rebuild is queued: the hook asks for no other.
  std::atomic<bool> queued_{false};
  // Drops the rebuilds still queued once the view is gone.
  GuiPoster poster_;
  std::string post_key_;
};
