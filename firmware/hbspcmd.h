// HBSPCmd: the command channel to the modem's boot-strap program, the small
// resident program that runs after a reset and erases, writes and reads the
// modem's memory and flash.
//
// Frame (both directions; multi-byte fields little-endian):
//   offset  size   field
//   0       1      start byte 0xCC
//   1       2      L: body bytes that follow (u16)
//   3       1      flags: 0 from the host; not examined from the modem
//   4       1      command byte
//   5       L - 2  host -> modem: payload; modem -> host: status, reply data
//   3 + L   1      sum: 8-bit sum of the two length bytes and the L body bytes
//
// Commands (the reply carries the same command byte):
//   cmd  name          payload                    wait (ms)       success
//   0    ping          -                          200             status != 0
//   1    erase sector  u8 sector                  7500            status != 0
//   2    write memory  u32 address, data          1000 per try    status != 0
//   3    read memory   u32 address, u8 count      1000            status != 0
//   4    hello         sent by the boot-strap program when it starts; the
//                      host answers it with the fixed frame kHelloAnswer
//   6    reset         -                          1000            any reply
// Bit 31 of an address (kFlashBit) selects flash; callers set it.
//
// Road of a received byte: port reader thread -> OnByte (receive machine) ->
// a reply wakes the one waiting SendAndWait; a hello is answered at once when
// answer-hello is on, then the hello hook is called (on the reader thread:
// the hook must not block).
//
// Late replies. A reply carries only the command byte: no address, no
// sequence number. Which request a reply answers is decided by the ledger of
// owed answers (link/answerledger.h), keyed by the command byte, and each
// request lives as link/owedrequest.h tells: every try owes one reply,
// written before it is sent, and one question (the frame sent) is open on a
// command byte at a time. A try's horizon is kHorizonTimeouts of the longest
// wait of the channel's questions on its byte (LongestOn). A request of
// another question waits for its turn until every try of its byte was
// answered or is past its horizon (at most one horizon once first in line;
// it never fails for having waited). A request holds its byte through its
// tries: a late
// reply to one try answers the next, and no other question goes between
// them. The boot-strap program's hello (it started again and answers
// nothing asked before) forgets every try owed and every reply kept; the
// loss of the port does not (a program that did not restart answers what it
// owes once the port is back), but it ends every wait. A reply that was
// being received when the next request was written is received whole. One
// command is outstanding at a time (command lock); the state lock covers
// the receive machine, the ledger and the reply handed to the waiting call.
//
// Lifetime: the constructor pushes OnByte as the port's byte consumer; the
// destructor pops it, giving the stream back to the consumer that had it
// (normally the host-command layer, which hears nothing in between). No call
// may run when the object is destroyed. Every wait of the channel is
// multiplied by the time-out factor and ends early when the caller's stop
// token is requested.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include "link/answerledger.h"
#include "link/owedrequest.h"
#include "link/cmdresult.h"
#include "platform/byteport.h"
#include "platform/jos.h"

class HBSPCmd {
 public:
  static constexpr uint8_t kStart = 0xCC;
  static constexpr uint32_t kFlashBit = 0x80000000u;

  static constexpr uint8_t kCmdPing = 0;
  static constexpr uint8_t kCmdErase = 1;
  static constexpr uint8_t kCmdWrite = 2;
  static constexpr uint8_t kCmdRead = 3;
  static constexpr uint8_t kCmdHello = 4;
  static constexpr uint8_t kCmdReset = 6;

  static constexpr uint32_t kPingMs = 200;
  static constexpr uint32_t kEraseMs = 7500;
  static constexpr uint32_t kWriteMs = 1000;  // per try
  static constexpr uint32_t kReadMs = 1000;
  static constexpr uint32_t kResetMs = 1000;
  // A try stays owed this many of its own waits (the horizon).
  static constexpr uint32_t kHorizonTimeouts = 5;

  static constexpr uint16_t kMaxPayload = 2110;     // bytes
  static constexpr uint16_t kMaxWriteData = 257;    // bytes of one write
  static constexpr uint16_t kReceiveBuffer = 514;   // body bytes of a received frame
  // A received body holds at least flags, command and status.
  static constexpr uint16_t kMinReceivedBody = 3;
  static constexpr uint16_t kMaxFrame = kMaxPayload + 7;

  // The fixed answer to a hello: L = 2, flags 0, command 4, no payload.
  static constexpr uint8_t kHelloAnswer[6] = {0xCC, 0x02, 0x00, 0x00, 0x04, 0x06};

  using HelloHook = void (*)(void* ctx);

  explicit HBSPCmd(BytePort* port);
  virtual ~HBSPCmd();
  HBSPCmd(const HBSPCmd&) = delete;
  HBSPCmd& operator=(const HBSPCmd&) = delete;

  // One exchange: sends `cmd` with `n` payload bytes and waits up to ms x
  // the factor for a reply with the same command byte, which then goes to
  // `reply` (may be null; left alone on failure). False on time-out, stop,
  // the port's loss and a payload above kMaxPayload (nothing is sent in
  // those). A reply that pays
  // another try (see "Late replies") is dropped and the wait goes on.
  bool SendAndWait(uint8_t cmd, uint16_t n, const uint8_t* payload, CmdResult* reply, uint32_t ms,
                   std::stop_token stop = {});
  // A request of up to `tries` tries: a try that got no reply, or whose
  // reply `accept` (when given) refuses, is followed by the next. True
  // when the last try got a reply (in `reply`).
  bool SendAndWait(uint8_t cmd, uint16_t n, const uint8_t* payload, CmdResult* reply, uint32_t ms,
                   std::stop_token stop, uint8_t tries, bool (*accept)(const CmdResult&));

  bool Ping(std::stop_token stop = {});
  bool EraseSector(uint8_t sector, std::stop_token stop = {});
  // True at the first reply with status != 0; each time-out or status-0
  // reply uses up one of `tries`; tries = 0 sends nothing (false). More than
  // kMaxWriteData bytes are refused unsent.
  bool WriteMemory(uint32_t address, const uint8_t* data, uint16_t n, uint8_t tries,
                   std::stop_token stop = {});
  // Reads `count` bytes into `out`. The data bytes that came (at most
  // `count`) are copied and their number goes to `got` (may be null; 0
  // without a reply). True only when a reply with status != 0 brought all
  // `count` bytes: a shorter reply is a failed read.
  // `why` (may be null) tells how a read ended.
  enum class ReadEnd : uint8_t { Done, NoReply, Refused, Short };
  bool ReadMemory(uint32_t address, uint8_t* out, uint8_t count, std::stop_token stop = {},
                  uint8_t* got = nullptr, ReadEnd* why = nullptr);
  // True when any reply with command 6 came.
  bool Reset(std::stop_token stop = {});

  void SetAnswerHello(bool answer) { answer_hello_.store(answer); }
  bool AnswersHello() const { return answer_hello_.load(); }
  // Called on the reader thread after each hello (when both are set).
  void SetHelloHook(HelloHook fn, void* ctx);
  bool SetTimeoutFactor(uint32_t factor);
  uint32_t GetTimeoutFactor() const { return timeout_factor_.load(); }
  // What the ledger of owed replies saw (debug and tests).
  AnswerLedger::Counters LedgerCounters() const;

  // The frame for `cmd` with `n` payload bytes, written to `out` (room for
  // n + 6 bytes); returns its length. Null payload with n > 0 sends zeros.
  static uint16_t BuildFrame(uint8_t cmd, uint16_t n, const uint8_t* payload, uint8_t* out);

 private:
  // Receive machine states.
  enum class Rx : uint8_t { Start, LengthLow, LengthHigh, Body, Sum };

  static void ByteCallback(void* ctx, uint8_t byte);
  static void PortLost(void* ctx, const std::string& port, const std::string& device);
  void OnByte(uint8_t byte);
  // A frame with a good sum; true when it is a hello.
  bool OnFrameLocked();

  using Clock = std::chrono::steady_clock;
  using Owed = OwedRequest<std::mutex>;
  static uint64_t Print(const uint8_t* frame, uint16_t size);
  // The longest wait (ms) of a question on each command byte.
  static uint32_t LongestOn(uint8_t cmd);
  // Declares every byte's longest wait, after the factor (state_mutex_ held).
  void DeclareLongestLocked();
  // One try of a request that holds its turn; true when a reply came.
  // `losses`: the port's loss count when the request got its turn.
  bool SendTry(Owed& request, uint16_t size, uint64_t wait, std::stop_token stop, uint32_t losses,
               CmdResult* reply);
  // Waits for the reply the ledger gives this call; true when it came. A
  // loss of the port since `losses` ends the wait.
  bool WaitForReply(uint64_t ms, std::stop_token stop, uint32_t losses, CmdResult* reply);
  // A received body (flags, command, status, data) as the caller's reply.
  static void AssignReply(std::span<const uint8_t> body, CmdResult* reply);

  BytePort* const port_;
  // Receive machine, ledger and the waiting call's reply, under state_mutex_.
  mutable std::mutex state_mutex_;
  Rx rx_state_ = Rx::Start;
  uint16_t rx_length_ = 0;
  uint16_t rx_stored_ = 0;
  uint8_t rx_sum_ = 0;
  uint8_t rx_buffer_[kReceiveBuffer] = {};
  // The tries owed; it keeps a late reply for the retry of a try that
  // timed out. Its floor is the horizon of the shortest wait (a ping); a
  // port lost ends the waits (port_losses_).
  AnswerLedger ledger_{kHorizonTimeouts, std::chrono::milliseconds(kHorizonTimeouts * kPingMs), kReceiveBuffer};
  bool waiting_ = false;      // a call waits for the reply to its try
  uint8_t awaited_cmd_ = 0;
  uint64_t awaited_print_ = 0;
  // The body of the waiting call's reply, kept so that the next frame
  // cannot overwrite it; reply_length_ 0 until it came.
  uint8_t reply_body_[kReceiveBuffer] = {};
  uint16_t reply_length_ = 0;
  // Transmit frame, under command_lock_.
  uint8_t tx_buffer_[kMaxFrame] = {};

  std::atomic<bool> answer_hello_{false};
  jos_signal_c reply_signal_;
  jos_lock_c command_lock_;
  std::mutex hook_mutex_;
  HelloHook hello_fn_ = nullptr;
  void* hello_ctx_ = nullptr;
  std::atomic<uint32_t> timeout_factor_{1};
  std::atomic<uint32_t> port_losses_{0};
};
