// The simulated modem of `medrana --simulated`, byte for byte: packets on
// the line reach the host, asked for or not, and a reset brings the
// boot-strap program's hello.
#include "sim/sim_workbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hostframe.h"
#include "sim/sim_network.h"
#include "sim/sim_rx.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hostframe::CommandByte;
using sim::Generation;

constexpr uint8_t kRxCommand = CommandByte(sim::kRxIndicationType, sim::kRxIndicationOp);

Bytes Frame(uint8_t command, const Bytes& payload) {
  uint8_t out[hostframe::kMaxHostWire];
  const std::size_t n = hostframe::Encode(hostframe::kStart, 0, command, payload, out, sizeof out);
  return Bytes(out, out + n);
}

// The host side: every byte the modem sends, and a wait for a pattern in it.
class HostSide {
 public:
  explicit HostSide(sim::SimModem& modem) : modem_(modem) {
    modem.Attach(
        [this](std::span<const uint8_t> bytes) {
          std::lock_guard guard(mutex_);
          received_.insert(received_.end(), bytes.begin(), bytes.end());
          changed_.notify_all();
        },
        {}, {});
  }
  ~HostSide() { modem_.Detach(); }
  void Send(const Bytes& bytes) { modem_.OnHostBytes(bytes); }
  // Waits until `count` received-packet indications whose payload holds
  // `text` came (the bound only keeps a broken build from hanging).
  bool WaitForPackets(const std::string& text, std::size_t count,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return CountLocked(text) >= count; });
  }

  // Waits until the result report (data response, byte 1 = 3) of session
  // `session` came; its payload, or empty.
  Bytes WaitForResult(uint16_t session, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    Bytes result;
    changed_.wait_for(lock, bound, [&] {
      result = ResultLocked(session);
      return !result.empty();
    });
    return result;
  }

 private:
  Bytes ResultLocked(uint16_t session) const {
    constexpr uint8_t kData = CommandByte(3, 0);
    for (std::size_t at = 0; at + 5 <= received_.size(); ++at) {
      if (received_[at] != hostframe::kStart || received_[at + 4] != kData) continue;
      const std::size_t length = received_[at + 1] | (received_[at + 2] << 8);  // flags, command, payload
      if (length < 2 || at + 3 + length > received_.size()) continue;
      const Bytes payload(received_.begin() + static_cast<std::ptrdiff_t>(at + 5),
                          received_.begin() + static_cast<std::ptrdiff_t>(at + 3 + length));
      if (payload.size() >= 7 && payload[1] == 3 && (payload[5] | (payload[6] << 8)) == session) return payload;
    }
    return {};
  }
  std::size_t CountLocked(const std::string& text) const {
    std::size_t n = 0;
    const Bytes pattern(text.begin(), text.end());
    for (auto at = received_.begin(); at != received_.end(); ++at) {
      // A received-packet indication: CA, length (2), flags, command byte.
      if (received_.end() - at < 5 || at[0] != hostframe::kStart || at[4] != kRxCommand) continue;
      const std::size_t length = at[1] | (at[2] << 8);
      const auto end = at + std::min<std::size_t>(length + 4, received_.end() - at);
      if (std::search(at, end, pattern.begin(), pattern.end()) != end) ++n;
    }
    return n;
  }

  sim::SimModem& modem_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Bytes received_;
};

const Bytes kGoOnline = Frame(CommandByte(1, 2), {});

TEST(SimWorkbench, PeersSendPacketsUnaskedOnlyWhileTheModemIsOnline) {
  for (const Generation g : {Generation::Kavel, Generation::Mirot, Generation::Novar}) {
    SCOPED_TRACE(static_cast<int>(g));
    sim::SimWorkbench bench({g, 20, 400});
    HostSide host(bench.Modem());
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(bench.TrafficSent(), 0u);  // offline: the line is not heard
    host.Send(kGoOnline);
    // "$hh:mm:ss.mmm" then the packet number and the test pattern.
    EXPECT_TRUE(host.WaitForPackets("$", 3));
    // The count rises just after a packet is written: give it that moment.
    for (int i = 0; i < 100 && bench.TrafficSent() < 3u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(bench.TrafficSent(), 3u);
  }
}

TEST(SimWorkbench, APacketToTheModemsOwnNodeComesBack) {
  sim::SimWorkbench bench({Generation::Kavel, 0, 400});
  HostSide host(bench.Modem());
  // Header: addressing 1 (node id), no TTL, session 7, port 0; node 1; the data.
  Bytes request = {0x01, 0, 0, 0, 0, 7, 0, 0, 0, 0x01, 0x00};
  const std::string data = "to myself";
  request.insert(request.end(), data.begin(), data.end());
  host.Send(Frame(CommandByte(3, 0), request));
  EXPECT_TRUE(host.WaitForPackets(data, 1));
  // To a peer: acknowledged, nothing comes back.
  request[9] = 0x02;
  host.Send(Frame(CommandByte(3, 0), request));
  EXPECT_FALSE(host.WaitForPackets(data, 2, std::chrono::milliseconds(100)));
}

// A packet reaches a node of the network (the modem's own, a peer, by id or
// by serial number) or every node, and is acknowledged; one to a node that
// is not there gets no acknowledge: a failed result, code 2.
TEST(SimWorkbench, OnlyNodesOfTheNetworkAcknowledgeAPacket) {
  sim::SimWorkbench bench({Generation::Kavel, 0, 400});
  HostSide host(bench.Modem());
  const auto send = [&](uint8_t addressing, const Bytes& destination, uint16_t session) {
    // Header: addressing, no TTL, the session id, port 0; the destination; the data.
    Bytes request = {addressing, 0, 0, 0, 0, static_cast<uint8_t>(session), static_cast<uint8_t>(session >> 8), 0, 0};
    request.insert(request.end(), destination.begin(), destination.end());
    request.push_back('x');
    host.Send(Frame(CommandByte(3, 0), request));
    return host.WaitForResult(session);
  };
  const auto serial = [](uint16_t id) {
    const auto s = sim::SimDownloadNetwork::SerialOf(id);
    return Bytes(s.begin(), s.end());
  };
  const struct {
    const char* what;
    uint8_t addressing;
    Bytes destination;
    bool acknowledged;
  } cases[] = {
      {"own node", 1, {1, 0}, true},        {"peer by id", 1, {2, 0}, true},
      {"peer by serial", 2, serial(3), true}, {"every node", 0, {}, true},
      {"node 9", 1, {9, 0}, false},          {"unknown serial", 2, serial(9), false},
  };
  uint16_t session = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes result = send(c.addressing, c.destination, ++session);
    ASSERT_FALSE(result.empty()) << "no result report";
    EXPECT_EQ(result[0], c.acknowledged ? 1 : 0) << "success";
    EXPECT_EQ(result[2], c.acknowledged ? 0 : 2) << "code: 2 is no acknowledge";
  }
}

TEST(SimWorkbench, AResetBringsTheBootStrapHello) {
  for (const Generation g : {Generation::Kavel, Generation::Mirot, Generation::Novar}) {
    SCOPED_TRACE(static_cast<int>(g));
    sim::SimWorkbench bench({g, 0, 400});
    HostSide host(bench.Modem());
    host.Send(Frame(CommandByte(1, 0), {}));  // reset
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bench.BootLoader().GetCounters().hellos == 0 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bench.BootLoader().GetCounters().hellos, 1u);
  }
}

TEST(SimWorkbench, GenerationsByName) {
  EXPECT_EQ(sim::GenerationFromName("kavel"), Generation::Kavel);
  EXPECT_EQ(sim::GenerationFromName("mirot"), Generation::Mirot);
  EXPECT_EQ(sim::GenerationFromName("novar"), Generation::Novar);
  EXPECT_EQ(sim::GenerationFromName("Novar"), std::nullopt);
  EXPECT_EQ(sim::GenerationFromName(""), std::nullopt);
}

}  // namespace
