// SHA-256 (FIPS 180-4), HMAC-SHA-256 (RFC 2104) and PBKDF2-HMAC-SHA-256
// (RFC 8018): the hash behind the stored access codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sha256 {

using Digest = std::array<uint8_t, 32>;

class Hasher {
 public:
  Hasher();
  void Update(const uint8_t* data, std::size_t size);
  void Update(std::string_view text) {
    Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // The digest of everything updated so far; the hasher is then spent.
  Digest Final();

 private:
  void Block(const uint8_t* block);
  std::array<uint32_t, 8> state_;
  uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  uint64_t total_ = 0;  // bytes
};

Digest Hash(const uint8_t* data, std::size_t size);
Digest Hmac(const uint8_t* key, std::size_t keySize, const uint8_t* data, std::size_t size);
// One 32-byte block of PBKDF2 (the whole output for a 32-byte key).
Digest Pbkdf2(std::string_view password, const uint8_t* salt, std::size_t saltSize,
              uint32_t iterations);

}  // namespace sha256
