// The simulated modem's EEPROM commands; see sim_eeprom.h.
#include "link/lebytes.h"
#include "sim/sim_eeprom.h"

#include <algorithm>

#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kDevice = 0;
constexpr uint8_t kOpReadDescriptor = 3;
constexpr uint8_t kOpWriteDescriptor = 4;
constexpr uint8_t kOpReadMemory = 7;
constexpr uint8_t kOpWriteMemory = 8;
constexpr std::size_t kAddressSize = 4;

}  // namespace

// The caller holds mutex_. Comparing count with the room left, not address + count with the size,
// keeps a large address from wrapping. In 16 bytes, address 12 takes a count of 4 but not 5. One
// refused address inside the span refuses the whole access, while a count of 0 never meets it.
bool SimEeprom::InRange(uint32_t address, std::size_t count) const {
  if (address > memory_.size() || count > memory_.size() - address) return false;
  return !(refused_ && *refused_ >= address && *refused_ < address + count);
}

// Direct access beside the modem commands: it ignores the refused address, does not raise the read
// count, and cuts a span that runs past the end short instead of failing.
std::vector<uint8_t> SimEeprom::Read(uint32_t address, std::size_t count) const {
  std::lock_guard guard(mutex_);
  if (address >= memory_.size()) return {};
  count = std::min(count, memory_.size() - address);
  return {memory_.begin() + address, memory_.begin() + address + static_cast<std::ptrdiff_t>(count)};
}

// Bytes past the end are dropped. The change is not logged in writes_ and the refused address does
// not stop it.
void SimEeprom::Poke(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard guard(mutex_);
  for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) {
    memory_[address + i] = bytes[i];
  }
}

std::vector<SimEeprom::Write> SimEeprom::Writes() const {
  std::lock_guard guard(mutex_);
  return writes_;
}

void SimEeprom::ClearWrites() {
  std::lock_guard guard(mutex_);
  writes_.clear();
}

std::size_t SimEeprom::ReadCount() const {
  std::lock_guard guard(mutex_);
  return reads_;
}

std::array<uint8_t, SimEeprom::kDescriptorSize> SimEeprom::Descriptor(std::size_t index) const {
  std::lock_guard guard(mutex_);
  // An index out of range gives an all-zero record, not an error.
  return index < kDescriptors ? descriptors_[index] : std::array<uint8_t, kDescriptorSize>{};
}

void SimEeprom::SetDescriptor(std::size_t index, const std::array<uint8_t, kDescriptorSize>& record) {
  std::lock_guard guard(mutex_);
  if (index < kDescriptors) descriptors_[index] = record;
}

void SimEeprom::RefuseAddress(std::optional<uint32_t> address) {
  std::lock_guard guard(mutex_);
  // An empty optional lifts the refusal. Only one address is refused at a time, so a new one
  // replaces the last.
  refused_ = address;
}

std::shared_ptr<SimEeprom> AttachEeprom(SimModem& modem, std::size_t size) {
  // Each handler captures this shared pointer, so the EEPROM lives as long as any of them, even if
  // the caller drops the returned one.
  auto eeprom = std::make_shared<SimEeprom>(size);
  using hostframe::CommandByte;
  modem.SetHandler(CommandByte(kDevice, kOpReadDescriptor), [eeprom](SimCall& call) {
    const auto p = call.request.payload;
    std::lock_guard guard(eeprom->mutex_);
    if (p.size() != 1 || p[0] >= SimEeprom::kDescriptors) return SimReply::Status(0);
    SimReply reply = SimReply::Status(1);
    const auto& record = eeprom->descriptors_[p[0]];
    reply.data.assign(record.begin(), record.end());
    // The reply names the index asked for, even when SetDescriptor stored a record with another
    // first byte.
    reply.data[0] = p[0];
    return reply;
  });
  modem.SetHandler(CommandByte(kDevice, kOpWriteDescriptor), [eeprom](SimCall& call) {
    const auto p = call.request.payload;
    std::lock_guard guard(eeprom->mutex_);
    if (p.size() != SimEeprom::kDescriptorSize || p[0] >= SimEeprom::kDescriptors) {
      return SimReply::Status(0);
    }
    // Byte 0 picks the slot and is stored with the rest of the record.
    std::copy(p.begin(), p.end(), eeprom->descriptors_[p[0]].begin());
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(kDevice, kOpReadMemory), [eeprom](SimCall& call) {
    const auto p = call.request.payload;
    std::lock_guard guard(eeprom->mutex_);
    // Four address bytes and one count byte, so a single read returns at most 255 bytes.
    if (p.size() != kAddressSize + 1) return SimReply::Status(0);
    const uint32_t address = le::Get32(p, 0);
    const std::size_t count = p[kAddressSize];
    if (!eeprom->InRange(address, count)) return SimReply::Status(0);
    // Counted only after the checks, so refused reads leave the count alone.
    ++eeprom->reads_;
    SimReply reply = SimReply::Status(1);
    reply.data.assign(eeprom->memory_.begin() + address,
                      eeprom->memory_.begin() + address + static_cast<std::ptrdiff_t>(count));
    return reply;
  });
  modem.SetHandler(CommandByte(kDevice, kOpWriteMemory), [eeprom](SimCall& call) {
    const auto p = call.request.payload;
    std::lock_guard guard(eeprom->mutex_);
    // An address with no data is accepted if it is in range, and is logged as an empty write.
    if (p.size() < kAddressSize) return SimReply::Status(0);
    const uint32_t address = le::Get32(p, 0);
    const auto data = p.subspan(kAddressSize);
    // Checked before anything is copied, so a refused write changes no byte and leaves no entry in
    // writes_.
    if (!eeprom->InRange(address, data.size())) return SimReply::Status(0);
    std::copy(data.begin(), data.end(), eeprom->memory_.begin() + address);
    eeprom->writes_.push_back({address, {data.begin(), data.end()}});
    return SimReply::Status(1);
  });
  return eeprom;
}

}  // namespace sim
