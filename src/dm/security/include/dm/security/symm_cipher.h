#pragma once
// SymmCipher: the session cipher built from the key exchange.
//
// The cipher id the server sends is algorithm + mode:
//   algorithm (id & 0xFF80): 128 DES, 256 triple DES (K1 K2 K1 from the first
//     16 key bytes), 512 AES-128, 1024 AES-192, 2048 AES-256, 4096 RC4 (mode
//     bits ignored); anything else fails with "invalidCipher".
//   mode (id & 0x7F): 1 ECB, 2 CBC (both padded with pkcs77Padding), 4 CFB
//     (full-block feedback), 8 OFB; anything else fails with
//     "invalidCipherMode".
// Block modes start every message from the first block-size bytes of
// defaultIV. Ciphertexts are byte-compatible with OpenSSL's ciphers of the
// same names.
//
// Wire form of an encrypted body: ciphertext followed by MD5(plaintext).
// A SymmCipher is immutable after creation and may be shared by threads.

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dm/security/cipher.h"
#include "sqldb/result.h"

namespace dm::security {

// The id used when the server sends -1: DES in CFB mode.
inline constexpr int kDefaultCipherId = 132;

inline constexpr std::array<std::uint8_t, 32> defaultIV = {
    0x5A, 0x17, 0xC3, 0x9E, 0x04, 0xB8, 0x6D, 0x21, 0xF0, 0x4A, 0x93, 0x2E, 0x7C, 0xD5, 0x18, 0x66,
    0xA9, 0x3B, 0x0E, 0xF7, 0x52, 0xC4, 0x8D, 0x1A, 0x6F, 0xE0, 0x37, 0xB2, 0x49, 0x05, 0xDC, 0x7E};

class SymmCipher final : public Cipher {
 public:
  using Cipher::Decrypt;
  using Cipher::Encrypt;

  ~SymmCipher() override;
  SymmCipher(const SymmCipher&) = delete;
  SymmCipher& operator=(const SymmCipher&) = delete;

  // Failures: "dm/security: ciphertext shorter than its digest",
  // "dm/security: input not full blocks" (ECB, CBC),
  // "dm/security: invalid padding" (ECB, CBC: the last byte counts more
  // bytes than there are), and digestMismatch() (digest_mismatch.h).
  sqldb::Result<void> Decrypt(std::span<const std::uint8_t> data, bool checkDigest,
                              std::vector<std::uint8_t>& out) const override;
  sqldb::Result<void> Encrypt(std::span<const std::uint8_t> data, bool genDigest,
                              std::vector<std::uint8_t>& out) const override;

  int algorithmType() const { return algorithmType_; }  // id & 0xFF80
  int workMode() const { return workMode_; }            // id & 0x7F
  bool needPadding() const { return needPadding_; }
  std::size_t blockSize() const { return blockSize_; }  // 1 for RC4

  // One direction's reusable working state. A call that finds it busy (a
  // concurrent call on another thread) works on a temporary copy instead.
  struct Slot {
    EVP_CIPHER_CTX* cipher = nullptr;
    std::atomic<bool> busy{false};
  };

 private:
  friend sqldb::Result<std::unique_ptr<SymmCipher>> NewSymmCipher(
      int cipherId, std::span<const std::uint8_t> key);
  SymmCipher() = default;

  class Lease;
  sqldb::Result<void> crypt(Lease& lease, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out) const;

  const EVP_CIPHER* evp_ = nullptr;
  std::array<std::uint8_t, 32> key_{};  // the leading session-key bytes in use
  int algorithmType_ = 0;
  int workMode_ = 0;
  bool needPadding_ = false;
  bool usesIV_ = false;
  std::size_t blockSize_ = 1;
  mutable Slot encryptCipher_;
  mutable Slot decryptCipher_;
};

// Builds the cipher for `cipherId` from the leading bytes of the session
// key. Fails with "invalidCipher", "invalidCipherMode",
// "dm/security: invalid key size <n>" when the key is shorter than the
// algorithm needs, or OpenSSL's text when the algorithm is unavailable.
sqldb::Result<std::unique_ptr<SymmCipher>> NewSymmCipher(int cipherId,
                                                         std::span<const std::uint8_t> key);

// `data` followed by n bytes of value n, n = blockSize - length % blockSize
// (a whole block when the length is already a multiple).
std::vector<std::uint8_t> pkcs77Padding(std::span<const std::uint8_t> data, std::size_t blockSize);

}  // namespace dm::security
