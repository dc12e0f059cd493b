// Loopback: a transport whose frames reach another transfer engine as data
// packets from this node, with drops and repeats on request; it keeps every
// frame it was given.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/dxf.h"

// Frames sent by one engine reach the other as data packets from its node.
struct Loopback : dxf::Transport {
  Loopback(uint16_t ownNode) : node(ownNode) {}
  bool GetNetNode(uint16_t* netId, uint16_t* nodeId) override {
    *netId = 7;
    *nodeId = node;
    return true;
  }
  bool Send(uint16_t, uint16_t source, uint16_t destination, uint8_t, uint8_t,
            const std::vector<uint8_t>& frame) override {
    std::function<bool(const std::vector<uint8_t>&)> dropNow;
    {
      std::lock_guard guard(lock);
      sent.push_back(frame);
      destinations.push_back(destination);
      dropNow = drop;
    }
    if (frame.size() > 1900) return false;  // a data packet carries at most 1900 bytes
    if (dropNow && dropNow(frame)) return true;
    if (peer) {
      peer->OnData(2, 0, source, frame.data(), frame.size());
      if (duplicate) peer->OnData(2, 0, source, frame.data(), frame.size());
    }
    return true;
  }
  // For a drop rule changed while the other engine's responders may still send.
  void SetDrop(std::function<bool(const std::vector<uint8_t>&)> rule) {
    std::lock_guard guard(lock);
    drop = std::move(rule);
  }
  std::vector<std::vector<uint8_t>> Sent() {
    std::lock_guard guard(lock);
    return sent;
  }
  // The destination of each frame of Sent, in order.
  std::vector<uint16_t> Destinations() {
    std::lock_guard guard(lock);
    return destinations;
  }
  uint16_t node;
  dxf::DXF* peer = nullptr;
  bool duplicate = false;
  std::function<bool(const std::vector<uint8_t>&)> drop;
  std::mutex lock;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<uint16_t> destinations;
};

