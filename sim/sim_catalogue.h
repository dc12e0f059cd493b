// The simulated modem's parameter requests as a log, and refusals injected
// into a parameter chain.
//
// ParamRequests decodes the host's type 2 requests from the modem's frame
// log, in the order they arrived:
//   kind     request                      fields kept
//   Control  op 0: a, b                   a, b
//   Write    op 1: table, index, values   table, index, count (items: the
//                                         value bytes / the table's width;
//                                         a table-5 write counts 1 item and
//                                         keeps its write guard as index)
//   Read     op 2: table, index, count    table, index, count
//   Commit   op 3: selector               a = selector
//   Offline  type 1 op 3 (go offline)     -
//   Online   type 1 op 2 (go online)      -
// Offline and Online are in the log (and counted by the refusal) only when
// `withOnline` is set: the pages that change the operating state ask for it.
// Tests compare the whole list against the sequence a page must send.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/simmodem.h"

namespace sim {

struct ParamRequest {
  enum class Kind : uint8_t { Control, Write, Read, Commit, Offline, Online };
  Kind kind = Kind::Read;
  uint8_t table = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  uint8_t a = 0, b = 0;

  static ParamRequest Read(uint8_t table, uint16_t index, uint16_t count) {
    return {Kind::Read, table, index, count, 0, 0};
  }
  static ParamRequest Write(uint8_t table, uint16_t index, uint16_t count) {
    return {Kind::Write, table, index, count, 0, 0};
  }
  static ParamRequest Commit(uint8_t selector) { return {Kind::Commit, 0, 0, 0, selector, 0}; }
  static ParamRequest Control(uint8_t a, uint8_t b) { return {Kind::Control, 0, 0, 0, a, b}; }
  static ParamRequest Offline() { return {Kind::Offline, 0, 0, 0, 0, 0}; }
  static ParamRequest Online() { return {Kind::Online, 0, 0, 0, 0, 0}; }
  bool operator==(const ParamRequest&) const = default;
};

// "read 6:0+104", "write 5:47787+1", "commit 6", "control 2,5".
std::string ToString(const ParamRequest& request);
void PrintTo(const ParamRequest& request, std::ostream* os);

std::vector<ParamRequest> ParamRequests(const SimModem& modem, bool withOnline = false);

// From the nth parameter request (1 = the next one; reads, writes, commits
// and table-wide actions counted together) on, every parameter request is
// refused with status 0; earlier ones get their normal reply.
void RefuseParamRequestsFrom(SimModem& modem, uint32_t nth, bool withOnline = false);

}  // namespace sim
