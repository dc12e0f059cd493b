/*
 * Receives packets from the command layer, turns them into records and passes them on.
 * OnDataIndication bundles the arguments, Take fills the current record, and StoreAndDispatch puts
 * it into a ring, updates the statistics and calls the hooks. Readers walk the ring newest first,
 * with BeginRead and then NextRecord. ring_lock_ guards ring, timestamps and reader positions,
 * stats_lock_ the statistics and capture_lock_ the captured bytes. Clear takes stats_lock_ before
 * the other two, so code holding either of those must not go on to take stats_lock_.
 */
#include "link/irec.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/hcmd.h"
#include "platform/filereplace.h"

namespace {

// Writes all `count` bytes to a new file at `path`.
RxSaveResult WriteWholeFile(const std::string& path, const uint8_t* bytes, std::size_t count) {
  // A target that is not a regular file is reported like one that cannot be created. kWriteFailed
  // leaves the switch for the final return, which also covers a status without a case.
  switch (ReplaceFile(path, {reinterpret_cast<const char*>(bytes), count}).status) {
    case FileWrite::kOk: return RxSaveResult::kSaved;
    case FileWrite::kNotRegular:
    case FileWrite::kCannotCreate: return RxSaveResult::kCannotCreate;
    case FileWrite::kWriteFailed: break;
  }
  return RxSaveResult::kWriteFailed;
}

}  // namespace

// A null hcmd registers no listener, and an empty clock falls back to LocalTime. Registration
// stands in the body, after the member initializers, so a packet arriving at once finds its
// buffers allocated.
IRec::IRec(HCmd* hcmd, const uint32_t* chipTrailer, const uint8_t* chipGeneration, Clock clock)
    : hcmd_(hcmd),
      chip_trailer_(chipTrailer),
      chip_generation_(chipGeneration),
      clock_(clock ? std::move(clock) : Clock(&IRec::LocalTime)),
      ring_(std::make_unique<RxPacketRecord[]>(kRingSize)),
      timestamps_(std::make_unique<RxTimestampRecord[]>(kTimestampEntries)),
      capture_area_(std::make_unique<uint8_t[]>(kCaptureSize)) {
  if (hcmd_ != nullptr) hcmd_->AddDataListener(this, &IRec::OnDataIndication);
}

IRec::~IRec() = default;

// The constructor registers this function with the object itself as ctx, which the cast below
// recovers. payload and serial are handed on as pointers, not copied here.
void IRec::OnDataIndication(void* ctx, uint32_t zero, uint8_t packetType, uint8_t modulation,
                            uint8_t signalQuality, uint8_t service, uint8_t priority, uint8_t cw,
                            uint16_t netId, uint16_t source, uint16_t destination,
                            uint16_t originator, uint16_t finalDestination, uint8_t header12,
                            uint8_t header13, uint16_t port, uint16_t payloadLength,
                            const uint8_t* payload, const uint8_t* serial, uint8_t serialPresent,
                            uint32_t managementFlag, uint32_t toneMap) {
  RxIndication in;
  in.packetType = packetType;
  in.modulation = modulation;
  in.signalQuality = signalQuality;
  in.service = service;
  in.priority = priority;
  in.cw = cw;
  in.netId = netId;
  in.source = source;
  in.destination = destination;
  in.originator = originator;
  in.finalDestination = finalDestination;
  in.header12 = header12;
  in.header13 = header13;
  in.port = port;
  in.payloadLength = payloadLength;
  in.payload = payload;
  in.serial = serial;
  in.serialPresent = serialPresent;
  in.managementFlag = managementFlag;
  in.toneMap = toneMap;
  auto* self = static_cast<IRec*>(ctx);
  self->Take(in);
  (void)zero;  // always 0; the record's first word is 0 for every packet from the link
}

void IRec::Take(const RxIndication& in) {
  // The command layer passes at most 1900 payload bytes; anything else is no
  // packet and is refused rather than cut.
  if (in.payloadLength > kRxMaxPayload || (in.payload == nullptr && in.payloadLength != 0)) {
    ++dropped_;
    return;
  }
  // The flags are read once, so that one packet is filled, checked and
  // captured under the same settings.
  RxFillOptions options;
  options.parseStamps = parse_stamps_;
  options.packetNumbers = packet_numbers_;
  options.numberDigits = counter_digits_;
  const RxTime now = clock_();

  RxStamp stamp;
  const bool numbered = FillRxPacketRecord(in, now, 0, options, *current_, stamp);
  // A packet without a number takes no timestamp slot.
  if (numbered) NoteTimestamp(current_->packetNumber, now);
  StoreAndDispatch(stamp, options.numberDigits, options.packetNumbers);
}

void IRec::NoteTimestamp(uint32_t number, const RxTime& time) {
  std::lock_guard guard(ring_lock_);
  timestamps_[timestamp_index_] = RxTimestampRecord{number, time};
  // After the last slot the index returns to 0, so the oldest entry is overwritten next.
  timestamp_index_ = (timestamp_index_ + 1) % kTimestampEntries;
}

void IRec::StoreAndDispatch(const RxStamp& stamp, uint8_t digits, bool packetNumbers) {
  RxPacketRecord& record = *current_;
  // Set before the record is copied into the ring, so that the stored copy and the hooks see the
  // result of the check.
  record.plCheck = CheckPlTest(record, stamp, digits, ChipTrailer(), ChipGeneration());
  {
    std::lock_guard guard(ring_lock_);
    // Numbered under the same lock as the copy, so that the order in the ring matches the serial
    // numbers.
    record.serialNumber = serial_counter_++;
    ring_[write_index_] = record;
    if (++write_index_ == kRingSize) {
      write_index_ = 0;
      // With write_index_ at 0, this flag is what tells a full ring from an empty one; BeginRead
      // depends on it.
      wrapped_ = true;
    }
  }
  {
    std::lock_guard guard(stats_lock_);
    stats_.Update(record, stamp, ChipGeneration());
  }
  // This hook and the later packet hooks get a pointer to the current record, which the next
  // packet overwrites; a hook that needs it longer must copy it. No lock of this class is held
  // here.
  remote_cmd_hook_.Call(static_cast<const RxPacketRecord*>(&record));
  {
    // Held across both calls so that a concurrent Clear cannot change the
    // blocks while a hook reads them.
    std::lock_guard guard(stats_lock_);
    main_stats_hook_.Call(&stats_.Overall());
    rx_stat_hook_.Call(&stats_.Sources());
  }
  if (capture_) Capture(stamp, digits, packetNumbers);
  // Called after the record is in the ring and ring_lock_ is released, so a hook can call
  // BeginRead and NextRecord and find this packet first.
  for (auto& hook : reader_hooks_) hook.Call(kRxEventRecord);
  const RxPacketRecord* stored = &record;
  if (record.port == 1) zvl_config_hook_.Call(stored);
  data_log_hook_.Call(stored);
  spare_hook_.Call(stored);
  noise_hook_.Call(stored);
  demo_hook_.Call(stored);
  rf_hook_.Call(stored);
}

void IRec::Capture(const RxStamp& stamp, uint8_t digits, bool packetNumbers) {
  const RxPacketRecord& record = *current_;
  // Only user data is captured, without the stamp and packet number in front. With no parsed stamp
  // and 6 number digits, a 50-byte payload adds 44 bytes; one of 6 bytes or fewer adds nothing.
  const std::size_t skip = (stamp.parsed ? kRxStampLength : 0) + (packetNumbers ? digits : 0);
  if (record.payloadSize <= skip) return;
  std::lock_guard guard(capture_lock_);
  // A payload that no longer fits is cut at the area's end; later payloads
  // find the area full.
  std::size_t count = record.payloadSize - skip;
  if (count > kCaptureSize - capture_length_) count = kCaptureSize - capture_length_;
  std::memcpy(capture_area_.get() + capture_length_, record.payload + skip, count);
  capture_length_ += count;
}

// Starts a walk from the newest record and returns how many it can deliver. With write_index_ at 3
// and no wrap yet, newest is 2 and available is 3. Later packets do not raise the count until
// BeginRead is called again.
uint32_t IRec::BeginRead(uint32_t reader) {
  if (reader >= kReaders) return 0;
  std::lock_guard guard(ring_lock_);
  Reader& r = readers_[reader];
  r.read = 0;
  if (write_index_ == 0) {
    r.newest = static_cast<int32_t>(kRingSize - 1);
    r.available = wrapped_ ? kRingSize : 0;
  } else {
    r.newest = static_cast<int32_t>(write_index_ - 1);
    r.available = wrapped_ ? kRingSize : static_cast<uint32_t>(write_index_);
  }
  return r.available;
}

const RxPacketRecord* IRec::NextRecord(uint32_t reader) {
  if (reader >= kReaders) return nullptr;
  std::lock_guard guard(ring_lock_);
  Reader& r = readers_[reader];
  if (r.read >= r.available) return nullptr;
  // Steps back from the newest slot. After a wrap with newest at 2, the slots are 2, 1, 0, and
  // then index -1 becomes kRingSize - 1.
  int32_t index = r.newest - static_cast<int32_t>(r.read);
  if (index < 0) index += static_cast<int32_t>(kRingSize);
  ++r.read;
  *r.copy = ring_[static_cast<std::size_t>(index)];
  // The caller gets the reader's own copy, so new packets do not change it, but the next call for
  // the same reader overwrites it.
  return r.copy.get();
}

void IRec::Clear() {
  {
    std::lock_guard statsGuard(stats_lock_);
    {
      // Both locks are held together so that no packet is stored or captured halfway through the
      // reset. The ring's contents stay in place; resetting the index and wrapped_ is what empties
      // it.
      std::scoped_lock guard(ring_lock_, capture_lock_);
      stats_.Clear();
      timestamp_index_ = 0;
      write_index_ = 0;
      wrapped_ = false;
      serial_counter_ = 1;
      capture_length_ = 0;
      // A walk in progress ends: the records it counted are gone.
      for (Reader& r : readers_) r.available = 0;
    }
    // Shows the cleared totals to the hook while stats_lock_ is still held, as StoreAndDispatch
    // does.
    main_stats_hook_.Call(&stats_.Overall());
    stats_.Resume();
  }
  // The locks are released by now, so a hook may call back into the readers; a BeginRead made here
  // returns 0 unless a new packet has arrived.
  for (auto& hook : reader_hooks_) hook.Call(kRxEventCleared);
}

// The lock keeps this apart from an update or a Clear on another thread, as in the four methods
// below.
uint8_t IRec::GetCurrentPacketsCount() const {
  std::lock_guard guard(stats_lock_);
  return stats_.WindowSize();
}

void IRec::SetCurrentPacketsCount(uint8_t window) {
  std::lock_guard guard(stats_lock_);
  stats_.SetWindowSize(window);
}

void IRec::FreezeStatistics(uint32_t& packets, uint32_t& bits) {
  std::lock_guard guard(stats_lock_);
  stats_.Freeze(packets, bits);
}

void IRec::ResumeStatistics() {
  std::lock_guard guard(stats_lock_);
  stats_.Resume();
}

void IRec::SetChipKind(uint8_t bandwidthClass, uint8_t rateClass) {
  std::lock_guard guard(stats_lock_);
  stats_.SetChipKind(bandwidthClass, rateClass);
}

// The bytes are copied under the lock and written after it is released, so a slow disk does not
// hold up Capture. length stays 0 unless the file was saved.
RxSaveResult IRec::SaveCapturedData(const std::string& path, uint32_t& length) {
  length = 0;
  if (!capture_) return RxSaveResult::kNotCapturing;
  std::vector<uint8_t> copy;
  {
    std::lock_guard guard(capture_lock_);
    copy.assign(capture_area_.get(), capture_area_.get() + capture_length_);
  }
  const RxSaveResult result = WriteWholeFile(path, copy.data(), copy.size());
  if (result == RxSaveResult::kSaved) length = static_cast<uint32_t>(copy.size());
  return result;
}

RxSaveResult IRec::SaveTimestampStats(const std::string& path) {
  std::vector<uint8_t> bytes(kRxStatsFileSize);
  {
    std::lock_guard guard(ring_lock_);
    // Writes the whole table in slot order, not by age, so the file size is fixed however many
    // packets were numbered.
    for (std::size_t i = 0; i < kTimestampEntries; ++i) {
      uint8_t encoded[kRxTimestampRecordSize];
      EncodeRxTimestampRecord(timestamps_[i], encoded);
      std::memcpy(bytes.data() + i * kRxTimestampRecordSize, encoded, kRxTimestampRecordSize);
    }
  }
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

void IRec::SetRemoteCmdHook(void* ctx, RxPacketHook fn) { remote_cmd_hook_.Set(ctx, fn); }
void IRec::SetMainStatsHook(void* ctx, RxMainStatsHook fn) { main_stats_hook_.Set(ctx, fn); }
// The main packet hook and reader hook 1 share one array and get both events: a new record and a
// Clear.
void IRec::SetMainPacketHook(void* ctx, RxReaderHook fn) { reader_hooks_[0].Set(ctx, fn); }
void IRec::SetReaderHook1(void* ctx, RxReaderHook fn) { reader_hooks_[1].Set(ctx, fn); }
void IRec::SetZvlConfigHook(void* ctx, RxPacketHook fn) { zvl_config_hook_.Set(ctx, fn); }
void IRec::SetDataLogHook(void* ctx, RxPacketHook fn) { data_log_hook_.Set(ctx, fn); }
void IRec::SetSpareHook(void* ctx, RxPacketHook fn) { spare_hook_.Set(ctx, fn); }
void IRec::SetNoiseHook(void* ctx, RxPacketHook fn) { noise_hook_.Set(ctx, fn); }
void IRec::SetDemoHook(void* ctx, RxPacketHook fn) { demo_hook_.Set(ctx, fn); }
void IRec::SetRfHook(void* ctx, RxPacketHook fn) { rf_hook_.Set(ctx, fn); }

// Unlike the other setters, this one calls the new hook at once, so that it has the source
// statistics before the next packet arrives.
void IRec::SetRxStatHook(void* ctx, RxSourceStatsHook fn) {
  rx_stat_hook_.Set(ctx, fn);
  std::lock_guard guard(stats_lock_);
  rx_stat_hook_.Call(&stats_.Sources());
}
