// Record analyzers of a sniffer-log parse: each digests the records through
// one of two entry points of the root and keeps only its results.
//
//   class                    fed through      keeps
//   CAnalyzeDateTime         AddRecord        first and last record
//   CAnalyzePktTypes         AddRecord        counts by kind, type, refuse reason
//   CAnalyzeNetIDs           AddRecordUnique  net ids 1..1023
//   CAnalyzePhysicalNet      AddRecordUnique  net/source
//   CAnalyzeNetAddress       AddRecordUnique  net/source, destination, originator, final destination
//   CAnalyzeHops             AddRecordUnique  hop bytes of types 2 (non-zero), 3, 7; the highest count
//   CAnalyzeDisconnectedSN   AddRecordUnique  serial/type of types 6 and 7
//   CAnalyzeSN               AddRecordUnique  serial numbers
//   CAnalyzeSNPerMngType     AddRecordUnique  serial numbers with their source and address
//
// Distinct values come out in the order first seen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/snifferrecord.h"

namespace sniffer {

class CBaseRecordAnalyzer {
 public:
  virtual ~CBaseRecordAnalyzer() = default;
  // Accepted records are processed and counted.
  void AddRecord(const ParsedSnifferRecord& r);
  // Accepted records are processed (the count grows per new value).
  void AddRecordUnique(const ParsedSnifferRecord& r);
  uint32_t RecordCount() const { return count_; }

 protected:
  virtual void Process(const ParsedSnifferRecord& r) = 0;
  virtual bool Filter(const ParsedSnifferRecord&) { return true; }
  uint32_t count_ = 0;
};

class CAnalyzeDateTime : public CBaseRecordAnalyzer {
 public:
  double GetDuration() const;
  // Copies holding only the date and time.
  void GetFirstLast(ParsedSnifferRecord& first, ParsedSnifferRecord& last) const;

 protected:
  void Process(const ParsedSnifferRecord& r) override;

 private:
  ParsedSnifferRecord first_, last_;
};

class CAnalyzePktTypes : public CBaseRecordAnalyzer {
 public:
  uint32_t GetTotalCount() const { return total_; }
  uint32_t GetErrorCount() const { return error_; }
  uint32_t GetNetCount() const { return net_; }
  uint32_t GetNonMngCount() const { return data_; }
  uint32_t GetMngCount() const { return mng_; }
  uint32_t GetMngTypeCount(int type) const;
  uint32_t GetRefuseCountType1(int reason) const;
  uint32_t GetRefuseCountType10(int reason) const;

 protected:
  void Process(const ParsedSnifferRecord& r) override;

 private:
  void CountRefuse(const ParsedSnifferRecord& r, int type);
  uint32_t total_ = 0, error_ = 0, net_ = 0, data_ = 0, mng_ = 0;
  std::array<uint32_t, 32> per_type_{};
  std::array<uint32_t, 8> refuse1_{};
  std::array<uint32_t, 8> refuse10_{};
};

class CBaseAnalyzeUniqueVals : public CBaseRecordAnalyzer {
 public:
  uint32_t GetUniqueCount() const { return static_cast<uint32_t>(order_.size()); }
  // The value first seen at `index`, or "" outside the list.
  std::string GetValue(int index) const;

 protected:
  void Process(const ParsedSnifferRecord& r) override;
  bool Filter(const ParsedSnifferRecord& r) override { return r.netId != 0; }
  virtual void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) = 0;
  int work_ = -1;  // the current management type, or the highest hop count

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
  std::vector<std::string> keys_;
};

class CAnalyzeIntraNet : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override { return IsIntraNetRecord(r); }
};

class CAnalyzeNetIDs : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

class CAnalyzePhysicalNet : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

class CAnalyzeNetAddress : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

class CAnalyzeHops : public CBaseAnalyzeUniqueVals {
 public:
  int GetMaxHops() const { return work_; }

 protected:
  void Process(const ParsedSnifferRecord& r) override;
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

// Serial-number analyzers: their filter keeps the record's management type
// (0 for other records) for GetKeys.
class CAnalyzeDisconnectedSN : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

class CAnalyzeSN : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

class CAnalyzeSNPerMngType : public CAnalyzeSN {
 protected:
  void GetKeys(const ParsedSnifferRecord& r, std::vector<std::string>& keys) override;
};

}  // namespace sniffer
