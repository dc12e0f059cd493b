// HCmd: the loss of the port and its listener.
#include "link/hcmd.h"
#include "platform/dbgconsole.h"

void HCmd::OnPortLost(void* ctx, const std::string& port, const std::string& device) {
  auto* self = static_cast<HCmd*>(ctx);
  DbgPrintf("HCmd: port %s (%s) lost\n", port.c_str(), device.c_str());
  // A waiting call ends now, and so does a wait for a turn: no reply can
  // come over a port that is gone. What the modem owes stays owed: it was
  // not reset, and sends it once the port is back.
  self->port_losses_.fetch_add(1);
  {
    std::lock_guard guard(self->pending_lock_);
    self->ledger_.Wake();
  }
  self->reply_signal_.Set();
  std::lock_guard guard(self->port_lost_lock_);
  if (self->port_lost_listener_.fn != nullptr) {
    self->port_lost_listener_.fn(self->port_lost_listener_.ctx, port, device);
  }
}

bool HCmd::AddPortLostListener(void* ctx, PortLostHook fn) {
  if (fn == nullptr) return false;
  std::lock_guard guard(port_lost_lock_);
  if (port_lost_listener_.fn != nullptr) return false;
  port_lost_listener_ = {ctx, fn};
  return true;
}

void HCmd::RemovePortLostListener(void* ctx, PortLostHook fn) {
  std::lock_guard guard(port_lost_lock_);
  if (port_lost_listener_.ctx == ctx && port_lost_listener_.fn == fn) port_lost_listener_ = {};
}
