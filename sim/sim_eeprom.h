// The simulated modem's EEPROM storage and its application descriptors:
// the memory and descriptor commands of type 0.
//
//   command  request                          reply status, data
//   0x03     index                            read descriptor: 1 and the
//                                             13-byte record; 0 for index >= 9
//   0x04     the 13-byte record               write descriptor: 1; 0 when the
//                                             record is short or its index >= 9
//   0x07     u32 address, u8 count            read memory: 1 and count bytes;
//                                             0 when the range leaves the memory
//   0x08     u32 address, data                write memory: 1; 0 when the
//                                             range leaves the memory
// Descriptor record (little-endian): index (1), image size (2), stack size
// (2), EEPROM address (4), RAM address (4).
//
// The memory starts erased (0xFF). Every accepted write is recorded with its
// address and bytes, so tests can compare whole command sequences. A refused
// address makes every read or write that touches it answer status 0 (a
// failing cell).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class SimModem;

class SimEeprom {
 public:
  static constexpr std::size_t kDefaultSize = 256 * 1024;  // bytes
  static constexpr std::size_t kDescriptors = 9;
  static constexpr std::size_t kDescriptorSize = 13;       // bytes

  struct Write {
    uint32_t address;
    std::vector<uint8_t> bytes;
  };

  explicit SimEeprom(std::size_t size) : memory_(size, 0xFF) {}

  std::vector<uint8_t> Read(uint32_t address, std::size_t count) const;
  // Changes memory directly (not recorded as a write).
  void Poke(uint32_t address, std::span<const uint8_t> bytes);
  std::vector<Write> Writes() const;
  void ClearWrites();
  // Read commands answered so far.
  std::size_t ReadCount() const;
  std::array<uint8_t, kDescriptorSize> Descriptor(std::size_t index) const;
  void SetDescriptor(std::size_t index, const std::array<uint8_t, kDescriptorSize>& record);
  void RefuseAddress(std::optional<uint32_t> address);

 private:
  friend std::shared_ptr<SimEeprom> AttachEeprom(SimModem& modem, std::size_t size);
  bool InRange(uint32_t address, std::size_t count) const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;
  std::array<std::array<uint8_t, kDescriptorSize>, kDescriptors> descriptors_{};
  std::vector<Write> writes_;
  std::size_t reads_ = 0;
  std::optional<uint32_t> refused_;
};

// Installs the EEPROM commands in `modem` (replacing earlier ones) and
// returns the memory; it lives as long as the modem or the returned pointer.
std::shared_ptr<SimEeprom> AttachEeprom(SimModem& modem,
                                        std::size_t size = SimEeprom::kDefaultSize);

}  // namespace sim
