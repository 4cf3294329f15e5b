#pragma once
// Cipher: the session cipher interface the transport encrypts bodies and
// login credentials with.
//
// Every call starts from a fresh state (key and fixed IV), so calls are
// independent of each other and may run on several threads at once.
// Encrypt with genDigest appends the 16-byte MD5 digest of the plaintext,
// unencrypted; Decrypt with checkDigest expects it and verifies it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sqldb/result.h"

namespace dm::security {

inline constexpr std::size_t kDigestSize = 16;

class Cipher {
 public:
  virtual ~Cipher() = default;

  // Write the result into `out` (resized; its capacity is reused, so a
  // transport that keeps one buffer allocates nothing once warm). `out`
  // must not alias `data`.
  virtual sqldb::Result<void> Decrypt(std::span<const std::uint8_t> data, bool checkDigest,
                                      std::vector<std::uint8_t>& out) const = 0;
  virtual sqldb::Result<void> Encrypt(std::span<const std::uint8_t> data, bool genDigest,
                                      std::vector<std::uint8_t>& out) const = 0;

  // Convenience forms returning a new buffer.
  sqldb::Result<std::vector<std::uint8_t>> Decrypt(std::span<const std::uint8_t> data,
                                                   bool checkDigest) const {
    std::vector<std::uint8_t> out;
    SQLDB_RETURN_IF_ERROR(Decrypt(data, checkDigest, out));
    return out;
  }
  sqldb::Result<std::vector<std::uint8_t>> Encrypt(std::span<const std::uint8_t> data,
                                                   bool genDigest) const {
    std::vector<std::uint8_t> out;
    SQLDB_RETURN_IF_ERROR(Encrypt(data, genDigest, out));
    return out;
  }
};

}  // namespace dm::security
