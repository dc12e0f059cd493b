/*
 * Turns the settings text for the enter-mode request into bytes and falls back to the built-in
 * ones. The reader fills in the built-in bytes first and replaces them only after a complete
 * parse, so a missing or refused setting leaves them whole.
 */
#include "link/entermode.h"

#include <algorithm>

#include "platform/settings.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseEnterModeRequest(std::string_view text, EnterModeRequest& bytes, std::string& error) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    // The size is tested before the append, so digits can reach 31; that already fails the check
    // for 30, and longer text stops here.
    if (HexValue(c) < 0 || digits.size() > 2 * kEnterModeRequestSize) {
      digits.clear();
      break;
    }
    digits += c;
  }
  if (digits.size() != 2 * kEnterModeRequestSize) {
    error = std::string("[") + kEnterModeSection + "] " + kEnterModeKey + "=" + std::string(text) +
            " is not 15 bytes in hexadecimal (30 digits)";
    return false;
  }
  // Two digits make a byte, high one first: "7E" gives 7 * 16 + 14 = 126.
  for (std::size_t i = 0; i < kEnterModeRequestSize; ++i) {
    bytes[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
  }
  return true;
}

EnterModeSetting ReadEnterModeSetting(const SettingsStore& store) {
  EnterModeSetting setting;
  std::copy(std::begin(kEnterModeRequest), std::end(kEnterModeRequest), setting.bytes.begin());
  bool found = false;
  const std::string text = store.GetString(kEnterModeSection, kEnterModeKey, &found);
  if (!found) return setting;
  EnterModeRequest parsed{};
  std::string error;
  if (!ParseEnterModeRequest(text, parsed, error)) {
    setting.error = store.Path() + ": " + error + "; the built-in request is used";
    return setting;
  }
  setting.bytes = parsed;
  setting.fromSettings = true;
  return setting;
}
