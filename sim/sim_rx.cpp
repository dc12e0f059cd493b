/*
 * Turns descriptions of received packets into the bytes of an indication payload and can send a
 * run of them from a background thread. EncodeRxIndication writes the header for the packet's
 * layout, then the optional extra bytes, then the payload; EncodeReceived first fills in what
 * depends on the modem's state. MakePlTestData builds a payload that ends in a check byte and an
 * optional trailer. In the emitter, the caller's side and the run thread share running_, sent_ and
 * done_, and Start joins the previous thread before it resets the last two.
 */
#include "link/lebytes.h"
#include "sim/sim_rx.h"

#include <chrono>

#include "link/hostframe.h"
#include "link/lcgrandom.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kFlagExtra = 0x02;  // byte 6 bit 1
constexpr std::size_t kExtraSize = 4;

// The bytes a chip adds after a received payload.
void AppendTrailer(std::vector<uint8_t>& out, std::size_t count) {
  // With a count of 17 the bytes run from 0xA0 to 0xB0.
  for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(0xA0 + k));
}

// The modulation codes of the packets a modem receives, in the order a run
// of packets takes them.
std::span<const uint8_t> ReceivedModulations(Generation generation) {
  static constexpr uint8_t kKavel[] = {254, 252, 251};
  static constexpr uint8_t kMirot[] = {2, 4, 5, 7, 8, 9, 11, 13, 16};
  static constexpr uint8_t kNovar[] = {4, 5, 7, 8, 9, 10, 17};
  switch (generation) {
    case Generation::Kavel: return kKavel;
    case Generation::Mirot: return kMirot;
    case Generation::Novar: return kNovar;
  }
  // Covers a value outside the enumerators. The span must not be empty, because EncodeReceived
  // takes an index modulo its size.
  return kKavel;
}

}  // namespace

RxLayout SimRxPacket::Layout() const {
  // The service is tested first, so serialAddressed has no effect on services 13 and 16.
  if (service == 13 || service == 16) return RxLayout::InterNetwork;
  return serialAddressed ? RxLayout::SerialAddressed : RxLayout::Plain;
}

std::vector<uint8_t> EncodeRxIndication(const SimRxPacket& p, Generation generation) {
  // Novar adds the bytes whatever the packet asks for, while the flag in byte 6 below follows
  // p.extra alone.
  const bool extra = p.extra || generation == Generation::Novar;
  std::vector<uint8_t> out;
  // The longest header, the serial-addressed one, takes 35 bytes (offsets 5 to 39), and the extra
  // bytes make it 39, so 40 avoids a reallocation.
  out.reserve(40 + p.payload.size());
  out.push_back(p.packetType);              // 5
  out.push_back(p.extra ? kFlagExtra : 0);  // 6
  out.push_back(p.modulation);              // 7
  out.push_back(p.signalQuality);           // 8
  out.push_back(p.service);                 // 9
  out.push_back(p.priority);                // 10
  out.push_back(p.cw);                      // 11
  out.push_back(p.header12);                // 12
  out.push_back(p.header13);                // 13
  switch (p.Layout()) {
    case RxLayout::InterNetwork:
      out.insert(out.end(), p.serial, p.serial + sizeof p.serial);  // 14..29
      out.push_back(p.port);                                        // 30
      break;
    case RxLayout::SerialAddressed:
      le::Append16(out, p.netId);                                         // 14
      le::Append16(out, p.source);                                        // 16
      le::Append16(out, p.destination);                                   // 18
      out.push_back(1);                                             // 20
      out.insert(out.end(), p.serial, p.serial + sizeof p.serial);  // 21..36
      le::Append16(out, p.finalDestination);                              // 37
      out.push_back(p.port);                                        // 39
      break;
    case RxLayout::Plain:
      le::Append16(out, p.netId);             // 14
      le::Append16(out, p.source);            // 16
      le::Append16(out, p.destination);       // 18
      out.push_back(0);                 // 20
      le::Append16(out, p.originator);        // 21
      le::Append16(out, p.finalDestination);  // 23
      out.push_back(p.port);            // 25
      break;
  }
  // The tone map fills the first two extra bytes and zeros the other two. Without the extra bytes
  // p.toneMap is not sent.
  if (extra) {
    le::Append16(out, p.toneMap);
    out.insert(out.end(), kExtraSize - 2, 0);
  }
  out.insert(out.end(), p.payload.begin(), p.payload.end());
  return out;
}

std::vector<uint8_t> EncodeReceived(SimRxPacket packet, const SimState& state, uint32_t n) {
  const auto modulations = ReceivedModulations(state.generation);
  // The index wraps around the list: for Kavel, n = 4 gives 4 % 3 = 1, which is code 252.
  packet.modulation = modulations[n % modulations.size()];
  packet.toneMap = static_cast<uint16_t>(state.tables.Get(13, kToneMapIndex));
  if (state.generation == Generation::Mirot) {
    packet.packetType |= kMirotFormatBit;
    // The packet was taken by value, so the longer payload does not reach the caller's copy.
    if (state.tables.Get(6, kMirotQualityFlag) != 0) AppendTrailer(packet.payload, kQualityBytes);
  }
  return EncodeRxIndication(packet, state.generation);
}

std::vector<uint8_t> MakeBcd(uint64_t number, uint8_t digits) {
  std::vector<uint8_t> out(digits);
  // Fills from the last byte back, two decimal digits at a time. 1234 in 3 bytes gives 00 12 34;
  // in 1 byte it gives 34, as the higher pairs are dropped.
  for (std::size_t i = digits; i-- > 0;) {
    const unsigned pair = static_cast<unsigned>(number % 100);
    number /= 100;
    out[i] = static_cast<uint8_t>(((pair / 10) << 4) | (pair % 10));
  }
  return out;
}

std::vector<uint8_t> MakePlTestData(uint32_t number, uint8_t digits, std::size_t generated,
                                    bool ascii, uint16_t seed, std::size_t trailer) {
  std::vector<uint8_t> out = MakeBcd(number, digits);
  // The check value starts at the number the BCD bytes carry.
  uint32_t x = 0;
  // Read back from the bytes and not taken from `number`, since MakeBcd may have dropped digits:
  // 12345 in 2 bytes is sent as 23 45, so x starts at 2345.
  for (uint8_t b : out) x = x * 100u + (b >> 4) * 10u + (b & 0x0F);
  out.push_back(ascii ? '^' : '<');
  LcgRandom random(seed);
  for (std::size_t k = 0; k < generated; ++k) {
    const int r = random.Next();
    // The check value takes in b, the byte as sent, not the raw generator value r.
    const uint8_t b = static_cast<uint8_t>(ascii ? 'A' + r % 25 : r % 256);
    out.push_back(b);
    x = static_cast<uint32_t>((static_cast<uint64_t>(x) * 1103515245u + b) & 0x7FFFFFFFu);
  }
  // The marker and the trailer stay out of the check value. With no generated bytes it is the low
  // byte of the number itself: 1234 gives 0xD2.
  out.push_back(static_cast<uint8_t>(x & 0xFF));
  AppendTrailer(out, trailer);
  return out;
}

SimRxEmitter::SimRxEmitter(SimModem& modem) : modem_(modem) {}

// The run thread uses this object's members and the modem, so it has to end before they go away.
SimRxEmitter::~SimRxEmitter() { Stop(); }

bool SimRxEmitter::Start(Make make, uint32_t count, uint32_t perSecond) {
  // The atomic exchange lets one of several concurrent callers through; the others get false and
  // leave the current run alone.
  if (running_.exchange(true)) return false;
  thread_.Stop();  // joins the thread of a finished run
  // Cleared after the join, because a finishing thread sets done_ after it has cleared running_; a
  // late signal would otherwise mark the new run as ended.
  sent_ = 0;
  done_.Reset();
  const bool started = thread_.Start(
      [this, make = std::move(make), count, perSecond](std::stop_token stop) {
        Run(stop, make, count, perSecond);
        // Cleared before the signal, so a caller released by WaitDone can call Start at once
        // without being refused.
        running_ = false;
        done_.Set();
      },
      JosPriority::Normal, "sim-rx");
  // Without this a failed thread start would make later calls to Start return false.
  if (!started) running_ = false;
  return started;
}

bool SimRxEmitter::WaitDone(uint32_t ms) {
  if (!running_) return true;
  // The run may end just as the wait times out, so running_ is looked at once more.
  if (!done_.Wait(ms)) return !running_;
  done_.Set();  // later waiters see the run ended too
  return true;
}

void SimRxEmitter::Stop() { thread_.Stop(); }

void SimRxEmitter::Run(std::stop_token stop, Make make, uint32_t count, uint32_t perSecond) {
  using Clock = std::chrono::steady_clock;
  // Read once under the modem's state access; the whole run encodes for this generation.
  const Generation generation = modem_.WithState([](SimState& s) { return s.generation; });
  const auto start = Clock::now();
  for (uint32_t i = 0; i < count && !stop.stop_requested(); ++i) {
    // Due times count from the start of the run, not from the previous packet, so delays do not
    // add up: after a slow send the next packets go out without a wait until the schedule is met.
    // At 3 per second, packet 2 is due at 666666 microseconds.
    if (perSecond != 0) {
      // Packet i is due i / perSecond seconds after the start.
      const auto due = start + std::chrono::microseconds(uint64_t{i} * 1000000u / perSecond);
      const auto now = Clock::now();
      if (due > now) {
        // Rounded up so that a packet does not leave early: 333.333 ms becomes a sleep of 334 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        if (!jos_sleep(static_cast<uint32_t>(wait), stop)) break;
      }
    }
    // The packet is encoded as `make` returns it. The tone map, modulation code and Mirot format
    // bit that EncodeReceived fills in are up to `make` here.
    const std::vector<uint8_t> payload = EncodeRxIndication(make(i), generation);
    modem_.SendFrame(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, payload);
    // Counted after SendFrame returns, so Sent() does not run ahead of the frames handed over.
    ++sent_;
  }
}

}  // namespace sim
