// Access codes of the user levels, kept in the settings store as salted
// hashes; the program holds no code of its own.
//
// Settings section "access", one key per level that has a code:
//   key      "level<N>" (N = 1, 2, 3, 5, 6, 7, 8, 9, 10)
//   value    "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>"
// The hash is PBKDF2-HMAC-SHA-256 (OpenSSL) of the code with the level's own
// random salt. A typed text grants a level when it hashes to the stored value: the
// compare is exact (letter case counts, nothing is trimmed). Codes are never
// logged, traced or stored in the clear.
//
// An administrator sets a code with `medrana --set-access-code LEVEL`, which
// reads it from standard input without echo; a running program takes it at
// its next login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class SettingsStore;

class AccessCodes {
 public:
  static constexpr const char* kSection = "access";
  static constexpr uint32_t kDefaultIterations = 20000;
  static constexpr std::size_t kMinLength = 4;   // characters
  static constexpr std::size_t kMaxLength = 63;  // characters: what the login reads

  // The levels that can have a code, in the order they are compared.
  static constexpr int kLevels[] = {1, 2, 3, 5, 6, 7, 8, 9, 10};

  explicit AccessCodes(SettingsStore& store) : store_(store) {}

  // True when `level` is one of kLevels.
  static bool HasCode(int level);
  // Whether `code` can be a code: kMinLength..kMaxLength printable ASCII
  // characters (blank included).
  static bool IsValidCode(std::string_view code);

  // Stores the hash of `code` for `level` and saves the store. False (and
  // nothing stored) for a level without a code, an invalid code, or when
  // the store cannot be saved (the reason is then in the store's LastError).
  bool Set(int level, std::string_view code, uint32_t iterations = kDefaultIterations);
  // Removes the level's code and saves the store.
  bool Clear(int level);

  // The level whose code `typed` is; with several matches the last level in
  // kLevels wins. nullopt when none matches.
  std::optional<int> Match(std::string_view typed) const;
  // True when at least one level has a readable code.
  bool AnyConfigured() const;
  // Reads the settings file again, so that a code set meanwhile (by the
  // shell command, while the program runs) counts from now on.
  void Reread() const;

  static std::string Key(int level) { return "level" + std::to_string(level); }

 private:
  bool Verify(int level, std::string_view typed) const;
  SettingsStore& store_;
};
