// The two registers of a PC parallel port that the SPI link drives.
//
//   register  offset from the base  use
//   data      +0                    written: the link's output lines
//   status    +1                    read: the link's input lines
//
// The link reaches the registers only through this interface, so that it
// runs on the kernel's parallel-port driver (ppdev) or on anything else that
// behaves like the two registers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ParallelPortRegisters {
 public:
  virtual ~ParallelPortRegisters() = default;
  virtual void WriteData(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
};

// The registers of a parallel port device file (/dev/parportN) through the
// ppdev driver. The port is claimed exclusively for the object's lifetime.
class PpdevRegisters final : public ParallelPortRegisters {
 public:
  // Opens and claims `device`. Null on failure, with `error` telling the
  // cause.
  static std::unique_ptr<PpdevRegisters> Open(const std::string& device, std::string& error);
  ~PpdevRegisters() override;
  PpdevRegisters(const PpdevRegisters&) = delete;
  PpdevRegisters& operator=(const PpdevRegisters&) = delete;

  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;

 private:
  explicit PpdevRegisters(int fd) : fd_(fd) {}
  int fd_;
};
