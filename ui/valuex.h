// Value exchange between edit controls and numbers.
//
// Show: Form::SetTextF with a printf format. Gather: the Scan functions read
// the leading number of a text the way the "%u" / "%d" / "%x" / "%f" scans of
// the dialogs do (leading blanks skipped, the number ends at the first other
// character, "25 min" reads 25); the Gather functions add the range check and
// report a refusal in a message box captioned "Error" with the error icon.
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

// "Please Enter Number between 1 and 100".
std::string RangeMessage(int64_t min, int64_t max);

// The control's number when it lies in [min, max]. Otherwise shows
// `message` (empty: RangeMessage(min, max)) and returns nullopt.
std::optional<uint64_t> GatherUnsigned(Ui& ui, Form& form, const std::string& name, uint64_t min,
                                       uint64_t max, const std::string& message = {},
                                       std::size_t maxChars = 0);
std::optional<int64_t> GatherSigned(Ui& ui, Form& form, const std::string& name, int64_t min,
                                    int64_t max, const std::string& message = {},
                                    std::size_t maxChars = 0);
std::optional<uint64_t> GatherHex(Ui& ui, Form& form, const std::string& name, uint64_t min,
                                  uint64_t max, const std::string& message, std::size_t maxChars = 0);

}  // namespace ui
