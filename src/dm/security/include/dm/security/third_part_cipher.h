#pragma once
// ThirdPartCipher: session ciphers with ids of 5000 and above, which name a
// cipher in an external cipher library. This build has no loader for such
// libraries, so creating one always fails with "plugin: not implemented"
// (the transport reports it as THIRD_PART_CIPHER_INIT_FAILED).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dm/security/cipher.h"
#include "sqldb/result.h"

namespace dm::security {

// Ids from this value up belong to external cipher libraries.
inline constexpr int kThirdPartCipherMinId = 5000;

class ThirdPartCipher final : public Cipher {
 public:
  using Cipher::Decrypt;
  using Cipher::Encrypt;

  int encryptType = 0;  // the cipher id
  std::string encryptName;
  int hashType = 0;
  std::vector<std::uint8_t> key;
  int cipherCount = -1;  // unknown until a library is loaded
  int blockSize = 0;
  int khSize = 0;

  // Without a loaded library there is nothing to run: both fail with
  // "plugin: not implemented".
  sqldb::Result<void> Decrypt(std::span<const std::uint8_t> data, bool checkDigest,
                              std::vector<std::uint8_t>& out) const override;
  sqldb::Result<void> Encrypt(std::span<const std::uint8_t> data, bool genDigest,
                              std::vector<std::uint8_t>& out) const override;
};

sqldb::Result<std::unique_ptr<ThirdPartCipher>> NewThirdPartCipher(
    int cipherId, std::span<const std::uint8_t> key, std::string_view cipherPath, int hashId);

}  // namespace dm::security
