/*
 * Connects the main window's received-packet view and statistics panes to the engines and to four
 * menu commands. Attach and Detach calls install and remove the hooks, passing view_ or panes_ as
 * the context, so those members must outlive an attached engine. Initialize puts the menu options
 * into their starting state.
 */
#include "app/panes_console.h"

#include "link/htx.h"
#include "link/irec.h"
#include "resources/main_window.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"

namespace cmd = resources::cmd;

// The view and the panes are built from w_, not from the moved-from parameter, so w_ must be
// declared before them in the class. The frame control is optional and passed as null when the
// layout lacks it.
MainConsole::MainConsole(Wiring wiring)
    : w_(std::move(wiring)),
      view_({w_.ui, w_.menu, w_.window.Ctl("rxview"), &w_.window.Get<ui::CheckBox>(panes::kFreeze),
             w_.lineContext, w_.triggerRxLed,
             w_.window.Has(panes::kRxGroup) ? &w_.window.Ctl(panes::kRxGroup) : nullptr}),
      panes_(w_.ui, w_.window, w_.paneContext) {
  w_.window.OnCommand(cmd::kShowRxWindow, [this] { view_.OnShowRxWindow(); });
  w_.window.OnCommand(cmd::kHexView, [this] { view_.OnHexView(); });
  w_.window.OnCommand(cmd::kAccumulate, [this] { OnAccumulate(); });
  w_.window.OnCommand(cmd::kSendRxAck, [this] { OnSendRxAck(); });
}

void MainConsole::Initialize() {
  view_.Initialize();
  accumulate_ = false;
  w_.menu.Check(cmd::kAccumulate, false);
  if (w_.sendRxAck != nullptr) *w_.sendRxAck = 0;
  w_.menu.Check(cmd::kSendRxAck, false);
}

void MainConsole::AttachReceiver(IRec* irec) {
  if (irec == nullptr) return;
  // The view gets its receiver before the hooks go in, so the first packet reported already finds
  // it.
  view_.SetReceiver(irec);
  irec->SetMainPacketHook(&view_, &RxView::ReaderHook);
  irec->SetMainStatsHook(&panes_, &StatisticsPanes::RxStatisticsHook);
}

void MainConsole::DetachReceiver(IRec* irec) {
  if (irec == nullptr) return;
  // Once the setters return no hook runs; a rebuild still queued reads nothing.
  irec->SetMainPacketHook(nullptr, nullptr);
  irec->SetMainStatsHook(nullptr, nullptr);
  view_.SetReceiver(nullptr);
}

void MainConsole::AttachTransmitter(HTx* htx) {
  if (htx == nullptr) return;
  // These setters take the function first and the context second, the reverse of the receiver's.
  htx->SetCountersHook(&StatisticsPanes::TxCountersHook, &panes_);
  htx->SetTextHook(&StatisticsPanes::TxTextHook, &panes_);
  htx->SetProgressHook(&StatisticsPanes::TxProgressHook, &panes_);
}

void MainConsole::DetachTransmitter(HTx* htx) {
  if (htx == nullptr) return;
  htx->SetCountersHook(nullptr, nullptr);
  htx->SetTextHook(nullptr, nullptr);
  htx->SetProgressHook(nullptr, nullptr);
}

// Passing false selects the full labels, including the current bit rate and the routed pane.
void MainConsole::ShowLabels() {
  panes_.ShowBitRates(false);
  panes_.ShowTxRates(false);
}

void MainConsole::OnAccumulate() {
  accumulate_ = !accumulate_;
  w_.menu.Check(cmd::kAccumulate, accumulate_);
}

// Any nonzero value counts as on: 0 becomes 1, while 1 or 5 becomes 0. The check mark is then
// taken from the stored value.
void MainConsole::OnSendRxAck() {
  if (w_.sendRxAck == nullptr) return;
  *w_.sendRxAck = *w_.sendRxAck != 0 ? 0 : 1;
  w_.menu.Check(cmd::kSendRxAck, *w_.sendRxAck != 0);
}
