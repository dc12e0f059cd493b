// Numbers typed into the configuration dialogs, read strictly: blanks around
// the number are allowed, anything else in the text refuses it ("12x",
// "1.5" for a whole number, an empty box). Where a value lands in the modem
// for good, a box that reads half a number must not write the half.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cfg {

// The whole text as an unsigned number in `base` (10 or 16; no "0x").
std::optional<uint64_t> StrictUnsigned(std::string_view text, int base = 10);
// The whole text as a finite decimal fraction ("1.5", "-2", "3e2").
std::optional<double> StrictDecimal(std::string_view text);
// True when the text holds nothing but blanks.
bool IsBlank(std::string_view text);

}  // namespace cfg
