/*
 * Turns typed text into numbers, in two styles: the Scan functions read a leading number and
 * ignore what follows, while the Parse functions need the whole trimmed text to be a number. On
 * top of Parse, the Read functions check the range and supply a refusal text, the Check functions
 * show that text in a message box, and the Gather functions take their input from a form field.
 * Failure is an empty optional throughout. Check and Gather may open a box, so they belong on the
 * GUI thread.
 */
#include "ui/valuex.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// A maxChars of 0 means no limit. The cut comes before blanks are skipped, so leading blanks use
// up the limit: "  123" with a limit of 4 scans as 12.
std::string Prefix(std::string_view text, std::size_t maxChars) {
  if (maxChars != 0 && text.size() > maxChars) text = text.substr(0, maxChars);
  return std::string(text);
}

std::size_t SkipBlanks(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

// Stops at the first character that is no digit in the base: "12ab" gives 12 in base 10 and 4779
// in base 16. Without a digit, as in a bare "0x" in base 16, there is no value.
std::optional<uint64_t> ScanUnsigned(std::string_view text, int base, std::size_t maxChars) {
  const std::string s = Prefix(text, maxChars);
  std::size_t i = SkipBlanks(s);
  if (base == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  const std::size_t start = i;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(s[i]));
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = 10 + c - 'a';
    } else {
      break;
    }
    if (digit >= base) break;
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. In base 10,
    // 1844674407370955161 can still take a final 5, which gives UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return std::nullopt;  // too large for any range
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (i == start) return std::nullopt;
  return value;
}

std::optional<int64_t> ScanSigned(std::string_view text, std::size_t maxChars) {
  const std::string s = Prefix(text, maxChars);
  std::size_t i = SkipBlanks(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  auto magnitude = ScanUnsigned(std::string_view(s).substr(i));
  // ScanUnsigned skips blanks itself, so "- 5" would pass as -5 without the test for a blank after
  // the sign.
  if (!magnitude || (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))) return std::nullopt;
  // The negative range reaches one further: 9223372036854775808 is accepted only with a minus
  // sign.
  if (*magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u)) return std::nullopt;
  // Negated as an unsigned number, because the magnitude of INT64_MIN does not fit in int64_t.
  return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

std::optional<double> ScanDouble(std::string_view text, std::size_t maxChars) {
  const std::string s = Prefix(text, maxChars);
  const char* begin = s.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // spoil a good value.
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

namespace {

// The result points into the caller's text and is valid only as long as that text.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A '+' before the digits is taken; a second sign is not.
std::string_view WithoutPlus(std::string_view t) {
  // "+5" becomes "5", while "+-5" and a lone "+" keep their plus, which ParseSigned and
  // ParseDecimal then refuse.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  return t;
}

}  // namespace

bool IsBlank(std::string_view text) { return Trimmed(text).empty(); }

std::optional<uint64_t> ParseUnsigned(std::string_view text, int base) {
  std::string_view t = Trimmed(text);
  // A bare "0x" is left whole; from_chars then reads the 0, stops at the x, and the text is
  // refused.
  if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // The error code covers missing digits and overflow, the end pointer leftover characters: "12ab"
  // in base 10 stops after 12 and is refused.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseSigned(std::string_view text) {
  const std::string_view t = WithoutPlus(Trimmed(text));
  if (t.empty() || t.front() == '+') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 10);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
  const std::string_view t = WithoutPlus(Trimmed(text));
  if (t.empty() || t.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which isfinite turns away.
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string RangeMessage(int64_t min, int64_t max) {
  // The longest result is 73 characters, with two 20-character limits, so the buffer always
  // suffices.
  char text[96];
  std::snprintf(text, sizeof text, "Please Enter Number between %" PRId64 " and %" PRId64, min, max);
  return text;
}

std::string DecimalRangeMessage(double min, double max) {
  char text[96];
  // %g keeps six significant digits, so a limit of 1234567 is shown as 1.23457e+06.
  std::snprintf(text, sizeof text, "Please Enter Number between %g and %g", min, max);
  return text;
}

namespace {

// Counts the trimmed text, so outer blanks do not use up the limit, but a "0x" prefix does.
bool TooLong(std::string_view text, std::size_t maxChars) { return maxChars != 0 && Trimmed(text).size() > maxChars; }

// T cannot be deduced from the arguments, so callers name it. A null `refusal` means the caller
// does not want the text.
template <class T>
std::optional<T> Refused(const std::string& text, std::string* refusal) {
  if (refusal != nullptr) *refusal = text;
  return std::nullopt;
}

template <class T>
std::optional<T> Shown(Ui& ui, std::optional<T> value, const std::string& refusal) {
  if (!value) ui.MessageBox(refusal, "Error", MsgIcon::Error);
  return value;
}

}  // namespace

std::optional<uint64_t> ReadNumber(std::string_view text, const NumberField& field, std::string* refusal) {
  const auto value = TooLong(text, field.maxChars) ? std::nullopt : ParseUnsigned(text, field.base);
  if (value && *value >= field.min && *value <= field.max) return value;
  // The field's own message wins over the others. Otherwise hex text that is unreadable or too
  // long gets kHexMessage, and a readable number outside the limits gets the range in decimal: a
  // hex field from 0 to 0xFF says "between 0 and 255".
  if (!field.message.empty()) return Refused<uint64_t>(field.message, refusal);
  if (!value && field.base == 16) return Refused<uint64_t>(kHexMessage, refusal);
  return Refused<uint64_t>(RangeMessage(static_cast<int64_t>(field.min), static_cast<int64_t>(field.max)), refusal);
}

std::optional<int64_t> ReadSigned(std::string_view text, int64_t min, int64_t max, const std::string& message,
                                  std::string* refusal) {
  const auto value = ParseSigned(text);
  if (value && *value >= min && *value <= max) return value;
  return Refused<int64_t>(message.empty() ? RangeMessage(min, max) : message, refusal);
}

std::optional<double> ReadDecimal(std::string_view text, double min, double max, const std::string& message,
                                  std::string* refusal) {
  const auto value = ParseDecimal(text);
  if (value && *value >= min && *value <= max) return value;
  return Refused<double>(message.empty() ? DecimalRangeMessage(min, max) : message, refusal);
}

std::optional<uint64_t> CheckNumber(Ui& ui, std::string_view text, const NumberField& field) {
  std::string refusal;
  // Shown takes the refusal by reference and reads it in its body, after ReadNumber has filled it,
  // so the order in which the arguments are evaluated does not matter.
  return Shown(ui, ReadNumber(text, field, &refusal), refusal);
}

std::optional<int64_t> CheckSigned(Ui& ui, std::string_view text, int64_t min, int64_t max,
                                   const std::string& message) {
  std::string refusal;
  return Shown(ui, ReadSigned(text, min, max, message, &refusal), refusal);
}

std::optional<double> CheckDecimal(Ui& ui, std::string_view text, double min, double max,
                                   const std::string& message) {
  std::string refusal;
  return Shown(ui, ReadDecimal(text, min, max, message, &refusal), refusal);
}

std::optional<uint64_t> GatherUnsigned(Ui& ui, Form& form, const std::string& name, uint64_t min, uint64_t max,
                                       const std::string& message, std::size_t maxChars) {
  return CheckNumber(ui, form.Text(name), {min, max, 10, message, maxChars});
}

std::optional<int64_t> GatherSigned(Ui& ui, Form& form, const std::string& name, int64_t min, int64_t max,
                                    const std::string& message, std::size_t maxChars) {
  const std::string text = form.Text(name);
  // Text over the limit is passed on as an empty view, which ParseSigned refuses, so the user sees
  // the same message as for an unreadable number.
  return CheckSigned(ui, TooLong(text, maxChars) ? std::string_view{} : std::string_view(text), min, max, message);
}

std::optional<uint64_t> GatherHex(Ui& ui, Form& form, const std::string& name, uint64_t min, uint64_t max,
                                  const std::string& message, std::size_t maxChars) {
  return CheckNumber(ui, form.Text(name), {min, max, 16, message, maxChars});
}

std::optional<double> GatherDecimal(Ui& ui, Form& form, const std::string& name, double min, double max,
                                    const std::string& message) {
  return CheckDecimal(ui, form.Text(name), min, max, message);
}

}  // namespace ui
