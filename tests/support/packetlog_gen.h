// PacketLogGenerator: mixed packet logs for the parser's tests and benchmark.
//
// Each record is drawn from a seeded generator (chip generation, Mirot or
// Kavel format, user level, service, serial addressing, broadcast,
// modulation, management payloads, hex or text view), written through the
// data logger's own formatter, and its expected CSV row is computed from the
// record model: the version-6 reader takes a record only when its addressing
// starts with "net:" (no serial, not service 13 or 16) and its modulation
// name is one word; a Novar name without a blank runs into the tone map
// ("QPSKx512tm:0badcafe") and is taken without it ("QPSKx512").
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/datalog_format.h"

class PacketLogGenerator {
 public:
  // `nodes` 0: every serial number (the originator's, and those inside
  // management payloads) is drawn at random. Otherwise each record's serial
  // numbers are those of one of `nodes` fixed nodes, as on a real network,
  // so that the distinct values of a long log stay few.
  explicit PacketLogGenerator(uint32_t seed, uint32_t nodes = 0) : rng_(seed), nodes_(nodes) {
    std::mt19937 nodeRng(seed ^ 0x5eedu);
    node_bytes_.resize(std::size_t{nodes} * kNodeBytes);
    for (uint8_t& b : node_bytes_) b = static_cast<uint8_t>(nodeRng() % 256);
  }

  // The log's header line.
  static std::string Header() { return datalog::HeaderLine(); }

  // Appends the next record to `log` and its CSV row (with CR LF) to `csv`
  // when the parser is expected to take it. Returns true for a row.
  bool Next(std::string& log, std::string& csv) {
    RxPacketRecord r;
    datalog::Context context;
    context.chipGeneration = static_cast<uint8_t>(Pick(10) < 8 ? Pick(2) : 2 + Pick(2));
    context.userLevel = Pick(4) == 0 ? 3 : 1;
    context.trailer = Pick(2) == 0;
    context.hexView = Pick(8) != 0;
    ++second_;
    r.receptionTime = {2026, 12, 0, static_cast<uint16_t>(1 + second_ / 86400 % 28),
                       static_cast<uint16_t>(second_ / 3600 % 24), static_cast<uint16_t>(second_ / 60 % 60),
                       static_cast<uint16_t>(second_ % 60), static_cast<uint16_t>(Pick(1000))};
    r.packetType = static_cast<uint8_t>((Pick(2) ? 0x10 : 0) | Pick(8));
    r.netId = static_cast<uint16_t>(Pick(6) == 0 ? 0 : 1 + Pick(20));
    r.source = static_cast<uint16_t>(1 + Pick(40));
    r.destination = static_cast<uint16_t>(1 + Pick(40));
    r.originator = static_cast<uint16_t>(1 + Pick(40));
    r.finalDestination = static_cast<uint16_t>(Pick(4) == 0 ? 0 : 1 + Pick(40));
    r.signalQuality = static_cast<uint8_t>(Pick(64));
    r.cw = static_cast<uint16_t>(Pick(100));
    const uint8_t services[] = {10, 10, 10, 12, 13, 16};
    r.service = services[Pick(6)];
    r.serialPresent = Pick(5) == 0;
    const uint8_t* node = nodes_ ? &node_bytes_[std::size_t{Pick(nodes_)} * kNodeBytes] : nullptr;
    for (std::size_t i = 0; i < sizeof r.originSerial; ++i) {
      r.originSerial[i] = node ? node[i] : static_cast<uint8_t>(Pick(256));
    }
    r.modulation = static_cast<uint8_t>(Pick(3) == 0 ? 250 + Pick(6) : Pick(26));
    r.toneMap = static_cast<uint32_t>(rng_());
    r.plCheck = static_cast<uint8_t>(Pick(3));
    const bool management = Pick(3) == 0;
    r.priority = management ? 2 : static_cast<uint8_t>(Pick(4));
    r.management = management ? 128 : 0;
    std::size_t size = 4 + Pick(60);
    if (management) {
      size = 24 + Pick(20);
      for (std::size_t i = 0; i < size; ++i) r.payload[i] = node ? node[i] : static_cast<uint8_t>(Pick(256));
      r.payload[0] = static_cast<uint8_t>(1 + Pick(14));
      r.payload[1] = 0x05;
    } else {
      for (std::size_t i = 0; i < size; ++i) r.payload[i] = static_cast<uint8_t>('a' + Pick(26));
    }
    r.payloadSize = static_cast<uint16_t>(size);

    const std::string text = datalog::FormatRecord(r, ++number_, context, tracker_, side_);
    side_.clear();
    log += text;
    if (!Parsed(r, context)) return false;

    const bool mirot = datalog::IsMirotOnMirot(r, context.chipGeneration);
    const std::size_t tail = mirot && context.trailer ? datalog::kMirotTrailer : 0;
    const int printedSize = mirot ? (r.payloadSize >= tail ? r.payloadSize - tail : 0) : r.payloadSize;
    std::string name = std::string(ModulationName(r, context));
    name = name.substr(name.find("md:") + 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::size_t payloadStart = text.find("\r\n        ") + 10;
    const std::string payload = text.substr(payloadStart, text.size() - payloadStart - 2);
    const RxTime& t = r.receptionTime;
    csv += std::to_string(number_) + ";" + std::to_string(t.year) + "/" + std::to_string(t.month) + "/" +
           std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
           std::to_string(t.second) + ";" + std::to_string(r.netId) + ";" + std::to_string(r.originator) + ";" +
           std::to_string(r.finalDestination) + ";" + std::to_string(r.source) + ";" +
           std::to_string(r.finalDestination ? r.destination : 0) + ";" + name + ";" +
           std::to_string(r.signalQuality) + ";" + std::to_string(r.cw) + ";" + std::to_string(printedSize) + ";" +
           std::to_string(r.service) + ";" + std::to_string(r.priority) + "; ;" + payload + "\r\n";
    return true;
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  static std::string_view ModulationName(const RxPacketRecord& r, const datalog::Context& c) {
    if (c.chipGeneration == 2) return datalog::NovarModulationName(r.modulation);
    if (datalog::IsMirotOnMirot(r, c.chipGeneration)) {
      return datalog::MirotModulationName(r.modulation, c.userLevel, false);
    }
    return datalog::KavelModulationName(r.modulation);
  }

  static bool Parsed(const RxPacketRecord& r, const datalog::Context& c) {
    if (c.chipGeneration > 2 || r.serialPresent || r.service == 13 || r.service == 16) return false;
    std::string name(ModulationName(r, c));  // " md:<name> "
    if (name.empty()) return false;          // no modulation field
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.find(' ', 1) == std::string::npos;
  }

  static constexpr std::size_t kNodeBytes = 48;  // past the longest management payload

  std::mt19937 rng_;
  uint32_t nodes_;
  std::vector<uint8_t> node_bytes_;  // kNodeBytes for each fixed node
  uint32_t number_ = 0;
  uint64_t second_ = 0;
  datalog::PlTestTracker tracker_;
  std::string side_;
};
