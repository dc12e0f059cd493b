/*
 * Turns finished analysis results into a text report. WriteReport reads the analyzers that Init
 * stored and formats their figures through Putf, Rate, Title and List. Those lines pass through
 * Put, which fixes line ends, or take PutValue's direct path, and both meet in Emit, which gathers
 * them in pending_ until Flush hands a piece to the file. A write error does not stop the run: it
 * is kept in failed_ and shows in WriteReport's result.
 */
#include "tools/txtfilereporter.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <string>

namespace sniffer {
namespace {

// Accepts either letter case. -1 marks a character that is no hex digit, which makes ParseHexWord
// give up.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The size test comes first because the loop indexes up to character 31 unchecked. Characters
// before 24 and after 31 are not looked at.
std::optional<int32_t> ParseHexWord(const std::string& text) {
  if (text.size() < 32) return std::nullopt;
  uint32_t value = 0;
  for (std::size_t i = 24; i < 32; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits, so "0000012C" ends as 0x12C, or 300. Eight
    // digits fill the 32 bits exactly and none is shifted out.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  // The top bit becomes the sign: "FFFFFFFE" is reported as -2.
  return static_cast<int32_t>(value);
}

// Stores the pointers and nothing more. The objects stay the caller's and must live until
// WriteReport has returned.
void CTxtFileReporter::Init(const CAnalyzeDateTime* dateTime, const CAnalyzePktTypes* types,
                            const CAnalyzeNetIDs* netIds, const CAnalyzePhysicalNet* physical,
                            const CAnalyzeNetAddress* addresses, const CAnalyzeHops* hops,
                            const CAnalyzeDisconnectedSN* disconnected, const CAnalyzeSNPerMngType* snPerType,
                            const CAnalyzeSN* sn, GrowingFile* report) {
  date_time_ = dateTime;
  types_ = types;
  net_ids_ = netIds;
  physical_ = physical;
  addresses_ = addresses;
  hops_ = hops;
  disconnected_ = disconnected;
  sn_per_type_ = snPerType;
  sn_ = sn;
  out_ = report;
}

// The report is a text file with CR LF line ends: every "\n" goes out as CR LF.
void CTxtFileReporter::Put(const char* text) {
  // Text must arrive with bare "\n" line ends, since "\r\n" would come out as CR CR LF.
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') line += '\r';
    line += *p;
  }
  Emit(line);
}

void CTxtFileReporter::Emit(std::string_view text) {
  // The size is tested after appending, so a text is not split and a piece can run somewhat past
  // kPendingBytes.
  pending_ += text;
  if (pending_.size() >= kPendingBytes) Flush();
}

void CTxtFileReporter::Flush() {
  // An empty buffer causes no write. A failed piece is dropped rather than retried, and later
  // pieces are still attempted; failed_ stays set until the next WriteReport.
  if (!pending_.empty() && out_->Write(pending_) != GrowingFile::Append::kWritten) failed_ = true;
  pending_.clear();
}

void CTxtFileReporter::Putf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Keeps at most 511 characters plus the NUL. PutValue's kPutfRoom mirrors this limit, so the two
  // must change together.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Put(buffer);
}

// `format` holds the line up to the rate ("Total Packets = %d, Rate = ") with
// its tail after "%s"; the rate is "%f" of count / duration, or "N/A".
void CTxtFileReporter::Rate(const char* format, int value, uint32_t count, double duration) {
  // The rate travels as text so that a single "%s" in the format can take either a number or
  // "N/A".
  char rate[64] = "N/A";
  // Keeps zero, negative, NaN and infinite durations out of the division. 30 packets in 60 seconds
  // print as "0.500000".
  if (duration > 0 && std::isfinite(duration)) std::snprintf(rate, sizeof rate, "%f", count / duration);
  Putf(format, value, rate);
}

void CTxtFileReporter::Title(const char* rule, const char* title) {
  // The line before has already ended, so the leading "\n" leaves an empty line ahead of the
  // section.
  Putf("\n%s\n", rule);
  Putf("%s\n", title);
  Putf("%s\n", rule);
}

// Writes one line per distinct value, by rising index. With `withHexWord` the line gains "/" and
// the decimal form of the value's hex word, or "/N/A" when ParseHexWord finds none.
void CTxtFileReporter::List(const CBaseAnalyzeUniqueVals& analyzer, bool withHexWord) {
  const int count = static_cast<int>(analyzer.GetUniqueCount());
  for (int i = 0; i < count; ++i) {
    const std::string value = analyzer.GetValue(i);
    if (!withHexWord) {
      PutValue(value, "");
      continue;
    }
    const std::optional<int32_t> word = ParseHexWord(value);
    if (word) {
      char tail[16] = "/";
      // std::to_chars adds no NUL, so the length comes from the end pointer it returns. The
      // longest result, "/-2147483648", takes 12 of the 16 bytes.
      PutValue(value, std::string_view(tail, std::to_chars(tail + 1, tail + sizeof tail, *word).ptr - tail));
    } else {
      PutValue(value, "/N/A");
    }
  }
}

// One listed value's line: `value`, `tail`, CR LF, as Putf("%s<tail>\n")
// writes it. A value that Putf would cut (at its room or at a NUL) or whose
// line end Put would change goes through Putf.
void CTxtFileReporter::PutValue(const std::string& value, std::string_view tail) {
  constexpr std::size_t kPutfRoom = 511;  // characters Putf keeps of a line
  // The + 1 counts the "\n" that Putf would have to fit as well. The search string is given its
  // length of 2 explicitly, as otherwise it would end before its NUL.
  if (value.size() + tail.size() + 1 > kPutfRoom ||
      value.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
    // `tail` may lack a NUL, hence the "%.*s" with its length.
    Putf("%s%.*s\n", value.c_str(), static_cast<int>(tail.size()), tail.data());
    return;
  }
  // line_ is a member so that its storage is reused from one value to the next in long lists.
  line_.assign(value);
  line_ += tail;
  line_ += "\r\n";
  Emit(line_);
}

// Needs Init first; without a file or a time analyzer it returns false and writes nothing. State
// left from an earlier run is cleared, so the report can be written again.
bool CTxtFileReporter::WriteReport() {
  if (!out_ || !date_time_) return false;
  failed_ = false;
  pending_.clear();
  const double d = date_time_->GetDuration();
  ParsedSnifferRecord first, last;
  date_time_->GetFirstLast(first, last);

  Put("--------------------\n");
  Put("Utilization Analysis\n");
  Put("--------------------\n");
  Putf("Sniffing period: from %d/%d/%d %d:%d:%d to %d/%d/%d %d:%d:%d\n", first.day, first.month, first.year,
       first.hour, first.minute, first.second, last.day, last.month, last.year, last.hour, last.minute,
       last.second);
  Putf("Total Sniffing Time:%f  Pkts/Sec\n", d);
  // The count goes in twice: signed for the "%d" in the line, unsigned for the division in Rate.
  auto total = [&](const char* format, uint32_t count) {
    Rate(format, static_cast<int>(count), count, d);
  };
  total("Total Packets = %d, Rate = %s Pkts/Sec\n", types_->GetTotalCount());
  total("Total Bad Packets = %d, Rate = %s  Pkts/Sec\n", types_->GetErrorCount());
  total("Total Good Packets = %d, Rate = %s  Pkts/Sec\n", types_->GetNetCount());
  total("Total Data Packets = %d, Rate = %s  Pkts/Sec\n", types_->GetNonMngCount());
  total("Total Mng Packets = %d, Rate = %s  Pkts/Sec\n", types_->GetMngCount());
  // Types that did not occur get no line.
  for (int type = 0; type < 32; ++type) {
    const uint32_t count = types_->GetMngTypeCount(type);
    if (count == 0) continue;
    char format[96];
    // The format is built in two steps: this call fills in the type and turns "%%d" and "%%s" into
    // "%d" and "%s" for Rate. Type 3 gives "Total Mng Packets[type=3] = %d, Rate = %s  Pkts/Sec".
    std::snprintf(format, sizeof format, "Total Mng Packets[type=%d] = %%d, Rate = %%s  Pkts/Sec\n", type);
    Rate(format, static_cast<int>(count), count, d);
  }
  for (int reason = 0; reason < 8; ++reason) {
    const uint32_t count = types_->GetRefuseCountType1(reason);
    if (count == 0) continue;
    char format[96];
    std::snprintf(format, sizeof format, "Total NVR Refuse[Reason=%d] = %%d, Rate = %%s  Pkts/Sec\n", reason);
    Rate(format, static_cast<int>(count), count, d);
  }
  for (int reason = 0; reason < 8; ++reason) {
    const uint32_t count = types_->GetRefuseCountType10(reason);
    if (count == 0) continue;
    char format[112];
    std::snprintf(format, sizeof format,
                  "Total Address Assign Refuse[Reason=%d] = %%d, Rate = %%s  Pkts/Sec\n", reason);
    Rate(format, static_cast<int>(count), count, d);
  }

  // The totals come as one block ahead of the lists. Apart from the hops section, which prints a
  // maximum, each total equals the number of lines its list has further down.
  Title("---------------", "Net ID Analysis");
  Putf("Total Num of Net IDs=%d\n", static_cast<int>(net_ids_->GetUniqueCount()));
  Title("-------------------------", "Physical Network Analysis");
  Putf("Total Num of Nodes in Phy net=%d\n", static_cast<int>(physical_->GetUniqueCount()));
  Title("--------------------", "All Address Analysis");
  Putf("Total Num of Nodes in all network=%d\n", static_cast<int>(addresses_->GetUniqueCount()));
  Title("-------------", "Hops Analysis");
  Putf("Max Num of Hops near sniffer=%d\n", hops_->GetMaxHops());
  Title("------------------------", "Disconnected SN Analysis");
  Putf("Total Num of Disconnected SN=%d\n", static_cast<int>(disconnected_->GetUniqueCount()));
  Title("------------", "SN Analysis ");
  Putf("Total Num of SN=%d\n", static_cast<int>(sn_->GetUniqueCount()));
  Title("------------------------", "SN Analysis Per Mng Type");
  Putf("Total Num of SN per Mng Type=%d\n", static_cast<int>(sn_per_type_->GetUniqueCount()));

  Title("-----------", "Net ID List");
  Put("Net ID\n");
  List(*net_ids_, false);
  Title("-------------------------------------", "Physical Network: Net/Node ID ID List");
  Put("Net ID/Node ID\n");
  List(*physical_, false);
  Title("------------------------", "All Nodes Addresses List");
  Put("Net ID/Node ID\n");
  List(*addresses_, false);
  Title("---------------------------------------------", "List of Total Hops Values Viewed Near Sniffer");
  Put("Num Hops\n");
  List(*hops_, false);
  Title("-----------------------", "List of Disconnected SN");
  Put("Disconnect SN/Mng Type/Decimal 4 Last Bytes\n");
  List(*disconnected_, true);
  Title("----------", "List of SN");
  Put("SN/Decimal 4 Last Bytes\n");
  List(*sn_, true);
  Title("-------------------------", "List of SN (per Mng Type)");
  Put("SN/PLD or SN/Mng Type/Net ID/Node ID/Decimal 4 Last Bytes\n");
  List(*sn_per_type_, true);
  // Sends the last, partly filled piece. It must run before failed_ is read, because this write
  // can fail too.
  Flush();
  return !failed_;
}

}  // namespace sniffer
