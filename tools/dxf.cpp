/*
 * Sends a block of data to another node as numbered fragments, and collects such blocks from other
 * nodes. SendFile offers the data in a handshake, waits for the answer that OnHandshakeResponse
 * records, then sends the fragments in order. Incoming packets pass from Listener to OnData, which
 * hands them to OnHandshake, OnHandshakeResponse or OnFragment. lock_ guards the transport, the
 * ids, the hooks and the receive slots; response_lock_ guards the handshake state and the break
 * flag; responders_lock_ guards the threads that send the answers. The code holds one of these at
 * a time, and calls hooks and the transport with none held.
 */
#include "tools/dxf.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "link/hcmd.h"
#include "link/lebytes.h"

namespace dxf {
namespace {

constexpr int kFragmentTries = 10;
constexpr int kHandshakeAttempts = 2;
constexpr uint8_t kResponsePriority = 1;
constexpr uint8_t kResponseService = 1;
constexpr uint8_t kPacketTypeToNode = 2;

// The command layer as the engine's transport.
class HCmdTransport : public Transport {
 public:
  explicit HCmdTransport(HCmd* hcmd) : hcmd_(hcmd) {}
  bool GetNetNode(uint16_t* netId, uint16_t* nodeId) override { return hcmd_->GetNetNode(netId, nodeId); }
  bool Send(uint16_t netId, uint16_t source, uint16_t destination, uint8_t priority, uint8_t service,
            const std::vector<uint8_t>& frame) override {
    return hcmd_->SendDataPacketLocked(netId, source, destination, priority, service,
                                       static_cast<uint16_t>(frame.size()), frame.data());
  }

 private:
  HCmd* hcmd_;
};

}  // namespace

// The id is the sum of the bytes, modulo 2^32: bytes 1, 2 and 255 give 258. It is a label that
// ties answers and fragments to a handshake; the receiver matches it but does not recompute it
// from the data.
uint32_t FileId(const uint8_t* data, std::size_t size) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

DXF::DXF(Timing timing) : timing_(timing) {}

DXF::~DXF() {
  Detach();  // no packet reaches the engine once it starts going
  {
    // The flag is set under the lock that Respond holds while it adds a thread, so no responder
    // can be added after this block. It also keeps a responder from missing the wake-up between
    // testing the flag and going to sleep.
    std::lock_guard guard(responders_lock_);
    closing_ = true;
  }
  closing_cv_.notify_all();
  // The responders use this object, so all of them must have ended before its members go.
  ReapResponders(true);
}

// A null pointer leaves the present attachment alone. If the listener cannot be added, listening_
// stays null and Detach has nothing to remove, but the transport is set and frames can still be
// sent.
void DXF::Attach(HCmd* hcmd) {
  if (!hcmd) return;
  Detach();
  owned_transport_ = std::make_unique<HCmdTransport>(hcmd);
  AttachTransport(owned_transport_.get());
  if (hcmd->AddDataListener(this, &DXF::Listener)) listening_ = hcmd;
}

// Ends reception only; the transport stays set. A second call does nothing.
void DXF::Detach() {
  if (listening_ == nullptr) return;
  listening_->RemoveDataListener(this, &DXF::Listener);
  listening_ = nullptr;
}

void DXF::AttachTransport(Transport* transport) {
  std::lock_guard guard(lock_);
  transport_ = transport;
}

void DXF::SetFileCallback(void* ctx, FileFn fn) {
  std::lock_guard guard(lock_);
  file_ = {ctx, fn};
}
void DXF::SetMissingCallback(void* ctx, MissingFn fn) {
  std::lock_guard guard(lock_);
  missing_ = {ctx, fn};
}
void DXF::SetLogCallback(void* ctx, LogFn fn) {
  std::lock_guard guard(lock_);
  log_ = {ctx, fn};
}
void DXF::SetProgressHook(void* ctx, ProgressFn fn) {
  std::lock_guard guard(lock_);
  progress_ = {ctx, fn};
}
void DXF::SetTxLedHook(void* ctx, TxLedFn fn) {
  std::lock_guard guard(lock_);
  tx_led_ = {ctx, fn};
}

// Text beyond 255 characters is cut. This takes lock_ itself, so callers must leave their own
// locked block first. The hook is copied and then called without the lock, which lets it call back
// into the engine; its context must therefore stay valid for a call already under way when the
// hook is replaced.
void DXF::Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Hook<LogFn> hook;
  {
    std::lock_guard guard(lock_);
    hook = log_;
  }
  if (hook.fn) hook.fn(hook.ctx, text);
}

void DXF::Progress(uint32_t total, uint32_t current) {
  Hook<ProgressFn> hook;
  {
    std::lock_guard guard(lock_);
    hook = progress_;
  }
  if (hook.fn) hook.fn(hook.ctx, total, current);
}

void DXF::TxLed() {
  Hook<TxLedFn> hook;
  {
    std::lock_guard guard(lock_);
    hook = tx_led_;
  }
  if (hook.fn) hook.fn(hook.ctx);
}

// Without a transport this returns false. The LED hook is called for each attempt, whether or not
// the frame went out.
bool DXF::SendFrame(uint16_t destination, uint8_t priority, uint8_t service, const std::vector<uint8_t>& frame) {
  Transport* transport;
  uint16_t net, node;
  {
    std::lock_guard guard(lock_);
    transport = transport_;
    net = net_id_;
    node = node_id_;
  }
  const bool sent = transport && transport->Send(net, node, destination, priority, service, frame);
  TxLed();
  return sent;
}

// Wakes a handshake wait at once; during the fragments it takes effect before the next try.
// SendFile clears the flag when it starts, so a call made before that has no effect on the
// transfer.
void DXF::Break() {
  {
    std::lock_guard guard(response_lock_);
    break_ = true;
  }
  response_cv_.notify_all();
}

// Blocks until the transfer ends. True means that the transport took every fragment; after the
// handshake no further answer from the receiver is awaited. Every path, including refused
// arguments, ends with Progress(100, 100).
bool DXF::SendFile(uint16_t destination, uint32_t size, const uint8_t* data, uint8_t priority, uint8_t service,
                   uint16_t segmentSize) {
  bool broke = false;
  bool sent = false;
  // A fragment must fit one data packet; the size must leave room for the
  // padded last fragment.
  const bool valid = size != 0 && data != nullptr && segmentSize >= 1 && segmentSize <= kMaxSegment &&
                     size <= kMaxObject;
  Transport* transport;
  {
    std::lock_guard guard(lock_);
    transport = transport_;
  }
  if (valid) {
    const uint32_t fileId = FileId(data, size);
    if (transport) {
      // The ids are fetched afresh for each file and stored for SendFrame, which puts them in
      // every packet, answers to other nodes included.
      uint16_t net = 0, node = 0;
      transport->GetNetNode(&net, &node);
      {
        std::lock_guard guard(lock_);
        net_id_ = net;
        node_id_ = node;
      }
      Log("NetID=%u  NodeID=%u", net, node);
    }
    {
      std::lock_guard guard(response_lock_);
      break_ = false;
    }
    Log("DXF module: destination=%u, size=%u", destination, size);

    bool responded = false;
    for (int attempt = 0; transport && attempt < kHandshakeAttempts && !responded; ++attempt) {
      {
        std::lock_guard guard(response_lock_);
        if (break_) break;
        // The expectation is set up before the handshake goes out; otherwise a quick answer would
        // arrive while awaiting_ is still false and be dropped.
        responded_ = false;
        awaiting_ = true;
        expected_id_ = fileId;
        expected_peer_ = destination;
      }
      Log("Sending handshake");
      std::vector<uint8_t> handshake(kHandshakeSize);
      handshake[0] = kMagic;
      handshake[1] = kKindHandshake;
      le::Put32(&handshake[2], fileId);
      le::Put32(&handshake[6], size);
      le::Put16(&handshake[10], segmentSize);
      SendFrame(destination, priority, service, handshake);
      // The condition is tested before sleeping, so an answer that came during SendFrame is not
      // lost. A break also ends the wait, but only responded_ counts as success. A refusal does
      // not set it, so the wait then runs to its timeout and the next attempt follows.
      std::unique_lock guard(response_lock_);
      responded = response_cv_.wait_for(guard, std::chrono::milliseconds(timing_.handshakeMs),
                                        [&] { return responded_ || break_; }) &&
                  responded_;
      // From here on a late answer to this attempt is ignored.
      awaiting_ = false;
      guard.unlock();
      Log(responded ? "Handshake response received" : "No handshake response");
    }
    Log(responded ? "File transfer is starting" : "ERROR: Cannot start file transfer");

    if (responded) {
      // Rounds up: 250 bytes in segments of 100 make 3 fragments.
      const uint32_t fragments = size / segmentSize + (size % segmentSize ? 1 : 0);
      std::vector<uint8_t> frame(kFragmentHeader + segmentSize);
      frame[0] = kMagic;
      frame[1] = kKindFragment;
      le::Put32(&frame[2], fileId);
      sent = true;
      for (uint32_t number = 0; number < fragments; ++number) {
        Progress(size / segmentSize, number);
        // The frame is reused and keeps its full length, because the receiver takes only fragments
        // of exactly one segment. With 250 bytes and segments of 100, the last one carries 50
        // bytes of data, and without this fill the other 50 would be left over from fragment 1.
        std::fill(frame.begin() + kFragmentHeader, frame.end(), 0);
        le::Put32(&frame[6], number);
        const uint32_t offset = number * segmentSize;
        const uint32_t chunk = std::min<uint32_t>(segmentSize, size - offset);
        std::copy(data + offset, data + offset + chunk, frame.begin() + kFragmentHeader);
        Log(" Sending Fragment: destination=%u, size=%u\n", destination, static_cast<unsigned>(frame.size()));
        bool fragmentSent = false;
        // A refused frame is tried again at once, up to ten times in all, with the break flag
        // tested before each try.
        for (int tries = 0; tries < kFragmentTries && !fragmentSent; ++tries) {
          {
            std::lock_guard guard(response_lock_);
            if (break_) break;
          }
          fragmentSent = SendFrame(destination, priority, service, frame);
        }
        if (!fragmentSent) {
          // The loop above ends without success either on a break or after the last try; the flag
          // tells which, and so which message is logged.
          std::lock_guard guard(response_lock_);
          broke = break_;
          sent = false;
          break;
        }
      }
      if (sent) {
        Progress(size / segmentSize, fragments);
        Log("File sent successfully");
      } else {
        Log(broke ? "User break" : "ERROR: Failed to send fragment");
      }
    } else {
      std::lock_guard guard(response_lock_);
      broke = break_;
    }
  }
  if (!sent && !broke) Log("ERROR: Failed to send file");
  Progress(100, 100);
  return sent;
}

// Runs on the receiving side while SendFile sleeps on the condition. The wake-up is sent for
// answers that do not match as well; the waiter tests its own condition and goes back to sleep.
void DXF::OnHandshakeResponse(uint16_t peer, uint32_t fileId, bool accept) {
  uint32_t expected;
  {
    std::lock_guard guard(response_lock_);
    expected = expected_id_;
    // The same file sent to another node a moment ago has the same id: only
    // the node the handshake went to answers it.
    if (fileId == expected_id_ && peer == expected_peer_ && accept && awaiting_) {
      responded_ = true;
      awaiting_ = false;
    }
  }
  response_cv_.notify_all();
  Log("Handshake response: FileID = %u, ExpectedPacketID=%u, Success=%u\n", fileId, expected, accept ? 1u : 0u);
}

void DXF::Listener(void* ctx, uint32_t, uint8_t packetType, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t,
                   uint16_t, uint16_t destination, uint16_t originator, uint16_t, uint8_t, uint8_t, uint16_t,
                   uint16_t length, const uint8_t* payload, const uint8_t*, uint8_t, uint32_t, uint32_t) {
  static_cast<DXF*>(ctx)->OnData(packetType, destination, originator, payload, length);
}

// Filters out packets of other kinds and checks lengths before any field is read. Handshakes and
// answers must have their exact size; a fragment needs at least its header here, and OnFragment
// compares the rest with the segment size.
void DXF::OnData(uint8_t packetType, uint16_t /*destination*/, uint16_t originator, const uint8_t* payload,
                 std::size_t length) {
  if ((packetType & 0x0F) != kPacketTypeToNode || payload == nullptr || length < 2 || payload[0] != kMagic) return;
  switch (payload[1]) {
    case kKindHandshake:
      Log("Received: handshake");
      if (length != kHandshakeSize) {
        Log("Handshake of %u bytes ignored", static_cast<unsigned>(length));
        return;
      }
      OnHandshake(originator, le::Get32(payload + 2), le::Get32(payload + 6), le::Get16(payload + 10));
      break;
    case kKindResponse:
      Log("Received: handshake response");
      if (length != kResponseSize) return;
      OnHandshakeResponse(originator, le::Get32(payload + 2), payload[6] != 0);
      break;
    case kKindFragment:
      if (length < kFragmentHeader) return;
      OnFragment(originator, le::Get32(payload + 2), le::Get32(payload + 6), payload + kFragmentHeader,
                 length - kFragmentHeader);
      break;
    default:
      Log("Received: unknown");
      break;
  }
}

// Reserves a slot for the announced file and answers in either case, with 0 when the sizes are out
// of range, no slot is free or memory runs out.
void DXF::OnHandshake(uint16_t peer, uint32_t fileId, uint32_t size, uint16_t segment) {
  uint32_t count = 0;
  bool taken = false;
  bool allocFailed = false;
  {
    std::lock_guard guard(lock_);
    for (Slot& slot : slots_) {
      // A peer has at most one open transfer. Its repeated handshake, as after a lost answer,
      // starts again with an empty slot instead of using up a second one.
      if (slot.InUse() && slot.peer == peer) slot.Release();
    }
    // These limits also keep the division below from dividing by zero.
    const bool bounded = segment >= 1 && segment <= kMaxSegment && size >= 1 && size <= kMaxObject;
    auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.InUse(); });
    if (bounded && free != slots_.end()) {
      count = size / segment + (size % segment ? 1 : 0);
      try {
        // The extra segment makes room for the padding of the last fragment. With 250 bytes and
        // segments of 100, fragment 2 fills bytes 200 to 299 of a 350-byte buffer.
        free->buffer.assign(static_cast<std::size_t>(size) + segment, 0);
        free->received.assign(count, 0);
        free->size = size;
        free->segment = segment;
        free->fileId = fileId;
        free->peer = peer;
        free->count = count;
        taken = true;
      } catch (const std::bad_alloc&) {
        free->Release();
        allocFailed = true;
      }
    }
  }
  Log("Incoming connection: datasize=%u, segsize= %u, fgtop=%u, alloc=%u, error=%u", size, segment, count,
      taken ? 1u : 0u, allocFailed ? 1u : 0u);
  Log("    SrcID=%u  PktID= %u  Accept=%u", peer, fileId, taken ? 1u : 0u);
  Respond(peer, fileId, taken ? 1 : 0);
}

// The answer goes out on its own thread after responseDelayMs, so the listener that brought the
// handshake returns without waiting. Once the engine is closing, no answer is started.
void DXF::Respond(uint16_t peer, uint32_t fileId, uint8_t accept) {
  ReapResponders(false);
  std::lock_guard guard(responders_lock_);
  if (closing_) return;
  responders_.emplace_back([this, peer, fileId, accept] {
    {
      std::unique_lock wait(responders_lock_);
      // True here means closing_ was set, and the answer is dropped; running out the delay is the
      // normal way on.
      if (closing_cv_.wait_for(wait, std::chrono::milliseconds(timing_.responseDelayMs), [&] { return closing_; })) {
        return;
      }
    }
    Transport* transport;
    bool needIds;
    {
      std::lock_guard ids(lock_);
      transport = transport_;
      // A net id of 0 counts as not yet known. This happens when a handshake comes in before
      // SendFile has fetched the ids.
      needIds = net_id_ == 0;
    }
    if (transport && needIds) {
      uint16_t net = 0, node = 0;
      if (transport->GetNetNode(&net, &node)) {
        std::lock_guard ids(lock_);
        net_id_ = net;
        node_id_ = node;
      }
    }
    uint16_t net, node;
    {
      std::lock_guard ids(lock_);
      net = net_id_;
      node = node_id_;
    }
    Log("Sending hs.resp: Net=%u, Src=%u Tgt=%u Success=%u", net, node, peer, accept);
    std::vector<uint8_t> response(kResponseSize);
    response[0] = kMagic;
    response[1] = kKindResponse;
    le::Put32(&response[2], fileId);
    response[6] = accept;
    SendFrame(peer, kResponsePriority, kResponseService, response);
  });
}

// Joins the responders that have finished (all of them when `all`).
void DXF::ReapResponders(bool all) {
  // Threads are taken off the list under the lock but joined without it. A responder needs the
  // same lock to leave its delay, so joining with the lock held would never end.
  std::list<std::thread> done;
  {
    std::lock_guard guard(responders_lock_);
    if (all) done.swap(responders_);
  }
  for (std::thread& t : done) t.join();
  if (all) return;
  // Without a way to ask a std::thread whether it ended, keep at most a few:
  // the oldest are long finished (each lives about responseDelayMs).
  std::list<std::thread> old;
  {
    std::lock_guard guard(responders_lock_);
    // New threads go to the back, so the front is the oldest. With 9 on the list, one is joined
    // and 8 stay, and Respond then adds the next.
    while (responders_.size() > 8) {
      old.splice(old.end(), responders_, responders_.begin());
    }
  }
  for (std::thread& t : old) t.join();
}

// Stores one fragment in the slot that matches both peer and file id. The fragment with the
// highest number closes the transfer, whatever is still missing, so it has to come last: if 0 and
// 2 of 3 have arrived, the missing hook is called and a later fragment 1 finds no slot.
void DXF::OnFragment(uint16_t peer, uint32_t fileId, uint32_t number, const uint8_t* data, std::size_t length) {
  std::vector<uint8_t> complete;
  bool taken = false, ended = false, whole = false;
  uint32_t size = 0;
  int entry = 0;
  {
    std::lock_guard guard(lock_);
    auto slot = std::find_if(slots_.begin(), slots_.end(),
                             [&](const Slot& s) { return s.InUse() && s.peer == peer && s.fileId == fileId; });
    // Counted from 1 for the log, so that 0 can stand for no matching slot.
    if (slot != slots_.end()) entry = static_cast<int>(slot - slots_.begin()) + 1;
    // Only a fragment of its exact length and a number the slot holds.
    if (slot != slots_.end() && number < slot->count && length == slot->segment) {
      taken = true;
      // A repeated fragment is accepted, but the bytes stored first are kept.
      if (!slot->received[number]) {
        std::copy(data, data + length, slot->buffer.begin() + static_cast<std::size_t>(number) * slot->segment);
        slot->received[number] = 1;
      }
      if (number == slot->count - 1) {
        ended = true;
        whole = std::all_of(slot->received.begin(), slot->received.end(), [](uint8_t f) { return f != 0; });
        size = slot->size;
        // Copying only size bytes cuts off the padding, 250 of 350 in the example above. The copy
        // must come before Release, and it lets the hook run without the lock.
        if (whole) complete.assign(slot->buffer.begin(), slot->buffer.begin() + size);
        slot->Release();
      }
    }
  }
  Log("Fragment received: packetID=%u, frag#=%u, entry=0x%X", fileId, number, static_cast<unsigned>(entry));
  if (!taken || !ended) return;
  Log("End of file transfer: all_fragments=%u ", whole ? 1u : 0u);
  Hook<FileFn> file;
  Hook<MissingFn> missing;
  {
    std::lock_guard guard(lock_);
    file = file_;
    missing = missing_;
  }
  if (whole) {
    // The data belongs to this call, so the hook must copy whatever it wants to keep.
    if (file.fn) file.fn(file.ctx, peer, size, complete.data());
  } else if (missing.fn) {
    missing.fn(missing.ctx, peer, fileId);
  }
}

// A slot counts from its accepted handshake until its last-numbered fragment arrives or the same
// peer sends a new handshake.
int DXF::OpenSlots() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.InUse(); }));
}

}  // namespace dxf
