/*
 * Turns stored packet records into the text of the received-packet view. The engine's hook sets
 * two atomic flags and posts a rebuild; the rebuild runs through the poster, reads the records and
 * hands the finished text to the control. The menu switches change plain fields that the next
 * rebuild reads.
 */
#include "app/rxview.h"

#include <algorithm>
#include <cstdio>

#include "link/irec.h"
#include "resources/main_window.h"
#include "resources/menus.h"
#include "ui/control.h"
#include "ui/menu.h"
#include "ui/ui.h"

namespace {

constexpr uint16_t kRfPort = 2;

// An RF remote packet (port 2, first payload byte 0): hidden from the RF level,
// whose own window shows them.
bool IsRfPacket(const RxPacketRecord& r) { return r.port == kRfPort && r.payload[0] == 0; }

}  // namespace

RxView::RxView(Wiring wiring) : w_(std::move(wiring)), poster_(w_.ui) {
  char key[48];
  std::snprintf(key, sizeof key, "rxview-%p", static_cast<void*>(this));
  post_key_ = key;
}

void RxView::Initialize() {
  show_ = false;
  hex_ = false;
  w_.menu.Check(resources::cmd::kShowRxWindow, false);
  w_.menu.Check(resources::cmd::kHexView, false);
  Area().SetVisible(false);
}

void RxView::SetReceiver(IRec* irec) { irec_.store(irec); }

void RxView::ReaderHook(void* ctx, uint8_t event) { static_cast<RxView*>(ctx)->OnReaderEvent(event); }

void RxView::OnReaderEvent(uint8_t event) {
  // Set before queued_ is tested, so that a rebuild already waiting finds the flag when it takes
  // it.
  if (event != 0) new_packet_.store(true);
  if (queued_.exchange(true)) return;  // the queued rebuild will read this packet too
  poster_.PostCoalesced(post_key_, [this] {
    // Cleared before the records are read: a packet stored during the rebuild then queues another
    // one instead of being missed.
    queued_.store(false);
    Rebuild(new_packet_.exchange(false));
  });
}

bool RxView::Frozen() const { return w_.freeze != nullptr && w_.freeze->Checked(); }

void RxView::Rebuild(bool newPacket) {
  RxLineContext context = w_.context ? w_.context() : RxLineContext{};
  context.hexView = hex_;
  IRec* irec = irec_.load();
  const uint32_t available = irec != nullptr ? std::min(irec->BeginRead(kRxReader), kMaxLines) : 0;

  std::string text = RxViewHeader(context.chipGeneration);
  if (Frozen()) return;
  uint32_t lines = 0;
  for (uint32_t i = 0; i < available && show_; ++i) {
    const RxPacketRecord* record = irec->NextRecord(kRxReader);
    if (record == nullptr) continue;
    if (context.userLevel == resources::gating::kRfLevel && IsRfPacket(*record)) continue;
    text += FormatRxPacket(*record, context);
    ++lines;
  }
  // With no packet line made, the previous text stays in place; emptying it is left to Clear.
  if (lines > 0) {
    buffer_ = std::move(text);
    w_.view.SetText(buffer_);
  }
  if (newPacket && w_.triggerRxLed) w_.triggerRxLed();
}

void RxView::Clear() {
  buffer_.clear();
  w_.view.SetText(buffer_);
}

void RxView::OnShowRxWindow() {
  show_ = !show_;
  w_.menu.Check(resources::cmd::kShowRxWindow, show_);
  // The view area comes and goes with the switch; the window keeps its place.
  Area().SetVisible(show_);
}

void RxView::OnHexView() {
  // The text already shown keeps its form until the next rebuild.
  hex_ = !hex_;
  w_.menu.Check(resources::cmd::kHexView, hex_);
}
