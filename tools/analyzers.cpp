/*
 * Takes sniffer records one at a time and keeps running results: the time span, packet counts by
 * kind, and lists of distinct values. Dispatch offers each record to every analyzer, which runs
 * Filter and, if that accepts, Process; the distinct-value analyzers then build text keys in
 * GetKeys and store new ones through Insert and List. Some filters leave the record's type in
 * `work_` for GetKeys, so the two must run in turn on the same record. Merge joins the results of
 * two stretches of records, with the receiver holding the earlier one.
 */
#include "tools/analyzers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace sniffer {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 becomes
  // year 1969, day 306: era 4 gives 584388, the year and day within it 135080, and the sum less
  // 719468 is 0.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
  // era -1, and `yoe` stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// `fraction` counts hundredths of a second. No time zone enters, so only differences between two
// results are used.
double Seconds(const ParsedSnifferRecord& r) {
  const int64_t days = DaysFromCivil(r.year, r.month, r.day);
  return static_cast<double>(days) * 86400.0 + r.hour * 3600.0 + r.minute * 60.0 + r.second + r.fraction / 100.0;
}

// "%d" of `value` appended.
void AppendInt(std::string& out, int value) {
  // A 32-bit int needs at most 11 characters, so the conversion cannot run out of room.
  char buffer[16];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The serial number of ExtractSNFromPayload appended to `out`; false (and
// nothing appended) when the payload ends before its last byte.
bool AppendPayloadSerial(const ParsedSnifferRecord& r, int offset, std::string& out) {
  // The payload is text of two hex digits and a separator per byte, so byte i starts at character
  // 3 * i. The 16 serial bytes begin after the first two bytes and `offset` more: offset 0 means
  // bytes 2 to 17, which takes 53 characters.
  const std::size_t first = static_cast<std::size_t>(offset) + 2;
  if (3 * (first + 15) + 1 >= r.payload.size()) return false;
  const std::size_t at = out.size();
  out.resize(at + 32);
  char* digits = out.data() + at;
  // Copies from the last byte to the first, as the serial is written in the reverse of its payload
  // order. The digits are taken as they stand, neither checked nor changed in case.
  for (std::size_t i = first + 16; i-- > first;) {
    *digits++ = r.payload[3 * i];
    *digits++ = r.payload[3 * i + 1];
  }
  return true;
}

void CopyDateTime(const ParsedSnifferRecord& from, ParsedSnifferRecord& to) {
  to.year = from.year;
  to.month = from.month;
  to.day = from.day;
  to.hour = from.hour;
  to.minute = from.minute;
  to.second = from.second;
  to.fraction = from.fraction;
}

// The date and time of `from`, every other field empty.
ParsedSnifferRecord DateTimeOnly(const ParsedSnifferRecord& from) {
  ParsedSnifferRecord out;
  CopyDateTime(from, out);
  return out;
}

}  // namespace

bool IsErrorRecord(const ParsedSnifferRecord& r) { return r.netId == 0; }
bool IsValidRecord(const ParsedSnifferRecord& r) { return r.netId != 0; }
bool IsIntraNetRecord(const ParsedSnifferRecord& r) { return r.netId != 0 && r.netId < 1024; }

// Gives -1 for a byte past the end or one that is not two hex digits. In "07 05", index 1 starts
// at character 3 and gives 5.
int PayloadByte(const ParsedSnifferRecord& r, std::size_t index) {
  const std::size_t at = 3 * index;
  if (at + 1 >= r.payload.size()) return -1;
  const int hi = HexDigit(r.payload[at]);
  const int lo = HexDigit(r.payload[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Accepts only a record with `prt` 2 whose second payload byte reads "05"; the first byte is then
// the type. `type` is set to 0 before any check, and callers that ignore the result rely on that.
bool RecordGetMngType(const ParsedSnifferRecord& r, int* type) {
  *type = 0;
  if (r.netId == 0 || r.prt != 2 || r.payload.size() < 5 || r.payload[3] != '0' || r.payload[4] != '5') {
    return false;
  }
  const int t = PayloadByte(r, 0);
  if (t < 0) return false;
  *type = t;
  return true;
}

// The offset counts from the third payload byte, so type 7 has its serial in bytes 5 to 20. -1
// means a type without a serial, and callers must test for it before extracting, as it is no
// usable offset.
int GetSNOffsetForMngType(int type) {
  switch (type) {
    case 1: return 2;
    case 4: return 0;
    case 7: return 3;
    case 8: case 9: case 10: case 11: return 0;
    case 12: return 2;
    default: return -1;
  }
}

std::string ExtractSNFromPayload(const ParsedSnifferRecord& r, int offset) {
  std::string out;
  AppendPayloadSerial(r, offset, out);
  return out;
}

double GetDurationSeconds(const ParsedSnifferRecord& first, const ParsedSnifferRecord& last) {
  return std::fabs(Seconds(last) - Seconds(first));
}

// ---- Root

void CBaseRecordAnalyzer::AddRecord(const ParsedSnifferRecord& r) {
  if (!Filter(r)) return;
  Process(r);
  ++count_;
}

// Leaves `count_` alone: Insert raises it once per new key, so here it counts distinct values and
// not records.
void CBaseRecordAnalyzer::AddRecordUnique(const ParsedSnifferRecord& r) {
  if (Filter(r)) Process(r);
}

// ---- Date and time

void CAnalyzeDateTime::Process(const ParsedSnifferRecord& r) {
  // AddRecord raises `count_` only after Process, so 0 marks the first record.
  if (count_ == 0) CopyDateTime(r, first_);
  CopyDateTime(r, last_);
}

// `later` must hold the records that follow this one's. An empty one is skipped, since its blank
// date would overwrite `last_`.
void CAnalyzeDateTime::Merge(const CAnalyzeDateTime& later) {
  if (later.count_ == 0) return;
  // Looks at `count_` before MergeCount adds to it; the other way round, an empty receiver would
  // keep a blank first date.
  if (count_ == 0) CopyDateTime(later.first_, first_);
  CopyDateTime(later.last_, last_);
  MergeCount(later);
}

double CAnalyzeDateTime::GetDuration() const { return GetDurationSeconds(first_, last_); }

void CAnalyzeDateTime::GetFirstLast(ParsedSnifferRecord& first, ParsedSnifferRecord& last) const {
  first = DateTimeOnly(first_);
  last = DateTimeOnly(last_);
}

// ---- Packet types

void CAnalyzePktTypes::Process(const ParsedSnifferRecord& r) {
  // Each record lands in one branch, so total is error plus net, and net is data plus management.
  ++total_;
  if (IsErrorRecord(r)) {
    ++error_;
    return;
  }
  ++net_;
  int type = 0;
  if (!RecordGetMngType(r, &type)) {
    ++data_;
    return;
  }
  ++mng_;
  // The type is a whole byte, up to 255; those from 32 up are counted in `mng_` only.
  if (type >= 0 && type < 32) ++per_type_[type];
  if (type == 1 || type == 10 || type == 11) CountRefuse(r, type);
}

// Reads a 16-bit value, low byte first, and takes its top four bits as the reason. Bytes 05 30
// (hex) give 12293, so reason 3. Types 10 and 11 share one table. Values below 2048 and reasons
// above 7 are not counted.
void CAnalyzePktTypes::CountRefuse(const ParsedSnifferRecord& r, int type) {
  const std::size_t byte = type == 1 ? 2 : 22;
  const int lo = PayloadByte(r, byte);
  const int hi = PayloadByte(r, byte + 1);
  if (lo < 0 || hi < 0) return;
  const int value = lo + 256 * hi;
  if (value < 2048) return;
  const int reason = value >> 12;
  if (reason > 7) return;
  ++(type == 1 ? refuse1_ : refuse10_)[reason];
}

void CAnalyzePktTypes::Merge(const CAnalyzePktTypes& later) {
  total_ += later.total_;
  error_ += later.error_;
  net_ += later.net_;
  data_ += later.data_;
  mng_ += later.mng_;
  for (std::size_t i = 0; i < per_type_.size(); ++i) per_type_[i] += later.per_type_[i];
  for (std::size_t i = 0; i < refuse1_.size(); ++i) refuse1_[i] += later.refuse1_[i];
  for (std::size_t i = 0; i < refuse10_.size(); ++i) refuse10_[i] += later.refuse10_[i];
  MergeCount(later);
}

uint32_t CAnalyzePktTypes::GetMngTypeCount(int type) const {
  return type >= 1 && type < 32 ? per_type_[type] : 0;
}

// Reason 0, which values from 2048 to 4095 produce, is tallied but not reported.
uint32_t CAnalyzePktTypes::GetRefuseCountType1(int reason) const {
  return reason >= 1 && reason <= 7 ? refuse1_[reason] : 0;
}

uint32_t CAnalyzePktTypes::GetRefuseCountType10(int reason) const {
  return reason >= 1 && reason <= 7 ? refuse10_[reason] : 0;
}

// ---- Distinct values

void CBaseAnalyzeUniqueVals::Process(const ParsedSnifferRecord& r) { GetKeys(r); }

// True when the key is new: its slot then holds the place the caller appends
// its text at. `same(place)` tells a listed key of equal tag apart.
template <class Same>
bool CBaseAnalyzeUniqueVals::Insert(uint64_t tag, Same same) {
  // Keeps the table at most half full, so the probe below meets an empty slot and ends. With 16
  // slots the ninth key doubles it.
  if (2 * (listed_.size() + 1) > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = (tag * 0x9E3779B97F4A7C15u) >> shift_;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.place == 0) {
      // The place counts from 1, because 0 marks an empty slot. After a true result the caller
      // must call List at once, or `tags_` and `listed_` fall out of step.
      slot = {tag, static_cast<uint32_t>(listed_.size() + 1)};
      tags_.push_back(tag);
      ++count_;
      return true;
    }
    // Two different texts can share a tag, so an equal tag alone does not end the search; `same`
    // decides.
    if (slot.tag == tag && same(slot.place - 1)) return false;
  }
}

// Copies the text into a block that stays where it is, so the views in `listed_` remain valid as
// more blocks are added. A text longer than kBlockSize gets a block of its own size.
void CBaseAnalyzeUniqueVals::List(std::string_view text) {
  if (text.size() > room_) {
    room_ = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
    if (blocks_.size() == 1) first_block_size_ = room_;
    free_ = blocks_.back().get();
  }
  // With an empty text there may be no block yet, and memcpy must not be given a null pointer.
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  listed_.emplace_back(free_, text.size());
  free_ += text.size();
  room_ -= text.size();
}

void CBaseAnalyzeUniqueVals::Grow() {
  // Built at the new size and then swapped, so `old` ends up with the former slots. The size stays
  // a power of two, which the mask and shift need: 16 slots give a shift of 60, the top four bits
  // of the product.
  std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
  old.swap(slots_);
  shift_ = 64 - std::countr_zero(slots_.size());
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.place == 0) continue;
    std::size_t i = (slot.tag * 0x9E3779B97F4A7C15u) >> shift_;
    while (slots_[i].place != 0) i = (i + 1) & mask;
    // The listed keys are distinct already, so they are placed without comparing.
    slots_[i] = slot;
  }
}

void CBaseAnalyzeUniqueVals::AddNumberKey(int value) {
  // The tag is the number itself, so equal tags mean equal keys and no text needs comparing.
  if (!Insert(static_cast<uint32_t>(value), [](uint32_t) { return true; })) return;
  char text[16];
  List(std::string_view(text, std::to_chars(text, text + sizeof text, value).ptr - text));
}

void CBaseAnalyzeUniqueVals::AddPairKey(int first, int second) {
  // The casts keep a negative `second` from spreading its sign bits over `first`. The pair 1 and 2
  // gives 1 in the upper half, 2 in the lower, and the text "1/2".
  const uint64_t tag = uint64_t{static_cast<uint32_t>(first)} << 32 | static_cast<uint32_t>(second);
  if (!Insert(tag, [](uint32_t) { return true; })) return;
  char text[32];
  char* end = std::to_chars(text, text + 16, first).ptr;
  *end++ = '/';
  end = std::to_chars(end, text + sizeof text, second).ptr;
  List(std::string_view(text, end - text));
}

void CBaseAnalyzeUniqueVals::AddTextKey(std::string_view key) {
  const uint64_t tag = std::hash<std::string_view>{}(key);
  if (Insert(tag, [&](uint32_t place) { return Listed(place) == key; })) List(key);
}

// Uses the stored tags instead of working them out again. New keys are added in the order `later`
// listed them, so the list keeps the order of first appearance.
void CBaseAnalyzeUniqueVals::Merge(const CBaseAnalyzeUniqueVals& later) {
  for (std::size_t i = 0; i < later.listed_.size(); ++i) {
    const std::string_view text = later.listed_[i];
    if (Insert(later.tags_[i], [&](uint32_t place) { return Listed(place) == text; })) List(text);
  }
}

// Keeps the slot table's size and the first block, so the next run can fill them without
// allocating. -1 in `work_` lets a hop count of 0 register as a maximum.
void CBaseAnalyzeUniqueVals::Clear() {
  count_ = 0;
  work_ = -1;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  listed_.clear();
  tags_.clear();
  if (!blocks_.empty()) {
    blocks_.resize(1);
    free_ = blocks_.front().get();
    room_ = first_block_size_;
  }
}

std::string CBaseAnalyzeUniqueVals::GetValue(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= listed_.size()) return {};
  return std::string(Listed(static_cast<std::size_t>(index)));
}

void CAnalyzeNetIDs::GetKeys(const ParsedSnifferRecord& r) { AddNumberKey(r.netId); }

void CAnalyzePhysicalNet::GetKeys(const ParsedSnifferRecord& r) { AddPairKey(r.netId, r.src); }

void CAnalyzeNetAddress::GetKeys(const ParsedSnifferRecord& r) {
  // Addresses that repeat within a record collapse: net 5 with nodes 1, 2, 1, 2 lists "5/1" and
  // "5/2".
  for (int node : {r.src, r.dst, r.og, r.fn}) AddPairKey(r.netId, node);
}

bool CAnalyzeHops::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  if (!RecordGetMngType(r, &type) || r.payload.size() < 8) return false;
  // Type 2 is dropped when bytes 3 and 4 read "00 00"; a payload too short to tell is let through.
  // The size test above guarantees the byte at characters 6 and 7 that GetKeys and Process read.
  if (type == 2) return r.payload.size() < 14 || r.payload.compare(9, 5, "00 00") != 0;
  return type == 3 || type == 7;
}

void CAnalyzeHops::GetKeys(const ParsedSnifferRecord& r) { AddTextKey(std::string_view(r.payload).substr(6, 2)); }

// Here `work_` holds the highest hop count so far, not a record type, so it has to be merged as
// well.
void CAnalyzeHops::Merge(const CAnalyzeHops& later) {
  CBaseAnalyzeUniqueVals::Merge(later);
  work_ = std::max(work_, later.work_);
}

void CAnalyzeHops::Process(const ParsedSnifferRecord& r) {
  CBaseAnalyzeUniqueVals::Process(r);
  // The second digit of the hop byte, read as the hex digit it is.
  const int hops = HexDigit(r.payload[7]);
  // A character that is no hex digit gives -1 and so never raises the maximum.
  if (hops > work_) work_ = hops;
}

bool CAnalyzeDisconnectedSN::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  // The result can be ignored: on failure the type is 0, which the test below rejects.
  RecordGetMngType(r, &type);
  work_ = type;
  return type == 6 || type == 7;
}

// A type-6 record without a serial field still gives "/6"; a type-7 payload
// too short for its serial gives nothing.
void CAnalyzeDisconnectedSN::GetKeys(const ParsedSnifferRecord& r) {
  std::string& key = scratch_;
  key.clear();
  if (work_ == 7) {
    if (!AppendPayloadSerial(r, 3, key)) return;
  } else {
    key = r.serial;
  }
  // The type is part of the key, so one serial seen in both types is listed twice, ending in "/6"
  // and "/7".
  key += '/';
  AppendInt(key, work_);
  AddTextKey(key);
}

bool CAnalyzeSN::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  const bool mng = RecordGetMngType(r, &type);
  work_ = type;
  // A record with a serial field passes whatever its type; GetKeys then finds no offset for type 0
  // and uses the field alone.
  return (mng && GetSNOffsetForMngType(type) >= 0) || !r.serial.empty();
}

void CAnalyzeSN::GetKeys(const ParsedSnifferRecord& r) {
  if (!r.serial.empty()) AddTextKey(r.serial);
  const int offset = GetSNOffsetForMngType(work_);
  scratch_.clear();
  // A payload too short holds no serial.
  if (offset >= 0 && AppendPayloadSerial(r, offset, scratch_)) AddTextKey(scratch_);
}

// Makes up to two keys per record, one from the serial field and one from the payload. Field "S1"
// with type 4 gives "S1/SN/4/No Net ID/No Node ID".
void CAnalyzeSNPerMngType::GetKeys(const ParsedSnifferRecord& r) {
  const int type = work_;
  std::string& key = scratch_;
  if (!r.serial.empty()) {
    key = r.serial;
    key += "/SN/";
    AppendInt(key, type);
    key += "/No Net ID/No Node ID";
    AddTextKey(key);
  }
  const int offset = GetSNOffsetForMngType(type);
  // AppendPayloadSerial adds to what is there, so the first key has to go.
  key.clear();
  if (offset < 0 || !AppendPayloadSerial(r, offset, key)) return;  // a payload too short holds no serial
  key += "/PLD/";
  AppendInt(key, type);
  key += '/';
  if (!r.serial.empty()) {
    key += "No Net ID/No Node ID";
  } else {
    AppendInt(key, r.netId);
    key += '/';
    // The node comes from a different field for each type. Type 4 on net 5 with `og` 9 ends in
    // "/PLD/4/5/9".
    if (type == 4) {
      AppendInt(key, r.og);
    } else if (type == 1) {
      AppendInt(key, r.fn);
    } else {
      key += "Unhandled";
    }
  }
  AddTextKey(key);
}

// ---- The nine together

void RecordAnalyses::Dispatch(const ParsedSnifferRecord& r) {
  // The first two count every accepted record; the others go through AddRecordUnique, since
  // AddRecord would add records to their count of distinct keys.
  dateTime.AddRecord(r);
  pktTypes.AddRecord(r);
  netIds.AddRecordUnique(r);
  physicalNet.AddRecordUnique(r);
  netAddress.AddRecordUnique(r);
  hops.AddRecordUnique(r);
  disconnectedSn.AddRecordUnique(r);
  snPerMngType.AddRecordUnique(r);
  sn.AddRecordUnique(r);
}

void RecordAnalyses::Merge(const RecordAnalyses& later) {
  dateTime.Merge(later.dateTime);
  pktTypes.Merge(later.pktTypes);
  netIds.Merge(later.netIds);
  physicalNet.Merge(later.physicalNet);
  netAddress.Merge(later.netAddress);
  hops.Merge(later.hops);
  disconnectedSn.Merge(later.disconnectedSn);
  snPerMngType.Merge(later.snPerMngType);
  sn.Merge(later.sn);
}

void RecordAnalyses::Clear() {
  dateTime = CAnalyzeDateTime();
  pktTypes = CAnalyzePktTypes();
  // Cleared in place to keep their memory, unlike the two above. A new distinct-value analyzer
  // must be added here as well as in Dispatch and Merge, or its keys carry over into the next run.
  for (CBaseAnalyzeUniqueVals* unique : std::initializer_list<CBaseAnalyzeUniqueVals*>{
           &netIds, &physicalNet, &netAddress, &hops, &disconnectedSn, &snPerMngType, &sn}) {
    unique->Clear();
  }
}

}  // namespace sniffer
