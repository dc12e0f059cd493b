/*
 * Converts between calendar time and the modem's eight-byte BCD clock record, and runs the dialog
 * that reads and writes it. The handlers start a command on worker_, which moves the record as
 * four 16-bit items and hands the resulting text back to the GUI thread. A successful write is
 * followed by a read through the same ReadClock and Format path as a plain read, so the edit shows
 * the modem's answer and not the time that was sent.
 */
#include "config/dlgrtc.h"

#include <cstdio>

#include "link/hcmd.h"

namespace rtc {

// Each field becomes two decimal digits in hex form: minute 59 gives 5 * 16 + 9 = 0x59, and year
// 2025 is cut to 25 and stored as 0x25.
Record Build(const CalendarTime& t) {
  return {ToBcd(t.second), ToBcd(t.minute),          ToBcd(t.hour),      ToBcd(t.dayOfWeek),
          ToBcd(t.day),    ToBcd(t.month),           ToBcd(t.year % 100), 0};
}

namespace {

bool IsBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 15) <= 9; }

struct FieldRange {
  std::size_t byte;
  unsigned min, max;
};
// Byte 7 has no row, so whatever the pad holds is accepted.
constexpr FieldRange kRanges[] = {{0, 0, 59}, {1, 0, 59}, {2, 0, 23}, {3, 0, 6},
                                  {4, 1, 31}, {5, 1, 12}, {6, 0, 99}};

}  // namespace

std::string Format(const Record& r, int items) {
  if (items <= 0) return kReadError;
  if (items < kItems) return kShortReply;
  for (const auto& f : kRanges) {
    // Digits are checked before the range because FromBcd would turn 0x1F into 10 + 15 = 25, which
    // passes as a minute.
    if (!IsBcd(r[f.byte])) return kBadDigits;
    const unsigned v = FromBcd(r[f.byte]);
    if (v < f.min || v > f.max) return kBadDigits;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u %02u/%02u/20%02u", FromBcd(r[2]), FromBcd(r[1]),
                FromBcd(r[0]), FromBcd(r[4]), FromBcd(r[5]), FromBcd(r[6]));
  return text;
}

}  // namespace rtc

namespace {

ui::FormSpec RtcForm() {
  using namespace ui::lay;
  return {"Real Time Clock",
          Col({Row({Button("setrtc", "Set RTC", 1291), Button("getrtc", "Get RTC", 1292)}),
               Edit("clock", 1728).Disabled().FixedPitch().Width(24),
               Row({Stretch(), Button("ok", "OK", ui::IDOK)})})};
}

}  // namespace

CDlg_RTC::CDlg_RTC(ui::Ui& ui, Clock clock) : Form(RtcForm()), ui_(ui), clock_(std::move(clock)), worker_(ui) {
  if (!clock_) clock_ = LocalCalendarTime;
  Bind<CDlg_RTC>({{"setrtc", ui::Event::Clicked, &CDlg_RTC::OnSetRtc},
                  {"getrtc", ui::Event::Clicked, &CDlg_RTC::OnGetRtc}});
}

int CDlg_RTC::DoModal(HCmd* link) {
  link_ = link;
  const int result = ui_.RunModal(*this);
  // Closed before returning, so a command still running is stopped or handed to the keeper before
  // the caller goes on.
  worker_.Close();
  return result;
}

void CDlg_RTC::OnInitDialog() { SetText("clock", ""); }

namespace {

// Worker: the clock as the modem holds it, or the read's error text.
std::string ReadClock(HCmd* link) {
  rtc::Record record{};
  uint16_t items[rtc::kItems] = {};
  // A missing link counts as zero items, which Format turns into the read error.
  const int count = link == nullptr ? 0
                                    : link->GetParam(rtc::kTable, rtc::kIndex, items, rtc::kItems,
                                                     rtc::kReadTimeoutMs, 0, rtc::kTries);
  for (std::size_t i = 0; i < rtc::kItems; ++i) {
    // Low byte first: item 0 of 0x3059 gives 0x59 seconds and 0x30 minutes.
    record[2 * i] = static_cast<uint8_t>(items[i] & 0xFF);
    record[2 * i + 1] = static_cast<uint8_t>(items[i] >> 8);
  }
  return rtc::Format(record, count);
}

}  // namespace

void CDlg_RTC::OnGetRtc() {
  if (worker_.Busy()) return;
  SetText("clock", rtc::kReading);
  worker_.RunCommand(*this, {"setrtc", "getrtc"}, [this, link = link_](std::stop_token) {
    // ReadClock runs here on the worker, while the capture is being built; only SetText waits for
    // the GUI thread.
    return std::function<void()>([this, text = ReadClock(link)] { SetText("clock", text); });
  });
}

void CDlg_RTC::OnSetRtc() {
  const rtc::Record record = rtc::Build(clock_());
  std::array<uint16_t, rtc::kItems> items;
  for (std::size_t i = 0; i < rtc::kItems; ++i) {
    items[i] = static_cast<uint16_t>(record[2 * i] | (record[2 * i + 1] << 8));
  }
  // The dialog is reached only through the tie: it may close meanwhile.
  worker_.RunCommand(*this, {"setrtc", "getrtc"}, [this, tie = worker_.Tie(), link = link_, items](std::stop_token) {
    bool set = false;
    {
      // The scope ends with the write, so only the write is protected from being cut and the
      // read-back after it is not.
      const ui::Uncut uncut(tie);
      if (!uncut.Entered()) return std::function<void()>{};  // closed first: nothing went out
      set = link != nullptr && link->SetParam(rtc::kTable, rtc::kIndex, items.data(), rtc::kItems, 0, rtc::kTries);
    }
    const std::string line = std::string("Real Time Clock: ") + (set ? rtc::kSetDone : rtc::kSetError);
    // Closed during the write: the outcome goes to the opener as a line, and the read-back is
    // skipped because no edit is left to show it.
    if (!tie.Open()) {
      tie.Report(line);
      return std::function<void()>{};
    }
    tie.Tell([this, text = set ? ReadClock(link) : std::string(rtc::kSetError)] { SetText("clock", text); }, line);
    return std::function<void()>{};
  });
}
