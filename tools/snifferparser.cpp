#include "tools/snifferparser.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/filereader.h"
#include "tools/lineblocks.h"
#include "tools/logscan.h"

namespace sniffer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCsvHeader = "ID;Date/Time;NetID;Og;Fn;Src;Dst;mod;sigQ;CW;sz;Srv;Prty;SN;Pld\r\n";
constexpr const char* kVersionWord = "Data Logger Version";

// "BC" (broadcast) reads as 0, anything else as the decimal digits it
// starts with (none: 0). False when that number does not fit an int.
bool NodeWord(std::string_view word, int& value) {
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

// "%d" of `value` at `at`, then `after`; the end of both.
char* PutInt(char* at, int value, char after) {
  at = std::to_chars(at, at + 11, value).ptr;  // 11: "-2147483648"
  *at++ = after;
  return at;
}

// `text` at `at`; its end.
char* PutText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Every field empty; the texts keep their room for the next line.
void ClearRecord(ParsedSnifferRecord& r) {
  r.id = r.year = r.month = r.day = r.hour = r.minute = r.second = r.fraction = 0;
  r.netId = r.og = r.fn = r.src = r.dst = 0;
  r.modulation.clear();
  r.sq = r.cw = 0;
  r.plTest.clear();
  r.size = r.srv = r.prt = 0;
  r.serial.clear();
  r.payload.clear();
}

constexpr std::size_t kCsvChunk = 128u << 10;  // bytes gathered before a write: still in the cache

// The most bytes PutCsvRow writes for `r`.
std::size_t CsvRowBound(const ParsedSnifferRecord& r) {
  constexpr std::size_t kNumbers = 17 * 12;  // "-2147483648" and its separator each
  return kNumbers + r.modulation.size() + r.serial.size() + r.payload.size() + 5;
}

// "%d;%d/%d/%d %d:%d:%d;%d;%d;%d;%d;%d;%s;%d;%d;%d;%d;%d;%s ;%s", then CR LF,
// at `at`; the row's end.
char* PutCsvRow(char* at, const ParsedSnifferRecord& r) {
  for (const auto& [value, after] : {std::pair{r.id, ';'}, {r.year, '/'}, {r.month, '/'}, {r.day, ' '},
                                     {r.hour, ':'}, {r.minute, ':'}, {r.second, ';'}, {r.netId, ';'}, {r.og, ';'},
                                     {r.fn, ';'}, {r.src, ';'}, {r.dst, ';'}}) {
    at = PutInt(at, value, after);
  }
  at = PutText(at, r.modulation);
  *at++ = ';';
  for (const int value : {r.sq, r.cw, r.size, r.srv, r.prt}) at = PutInt(at, value, ';');
  at = PutText(at, r.serial);
  at = PutText(at, " ;");
  at = PutText(at, r.payload);
  return PutText(at, "\r\n");
}

// A stretch of a record line in its usual fixed widths, where 'd' stands
// for a digit and any other character for itself (never two blanks in a row,
// nor a blank at either end). Built at compile time: for each 8 bytes, which
// must be digits and which must equal the stretch's characters; and where
// each run of digits (one number) lies.
template <std::size_t N>
struct LineShape {
  static constexpr std::size_t kSize = N - 1;
  static constexpr std::size_t kWords = (kSize + 7) / 8;
  static constexpr std::size_t kMaxRuns = 8;

  consteval LineShape(const char (&shape)[N]) {
    for (std::size_t i = 0; i < kSize; ++i) {
      const uint64_t byte = uint64_t{0xff} << (8 * (i % 8));
      if (shape[i] == 'd') {
        digits[i / 8] |= byte;
        if (i == 0 || shape[i - 1] != 'd') runAt[runs++] = static_cast<uint8_t>(i);
        ++runSize[runs - 1];
      } else {
        mask[i / 8] |= byte;
        text[i / 8] |= uint64_t{static_cast<unsigned char>(shape[i])} << (8 * (i % 8));
      }
    }
  }
  uint64_t digits[kWords] = {};  // bytes that must be digits
  uint64_t mask[kWords] = {};    // bytes that must equal text's
  uint64_t text[kWords] = {};
  uint8_t runAt[kMaxRuns] = {}, runSize[kMaxRuns] = {};
  std::size_t runs = 0;
};

// The version-6 record line in its usual shape, read without the pattern
// interpreter. Every step reads as the pattern's would (blanks skipped where
// it skips them) and counts the fields stored. A mismatch or the line's end
// stops it where the pattern would stop too; what the pattern may read
// otherwise (a sign, a number of ten digits or more, a word of kWordMax
// characters) makes it unsure, and the pattern reads that line instead.
class UsualLine {
 public:
  explicit UsualLine(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}
  int Stored() const { return stored_; }
  bool Unsure() const { return unsure_; }

  bool Space() {
    while (p_ != end_ && IsBlank(*p_)) ++p_;
    return true;
  }
  template <std::size_t N>
  bool Literal(const char (&text)[N]) {
    constexpr std::size_t n = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
    p_ += n;
    return true;
  }
  // The text at p_ in `kShape`: each run of digits is a number stored in
  // turn (a null place: dropped), as Number would read it, and the character
  // after the stretch must not be a digit. Nothing is read unless the whole
  // stretch fits; a line too short to hold it read as 8-byte words is read
  // field by field instead.
  template <LineShape kShape>
  bool Shape(std::initializer_list<int*> values) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (static_cast<std::size_t>(end_ - p_) < 8 * kShape.kWords + 1 || IsDigit(p_[kShape.kSize])) return false;
    for (std::size_t w = 0; w < kShape.kWords; ++w) {
      uint64_t word;
      std::memcpy(&word, p_ + 8 * w, 8);
      if ((word & kShape.mask[w]) != kShape.text[w] || (NotDigits(word) & kShape.digits[w]) != 0) return false;
    }
    int* const* place = values.begin();
#pragma GCC unroll 8
    for (std::size_t run = 0; run < kShape.runs; ++run, ++place) {
      int number = 0;
#pragma GCC unroll 8
      for (std::size_t i = kShape.runAt[run]; i < kShape.runAt[run] + kShape.runSize[run]; ++i) {
        number = number * 10 + (p_[i] - '0');
      }
      if (*place) {
        **place = number;
        ++stored_;
      }
    }
    p_ += kShape.kSize;
    return true;
  }
  // A number; `value` null: read and dropped.
  bool Number(int* value) {
    Space();
    int number = 0, digits = 0;
    if (!EightAtOnce(number, digits)) {
      for (; p_ != end_ && IsDigit(*p_); ++p_, ++digits) {
        if (digits < 9) number = number * 10 + (*p_ - '0');
      }
    }
    if (digits == 0) {
      unsure_ = p_ != end_ && (*p_ == '-' || *p_ == '+');
      return false;
    }
    if (digits > 9) {  // nine digits always fit
      unsure_ = true;
      return false;
    }
    if (value) {
      *value = number;
      ++stored_;
    }
    return true;
  }
  bool Word(std::string_view& word, std::size_t limit = kWordMax) {
    Space();
    const char* const start = p_;
    p_ += BlankFreeRun(std::min(limit, static_cast<std::size_t>(end_ - p_)));
    word = std::string_view(start, static_cast<std::size_t>(p_ - start));
    if (word.empty()) return false;
    if (word.size() == kWordMax) {
      unsure_ = true;
      return false;
    }
    ++stored_;
    return true;
  }

 private:
  static constexpr std::size_t kWordMax = 4096;  // as the pattern keeps of a %s word
  static constexpr uint64_t kEachByte = 0x0101010101010101u;

  // 0x80 in each byte of `word` that is not a digit, 0x00 in each digit byte.
  static uint64_t NotDigits(uint64_t word) {
    const uint64_t values = word ^ (0x30 * kEachByte);  // digit bytes become 0-9
    return (((values & (0x7f * kEachByte)) + 0x76 * kEachByte) | values) & (0x80 * kEachByte);
  }

  // The count of characters from p_ before the first blank, at most `room`
  // (which stays inside the line). Eight bytes are looked at at once for a
  // byte up to ' ' (all blanks are); a control character that is not a blank
  // sends the rest to the plain loop.
  std::size_t BlankFreeRun(std::size_t room) const {
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; room - n >= 8; n += 8) {
        uint64_t word;
        std::memcpy(&word, p_ + n, 8);
        const uint64_t small = ~((((word & (0x7f * kEachByte)) + 0x5f * kEachByte) | word)) & (0x80 * kEachByte);
        if (!small) continue;
        const std::size_t at = n + std::countr_zero(small) / 8;
        if (IsBlank(p_[at])) return at;
        break;
      }
    }
    while (n < room && !IsBlank(p_[n])) ++n;
    return n;
  }

  // The run of up to eight digits at p_ read from one 8-byte word, when that
  // word lies inside the line and the run ends inside it or right after it
  // (the usual numbers, of two to eight digits). False: nothing read, the
  // caller reads digit by digit.
  bool EightAtOnce(int& number, int& digits) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (end_ - p_ < 9) return false;
    uint64_t word;
    std::memcpy(&word, p_, 8);
    const uint64_t values = word ^ (0x30 * kEachByte);  // digit bytes become 0-9
    const uint64_t notDigit = NotDigits(word);
    const int n = notDigit ? std::countr_zero(notDigit) / 8 : 8;
    if (n == 8 && IsDigit(p_[8])) return false;
    if (n == 0) return true;
    // The n digits as the low digits of an 8-digit number with leading zeros.
    uint64_t v = n == 8 ? values : (values & ((uint64_t{1} << (8 * n)) - 1)) << (8 * (8 - n));
    // Pairs, then fours, then all eight: each step joins two neighbours.
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ffu;
    v = (v * ((100u << 16) + 1) >> 16) & 0x0000ffff0000ffffu;
    v = v * ((uint64_t{10000} << 32) + 1) >> 32;
    number = static_cast<int>(v);
    digits = n;
    p_ += n;
    return true;
  }

  static bool IsBlank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
  static bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
  const char* p_;
  const char* end_;
  int stored_ = 0;
  bool unsure_ = false;
};

constexpr int kUsualFields = 21;  // fields of a whole version-6 record line
constexpr int kUnsure = -3;       // UsualLine could not tell: the pattern reads the line

// The count of fields the version-6 pattern would store from `line` (as
// ScanPattern::Apply gives it), or kUnsure. With kUsualFields the record's
// fields are those the pattern would give.
int ReadUsualLine(std::string_view line, ParsedSnifferRecord& r, std::string_view& chip, std::string_view& fnWord,
                  std::string_view& dsWord) {
  UsualLine in(line);
  std::string_view modulation, plTest;
  // Each stretch is tried in its usual shape first, then read field by field.
  const bool whole =
      (in.Shape<"dddddddd dddd-dd-dd dd:dd:dd:dd">(
          {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction}) ||
       (in.Number(&r.id) && in.Number(&r.year) && in.Literal("-") && in.Number(&r.month) && in.Literal("-") &&
        in.Number(&r.day) && in.Number(&r.hour) && in.Literal(":") && in.Number(&r.minute) && in.Literal(":") &&
        in.Number(&r.second) && in.Literal(":") && in.Number(&r.fraction))) &&
      in.Word(chip) && in.Space() &&
      (in.Shape<"net:dddd og:dddd">({&r.netId, &r.og}) ||
       (in.Literal("net:") && in.Number(&r.netId) && in.Space() && in.Literal("og:") && in.Number(&r.og))) &&
      in.Space() && in.Literal("fn:") && in.Word(fnWord) && in.Space() &&
      (in.Shape<"sr:dddd">({&r.src}) || (in.Literal("sr:") && in.Number(&r.src))) && in.Space() &&
      in.Literal("ds:") && in.Word(dsWord) && in.Space() && in.Literal("md:") && in.Word(modulation) && in.Space() &&
      (in.Shape<"sq:dd cw:dd type:dd PLTest:">({&r.sq, &r.cw, nullptr}) ||
       (in.Literal("sq:") && in.Number(&r.sq) && in.Space() && in.Literal("cw:") && in.Number(&r.cw) &&
        in.Space() && in.Literal("type:") && in.Number(nullptr) && in.Space() && in.Literal("PLTest:"))) &&
      in.Word(plTest, 3) && in.Space() &&
      (in.Shape<"size:dddd srv:dddd prt:dddd">({&r.size, &r.srv, &r.prt}) ||
       (in.Literal("size:") && in.Number(&r.size) && in.Space() && in.Literal("srv:") && in.Number(&r.srv) &&
        in.Space() && in.Literal("prt:") && in.Number(&r.prt)));
  if (whole) {
    r.modulation.assign(modulation);
    r.plTest.assign(plTest);
    return kUsualFields;
  }
  // Twenty fields make a record too: the pattern builds it.
  return in.Unsure() || in.Stored() >= kUsualFields - 1 ? kUnsure : in.Stored();
}

// The processors this process may run on (taskset and cgroups narrow them).
int ProcessorsToRunOn() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// The payload line after a record's line: its first eight blanks dropped.
std::string_view PayloadText(std::string_view line) {
  std::size_t blanks = 0;
  while (blanks < 8 && blanks < line.size() && line[blanks] == ' ') ++blanks;
  return line.substr(blanks);
}

// How a line reads: not as a record; as a record whose payload is the rest
// of its own line (then in r.payload); or as a record whose whole pattern
// matched, whose payload is the next line.
enum class LineKind { kNone, kRest, kWhole };
using RecordLineReader = LineKind (*)(std::string_view line, ParsedSnifferRecord& r);

LineKind ReadV6Line(std::string_view line, ParsedSnifferRecord& r) {
  static const ScanPattern pattern(
      "%d %d-%d-%d %d:%d:%d:%d %s net:%d og:%d fn:%s sr:%d ds:%s md:%s sq:%d cw:%d "
      "type:%*d PLTest:%3s  size:%d srv:%d prt:%d  Data:");
  std::string_view chip, fnWord, dsWord;
  ClearRecord(r);
  LineCursor in(line);
  int n = ReadUsualLine(line, r, chip, fnWord, dsWord);
  if (n == kUnsure) {
    ClearRecord(r);
    n = pattern.Apply(in, {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction, &chip,
                           &r.netId, &r.og, &fnWord, &r.src, &dsWord, &r.modulation, &r.sq, &r.cw, &r.plTest,
                           &r.size, &r.srv, &r.prt});
  }
  if (n < kUsualFields - 1 || !NodeWord(fnWord, r.fn) || !NodeWord(dsWord, r.dst)) return LineKind::kNone;
  if (chip == "Novar") DropToneMap(r.modulation);
  if (n == kUsualFields) return LineKind::kWhole;
  r.payload.assign(in.Rest());
  return LineKind::kRest;
}

LineKind ReadV5Line(std::string_view line, ParsedSnifferRecord& r) {
  static const ScanPattern pattern(
      "%d %d-%d-%d %d:%d:%d:%d net:%d og:%d fn:%d sr:%d ds:%d md:%s sq:%d cw:%d "
      "type:%*d PLTest:%3s  size:%d srv:%d prt:%d  Data:");
  ClearRecord(r);
  LineCursor in(line);
  const int n = pattern.Apply(in, {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction,
                                   &r.netId, &r.og, &r.fn, &r.src, &r.dst, &r.modulation, &r.sq, &r.cw, &r.plTest,
                                   &r.size, &r.srv, &r.prt});
  if (n < 19) return LineKind::kNone;
  if (n == 20) return LineKind::kWhole;
  r.payload.assign(in.Rest());
  return LineKind::kRest;
}

// The records of one block of lines, read on a worker thread, with the CSV
// rows of chain A.
//
// A line is read afresh unless the line before it was read afresh as a
// whole record: then it is that record's payload. So which lines of a block
// are read afresh hangs on the block before. Chain A takes the block's first
// line as read afresh, chain B as a payload; chain B is followed only until
// it reaches a line chain A reads afresh too, from where the two are the
// same (usually at once: a payload line is no record line). Chain A's
// records from there on (its tail), but a pending one, are analysed here.
struct BlockRecords {
  void Read(std::string_view text, RecordLineReader readLine);

  std::vector<ParsedSnifferRecord> records;  // chain A's, then chain B's
  std::size_t countA = 0, countB = 0;
  std::vector<std::size_t> lineOf;  // of chain A's records: its line
  std::vector<std::size_t> csvAt;   // of chain A's records: where its row starts
  ByteBuffer csv;                   // chain A's rows, but a pending record's
  std::string_view firstLine;
  std::size_t lines = 0;
  std::size_t convergeAt = 0;  // chain B's end: where it met chain A, or past the block
  std::size_t tailA = 0;       // chain A's first record at or after convergeAt
  RecordAnalyses analyses;     // of chain A's tail
  // The chain's last record has its payload in the next block.
  bool pendingA = false, pendingB = false;

 private:
  ParsedSnifferRecord& Record(std::size_t index) {
    if (records.size() <= index) records.resize(index + 1);
    return records[index];
  }
};

// One chain's walk over a block's lines.
class Chain {
 public:
  explicit Chain(std::string_view text) : lines_(text, LogReader::kMaxKept) { more_ = lines_.Next(line_); }
  bool More() const { return more_; }
  std::size_t At() const { return at_; }  // the line at the cursor; at the end, the count of lines
  std::string_view Line() const { return line_; }
  void Skip() { Advance(); }
  // Reads the line at the cursor afresh into `r`; a whole record takes the
  // next line as its payload, or is `pending` when the block has none.
  // False: the line is no record.
  bool Step(RecordLineReader readLine, ParsedSnifferRecord& r, bool& pending) {
    const LineKind kind = readLine(line_, r);
    Advance();
    if (kind == LineKind::kNone) return false;
    if (kind == LineKind::kWhole) {
      if (!more_) {
        pending = true;
        return true;
      }
      r.payload.assign(PayloadText(line_));
      Advance();
    }
    return true;
  }

 private:
  void Advance() {
    more_ = lines_.Next(line_);
    ++at_;
  }
  BlockLines lines_;
  std::string_view line_;
  bool more_ = false;
  std::size_t at_ = 0;
};

void BlockRecords::Read(std::string_view text, RecordLineReader readLine) {
  // Which of the first lines chain A reads afresh; chain B meets it only
  // there (past them it is followed to the block's end).
  constexpr std::size_t kMeetWithin = 64;
  uint64_t afresh = 0;

  Chain a(text);
  firstLine = a.More() ? a.Line() : std::string_view();
  countA = csv.size = 0;
  pendingA = false;
  while (a.More()) {
    const std::size_t at = a.At();
    if (at < kMeetWithin) afresh |= uint64_t{1} << at;
    ParsedSnifferRecord& r = Record(countA);
    if (!a.Step(readLine, r, pendingA)) continue;
    if (lineOf.size() <= countA) {
      lineOf.resize(countA + 1);
      csvAt.resize(countA + 1);
    }
    lineOf[countA++] = at;
    if (pendingA) break;
    csv.Reserve(csv.size + CsvRowBound(r));
    csvAt[countA - 1] = csv.size;
    csv.size = static_cast<std::size_t>(PutCsvRow(csv.End(), r) - csv.data.get());
  }
  lines = a.At();

  Chain b(text);
  if (b.More()) b.Skip();  // the payload of the block before
  countB = 0;
  pendingB = false;
  while (b.More() && !(b.At() < kMeetWithin && (afresh >> b.At() & 1))) {
    if (!b.Step(readLine, Record(countA + countB), pendingB)) continue;
    ++countB;
    if (pendingB) break;
  }
  convergeAt = b.More() ? b.At() : lines;

  tailA = 0;
  while (tailA < countA && lineOf[tailA] < convergeAt) ++tailA;
  analyses.Clear();
  for (std::size_t k = tailA; k < countA - (pendingA ? 1 : 0); ++k) analyses.Dispatch(records[k]);
}

}  // namespace

ParseOutputs OutputsBeside(const std::string& logPath) {
  const fs::path log(logPath);
  const std::string name = log.filename().string();
  return {(log.parent_path() / ("Parsed_" + name)).string(), (log.parent_path() / ("Report_" + name)).string()};
}

CSnifferParser::CSnifferParser(std::size_t blockBytes) : block_bytes_(blockBytes) {}
CSnifferParser::~CSnifferParser() = default;

int CSnifferParser::Run(int argc, const char* const argv[]) {
  if (argc != 4) return kBadArguments;
  const std::string logPath = argv[1], csvPath = argv[2], reportPath = argv[3];
  log_path_ = logPath;
  error_.clear();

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
  // Both outputs are written beside their names and put in place together
  // once the run succeeds; a failed run leaves earlier outputs as they were.
  csv_ = std::make_unique<GrowingFile>();
  report_ = std::make_unique<GrowingFile>();
  for (GrowingFile* output : {csv_.get(), report_.get()}) {
    if (!output->Open(output == csv_.get() ? csvPath : reportPath, GrowingFile::Start::kReplace).ok()) {
      error_ = output->Error();
      csv_.reset();
      report_.reset();
      std::fclose(log);
      return kCannotOpen;
    }
  }

  LogReader reader(log);
  log_ = &reader;
  log_fd_ = fileno(log);
  total_size_ = static_cast<uint64_t>(logStat.st_size);
  bool ok = ConvertLog();
  log_ = nullptr;
  std::fclose(log);
  if (ok) {
    for (GrowingFile* output : {csv_.get(), report_.get()}) {
      if (!output->Commit().ok()) {
        error_ = output->Error();
        ok = false;
        break;
      }
    }
  }
  if (!ok && error_.empty()) error_ = "cannot write the outputs";
  csv_.reset();  // an output not committed is removed
  report_.reset();
  return ok ? kOk : kFailed;
}

bool CSnifferParser::ConvertLog() {
  csv_buffer_.resize(kCsvChunk + 4096);
  csv_used_ = 0;
  char* const header = CsvRoom(std::strlen(kCsvHeader));
  csv_used_ += static_cast<std::size_t>(PutText(header, kCsvHeader) - header);
  std::string first;
  log_->ReadLine(first);
  if (first.compare(0, std::strlen(kVersionWord), kVersionWord) == 0) {
    version_ = 0;
    LineCursor in(first);
    static const ScanPattern versionLine("Data Logger Version: %d");
    version_fits_ = versionLine.Apply(in, {&version_}) != kScanOverflow;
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
  RecordAnalyses& a = analyses_;
  reporter_.Init(&a.dateTime, &a.pktTypes, &a.netIds, &a.physicalNet, &a.netAddress, &a.hops, &a.disconnectedSn,
                 &a.snPerMngType, &a.sn, report_.get());
  const bool reportWritten = reporter_.WriteReport();
  FlushCsv();

  if (cancelled_) {
    error_ = "cancelled";
    return false;
  }
  if (log_->Failed() || read_failed_) {
    error_ = log_path_ + ": cannot read the log";
    return false;
  }
  if (write_failed_ || !reportWritten) {
    error_ = csv_->Failed() ? csv_->Error() : report_->Failed() ? report_->Error() : "cannot write the outputs";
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

void CSnifferParser::DispatchRecord(const ParsedSnifferRecord& r) { analyses_.Dispatch(r); }

void CSnifferParser::FlushCsv() {
  if (csv_->Write({csv_buffer_.data(), csv_used_}) != GrowingFile::Append::kWritten) write_failed_ = true;
  csv_used_ = 0;
}

// Room for `bytes` more at the end of the CSV chunk: the chunk is written
// first when they do not fit, and grows for a row longer than it.
char* CSnifferParser::CsvRoom(std::size_t bytes) {
  if (csv_used_ + bytes > csv_buffer_.size()) {
    FlushCsv();
    if (bytes > csv_buffer_.size()) csv_buffer_.resize(bytes);
  }
  return csv_buffer_.data() + csv_used_;
}

void CSnifferParser::WriteCsv(const ParsedSnifferRecord& r) {
  char* const row = CsvRoom(CsvRowBound(r));
  csv_used_ += static_cast<std::size_t>(PutCsvRow(row, r) - row);
  if (csv_used_ >= kCsvChunk) FlushCsv();
  ++rows_;
}

// Versions 5 and 6 are read a line at a time: a line that does not fit the
// layout is passed over whole, and a short payload line cannot pull the next
// record's line into a pattern. A record whose whole pattern matched takes
// the next line as its payload; the next line after that is read afresh.
// Blocks of lines are read on worker threads (BlockRecords); the records
// are analysed and written here, in the log's order.
void CSnifferParser::ParseV6() { ParseLines(6); }

void CSnifferParser::ParseV5() { ParseLines(5); }

void CSnifferParser::TakeRecord(const ParsedSnifferRecord& r) {
  DispatchRecord(r);
  WriteCsv(r);
}

void CSnifferParser::ParseLines(int version) {
  const RecordLineReader readLine = version == 6 ? &ReadV6Line : &ReadV5Line;
  // A worker for each processor, up to six: this thread's merging and
  // writing take a small share of one.
  const int threads = std::clamp(ProcessorsToRunOn(), 1, 6);
  std::vector<BlockRecords> results(LineBlocks::SlotsFor(threads));
  LineBlocks blocks(log_fd_, log_->Offset(), threads, block_bytes_, LogReader::kMaxKept,
                    [&results, readLine](std::size_t slot, std::string_view text) {
                      results[slot].Read(text, readLine);
                    });
  ParsedSnifferRecord pending;  // read; its payload line is still to come
  bool hasPending = false;
  std::size_t slot = 0;
  std::string_view text;
  while (blocks.Next(slot, text)) {
    if (progress_ && !progress_(blocks.Offset(), total_size_)) {
      cancelled_ = true;
      break;
    }
    BlockRecords& block = results[slot];
    const std::size_t rowsA = block.countA - (block.pendingA ? 1 : 0);  // chain A's records with a row
    std::size_t fromA = 0;  // chain A's first record taken
    bool chainA = true;
    if (hasPending) {
      // The block's first line is that record's payload: the lines after it
      // read as chain B until it meets chain A.
      pending.payload.assign(PayloadText(block.firstLine));
      TakeRecord(pending);
      hasPending = false;
      const std::size_t endB = block.countA + block.countB;
      const bool meets = block.convergeAt < block.lines;
      for (std::size_t k = block.countA; k < endB; ++k) {
        if (!meets && block.pendingB && k + 1 == endB) {
          std::swap(pending, block.records[k]);
          hasPending = true;
        } else {
          TakeRecord(block.records[k]);
        }
      }
      chainA = meets;
      fromA = block.tailA;
    } else {
      // Chain A's head, not analysed with its tail.
      for (std::size_t k = 0; k < std::min(block.tailA, rowsA); ++k) DispatchRecord(block.records[k]);
    }
    if (chainA) {
      analyses_.Merge(block.analyses);
      if (fromA < rowsA) {
        FlushCsv();
        const std::size_t at = block.csvAt[fromA];
        if (csv_->Write({block.csv.data.get() + at, block.csv.size - at}) != GrowingFile::Append::kWritten) {
          write_failed_ = true;
        }
        rows_ += rowsA - fromA;
      }
      if (block.pendingA) {
        std::swap(pending, block.records[block.countA - 1]);
        hasPending = true;
      }
    }
  }
  if (blocks.Failed()) read_failed_ = true;
  if (hasPending && !cancelled_) {
    // The log ended before its payload line.
    pending.payload.clear();
    TakeRecord(pending);
  }
}

void CSnifferParser::ParseV0() {
  static const ScanPattern header("%d %d-%d-%d %d:%d:%d:%d %3c");
  static const ScanPattern netLine(":%d og:%d fn:%s sr:%d ds:%s md:%s sq:%d %2c");
  static const ScanPattern withCw(":%d PLTest:%3s  size:%d srv:%d prt:%d SN:%32s");
  static const ScanPattern withoutCw("Test:%3s  size:%d srv:%d prt:%d SN:%32s");
  static const ScanPattern interLine("ER-BC  og:%32c md:%s sq:%d PLTest:%3s  size:%d");
  enum class State { Header, NetLine, InterLine, Skip, Payload };
  ParsedSnifferRecord r;
  std::string three, two, fnWord, dsWord;
  State state = State::Header;
  while (Tick()) {
    if (state == State::Header) {
      ClearRecord(r);
      const int n =
          header.Apply(*log_, {&r.id, &r.year, &r.month, &r.day, &r.hour, &r.minute, &r.second, &r.fraction, &three});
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
      const int n = netLine.Apply(*log_, {&r.netId, &r.og, &fnWord, &r.src, &dsWord, &r.modulation, &r.sq, &two});
      state = State::Header;
      if (n == kScanOverflow || (n == 8 && (!NodeWord(fnWord, r.fn) || !NodeWord(dsWord, r.dst)))) {
        log_->DropLine();
        continue;
      }
      if (n != 8) continue;
      const int m = two == "cw"
                        ? withCw.Apply(*log_, {&r.cw, &r.plTest, &r.size, &r.srv, &r.prt, &r.serial})
                        : withoutCw.Apply(*log_, {&r.plTest, &r.size, &r.srv, &r.prt, &r.serial});
      if (m == kScanOverflow) {
        log_->DropLine();
      } else if (m >= 2) {
        state = State::Payload;
      }
    } else if (state == State::InterLine) {
      const int n = interLine.Apply(*log_, {&r.serial, &r.modulation, &r.sq, &r.plTest, &r.size});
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
