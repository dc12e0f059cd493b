// CSnifferParser: reads a packet log of the data logger (layout version 6)
// or an older one (versions 0 and 5), writes one CSV row per record it
// recognises, feeds the analyzers and writes the text report.
//
// Road: Run opens the log read-only and the two outputs, ConvertLog writes
// the CSV header, reads the version line and runs that version's reader; each
// reader applies scanf-like patterns, compiled once (ScanPattern), to the
// log's lines in place and hands every record to DispatchRecord and the CSV,
// which is written in large chunks. The report comes last.
//
// Versions 5 and 6 are read a line at a time, so their lines are read in
// blocks (LineBlocks) on a few worker threads, which also analyse each
// block's records apart and format its CSV rows; the thread of Run merges
// the analyses and writes the rows in the log's order. Version 0 is read on
// that thread alone.
//
// Outputs are text with CR LF line ends; every CSV row is ended, the last one
// too. The log is never written. A log of an unknown version, a read or write
// error, or a cancel is a failure with its reason in Error(); the outputs are
// written beside their names and put in place only by a run that succeeds, so
// a failed or cancelled run leaves earlier outputs as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tools/analyzers.h"
#include "tools/txtfilereporter.h"

namespace sniffer {

class LogReader;

class CSnifferParser {
 public:
  // Run results.
  static constexpr int kOk = 0;
  static constexpr int kBadArguments = 1;
  static constexpr int kCannotOpen = 2;
  static constexpr int kFailed = 3;  // unsupported version, I/O error, cancelled

  // Progress of the log read: (bytes read, log size). Returning false cancels.
  using Progress = std::function<bool(uint64_t done, uint64_t total)>;

  static constexpr std::size_t kBlockBytes = 512u << 10;  // log bytes that make one block

  explicit CSnifferParser(std::size_t blockBytes = kBlockBytes);
  ~CSnifferParser();
  CSnifferParser(const CSnifferParser&) = delete;
  CSnifferParser& operator=(const CSnifferParser&) = delete;

  void SetProgress(Progress progress) { progress_ = std::move(progress); }
  // argv[1] log, argv[2] CSV, argv[3] report; argv[0] unused.
  int Run(int argc, const char* const argv[]);
  const std::string& Error() const { return error_; }
  int Version() const { return version_; }
  uint64_t RecordsWritten() const { return rows_; }

  const CAnalyzePktTypes& PktTypes() const { return analyses_.pktTypes; }

 private:
  bool ConvertLog();
  void ParseV0();
  void ParseV5();
  void ParseV6();
  // Versions 5 and 6.
  void ParseLines(int version);
  // Analyses the record and writes its CSV row.
  void TakeRecord(const ParsedSnifferRecord& r);
  void DispatchRecord(const ParsedSnifferRecord& r);
  void WriteCsv(const ParsedSnifferRecord& r);
  void FlushCsv();
  bool Tick();

  RecordAnalyses analyses_;
  CTxtFileReporter reporter_;

  const std::size_t block_bytes_;
  LogReader* log_ = nullptr;
  int log_fd_ = -1;
  std::unique_ptr<GrowingFile> csv_;
  std::unique_ptr<GrowingFile> report_;
  Progress progress_;
  std::string error_;
  char* CsvRoom(std::size_t bytes);
  std::string csv_buffer_;    // the CSV chunk: rows not yet written, then room
  std::size_t csv_used_ = 0;  // bytes of rows in csv_buffer_
  int version_ = -1;
  bool version_fits_ = true;
  uint64_t rows_ = 0;
  std::string log_path_;  // named in a read error
  uint64_t total_size_ = 0;
  bool cancelled_ = false;
  bool write_failed_ = false;
  bool read_failed_ = false;
  uint32_t tick_ = 0;
};

// The two output names beside a log: <folder>/Parsed_<name> and
// <folder>/Report_<name>.
struct ParseOutputs {
  std::string csv;
  std::string report;
};
ParseOutputs OutputsBeside(const std::string& logPath);

}  // namespace sniffer
