/*
 * Parses typed numbers with std::from_chars and accepts a result only when the whole trimmed text
 * was used up, so a number followed by other characters gives nullopt.
 */
#include "config/numtext.h"

#include <charconv>
#include <cmath>

namespace cfg {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool IsBlank(std::string_view text) { return Trimmed(text).empty(); }

std::optional<uint64_t> StrictUnsigned(std::string_view text, int base) {
  const std::string_view t = Trimmed(text);
  if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // For "12x" end stops at the x although 12 was read, and the text is refused.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> StrictDecimal(std::string_view text) {
  std::string_view t = Trimmed(text);
  // from_chars refuses a leading plus, so one is dropped here: "+1.5" gives 1.5.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // from_chars also reads "inf" and "nan"; isfinite refuses both.
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace cfg
