/*
 * Sends each CCP sub-command over one of two routes chosen by node id and hands the route's
 * success flag back. A null route pointer makes the command fail unsent, so a link can work with
 * only one of them. Nothing is kept between calls, and each method makes a single attempt;
 * repeating is left to Tries.
 */
#include "tools/ccplink.h"

#include <array>

#include "link/hcmd.h"
#include "link/lebytes.h"
#include "link/remotehcmd.h"

namespace ccp {

bool CcpLink::Start(uint16_t node, const CcpSettings& s) const {
  if (node == kLocalNode) {
    return local_ != nullptr &&
           local_->StartCcp(node, s.packets, s.payloadSize, s.rateMask, s.powerMask, s.delayMs);
  }
  // The id goes twice: first as the address, as in the other remote calls, then as the tested
  // node.
  return remote_ != nullptr && remote_->StartCcp(node, node, s.packets, s.payloadSize, s.rateMask,
                                                 s.powerMask, s.delayMs, nullptr);
}

bool CcpLink::Stop(uint16_t node) const {
  if (node == kLocalNode) return local_ != nullptr && local_->CcpCommand21();
  return remote_ != nullptr && remote_->CcpCommand21(node, nullptr);
}

bool CcpLink::Clear(uint16_t node) const {
  if (node == kLocalNode) return local_ != nullptr && local_->CcpCommand22();
  return remote_ != nullptr && remote_->CcpCommand22(node, nullptr);
}

// `db` changes only when the whole data base came: a shorter reply is a
// failed read and none of its bytes reach the caller.
bool CcpLink::ReadDb(uint16_t node, NodeDb& db) const {
  NodeDb read;
  uint16_t length = 0;
  if (node == kLocalNode) {
    if (local_ == nullptr || !local_->GetCcpDb(&read.transmitter, read.fsr, &length)) return false;
  } else {
    std::array<uint8_t, 2> head{};
    if (remote_ == nullptr || !remote_->GetCcpDb(node, head.data(), read.fsr, nullptr, &length)) {
      return false;
    }
    read.transmitter = le::Get16(head.data());
  }
  // The length covers the FSR bytes alone, 7 x 28 = 196, without the two id bytes.
  if (length != kDbBytes) return false;
  db = read;
  return true;
}

bool CcpLink::Status(uint16_t node, CcpState& state) const {
  if (node == kLocalNode) {
    return local_ != nullptr && local_->GetCcpStatus(&state.sent, &state.power, &state.rate);
  }
  return remote_ != nullptr &&
         remote_->GetCcpStatus(node, &state.sent, &state.power, &state.rate, nullptr);
}

}  // namespace ccp
