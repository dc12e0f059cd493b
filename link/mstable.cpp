/*
 * Fills a multisession table with defaults, derives its packet total, resets its counters, and
 * checks and loads table images. Rows are accessed through small handles that write into the
 * table, which is why setters work on const handles and temporaries. Load runs Validate on a
 * separate table before replacing the current one.
 */
#include "link/mstable.h"

#include <cstdio>

MsTable MsTable::BuiltIn() {
  MsTable t;
  static constexpr uint8_t kText[] = {'A', 'B', 'C', 'D', 'E', 'F'};
  for (std::size_t r = 0; r < kRows; ++r) {
    const MsRow row = t.row(r);
    row.SetModulation(31);
    row.SetDestination(2);
    row.SetPriority(1);
    row.SetService(1);
    row.SetGain(7);
    row.SetSessionId(static_cast<uint16_t>(kFirstSessionId + r));
    row.SetToneMask(0x00000FFF);
  }
  const MsRow first = t.row(0);
  first.SetPackets(100);
  first.SetHops(5);
  first.SetPayload(kText);
  t.SetCycles(1);
  // Needs the packet counts and cycles set above. It also zeroes the done count, so SetPacketsDone
  // must come after it; the default table then starts with done equal to the total.
  t.ComputePacketsInAll();
  t.SetPacketsDone(t.packetsInAll());
  return t;
}

void MsTable::ComputePacketsInAll() {
  uint64_t perCycle = 0;
  for (std::size_t r = 0; r < kRows; ++r) perCycle += row(r).packets();
  const uint64_t all = perCycle * cycles();  // < 2^19 * 2^32, no overflow
  // Saturates instead of wrapping: 1000 packets per cycle over 5000000 cycles would be 5000000000
  // and is stored as 4294967295.
  SetPacketsInAll(all > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(all));
  SetPacketsDone(0);
}

void MsTable::ClearCounters() {
  for (std::size_t c = 0; c < kMsCounterCount; ++c) {
    const auto counter = static_cast<MsCounter>(c);
    for (std::size_t r = 0; r < kRows; ++r) row(r).SetCounter(counter, 0);
    // The totals are stored apart from the row counters, so both are cleared to keep them in
    // agreement.
    SetTotal(counter, 0);
  }
}

// Returns an empty string for a valid table, otherwise the first problem found, with rows numbered
// from 0.
std::string MsTable::Validate() const {
  char text[96];
  for (std::size_t r = 0; r < kRows; ++r) {
    const MsRowConst current = row(r);
    if (current.payloadLength() > MsRow::kPayloadCapacity) {
      std::snprintf(text, sizeof text, "row %zu: payload length %u exceeds %zu bytes", r,
                    current.payloadLength(), MsRow::kPayloadCapacity);
      return text;
    }
    // The accepted values have a gap at 2, so a plain range check would not do.
    const uint8_t a = current.addressing();
    if (a != kAddrIntraBroadcast && a != kAddrIntraUnicast && a != kAddrInterBroadcast) {
      std::snprintf(text, sizeof text, "row %zu: addressing %u is not 0, 1 or 3", r, a);
      return text;
    }
    // The ranges the dialog takes: a row is sent to the modem as stored.
    const FieldRange ranges[] = {
        {current.destination(), 0, kInterBroadcast, "destination"},
        {current.port(), 0, 15, "destination port"},
        {current.priority(), 0, 2, "priority"},
        {current.service(), 0, 1, "service"},
        {current.gain(), 0, 7, "gain"},
        {current.hops(), 0, 127, "hops"},
    };
    if (std::string out = FirstOutOfRange(ranges); !out.empty()) {
      std::snprintf(text, sizeof text, "row %zu: %s", r, out.c_str());
      return text;
    }
    const uint8_t m = current.modulation();
    if (m > TxSettings::kMaxModulation && m != TxSettings::kModulationAuto) {
      std::snprintf(text, sizeof text, "row %zu: modulation code %u outside 0 to %u and %u", r, m,
                    TxSettings::kMaxModulation, TxSettings::kModulationAuto);
      return text;
    }
  }
  return {};
}

// On a read or content error the current table stays untouched, because only the last step assigns
// to it.
ImageFileResult MsTable::Load(const std::string& path) {
  Image scratch{};
  ImageFileResult result = ReadImageFile(path, scratch, "multisession");
  if (!result.ok()) return result;
  const MsTable loaded = FromImage(scratch);
  if (std::string problem = loaded.Validate(); !problem.empty()) {
    return {ImageFileError::kBadContent, path + ": bad multisession table: " + problem};
  }
  *this = loaded;
  return {};
}
