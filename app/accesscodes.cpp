/*
 * Turns access codes into salted PBKDF2 strings in the settings store and checks typed text
 * against them. Set hashes a code with a fresh salt and saves it; Match asks Verify level by
 * level, and Verify derives the hash again with the salt and iteration count it finds in the
 * stored value. Parse decides what counts as a code: a value it rejects is treated like a missing
 * one by both Verify and AnyConfigured. Set and Clear change the store in memory first, then save,
 * and take the change back when the save fails.
 */
#include "app/accesscodes.h"

#include <algorithm>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/settings.h"

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltSize = 16;      // bytes
constexpr std::size_t kHashSize = 32;      // bytes
// Set and Parse share this bound, so a count that Set accepts can be read back. It also fits an
// int, which Derive casts to.
constexpr uint32_t kMaxIterations = 10000000;

std::string Hex(const uint8_t* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// On a bad digit `out` is left partly filled, so callers must drop it on false. Empty text
// succeeds with no bytes, which is why Parse checks the sizes itself. "7f" gives 7 * 16 + 15 =
// 127.
bool FromHex(std::string_view text, std::vector<uint8_t>& out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

struct StoredHash {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

// "scheme$iterations$salt$hash"; nullopt for anything else.
std::optional<StoredHash> Parse(const std::string& value) {
  // Empty pieces are kept, so a doubled or trailing '$' changes the number of parts and fails the
  // count of four below.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dollar = value.find('$', start);
    parts.push_back(value.substr(start, dollar == std::string::npos ? std::string::npos : dollar - start));
    if (dollar == std::string::npos) break;
    start = dollar + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  StoredHash stored;
  // At most 8 digits, all decimal: std::stoul then cannot throw, and even 99999999 fits 32 bits
  // before the range check.
  if (parts[1].empty() || parts[1].size() > 8 ||
      !std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  stored.iterations = static_cast<uint32_t>(std::stoul(parts[1]));
  if (stored.iterations == 0 || stored.iterations > kMaxIterations) return std::nullopt;
  if (!FromHex(parts[2], stored.salt) || stored.salt.empty()) return std::nullopt;
  // Verify compares kHashSize bytes, so a shorter hash would be read past its end. The salt may
  // have another length than Set uses, as long as it is not empty.
  if (!FromHex(parts[3], stored.hash) || stored.hash.size() != kHashSize) return std::nullopt;
  return stored;
}

// PBKDF2-HMAC-SHA-256 of `code` (OpenSSL). False when the library refuses.
bool Derive(std::string_view code, const uint8_t* salt, std::size_t saltSize, uint32_t iterations,
            uint8_t (&out)[kHashSize]) {
  return PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()), salt, static_cast<int>(saltSize),
                           static_cast<int>(iterations), EVP_sha256(), kHashSize, out) == 1;
}

}  // namespace

bool AccessCodes::HasCode(int level) {
  return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

bool AccessCodes::IsValidCode(std::string_view code) {
  if (code.size() < kMinLength || code.size() > kMaxLength) return false;
  // Bytes above 0x7E fail whether char is signed or not. A '$' is allowed, because the code itself
  // never enters the stored string, just its hash in hex.
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool AccessCodes::Set(int level, std::string_view code, uint32_t iterations) {
  if (!HasCode(level) || !IsValidCode(code) || iterations == 0 || iterations > kMaxIterations) {
    return false;
  }
  uint8_t salt[kSaltSize];
  uint8_t hash[kHashSize];
  // A new salt for each call gives the same code a different stored value on every level.
  if (RAND_bytes(salt, sizeof salt) != 1 || !Derive(code, salt, sizeof salt, iterations, hash)) return false;
  const std::string value = std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
                            Hex(salt, sizeof salt) + "$" + Hex(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  bool existed = false;
  // Read before SetString overwrites it; `existed` tells a missing key from an empty value when
  // the change is undone.
  const std::string old = store_.GetString(kSection, Key(level), &existed);
  if (!store_.SetString(kSection, Key(level), value)) return false;
  if (store_.Save()) return true;
  // Not saved: the old code stays the one in force, and no later save of
  // another setting writes the new one or the undo.
  store_.Forget(kSection, Key(level), existed ? std::optional(old) : std::nullopt);
  return false;
}

bool AccessCodes::Clear(int level) {
  const std::string old = store_.GetString(kSection, Key(level));
  // When Remove returns false, Clear reports success and writes no file.
  if (!store_.Remove(kSection, Key(level))) return true;
  if (store_.Save()) return true;
  store_.Forget(kSection, Key(level), old);
  return false;
}

bool AccessCodes::Verify(int level, std::string_view typed) const {
  bool found = false;
  const std::string value = store_.GetString(kSection, Key(level), &found);
  if (!found) return false;
  const auto stored = Parse(value);
  if (!stored) return false;
  uint8_t hash[kHashSize];
  // The count comes from the stored value, so codes set with another count than today's default
  // still verify.
  if (!Derive(typed, stored->salt.data(), stored->salt.size(), stored->iterations, hash)) return false;
  // Compared without an early exit: the time taken tells nothing of where
  // the first difference lies.
  const bool same = CRYPTO_memcmp(hash, stored->hash.data(), kHashSize) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return same;
}

// The salts differ, so one derivation cannot serve two levels: every level with a readable code
// costs a full one. The loop goes on after a match, which makes the last one win: a code shared by
// levels 2 and 7 gives 7.
std::optional<int> AccessCodes::Match(std::string_view typed) const {
  std::optional<int> matched;
  for (int level : kLevels) {
    if (Verify(level, typed)) matched = level;
  }
  return matched;
}

// Checks the form of the stored values without deriving anything, so it is cheap enough to call
// whenever the level name is drawn.
bool AccessCodes::AnyConfigured() const {
  for (int level : kLevels) {
    bool found = false;
    const std::string value = store_.GetString(kSection, Key(level), &found);
    if (found && Parse(value)) return true;
  }
  return false;
}

void AccessCodes::Reread() const { store_.Load(); }
