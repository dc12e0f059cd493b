// The callbacks of the host-command layer (link/hcmd.h): what it hands on
// of the frames the modem sends on its own, and of its own long waits.
#pragma once

#include <cstdint>

// Callbacks get their registered context first. A frame handed to a callback
// is valid only during the call: from its start byte, `count` = L + 3 bytes
// (the frame without its sum).
using FrameHook = void (*)(void* ctx, const uint8_t* frame, uint16_t count);
// The network-layer hook; `zero` is always 0.
using NetLayerHook = void (*)(void* ctx, const uint8_t* frame, uint16_t count, uint32_t zero);
// An unsolicited reset response: kind 0 for type 1 op 0, 1 for type 1 op 4.
using ResetIndicationHook = void (*)(void* ctx, uint8_t status, uint8_t kind);
// A type 3 op 0 transmit report with payload byte 1 = 3: accepted = status
// non-zero, flag = payload byte 3 non-zero, value2 = payload byte 2, handle =
// u16 of payload bytes 5 and 6, value4 = payload byte 4; `zero` is always 0.
using TxResultHook = void (*)(void* ctx, uint32_t zero, uint32_t accepted, uint32_t flag,
                              uint8_t value2, uint16_t handle, uint8_t value4);
// A type 3 op 0 transmit report with payload byte 1 neither 1 nor 3; handle =
// u16 of payload bytes 5 and 6.
using TxStatusHook = void (*)(void* ctx, uint16_t handle);
// A received-packet indication (type 3 op 8), field by field (see
// link/rxindication.h); `zero` is always 0, payload and serial point into the
// frame (the serial at 16 bytes), payloadLength is in bytes.
using DataListener = void (*)(void* ctx, uint32_t zero, uint8_t packetType, uint8_t modulation,
                              uint8_t signalQuality, uint8_t service, uint8_t priority, uint8_t cw,
                              uint16_t netId, uint16_t source, uint16_t destination,
                              uint16_t originator, uint16_t finalDestination, uint8_t header12,
                              uint8_t header13, uint16_t port, uint16_t payloadLength,
                              const uint8_t* payload, const uint8_t* serial, uint8_t serialPresent,
                              uint32_t managementFlag, uint32_t toneMap);

// A request has waited more than AnswerLedger::kNoticeAfter for its turn on
// `command`: answers of another question are owed there, or another request
// holds the byte for its tries. Runs on the waiting caller's thread, with no
// lock held.
using WaitNoticeHook = void (*)(void* ctx, uint8_t command);

// Kinds passed to the ResetIndicationHook.
inline constexpr uint8_t kResetKindReset = 0;    // type 1 op 0
inline constexpr uint8_t kResetKindRestart = 1;  // type 1 op 4
