// One record of a packet log as the sniffer-log parser reads it, and the
// functions the analyzers apply to it.
//
// The payload text is the log's payload line (hexadecimal view): payload
// byte k is the hex pair at characters 3k and 3k+1, character 3k+2 a blank.
// A record is a management message of type T when its net id is not 0, its
// priority is 2 and payload byte 1 is "05"; T is payload byte 0.
#pragma once

#include <cstdint>
#include <string>

namespace sniffer {

struct ParsedSnifferRecord {
  int id = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int fraction = 0;  // hundredths of a second (data-logger logs)
  int netId = 0;     // 0 marks an error record
  int og = 0, fn = 0, src = 0, dst = 0;  // 0 where the log says "BC"
  std::string modulation;  // the word after "md:"
  int sq = 0, cw = 0;
  std::string plTest;      // up to 3 characters after "PLTest:"
  int size = 0, srv = 0, prt = 0;
  std::string serial;      // 32 hex digits or empty
  std::string payload;     // the payload line, without its line end
};

bool IsErrorRecord(const ParsedSnifferRecord& r);
bool IsValidRecord(const ParsedSnifferRecord& r);
bool IsIntraNetRecord(const ParsedSnifferRecord& r);

// Payload byte `index` read from its hex pair; -1 when the text has none.
int PayloadByte(const ParsedSnifferRecord& r, std::size_t index);

// Sets *type to 0, then to the management type for a management message.
bool RecordGetMngType(const ParsedSnifferRecord& r, int* type);
// Offset of the serial number after the two header bytes; -1 for none.
int GetSNOffsetForMngType(int type);
// The 16 payload bytes from byte offset+2 as 32 hex characters, the 16th
// byte first (the data logger's "og:" form); empty when the payload is short.
std::string ExtractSNFromPayload(const ParsedSnifferRecord& r, int offset);
// Seconds between the two records' dates and times (fraction in hundredths),
// on the proleptic Gregorian calendar without time zones.
double GetDurationSeconds(const ParsedSnifferRecord& first, const ParsedSnifferRecord& last);

}  // namespace sniffer
