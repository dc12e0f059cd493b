// The command-wrapper tables run against the simulated modem on a
// pseudo-terminal, through the real serial port: each outcome's reply is a
// handler override of the modem, and the requests are read from the
// modem's frame log.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "link/hcmd_wrappers_fixture.h"
#include "support/sim_link.h"

namespace wrappers_test {

class SimWireFixture : private ReplySource {
 public:
  explicit SimWireFixture(sim::Generation generation = sim::Generation::Kavel)
      : link_(sim::SimOptions{generation}),
        chip_(static_cast<uint8_t>(generation)) {
    Fresh();
  }

  bool Ok() const { return link_.Ok(); }
  const std::string& Error() const { return link_.Error(); }
  HCmd& hcmd() { return *hcmd_; }
  sim::SimModem& modem() { return link_.modem(); }
  void Run(const std::vector<WrapperCase>& cases) { RunCases(*this, cases); }

 private:
  void Script(uint8_t command, const Reply& reply) override {
    sim::SimModem* modem = &link_.modem();
    modem->SetHandler(command, [reply, modem](sim::SimCall&) {
      if (reply.kind == Reply::Kind::Cut) {
        const uint8_t ack[2] = {0xAA, 0x55};
        modem->SendRaw(ack);
      }
      if (reply.kind != Reply::Kind::Response) return sim::SimReply::Silent();
      return sim::SimReply{true, reply.status, reply.data};
    });
  }
  std::vector<std::vector<uint8_t>> Requests() override {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::LoggedFrame& f : link_.modem().Log()) {
      if (f.direction == sim::Direction::HostToModem) out.push_back(f.bytes);
    }
    return out;
  }
  void AwaitRequests(std::size_t n) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Requests().size() < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Clear() override { link_.modem().ClearLog(); }
  HCmd& Fresh() override {
    hcmd_.reset();
    hcmd_.emplace(&link_.port(), &send_rx_ack_, &chip_);
    return *hcmd_;
  }

  SimLink link_;
  uint32_t send_rx_ack_ = 0;
  uint8_t chip_;
  std::optional<HCmd> hcmd_;  // destroyed before the link
};

}  // namespace wrappers_test
