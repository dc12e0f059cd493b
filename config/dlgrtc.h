// CDlg_RTC: the modem's real-time clock (Novar modems keep it in parameter
// table 16). "Set RTC" writes the PC's local time and reads the clock back;
// "Get RTC" reads it. The edit shows the clock or an error text.
//
// Clock record: table 16, index 0, four 16-bit items = 8 bytes, little-endian
// items (byte 0 is the low byte of item 0). Each field is one byte of two BCD
// digits (high nibble tens, low nibble units):
//   byte  field                     range
//   0     seconds                   00..59
//   1     minutes                   00..59
//   2     hours                     00..23
//   3     day of the week           00 Sunday .. 06 Saturday
//   4     day of the month          01..31
//   5     month                     01..12
//   6     year within the century   00..99
//   7     pad, 0
//
// Both operations run on the dialog's worker ("Set RTC" and "Get RTC"
// unavailable meanwhile); the text is shown when the command has ended. While
// "Get RTC" reads, the edit says so (kReading): no earlier clock stays beside
// a read that runs or failed.
// Closing the dialog stops a read that still waits. The clock write is one
// command and is never cut: closing while it is on its way hands it to the
// opener's keeper (ui/workkeeper.h); it runs to its end, the read-back is
// dropped and the opener's status log says "Real Time Clock: Done Setting
// RTC ..." or "Real Time Clock: Error Setting RTC ...".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/calendartime.h"
#include "ui/form.h"
#include "ui/ui.h"
#include "ui/workkeeper.h"

class HCmd;

namespace rtc {

inline constexpr uint8_t kTable = 16;
inline constexpr uint16_t kIndex = 0;
inline constexpr uint16_t kItems = 4;           // 16-bit items
inline constexpr std::size_t kRecordSize = 8;   // bytes
inline constexpr uint32_t kReadTimeoutMs = 7000;
inline constexpr uint8_t kTries = 5;

using Record = std::array<uint8_t, kRecordSize>;

inline constexpr uint8_t ToBcd(unsigned v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }
inline constexpr unsigned FromBcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// The record for a local time (year kept as year mod 100).
Record Build(const CalendarTime& time);
// "hh:mm:ss dd/mm/20yy" of a record read back with `items` items; a reply
// of fewer than four items, a byte that is not two BCD digits or a field
// outside its range gives the error text instead.
std::string Format(const Record& record, int items);

// Texts of the dialog.
inline constexpr const char* kReadError = "Error ";
inline constexpr const char* kReading = "Reading RTC ...";  // while a Get runs
inline constexpr const char* kSetError = "Error Setting RTC ...";
inline constexpr const char* kSetDone = "Done Setting RTC ...";
inline constexpr const char* kShortReply = "Error: incomplete clock reply";
inline constexpr const char* kBadDigits = "Error: invalid clock record";

}  // namespace rtc

class CDlg_RTC : public ui::Form {
 public:
  using Clock = std::function<CalendarTime()>;
  // `clock` gives the PC's local time (default: the wall clock).
  explicit CDlg_RTC(ui::Ui& ui, Clock clock = {});
  // Stores the link and runs the dialog.
  int DoModal(HCmd* link);
  // The link of a dialog shown without DoModal.
  void SetLink(HCmd* link) { link_ = link; }
  // The opener's keeper of a clock write that outlives the dialog (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) { worker_.SetKeeper(keeper); }
  bool Busy() const { return worker_.Busy(); }

  void OnGetRtc();
  void OnSetRtc();

 protected:
  void OnInitDialog() override;

 private:
  ui::Ui& ui_;
  HCmd* link_ = nullptr;
  Clock clock_;
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
