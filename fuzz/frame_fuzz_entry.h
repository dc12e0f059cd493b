// Fuzz entry for the host-frame receive machine and the received-packet
// readers: every input byte goes through hostframe::FrameReceiver; every
// completed frame is taken apart with the FrameView accessors, read as a
// received-packet indication (with and without the forced extra bytes) and,
// when it is one, filled into a record, PL-checked and counted into the
// reception statistics. Broken invariants abort, so that both the libFuzzer
// target and the regression test see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "link/hostframe.h"
#include "link/rxindication.h"
#include "link/rxrecord.h"
#include "link/rxstats.h"
#include "platform/jbuffers.h"

namespace frame_fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Reads every byte of a range so that ASan sees a range that leaves its buffer.
inline uint32_t Touch(const uint8_t* bytes, std::size_t count) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

struct State {
  jmem_c pool{3};
  RxStatistics stats;
  std::unique_ptr<RxPacketRecord> record = std::make_unique<RxPacketRecord>();
  RxDropCounts drops;
  uint32_t serial = 1;
  uint8_t options = 0;  // picks the fill options and chip generation per input
  uint32_t frames = 0;       // frames completed
  uint32_t indications = 0;  // indications read (either forceExtra)
  volatile uint32_t sink = 0;
};

inline void OnIndication(State& s, const RxIndication& in, hostframe::FrameView frame) {
  const uint8_t* end = frame.data() + frame.size();
  ++s.indications;
  Require(in.payloadLength <= kRxMaxPayload);
  Require(in.payload >= frame.data() && in.payload + in.payloadLength <= end);
  Require(in.serial != nullptr);
  if (in.serialPresent != 0) Require(in.serial >= frame.data() && in.serial + kRxSerialSize <= end);
  s.sink = s.sink + Touch(in.payload, in.payloadLength) + Touch(in.serial, kRxSerialSize);

  const RxFillOptions fill{(s.options & 1) != 0, (s.options & 2) != 0, static_cast<uint8_t>(s.options >> 2)};
  RxStamp stamp;
  FillRxPacketRecord(in, RxTime{}, s.serial++, fill, *s.record, stamp);
  Require(s.record->payloadSize == in.payloadLength && s.record->payload[s.record->payloadSize] == 0);
  const uint8_t generation = s.options & 3;
  s.record->plCheck = CheckPlTest(*s.record, stamp, fill.numberDigits, (s.options & 4) != 0, generation);
  Require(s.record->plCheck <= kPlBad);
  s.stats.SetWindowSize(static_cast<uint8_t>(s.options));
  s.stats.SetChipKind(s.options & 1, (s.options >> 1) & 3);
  s.stats.Update(*s.record, stamp, generation);
  Require(s.stats.Sources().count <= kRxMaxSources);
}

inline void OnFrame(void* ctx, JBlock* block) {
  State& s = *static_cast<State*>(ctx);
  const hostframe::FrameView frame(*block);
  ++s.frames;
  Require(frame.size() <= JBlock::kDataSize);
  s.sink = s.sink + frame.L() + frame.Flags() + frame.Class() + frame.Type() + frame.Op() +
           frame.Status() + frame.SecondPayloadByte() + frame.U32(frame.size() - 1) +
           (frame.IsShortAck() ? 1u : 0u);
  const std::size_t payload = frame.PayloadSize();
  Require(payload == 0 || frame.Payload() + payload <= frame.data() + frame.size());
  s.sink = s.sink + Touch(frame.Payload(), payload);
  for (bool forceExtra : {false, true}) {
    RxIndication in;
    const RxParse result = ParseRxIndication(frame, forceExtra, in);
    s.drops.Note(result);
    if (result == RxParse::Ok) OnIndication(s, in, frame);
  }
  s.pool.Free(block);
}

// Lives for the whole process: the pool and the statistics are reused.
inline State& GlobalState() {
  static State* state = new State;
  return *state;
}

// The entry point: one input, any bytes; the first byte also picks the
// record options. Returns 0.
inline int FuzzHostFrameInput(const uint8_t* data, std::size_t size) {
  State& s = GlobalState();
  s.options = size > 0 ? data[0] : 0;
  {
    hostframe::FrameReceiver receiver(s.pool, &s, &OnFrame);
    for (std::size_t i = 0; i < size; ++i) {
      receiver.OnByte(data[i]);
      // A byte 0xFF after a 0x00 stands for a pause the watchdog notices.
      if (i > 0 && data[i] == 0xFF && data[i - 1] == 0x00) receiver.DropStalled();
    }
    while (receiver.DropStalled()) {
    }
    Require(receiver.Idle());
  }
  Require(s.pool.FreeCount() == s.pool.Capacity());  // every block came back
  return 0;
}

}  // namespace frame_fuzz
