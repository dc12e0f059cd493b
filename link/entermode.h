// The enter-mode request from the settings file. Its 15 bytes belong to the
// modem's firmware; the built-in ones (kEnterModeRequest, link/hcmd.h) are
// the default, and a user whose modem wants others sets them without a
// rebuild:
//   [Link]
//   EnterModeRequest=55 55 55 55 55 55 55 55 7E 4D 4F 44 45 7E 0D
// exactly 15 bytes as hexadecimal digit pairs (blanks between them are
// ignored). Anything else is refused with a message naming the setting, and
// the built-in bytes stay.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/hcmd.h"

class SettingsStore;

inline constexpr const char* kEnterModeSection = "Link";
inline constexpr const char* kEnterModeKey = "EnterModeRequest";

using EnterModeRequest = std::array<uint8_t, kEnterModeRequestSize>;

struct EnterModeSetting {
  EnterModeRequest bytes{};  // the built-in bytes unless the setting gave others
  bool fromSettings = false;
  std::string error;         // why the setting was refused; empty when it was not
};

// Parses the setting's text; false (and `error`) unless it is 15 bytes.
bool ParseEnterModeRequest(std::string_view text, EnterModeRequest& bytes, std::string& error);
// The request the settings file gives, or the built-in one.
EnterModeSetting ReadEnterModeSetting(const SettingsStore& store);
