// CTxtFileReporter: the text report of a sniffer-log analysis, written from
// the nine analyzers once the last record is read: utilisation and rates,
// one total per analysis, then the lists of distinct values in the order
// first seen. Rates are counts per second of the sniffing time; with no time
// between the first and last record they print "N/A".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/filereplace.h"
#include "tools/analyzers.h"

namespace sniffer {

// Characters 24 to 31 of a serial-number key as one 32-bit number, the first
// pair most significant; none when the key is shorter or not hex there.
std::optional<int32_t> ParseHexWord(const std::string& text);

class CTxtFileReporter {
 public:
  virtual ~CTxtFileReporter() = default;
  void Init(const CAnalyzeDateTime* dateTime, const CAnalyzePktTypes* types, const CAnalyzeNetIDs* netIds,
            const CAnalyzePhysicalNet* physical, const CAnalyzeNetAddress* addresses, const CAnalyzeHops* hops,
            const CAnalyzeDisconnectedSN* disconnected, const CAnalyzeSNPerMngType* snPerType,
            const CAnalyzeSN* sn, GrowingFile* report);
  // False when a write failed.
  virtual bool WriteReport();

 private:
  void Put(const char* text);
  // Text goes out in pieces of kPendingBytes; a failed write fails the report.
  void Emit(std::string_view text);
  void Flush();
  void Putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Rate(const char* format, int value, uint32_t count, double duration);
  void Title(const char* rule, const char* title);
  void List(const CBaseAnalyzeUniqueVals& analyzer, bool withHexWord);
  void PutValue(const std::string& value, std::string_view tail);

  static constexpr std::size_t kPendingBytes = 64u << 10;
  GrowingFile* out_ = nullptr;
  bool failed_ = false;
  std::string pending_;
  std::string line_;  // room for one listed value's line
  const CAnalyzeDateTime* date_time_ = nullptr;
  const CAnalyzePktTypes* types_ = nullptr;
  const CAnalyzeNetIDs* net_ids_ = nullptr;
  const CAnalyzePhysicalNet* physical_ = nullptr;
  const CAnalyzeNetAddress* addresses_ = nullptr;
  const CAnalyzeHops* hops_ = nullptr;
  const CAnalyzeDisconnectedSN* disconnected_ = nullptr;
  const CAnalyzeSNPerMngType* sn_per_type_ = nullptr;
  const CAnalyzeSN* sn_ = nullptr;
};

}  // namespace sniffer
