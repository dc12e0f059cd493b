#include "ui/valuex.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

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
  if (!magnitude || (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))) return std::nullopt;
  if (*magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

std::optional<double> ScanDouble(std::string_view text, std::size_t maxChars) {
  const std::string s = Prefix(text, maxChars);
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

std::string RangeMessage(int64_t min, int64_t max) {
  char text[96];
  std::snprintf(text, sizeof text, "Please Enter Number between %" PRId64 " and %" PRId64, min, max);
  return text;
}

namespace {
template <class T>
std::optional<T> Checked(Ui& ui, std::optional<T> value, T min, T max, const std::string& message,
                         const std::string& fallback) {
  if (value && *value >= min && *value <= max) return value;
  ui.MessageBox(message.empty() ? fallback : message, "Error", MsgIcon::Error);
  return std::nullopt;
}
}  // namespace

std::optional<uint64_t> GatherUnsigned(Ui& ui, Form& form, const std::string& name, uint64_t min,
                                       uint64_t max, const std::string& message, std::size_t maxChars) {
  return Checked(ui, ScanUnsigned(form.Text(name), 10, maxChars), min, max, message,
                 RangeMessage(static_cast<int64_t>(min), static_cast<int64_t>(max)));
}

std::optional<int64_t> GatherSigned(Ui& ui, Form& form, const std::string& name, int64_t min,
                                    int64_t max, const std::string& message, std::size_t maxChars) {
  return Checked(ui, ScanSigned(form.Text(name), maxChars), min, max, message, RangeMessage(min, max));
}

std::optional<uint64_t> GatherHex(Ui& ui, Form& form, const std::string& name, uint64_t min,
                                  uint64_t max, const std::string& message, std::size_t maxChars) {
  return Checked(ui, ScanUnsigned(form.Text(name), 16, maxChars), min, max, message,
                 RangeMessage(static_cast<int64_t>(min), static_cast<int64_t>(max)));
}

}  // namespace ui
