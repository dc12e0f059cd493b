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
//
// RecordAnalyses holds the nine in the order a record is handed to them. The
// analyses of a run of records can be merged into those of the records
// before it: the results are those of one analysis of both runs in turn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  void MergeCount(const CBaseRecordAnalyzer& later) { count_ += later.count_; }
  virtual void Process(const ParsedSnifferRecord& r) = 0;
  virtual bool Filter(const ParsedSnifferRecord&) { return true; }
  uint32_t count_ = 0;
};

class CAnalyzeDateTime : public CBaseRecordAnalyzer {
 public:
  double GetDuration() const;
  // Copies holding only the date and time.
  void GetFirstLast(ParsedSnifferRecord& first, ParsedSnifferRecord& last) const;
  void Merge(const CAnalyzeDateTime& later);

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
  void Merge(const CAnalyzePktTypes& later);

 protected:
  void Process(const ParsedSnifferRecord& r) override;

 private:
  void CountRefuse(const ParsedSnifferRecord& r, int type);
  uint32_t total_ = 0, error_ = 0, net_ = 0, data_ = 0, mng_ = 0;
  std::array<uint32_t, 32> per_type_{};
  std::array<uint32_t, 8> refuse1_{};
  std::array<uint32_t, 8> refuse10_{};
};

// Distinct values. GetKeys hands each of a record's keys to one of the Add
// functions; a key seen for the first time is appended to the list, as the
// text the report prints. Keys of numbers are looked up as numbers and made
// text only when new; one analyzer uses one kind of key.
class CBaseAnalyzeUniqueVals : public CBaseRecordAnalyzer {
 public:
  uint32_t GetUniqueCount() const { return static_cast<uint32_t>(listed_.size()); }
  // The value first seen at `index`, or "" outside the list.
  std::string GetValue(int index) const;
  // Adds the values of `later` this one has not seen, in their order.
  void Merge(const CBaseAnalyzeUniqueVals& later);
  // Forgets every value; the memory is kept for the next use.
  void Clear();

 protected:
  void Process(const ParsedSnifferRecord& r) override;
  bool Filter(const ParsedSnifferRecord& r) override { return r.netId != 0; }
  virtual void GetKeys(const ParsedSnifferRecord& r) = 0;
  void AddNumberKey(int value);            // listed as "%d"
  void AddPairKey(int first, int second);  // listed as "%d/%d"
  void AddTextKey(std::string_view key);   // listed as it is
  int work_ = -1;        // the current management type, or the highest hop count
  std::string scratch_;  // room to build a text key

 private:
  // One slot of the open-addressed table over the list: the key's number
  // (number keys) or hash (text keys), and its place in the list plus 1
  // (0: a free slot).
  struct Slot {
    uint64_t tag = 0;
    uint32_t place = 0;
  };
  // True when the key is new; its tag is then listed, its text is next.
  template <class Same>
  bool Insert(uint64_t tag, Same same);
  void Grow();
  // Appends `text` to the list.
  void List(std::string_view text);
  std::string_view Listed(std::size_t place) const { return listed_[place]; }
  std::vector<Slot> slots_;
  int shift_ = 64;  // 64 less the table's size in bits
  // The listed texts, in blocks that never move (a new block when one is
  // full): a text is written once and never copied as the list grows.
  static constexpr std::size_t kBlockSize = 64u << 10;  // bytes
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  std::size_t room_ = 0;  // bytes at free_
  std::size_t first_block_size_ = 0;
  std::vector<std::string_view> listed_;  // the list, first seen first
  std::vector<uint64_t> tags_;            // of each listed key
};

class CAnalyzeIntraNet : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override { return IsIntraNetRecord(r); }
};

class CAnalyzeNetIDs : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r) override;
};

class CAnalyzePhysicalNet : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r) override;
};

class CAnalyzeNetAddress : public CAnalyzeIntraNet {
 protected:
  void GetKeys(const ParsedSnifferRecord& r) override;
};

class CAnalyzeHops : public CBaseAnalyzeUniqueVals {
 public:
  int GetMaxHops() const { return work_; }
  void Merge(const CAnalyzeHops& later);

 protected:
  void Process(const ParsedSnifferRecord& r) override;
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r) override;
};

// Serial-number analyzers: their filter keeps the record's management type
// (0 for other records) for GetKeys.
class CAnalyzeDisconnectedSN : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r) override;
};

class CAnalyzeSN : public CBaseAnalyzeUniqueVals {
 protected:
  bool Filter(const ParsedSnifferRecord& r) override;
  void GetKeys(const ParsedSnifferRecord& r) override;
};

class CAnalyzeSNPerMngType : public CAnalyzeSN {
 protected:
  void GetKeys(const ParsedSnifferRecord& r) override;
};

// The nine analyzers, fed in this order.
struct RecordAnalyses {
  void Dispatch(const ParsedSnifferRecord& r);
  // As if the records of `later` were dispatched here after this one's.
  void Merge(const RecordAnalyses& later);
  // As new; the memory is kept.
  void Clear();

  CAnalyzeDateTime dateTime;
  CAnalyzePktTypes pktTypes;
  CAnalyzeNetIDs netIds;
  CAnalyzePhysicalNet physicalNet;
  CAnalyzeNetAddress netAddress;
  CAnalyzeHops hops;
  CAnalyzeDisconnectedSN disconnectedSn;
  CAnalyzeSNPerMngType snPerMngType;
  CAnalyzeSN sn;
};

}  // namespace sniffer
