// MainConsole: the main window's live console in one piece for the window
// to hold: the received-packet view (RxView), the statistics panes
// (StatisticsPanes), the menu commands that work on them and the engines'
// hooks that feed them.
//
// Commands it binds on the window (check marks mirror the flags):
//   32853 "Show Rx Window"     view on/off (starts off)
//   32840 "&Hexadecimal View"  hexadecimal payload and SQ (starts off)
//   32841 "&Accumulate"        keep the statistics across sessions (starts off)
//   32902 "Send Rx Ack"        the command layer's receive acknowledge (starts off)
#pragma once

#include <cstdint>
#include <functional>

#include "app/panes.h"
#include "app/rxview.h"

class HTx;
class IRec;
namespace ui {
class Form;
class Menu;
class Ui;
}  // namespace ui

class MainConsole {
 public:
  struct Wiring {
    ui::Ui& ui;
    ui::Form& window;   // holds "rxview", "freeze", "txtext", "progress" and the panes
    ui::Menu& menu;
    std::function<RxLineContext()> lineContext;
    StatisticsPanes::Context paneContext;
    std::function<void()> triggerRxLed;
    uint32_t* sendRxAck = nullptr;  // the flag the command layer reads
  };

  explicit MainConsole(Wiring wiring);
  MainConsole(const MainConsole&) = delete;
  MainConsole& operator=(const MainConsole&) = delete;

  // GUI thread, at the window's set-up: every switch off.
  void Initialize();

  // The reception engine's view and statistics hooks; detach before the
  // engine goes. Any thread.
  void AttachReceiver(IRec* irec);
  void DetachReceiver(IRec* irec);
  // The transmit engine's counters, text and progress hooks.
  void AttachTransmitter(HTx* htx);
  void DetachTransmitter(HTx* htx);

  // GUI thread: the label panes with zero values, after each successful
  // configuration update.
  void ShowLabels();
  // GUI thread: empties the view (Receiver Clear, Clear All).
  void ClearView() { view_.Clear(); }

  bool Accumulate() const { return accumulate_; }
  RxView& View() { return view_; }
  StatisticsPanes& Panes() { return panes_; }

 private:
  void OnAccumulate();
  void OnSendRxAck();

  Wiring w_;
  RxView view_;
  StatisticsPanes panes_;
  bool accumulate_ = false;
};
