// Port numbers and the devices behind them.
//
// The program names its links by number: COM1 to COM99 are serial ports and
// 102 to 104 the SPI links SPI1 to SPI3 on the parallel ports. This table
// says which device file each number opens:
//   - an explicit entry in the settings, section "ports", key "COM<n>",
//     value the device path (written by Assign);
//   - else, a USB or ACM serial adapter present on the machine that has no
//     explicit number gets one of the lowest free numbers (see below), kept
//     for the rest of the run so that a number never jumps while the program
//     runs; these numbers are not written to the settings;
//   - else /dev/ttyS<n-1>;
//   - SPI1 to SPI3 are /dev/parport0 to /dev/parport2.
// A number is free for an adapter when it has no explicit entry, no adapter
// got it before, and its default /dev/ttyS<n-1> is no real serial port (the
// kernel makes ttyS nodes for UARTs that are absent; their UART type in sysfs
// is 0).
//
// Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SettingsStore;

class PortMap {
 public:
  static constexpr uint8_t kFirstCom = 1;
  static constexpr uint8_t kLastCom = 99;
  static constexpr uint8_t kFirstSpi = 102;
  static constexpr uint8_t kLastSpi = 104;

  struct Entry {
    uint8_t number = 0;   // 1..99 serial, 102..104 SPI
    std::string device;   // device path
    bool present = false; // the device exists on this machine
  };

  // Where device files and the kernel's device information are looked up.
  struct Roots {
    std::string dev = "/dev";
    std::string sys = "/sys";
  };

  explicit PortMap(SettingsStore& store) : PortMap(store, Roots{}) {}
  PortMap(SettingsStore& store, Roots roots);
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  // The device path of port `number`; empty for a number that names no port.
  std::string DevicePath(uint8_t number) const;
  // Maps COM `number` (1..99) to the absolute device path `device` and saves
  // the settings. False for another number, a relative or empty path, or when
  // the settings could not be saved (the mapping then still holds for this
  // run).
  bool Assign(uint8_t number, const std::string& device);
  // Every COM number 1..99 and SPI 102..104 with its device, for the port
  // choice; looks for newly plugged adapters first.
  std::vector<Entry> List() const;
  // Looks for adapters plugged in since the last look.
  void Rescan() const;

 private:
  std::string ExplicitPath(uint8_t number) const;
  bool IsPresent(const std::string& device) const;
  std::string DefaultPath(uint8_t number) const;
  std::vector<std::string> FindAdapters() const;
  void RescanLocked() const;

  SettingsStore& store_;
  const Roots roots_;
  mutable std::mutex mutex_;
  // Adapter numbers handed out in this run: number -> resolved device path.
  mutable std::map<uint8_t, std::string> adapters_;
};
