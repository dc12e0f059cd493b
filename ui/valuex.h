// Value exchange between edit controls and numbers.
//
// Show: Form::SetTextF with a printf format.
//
// Take a typed number: every edit whose value goes to the modem or into a
// stored file is read through the checks below, and nowhere else.
//   1. Parse strictly: the whole text, blanks around it allowed, is the
//      number ("12x", "1.5" for a whole number, "-3" for an unsigned field
//      and an empty edit are no number).
//   2. Range: the number lies in the field's [min, max].
//   3. A refusal (no number, or out of range) shows the field's message: the
//      window's own where it has one, else RangeMessage(min, max)
//      (DecimalRangeMessage for a fraction), or
//      kHexMessage for text that is no hexadecimal number. Check* and
//      Gather* show it in a message box captioned "Error" with the error
//      icon; Read* hand it to the caller (a window with a status line).
// The caller sends nothing after a refusal.
//
// The Scan functions read the leading number of a text the way "%u" / "%d" /
// "%x" / "%f" scans do ("25 min" reads 25); they are for texts the program
// shows or reads back, never for a value about to be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/form.h"
#include "ui/ui.h"

namespace ui {

// `maxChars` reads at most that many characters of the text (0: all), as
// the dialogs read a fixed-size buffer from the edit.
std::optional<uint64_t> ScanUnsigned(std::string_view text, int base = 10, std::size_t maxChars = 0);
std::optional<int64_t> ScanSigned(std::string_view text, std::size_t maxChars = 0);
std::optional<double> ScanDouble(std::string_view text, std::size_t maxChars = 0);

// Strict parses (rule 1). Base 16 takes an optional "0x".
std::optional<uint64_t> ParseUnsigned(std::string_view text, int base = 10);
std::optional<int64_t> ParseSigned(std::string_view text);
// A finite decimal fraction ("1.5", "-2", "3e2").
std::optional<double> ParseDecimal(std::string_view text);
// True when the text holds nothing but blanks.
bool IsBlank(std::string_view text);

// "Please Enter Number between 1 and 100".
std::string RangeMessage(int64_t min, int64_t max);
// "Please Enter Number between -3.40282e+38 and 3.40282e+38" ("%g").
std::string DecimalRangeMessage(double min, double max);
inline constexpr const char* kHexMessage = "Please Enter a Hexadecimal Number";

// A whole-number field: what it holds and how a refusal reads.
struct NumberField {
  uint64_t min = 0;
  uint64_t max = 0;
  int base = 10;             // 10 or 16
  std::string message;       // the window's own refusal (empty: the standard one)
  std::size_t maxChars = 0;  // the edit's buffer: a longer text is refused (0: any)
};

// The value when the text is a number the field holds; otherwise nullopt and,
// when `refusal` is given, the refusal's text in it.
std::optional<uint64_t> ReadNumber(std::string_view text, const NumberField& field, std::string* refusal = nullptr);
std::optional<int64_t> ReadSigned(std::string_view text, int64_t min, int64_t max, const std::string& message = {},
                                  std::string* refusal = nullptr);
std::optional<double> ReadDecimal(std::string_view text, double min, double max, const std::string& message = {},
                                  std::string* refusal = nullptr);

// The same, showing a refusal in the message box.
std::optional<uint64_t> CheckNumber(Ui& ui, std::string_view text, const NumberField& field);
std::optional<int64_t> CheckSigned(Ui& ui, std::string_view text, int64_t min, int64_t max,
                                   const std::string& message = {});
std::optional<double> CheckDecimal(Ui& ui, std::string_view text, double min, double max,
                                   const std::string& message = {});

// The control's number when it lies in [min, max]. Otherwise shows
// `message` (empty: the standard refusal) and returns nullopt.
std::optional<uint64_t> GatherUnsigned(Ui& ui, Form& form, const std::string& name, uint64_t min, uint64_t max,
                                       const std::string& message = {}, std::size_t maxChars = 0);
std::optional<int64_t> GatherSigned(Ui& ui, Form& form, const std::string& name, int64_t min, int64_t max,
                                    const std::string& message = {}, std::size_t maxChars = 0);
std::optional<uint64_t> GatherHex(Ui& ui, Form& form, const std::string& name, uint64_t min, uint64_t max,
                                  const std::string& message = {}, std::size_t maxChars = 0);
std::optional<double> GatherDecimal(Ui& ui, Form& form, const std::string& name, double min, double max,
                                    const std::string& message = {});

}  // namespace ui
