#include "tools/snifferparser.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filereader.h"
#include "tools/logscan.h"

namespace sniffer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCsvHeader = "ID;Date/Time;NetID;Og;Fn;Src;Dst;mod;sigQ;CW;sz;Srv;Prty;SN;Pld\r\n";
constexpr const char* kVersionWord = "Data Logger Version";

// "BC" (broadcast) reads as 0, anything else as the decimal digits it
// starts with (none: 0). False when that number does not fit an int.
bool NodeWord(const std::string& word, int& value) {
  value = 0;
  if (word == "BC") return true;
  int64_t number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT32_MAX) return false;
  }
  value = static_cast<int>(number);
  return true;
}

// A Novar modulation name carries the tone map glued on
// ("QPSKx128tm:0000ffff"): the name is the part before "tm:".
void DropToneMap(std::string& modulation) {
  const std::size_t at = modulation.find("tm:");
  if (at != std::string::npos) modulation.resize(at);
}

void AppendInt(std::string& out, int value) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
  out.append(buffer, n);
}

}  // namespace

ParseOutputs OutputsBeside(const std::string& logPath) {
  const fs::path log(logPath);
  const std::string name = log.filename().string();
  return {(log.parent_path() / ("Parsed_" + name)).string(), (log.parent_path() / ("Report_" + name)).string()};
}

CSnifferParser::CSnifferParser() = default;
CSnifferParser::~CSnifferParser() = default;

int CSnifferParser::Run(int argc, const char* const argv[]) {
  if (argc != 4) return kBadArguments;
  const std::string logPath = argv[1], csvPath = argv[2], reportPath = argv[3];
  log_path_ = logPath;

  // Only a regular file: a FIFO or a device would block the read or never end.
  FileReadResult opened;
  const int logFd = OpenRegularFile(logPath, opened);
  std::FILE* log = logFd >= 0 ? ::fdopen(logFd, "rb") : nullptr;
  if (!log) {
    if (logFd >= 0) ::close(logFd);
    error_ = FileReadError(logPath, opened, 0);
    return kCannotOpen;
  }
  struct stat logStat {};
  const bool regular = ::fstat(fileno(log), &logStat) == 0 && S_ISREG(logStat.st_mode);
  // An output that is the log itself (through a link, say) would destroy it.
  std::error_code ec;
  for (const std::string& output : {csvPath, reportPath}) {
    if (fs::exists(output, ec) && fs::equivalent(output, logPath, ec)) {
      std::fclose(log);
      error_ = output + ": is the log itself";
      return kCannotOpen;
    }
  }
  if (!regular) {
    std::fclose(log);
    error_ = logPath + ": not a regular file";
    return kCannotOpen;
  }
  csv_ = std::fopen(csvPath.c_str(), "wb");
  report_ = csv_ ? std::fopen(reportPath.c_str(), "wb") : nullptr;
  if (!csv_ || !report_) {
    error_ = (csv_ ? reportPath : csvPath) + ": " + std::strerror(errno);
    if (csv_) {
      std::fclose(csv_);
      fs::remove(csvPath, ec);
    }
    std::fclose(log);
    csv_ = nullptr;
    return kCannotOpen;
  }

  LogReader reader(log);
  log_ = &reader;
  total_size_ = static_cast<uint64_t>(logStat.st_size);
  bool ok = ConvertLog();
  log_ = nullptr;
  std::fclose(log);
  const bool csvClosed = std::fclose(csv_) == 0;
  const bool reportClosed = std::fclose(report_) == 0;
  csv_ = report_ = nullptr;
  if (ok && (!csvClosed || !reportClosed)) {
    error_ = "cannot write the outputs";
    ok = false;
  }
  if (!ok) {
    fs::remove(csvPath, ec);
    fs::remove(reportPath, ec);
    return kFailed;
  }
  return kOk;
}

bool CSnifferParser::ConvertLog() {
  std::fputs(kCsvHeader, csv_);
  std::string first;
  log_->ReadLine(first);
  if (first.compare(0, std::strlen(kVersionWord), kVersionWord) == 0) {
    version_ = 0;
    LineCursor in(first);
    version_fits_ = ScanPattern(in, "Data Logger Version: %d", {&version_}) != kScanOverflow;
  } else {
    log_->Rewind();
    version_ = 0;
  }
  switch (version_fits_ ? version_ : -1) {
    case 0: ParseV0(); break;
    case 5: ParseV5(); break;
    case 6: ParseV6(); break;
    default: break;
  }
  reporter_.Init(&date_time_, &pkt_types_, &net_ids_, &physical_net_, &net_address_, &hops_, &disconnected_sn_,
                 &sn_per_mng_type_, &sn_, report_);
  const bool reportWritten = reporter_.WriteReport();

  if (cancelled_) {
    error_ = "cancelled";
    return false;
  }
  if (log_->Failed()) {
    error_ = log_path_ + ": cannot read the log";
    return false;
  }
  if (write_failed_ || !reportWritten || std::fflush(csv_) != 0 || std::fflush(report_) != 0) {
    error_ = "cannot write the outputs";
    return false;
  }
  if (!version_fits_) {
    error_ = "unsupported version: the number does not fit";
    return false;
  }
  if (version_ != 0 && version_ != 5 && version_ != 6) {
    error_ = "unsupported version " + std::to_string(version_);
    return false;
  }
  return true;
}

bool CSnifferParser::Tick() {
  if (cancelled_) return false;
  if (++tick_ % 1024 == 0 && progress_ && !progress_(log_->Offset(), total_size_)) cancelled_ = true;
  return !cancelled_;
}

void CSnifferParser::DispatchRecord(const ParsedSnifferRecord& r) {
  date_time_.AddRecord(r);
  pkt_types_.AddRecord(r);
  net_ids_.AddRecordUnique(r);
  physical_net_.AddRecordUnique(r);
  net_address_.AddRecordUnique(r);
  hops_.AddRecordUnique(r);
  disconnected_sn_.AddRecordUnique(r);
  sn_per_mng_type_.AddRecordUnique(r);
  sn_.AddRecordUnique(r);
}

// "%d;%d/%d/%d %d:%d:%d;%d;%d;%d;%d;%d;%s;%d;%d;%d;%d;%d;%s ;%s", then CR LF.
void CSnifferParser::WriteCsv(const ParsedSnifferRecord& r) {
  std::string& row = row_;
  row.clear();
  auto num = [&](int v, char after) {
    AppendInt(row, v);
    row += after;
  };
  num(r.id, ';');
  num(r.year, '/');
  num(r.month, '/');
  num(r.day, ' ');
  num(r.hour, ':');
  num(r.minute, ':');
  num(r.second, ';');
  num(r.netId, ';');
  num(r.og, ';');
  num(r.fn, ';');
  num(r.src, ';');
  num(r.dst, ';');
  row += r.modulation;
  row += ';';
  num(r.sq, ';');
  num(r.cw, ';');
  num(r.size, ';');
  num(r.srv, ';');
  num(r.prt, ';');
  row += r.serial;
  row += " ;";
  row += r.payload;
  row += "\r\n";
  if (std::fwrite(row.data(), 1, row.size(), csv_) != row.size()) write_failed_ = true;
  ++rows_;
}

// The payload line after a record's line: its first eight blanks dropped.
void CSnifferParser::ReadPayloadLine(ParsedSnifferRecord& r) {
  log_->ReadLine(line_);
  std::size_t blanks = 0;
  while (blanks < 8 && blanks < line_.size() && line_[blanks] == ' ') ++blanks;
  r.payload.assign(line_, blanks);
}

// A record whose line matched: its payload is the next line when the whole
// pattern matched, else the rest of its own line. Then it is analysed and
// written.
void CSnifferParser::TakeRecord(ParsedSnifferRecord& r, const LineCursor& in, bool wholePattern) {
  if (wholePattern) {
    ReadPayloadLine(r);
  } else {
    r.payload.assign(in.Rest());
  }
  DispatchRecord(r);
  WriteCsv(r);
}

// Versions 5 and 6 are read a line at a time: a line that does not fit the
// layout is passed over whole, and a short payload line cannot pull the next
// record's line into a pattern.
void CSnifferParser::ParseV6() {
  ParsedSnifferRecord r;
  std::string chip, fnWord, dsWord;
  while (Tick() && log_->ReadLine(line_)) {
    r = ParsedSnifferRecord{};
    LineCursor in(line_);
    const int n = ScanPattern(in,
                              "%d %d-%d-%d %d:%d:%d:%d %s net:%d og:%d fn:%s sr:%d ds:%s md:%s sq:%d cw:%d "
                              "type:%*d PLTest:%3s  size:%d srv:%d prt:%d  Data:",
                              {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction, &chip,
                               &r.netId, &r.og, &fnWord, &r.src, &dsWord, &r.modulation, &r.sq, &r.cw, &r.plTest,
                               &r.size, &r.srv, &r.prt});
    if (n < 20 || !NodeWord(fnWord, r.fn) || !NodeWord(dsWord, r.dst)) continue;
    if (chip == "Novar") DropToneMap(r.modulation);
    TakeRecord(r, in, n == 21);
  }
}

void CSnifferParser::ParseV5() {
  ParsedSnifferRecord r;
  while (Tick() && log_->ReadLine(line_)) {
    r = ParsedSnifferRecord{};
    LineCursor in(line_);
    const int n = ScanPattern(in,
                              "%d %d-%d-%d %d:%d:%d:%d net:%d og:%d fn:%d sr:%d ds:%d md:%s sq:%d cw:%d "
                              "type:%*d PLTest:%3s  size:%d srv:%d prt:%d  Data:",
                              {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction,
                               &r.netId, &r.og, &r.fn, &r.src, &r.dst, &r.modulation, &r.sq, &r.cw, &r.plTest,
                               &r.size, &r.srv, &r.prt});
    if (n < 19) continue;
    TakeRecord(r, in, n == 20);
  }
}

void CSnifferParser::ParseV0() {
  enum class State { Header, NetLine, InterLine, Skip, Payload };
  ParsedSnifferRecord r;
  std::string three, two, fnWord, dsWord;
  State state = State::Header;
  while (Tick()) {
    if (state == State::Header) {
      r = ParsedSnifferRecord{};
      const int n = ScanPattern(*log_, "%d %d-%d-%d %d:%d:%d:%d %3c",
                                {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction, &three});
      if (n == kScanOverflow) {
        log_->DropLine();
        continue;
      }
      if (n < 0) break;
      if (n < 9) {
        if (log_->Get() < 0) break;
        continue;
      }
      state = three == "net" ? State::NetLine : State::InterLine;
    } else if (state == State::NetLine) {
      const int n = ScanPattern(*log_, ":%d og:%d fn:%s sr:%d ds:%s md:%s sq:%d %2c",
                                {&r.netId, &r.og, &fnWord, &r.src, &dsWord, &r.modulation, &r.sq, &two});
      state = State::Header;
      if (n == kScanOverflow || (n == 8 && (!NodeWord(fnWord, r.fn) || !NodeWord(dsWord, r.dst)))) {
        log_->DropLine();
        continue;
      }
      if (n != 8) continue;
      const int m = two == "cw"
                        ? ScanPattern(*log_, ":%d PLTest:%3s  size:%d srv:%d prt:%d SN:%32s",
                                      {&r.cw, &r.plTest, &r.size, &r.srv, &r.prt, &r.serial})
                        : ScanPattern(*log_, "Test:%3s  size:%d srv:%d prt:%d SN:%32s",
                                      {&r.plTest, &r.size, &r.srv, &r.prt, &r.serial});
      if (m == kScanOverflow) {
        log_->DropLine();
      } else if (m >= 2) {
        state = State::Payload;
      }
    } else if (state == State::InterLine) {
      const int n = ScanPattern(*log_, "ER-BC  og:%32c md:%s sq:%d PLTest:%3s  size:%d",
                                {&r.serial, &r.modulation, &r.sq, &r.plTest, &r.size});
      if (n == kScanOverflow) log_->DropLine();
      state = n == 5 ? State::Skip : State::Header;
    } else if (state == State::Skip) {
      log_->Drop(10);
      state = State::Payload;
    } else {
      log_->ReadLine(r.payload);
      DispatchRecord(r);
      WriteCsv(r);
      state = State::Header;
    }
  }
}

}  // namespace sniffer
