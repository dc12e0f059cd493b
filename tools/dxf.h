// DXF: file transfer between two nodes in data packets.
//
// The sender offers an object with a handshake, the receiver sets up one of
// its four reassembly slots and answers, then the sender sends the object in
// numbered fragments. Every frame is the payload of one data packet; fields
// are little-endian:
//
//   handshake (kind 0, 12 bytes)    A7 00 | file id u32 | size u32 | segment u16
//   response  (kind 1, 7 bytes)     A7 01 | file id u32 | accept u8
//   fragment  (kind 2, segment+10)  A7 02 | file id u32 | number u32 | data (last one zero-padded)
//
// The file id is the 32-bit sum of the object's bytes; it names the transfer.
//
// Rules, in order:
//   1. SendFile runs on the caller's thread: two handshake attempts of
//      handshakeMs each, then every fragment with up to 10 tries. Break stops
//      it before its next try.
//   2. Only responses for the expected file id from the node the handshake
//      went to (the packet's originator) that accept wake the sender.
//   3. A handshake is taken only within bounds: size 1..kMaxObject, segment
//      1..kMaxSegment; a new handshake from a peer releases that peer's slot;
//      a fifth peer is refused.
//   4. A fragment is taken only with its exact length, for a slot of its
//      peer and file id, with a number below the slot's count; a repeated one
//      is stored once. The last number ends the transfer: complete objects go
//      to the file callback, incomplete ones to the missing callback; the slot
//      is released either way.
//
// Threads: OnData runs on the command layer's data-indication thread (the
// file and missing callbacks too; they must not block); each accepted or
// refused handshake is answered by a short-lived thread that the engine
// joins at the latest when it goes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HCmd;

namespace dxf {

inline constexpr uint8_t kMagic = 0xA7;
inline constexpr uint8_t kKindHandshake = 0;
inline constexpr uint8_t kKindResponse = 1;
inline constexpr uint8_t kKindFragment = 2;
inline constexpr std::size_t kHandshakeSize = 12;
inline constexpr std::size_t kResponseSize = 7;
inline constexpr std::size_t kFragmentHeader = 10;
inline constexpr uint16_t kMaxSegment = 1890;          // 1900-byte data packet less the header
inline constexpr uint32_t kMaxObject = 64u << 20;      // bytes one transfer may carry
inline constexpr int kSlots = 4;

// 32-bit sum of the bytes.
uint32_t FileId(const uint8_t* data, std::size_t size);

// How the engine reaches the network: the command layer in the program, a
// loopback in tests.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool GetNetNode(uint16_t* netId, uint16_t* nodeId) = 0;
  virtual bool Send(uint16_t netId, uint16_t source, uint16_t destination, uint8_t priority, uint8_t service,
                    const std::vector<uint8_t>& frame) = 0;
};

struct Timing {
  uint32_t handshakeMs = 12000;  // wait for a response, per attempt
  uint32_t responseDelayMs = 100;
};

class DXF {
 public:
  using FileFn = void (*)(void* ctx, uint16_t peer, uint32_t size, const uint8_t* data);
  using MissingFn = void (*)(void* ctx, uint16_t peer, uint32_t fileId);
  using LogFn = void (*)(void* ctx, const char* text);
  using ProgressFn = void (*)(void* ctx, uint32_t total, uint32_t current);
  using TxLedFn = void (*)(void* ctx);

  explicit DXF(Timing timing = {});
  virtual ~DXF();
  DXF(const DXF&) = delete;
  DXF& operator=(const DXF&) = delete;

  // The command layer: its transport, and this engine as a data listener
  // until Detach (the destructor detaches; the command layer must outlive
  // the attachment).
  void Attach(HCmd* hcmd);
  void Detach();
  void AttachTransport(Transport* transport);

  bool SendFile(uint16_t destination, uint32_t size, const uint8_t* data, uint8_t priority, uint8_t service,
                uint16_t segmentSize);
  void Break();

  void SetFileCallback(void* ctx, FileFn fn);
  void SetMissingCallback(void* ctx, MissingFn fn);
  void SetLogCallback(void* ctx, LogFn fn);
  void SetProgressHook(void* ctx, ProgressFn fn);
  void SetTxLedHook(void* ctx, TxLedFn fn);

  // A received data packet (packet type, destination, originator, payload).
  void OnData(uint8_t packetType, uint16_t destination, uint16_t originator, const uint8_t* payload,
              std::size_t length);
  // Slots in use (for the window and tests).
  int OpenSlots() const;

 private:
  struct Slot {
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> received;
    uint32_t size = 0, fileId = 0, count = 0;
    uint16_t peer = 0, segment = 0;
    bool InUse() const { return !buffer.empty(); }
    void Release() { *this = Slot{}; }
  };
  template <class Fn>
  struct Hook {
    void* ctx = nullptr;
    Fn fn = nullptr;
  };

  static void Listener(void* ctx, uint32_t, uint8_t packetType, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                       uint16_t, uint16_t, uint16_t destination, uint16_t originator, uint16_t, uint8_t, uint8_t,
                       uint16_t, uint16_t length, const uint8_t* payload, const uint8_t*, uint8_t, uint32_t,
                       uint32_t);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Progress(uint32_t total, uint32_t current);
  void TxLed();
  bool SendFrame(uint16_t destination, uint8_t priority, uint8_t service, const std::vector<uint8_t>& frame);
  void OnHandshake(uint16_t peer, uint32_t fileId, uint32_t size, uint16_t segment);
  void OnHandshakeResponse(uint16_t peer, uint32_t fileId, bool accept);
  void OnFragment(uint16_t peer, uint32_t fileId, uint32_t number, const uint8_t* data, std::size_t length);
  void Respond(uint16_t peer, uint32_t fileId, uint8_t accept);
  void ReapResponders(bool all);

  Timing timing_;
  std::unique_ptr<Transport> owned_transport_;
  HCmd* listening_ = nullptr;  // the command layer this engine listens to
  Transport* transport_ = nullptr;
  mutable std::mutex lock_;  // slots, ids, hooks
  std::array<Slot, kSlots> slots_;
  uint16_t net_id_ = 0, node_id_ = 0;
  Hook<FileFn> file_;
  Hook<MissingFn> missing_;
  Hook<LogFn> log_;
  Hook<ProgressFn> progress_;
  Hook<TxLedFn> tx_led_;

  std::mutex response_lock_;
  std::condition_variable response_cv_;
  bool awaiting_ = false;
  bool responded_ = false;
  bool break_ = false;
  uint32_t expected_id_ = 0;
  uint16_t expected_peer_ = 0;  // the node the handshake went to

  std::mutex responders_lock_;
  std::list<std::thread> responders_;
  bool closing_ = false;
  std::condition_variable closing_cv_;
};

}  // namespace dxf
