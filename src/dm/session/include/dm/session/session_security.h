#pragma once
// SessionSecurity: the key exchange and cipher construction a session uses.
//
// Access decides when to encrypt and which cipher id applies; this interface
// supplies the primitives. The default implementation is backed by
// dm/security (fixed 512-bit Diffie-Hellman group, SymmCipher, the external
// cipher hook); tests and fuzzers may plug in their own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dm/security/cipher.h"
#include "sqldb/result.h"

namespace dm::session {

class SessionSecurity {
 public:
  virtual ~SessionSecurity() = default;

  // The client's public value, 64 bytes big-endian. The key pair is made on
  // the first call and reused afterwards.
  virtual sqldb::Result<std::string> public_key() = 0;
  // The shared session key from the kept key pair and the server's value.
  virtual sqldb::Result<std::string> session_key(std::string_view server_public) = 0;
  // A built-in cipher for 1 <= id <= 4999.
  virtual sqldb::Result<std::unique_ptr<dm::security::Cipher>> symm_cipher(
      std::int32_t cipher_id, std::string_view key) = 0;
  // An external cipher for id >= 5000.
  virtual sqldb::Result<std::unique_ptr<dm::security::Cipher>> third_part_cipher(
      std::int32_t cipher_id, std::string_view key, std::string_view cipher_path,
      std::int32_t hash_id) = 0;
};

}  // namespace dm::session
