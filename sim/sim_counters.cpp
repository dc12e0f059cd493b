// The simulated modem's debug counters; see sim_counters.h.
#include "sim/sim_counters.h"

#include "link/hostframe.h"
#include "link/lebytes.h"

namespace sim {

namespace {
constexpr uint8_t kParamType = 2;
constexpr uint8_t kOpGetParam = 2;
constexpr uint8_t kOpClearCounters = 13;
constexpr std::size_t kReadRequestSize = 5;
}  // namespace

void SimCounters::SetCounters(uint8_t table, std::vector<uint16_t> values) {
  std::lock_guard guard(mutex_);
  lists_[table] = std::move(values);
}

std::vector<uint16_t> SimCounters::Counters(uint8_t table) const {
  std::lock_guard guard(mutex_);
  const auto it = lists_.find(table);
  return it == lists_.end() ? std::vector<uint16_t>{} : it->second;
}

// Sets the refusals left instead of adding to them, so a second call replaces the first and
// `reads` 0 lifts the refusal.
void SimCounters::RefuseReads(uint8_t table, uint16_t index, uint32_t reads) {
  std::lock_guard guard(mutex_);
  refusals_[{table, index}] = reads;
}

uint32_t SimCounters::Clears() const {
  std::lock_guard guard(mutex_);
  return clears_;
}

uint32_t SimCounters::ReadsOf(uint8_t table, uint16_t index) const {
  std::lock_guard guard(mutex_);
  const auto it = reads_.find({table, index});
  return it == reads_.end() ? 0 : it->second;
}

// Counts the read first, then applies refusals, then checks the range, so ReadsOf also includes
// reads that fail.
SimReply SimCounters::Read(uint8_t table, uint16_t index, uint16_t count) {
  std::lock_guard guard(mutex_);
  ++reads_[{table, index}];
  // The map lookup creates a 0 entry for a pair that was never refused, which lets the read
  // through.
  if (uint32_t& refused = refusals_[{table, index}]; refused > 0) {
    --refused;
    return SimReply::Status(0);
  }
  const std::vector<uint16_t>& list = lists_[table];
  if (index >= list.size() || count == 0) return SimReply::Status(0);
  SimReply reply = SimReply::Status(1);
  // A count past the end is cut short: index 2, count 10 on a list of 5 gives words 2 to 4.
  for (std::size_t i = index; i < list.size() && i < static_cast<std::size_t>(index) + count; ++i) {
    le::Append16(reply.data, list[i]);
  }
  return reply;
}

SimReply SimCounters::Clear() {
  std::lock_guard guard(mutex_);
  // Keeps each list's length, so indexes readable before the clear stay readable.
  for (auto& [table, list] : lists_) list.assign(list.size(), 0);
  ++clears_;
  return SimReply::Status(1);
}

std::shared_ptr<SimCounters> AttachCounters(SimModem& modem) {
  using hostframe::CommandByte;
  auto counters = std::make_shared<SimCounters>();
  // Must be fetched before SetHandler installs the new handler, or `below` would not be the
  // earlier one.
  SimHandler below = modem.GetHandler(CommandByte(kParamType, kOpGetParam));
  modem.SetHandler(CommandByte(kParamType, kOpGetParam), [counters, below](SimCall& call) {
    const auto p = call.request.payload;
    // A request for tables 10 or 11 of another length also goes to the handler below.
    if (p.size() == kReadRequestSize && counters->Owns(p[0])) {
      return counters->Read(p[0], le::Get16(p, 1), le::Get16(p, 3));
    }
    return below ? below(call) : SimReply::Status(0);
  });
  modem.SetHandler(CommandByte(kParamType, kOpClearCounters), [counters](SimCall&) { return counters->Clear(); });
  return counters;
}

}  // namespace sim
