// Real-time clock: BCD records both ways, and the dialog against the
// simulated modem's table 16.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/dlgrtc.h"
#include "link/hostframe.h"
#include "cfg_sim_fixture.h"

namespace {

// Tests the clock conversion without a modem first, then the dialog that uses it. Two table-driven
// suites feed fixed records to the build and format functions. The dialog tests share one fixture,
// which scripts the user's clicks, waits for the command to end and closes the dialog. Each of
// them prepares the modem's table or a command handler before opening the dialog, and reads the
// clock text after it has closed.
struct ClockCase {
  const char* name;
  CalendarTime time;
  rtc::Record bytes;
  const char* shown;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case is printed as raw bytes.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

CalendarTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t weekday, uint16_t h, uint16_t m,
                uint16_t s) {
  CalendarTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.dayOfWeek = weekday;
  t.hour = h;
  t.minute = m;
  t.second = s;
  return t;
}

// Bytes run seconds, minutes, hours, weekday (0 is Sunday), day, month, two-digit year, then zero.
// Each decimal digit takes four bits, so 59 is stored as 0x59. The century is not stored: 2105
// becomes 0x05 and is shown as 2005.
const ClockCase kClockCases[] = {
    {"ChristmasEve2026", At(2026, 12, 24, 4, 13, 5, 9), {0x09, 0x05, 0x13, 0x04, 0x24, 0x12, 0x26, 0}, "13:05:09 24/12/2026"},
    {"LastSecondsOf2028", At(2028, 12, 31, 0, 23, 59, 58), {0x58, 0x59, 0x23, 0x00, 0x31, 0x12, 0x28, 0}, "23:59:58 31/12/2028"},
    {"MidnightNewYear", At(2030, 1, 1, 2, 0, 0, 0), {0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x30, 0}, "00:00:00 01/01/2030"},
    {"Year2105KeepsItsCentury", At(2105, 6, 15, 1, 10, 20, 30), {0x30, 0x20, 0x10, 0x01, 0x15, 0x06, 0x05, 0}, "10:20:30 15/06/2005"},
};

class RtcRecordTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RtcRecordTest, BuildsBcdAndShowsItBack) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(rtc::Build(c.time), c.bytes);
  EXPECT_EQ(rtc::Format(c.bytes, rtc::kItems), c.shown);
}
INSTANTIATE_TEST_SUITE_P(Clock, RtcRecordTest, ::testing::ValuesIn(kClockCases));

struct BadRecordCase {
  const char* name;
  rtc::Record bytes;
  // How many two-byte items arrived, counted apart from the bytes: a full record with a count of 3
  // is still refused.
  int items;
  const char* shown;
};
void PrintTo(const BadRecordCase& c, std::ostream* os) { *os << c.name; }

// From the third case on, one byte differs from a valid 13:05:09 24/12/2026, so only that byte can
// cause the refusal. 0x60 has valid digits but is out of range for minutes, and gets the same text
// as the non-digit 0x0A.
const BadRecordCase kBadRecords[] = {
    {"NothingCame", {}, 0, rtc::kReadError},
    {"ThreeItemsOnly", {0x09, 0x05, 0x13, 0x04, 0x24, 0x12, 0x26, 0}, 3, rtc::kShortReply},
    {"SecondsDigitAboveNine", {0x0A, 0x05, 0x13, 0x04, 0x24, 0x12, 0x26, 0}, 4, rtc::kBadDigits},
    {"YearTensAboveNine", {0x09, 0x05, 0x13, 0x04, 0x24, 0x12, 0xF6, 0}, 4, rtc::kBadDigits},
    {"Minute60", {0x09, 0x60, 0x13, 0x04, 0x24, 0x12, 0x26, 0}, 4, rtc::kBadDigits},
    {"Hour24", {0x09, 0x05, 0x24, 0x04, 0x24, 0x12, 0x26, 0}, 4, rtc::kBadDigits},
    {"Weekday7", {0x09, 0x05, 0x13, 0x07, 0x24, 0x12, 0x26, 0}, 4, rtc::kBadDigits},
    {"DayZero", {0x09, 0x05, 0x13, 0x04, 0x00, 0x12, 0x26, 0}, 4, rtc::kBadDigits},
    {"Month13", {0x09, 0x05, 0x13, 0x04, 0x24, 0x13, 0x26, 0}, 4, rtc::kBadDigits},
};

class RtcBadRecordTest : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(RtcBadRecordTest, IsReportedNotShown) {
  EXPECT_EQ(rtc::Format(GetParam().bytes, GetParam().items), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(Clock, RtcBadRecordTest, ::testing::ValuesIn(kBadRecords));

class RtcDialogTest : public CfgSimFixture {
 protected:
  rtc::Record ModemClock() {
    std::vector<uint8_t> bytes;
    modem().WithState([&](sim::SimState& s) { return s.tables.Read(rtc::kTable, 0, 4, bytes); });
    rtc::Record r{};
    // The copy is bounded by both sizes, so a short table read leaves the remaining bytes zero.
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), r.size()), r.begin());
    return r;
  }
  // Clicks `button`, waits for its command on the dialog's worker, closes.
  int RunWith(CDlg_RTC& dlg, const char* button) {
    ui_.ScriptModal("Real Time Clock", [&](ui::Form& f) {
      EXPECT_EQ(f.Text("clock"), "") << "nothing is read when the dialog opens";
      EXPECT_FALSE(f.Ctl("clock").Enabled());
      f.UserClicks(button);
      if (std::string(button) == "getrtc") {
        EXPECT_EQ(f.Text("clock"), rtc::kReading);
      }
      // Checked before the wait below, while the command is still pending.
      EXPECT_FALSE(f.Ctl("setrtc").Enabled());
      EXPECT_FALSE(f.Ctl("getrtc").Enabled());
      // On a timeout this leaves only the lambda, so "ok" is not clicked.
      ASSERT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
      EXPECT_TRUE(f.Ctl("setrtc").Enabled());
      f.UserClicks("ok");
    });
    return dlg.DoModal(hcmd());
  }
};

TEST_F(RtcDialogTest, SetWritesTheLocalTimeAndShowsTheModemsClock) {
  // The injected clock makes the written bytes predictable.
  CDlg_RTC dlg(ui_, [] { return At(2028, 12, 31, 0, 23, 59, 58); });
  RunWith(dlg, "setrtc");
  EXPECT_EQ(ModemClock(), (rtc::Record{0x58, 0x59, 0x23, 0x00, 0x31, 0x12, 0x28, 0}));
  EXPECT_EQ(dlg.Text("clock"), "23:59:58 31/12/2028");
}

TEST_F(RtcDialogTest, GetShowsWhatTheModemHolds) {
  const rtc::Record held{0x09, 0x05, 0x13, 0x04, 0x24, 0x12, 0x26, 0};
  modem().WithState([&](sim::SimState& s) { return s.tables.Write(rtc::kTable, 0, held); });
  CDlg_RTC dlg(ui_);
  RunWith(dlg, "getrtc");
  EXPECT_EQ(dlg.Text("clock"), "13:05:09 24/12/2026");
}

TEST_F(RtcDialogTest, RefusedCommandsShowTheirErrorTexts) {
  modem().SetHandler(hostframe::CommandByte(2, 2), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  CDlg_RTC reader(ui_);
  RunWith(reader, "getrtc");
  EXPECT_EQ(reader.Text("clock"), rtc::kReadError);

  // The read handler above stays installed, so reads are refused here too, yet the set error must
  // be the text left showing.
  modem().SetHandler(hostframe::CommandByte(2, 1), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  CDlg_RTC setter(ui_);
  RunWith(setter, "setrtc");
  EXPECT_EQ(setter.Text("clock"), rtc::kSetError);
}

TEST_F(RtcDialogTest, AShortReplyIsReportedNotShown) {
  modem().SetHandler(hostframe::CommandByte(2, 2), [](sim::SimCall&) {
    return sim::SimReply{true, 1, {0x09, 0x05, 0x13, 0x04}};  // two items of four
  });
  CDlg_RTC dlg(ui_);
  RunWith(dlg, "getrtc");
  EXPECT_EQ(dlg.Text("clock"), rtc::kShortReply);
}

}  // namespace
