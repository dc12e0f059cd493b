#include "tools/analyzers.h"

#include <cmath>
#include <cstdio>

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
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

double Seconds(const ParsedSnifferRecord& r) {
  const int64_t days = DaysFromCivil(r.year, r.month, r.day);
  return static_cast<double>(days) * 86400.0 + r.hour * 3600.0 + r.minute * 60.0 + r.second + r.fraction / 100.0;
}

std::string Format(const char* format, int a, int b) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

bool IsErrorRecord(const ParsedSnifferRecord& r) { return r.netId == 0; }
bool IsValidRecord(const ParsedSnifferRecord& r) { return r.netId != 0; }
bool IsIntraNetRecord(const ParsedSnifferRecord& r) { return r.netId != 0 && r.netId < 1024; }

int PayloadByte(const ParsedSnifferRecord& r, std::size_t index) {
  const std::size_t at = 3 * index;
  if (at + 1 >= r.payload.size()) return -1;
  const int hi = HexDigit(r.payload[at]);
  const int lo = HexDigit(r.payload[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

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
  const std::size_t first = static_cast<std::size_t>(offset) + 2;
  if (3 * (first + 15) + 1 >= r.payload.size()) return {};
  std::string out;
  out.reserve(32);
  for (std::size_t i = first + 16; i-- > first;) out.append(r.payload, 3 * i, 2);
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

void CBaseRecordAnalyzer::AddRecordUnique(const ParsedSnifferRecord& r) {
  if (Filter(r)) Process(r);
}

// ---- Date and time

void CAnalyzeDateTime::Process(const ParsedSnifferRecord& r) {
  if (count_ == 0) first_ = r;
  last_ = r;
}

double CAnalyzeDateTime::GetDuration() const { return GetDurationSeconds(first_, last_); }

void CAnalyzeDateTime::GetFirstLast(ParsedSnifferRecord& first, ParsedSnifferRecord& last) const {
  auto dateOnly = [](const ParsedSnifferRecord& r) {
    ParsedSnifferRecord out;
    out.year = r.year;
    out.month = r.month;
    out.day = r.day;
    out.hour = r.hour;
    out.minute = r.minute;
    out.second = r.second;
    out.fraction = r.fraction;
    return out;
  };
  first = dateOnly(first_);
  last = dateOnly(last_);
}

// ---- Packet types

void CAnalyzePktTypes::Process(const ParsedSnifferRecord& r) {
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
  if (type >= 0 && type < 32) ++per_type_[type];
  if (type == 1 || type == 10 || type == 11) CountRefuse(r, type);
}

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

uint32_t CAnalyzePktTypes::GetMngTypeCount(int type) const {
  return type >= 1 && type < 32 ? per_type_[type] : 0;
}

uint32_t CAnalyzePktTypes::GetRefuseCountType1(int reason) const {
  return reason >= 1 && reason <= 7 ? refuse1_[reason] : 0;
}

uint32_t CAnalyzePktTypes::GetRefuseCountType10(int reason) const {
  return reason >= 1 && reason <= 7 ? refuse10_[reason] : 0;
}

// ---- Distinct values

void CBaseAnalyzeUniqueVals::Process(const ParsedSnifferRecord& r) {
  keys_.clear();
  GetKeys(r, keys_);
  for (std::string& key : keys_) {
    if (seen_.insert(key).second) {
      order_.push_back(std::move(key));
      ++count_;
    }
  }
}

std::string CBaseAnalyzeUniqueVals::GetValue(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= order_.size()) return {};
  return order_[index];
}

void CAnalyzeNetIDs::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  keys.push_back(std::to_string(r.netId));
}

void CAnalyzePhysicalNet::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  keys.push_back(Format("%d/%d", r.netId, r.src));
}

void CAnalyzeNetAddress::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  for (int node : {r.src, r.dst, r.og, r.fn}) keys.push_back(Format("%d/%d", r.netId, node));
}

bool CAnalyzeHops::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  if (!RecordGetMngType(r, &type) || r.payload.size() < 8) return false;
  if (type == 2) return r.payload.size() < 14 || r.payload.compare(9, 5, "00 00") != 0;
  return type == 3 || type == 7;
}

void CAnalyzeHops::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  keys.push_back(r.payload.substr(6, 2));
}

void CAnalyzeHops::Process(const ParsedSnifferRecord& r) {
  CBaseAnalyzeUniqueVals::Process(r);
  // The second digit of the hop byte, read as the hex digit it is.
  const int hops = HexDigit(r.payload[7]);
  if (hops > work_) work_ = hops;
}

bool CAnalyzeDisconnectedSN::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  RecordGetMngType(r, &type);
  work_ = type;
  return type == 6 || type == 7;
}

// A type-6 record without a serial field still gives "/6"; a type-7 payload
// too short for its serial gives nothing.
void CAnalyzeDisconnectedSN::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  std::string serial = work_ == 7 ? ExtractSNFromPayload(r, 3) : r.serial;
  if (work_ == 7 && serial.empty()) return;
  keys.push_back(serial + "/" + std::to_string(work_));
}

bool CAnalyzeSN::Filter(const ParsedSnifferRecord& r) {
  int type = 0;
  const bool mng = RecordGetMngType(r, &type);
  work_ = type;
  return (mng && GetSNOffsetForMngType(type) >= 0) || !r.serial.empty();
}

void CAnalyzeSN::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  if (!r.serial.empty()) keys.push_back(r.serial);
  const int offset = GetSNOffsetForMngType(work_);
  if (offset < 0) return;
  std::string serial = ExtractSNFromPayload(r, offset);
  if (!serial.empty()) keys.push_back(std::move(serial));  // a payload too short holds none
}

void CAnalyzeSNPerMngType::GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) {
  const int type = work_;
  if (!r.serial.empty()) keys.push_back(r.serial + "/SN/" + std::to_string(type) + "/No Net ID/No Node ID");
  const int offset = GetSNOffsetForMngType(type);
  if (offset < 0) return;
  std::string key = ExtractSNFromPayload(r, offset);
  if (key.empty()) return;  // a payload too short holds no serial
  key += "/PLD/" + std::to_string(type) + "/";
  if (!r.serial.empty()) {
    key += "No Net ID/No Node ID";
  } else {
    key += std::to_string(r.netId) + "/";
    key += type == 4 ? std::to_string(r.og) : type == 1 ? std::to_string(r.fn) : std::string("Unhandled");
  }
  keys.push_back(std::move(key));
}

}  // namespace sniffer
