// MD5's direct calls are deprecated in OpenSSL 3 but kept available; see
// md5_digest for why they are used.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "dm/security/symm_cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/md5.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "dm/security/block_buffers.h"
#include "dm/security/digest_mismatch.h"
#include "dm/security/crypto_library.h"
#include "net/openssl_error.h"

namespace dm::security {
namespace {

// One algorithm's parameters. keySize leading session-key bytes are copied into key_, and
// blockSize drives padding. The largest values, 32 and 16, match key_ and Encrypt's tail buffer.
struct AlgorithmInfo {
  Algorithm algorithm;
  std::size_t keySize;    // bytes taken from the session key
  std::size_t blockSize;  // 1 for the stream cipher
};

// Maps the algorithm bits of a cipher id to its parameters; for example, 1024 gives AES-192 with
// 24 key bytes and 16-byte blocks. Any other value yields nullopt, which NewSymmCipher reports as
// invalidCipher.
std::optional<AlgorithmInfo> algorithm_of(int type) {
  switch (type) {
    case 128: return AlgorithmInfo{Algorithm::DES, 8, 8};
    case 256: return AlgorithmInfo{Algorithm::TripleDES, 16, 8};
    case 512: return AlgorithmInfo{Algorithm::AES128, 16, 16};
    case 1024: return AlgorithmInfo{Algorithm::AES192, 24, 16};
    case 2048: return AlgorithmInfo{Algorithm::AES256, 32, 16};
    case 4096: return AlgorithmInfo{Algorithm::RC4, 16, 1};
    default: return std::nullopt;
  }
}

// Each mode is a single bit. A combination such as 3 matches no case and yields nullopt.
std::optional<WorkMode> mode_of(int mode) {
  switch (mode) {
    case 1: return WorkMode::ECB;
    case 2: return WorkMode::CBC;
    case 4: return WorkMode::CFB;
    case 8: return WorkMode::OFB;
    default: return std::nullopt;
  }
}

// Prefixes the label with the module name and lets net::openssl_error_text build the final error
// text from it.
sqldb::Error openssl_failure(const char* what) {
  return sqldb::Error(net::openssl_error_text(std::string("dm/security: ") + what));
}

void free_slot(SymmCipher::Slot& slot) {
  EVP_CIPHER_CTX_free(slot.cipher);
  slot.cipher = nullptr;
}

// A false return leaves slot.cipher null, which free_slot accepts because EVP_CIPHER_CTX_free does
// nothing on null.
bool new_slot(SymmCipher::Slot& slot) {
  slot.cipher = EVP_CIPHER_CTX_new();
  return slot.cipher != nullptr;
}

// The EVP digest interface of OpenSSL 3.0 builds a new digest context on
// every init, one allocation per message; the direct MD5 calls keep their
// state on the stack.
sqldb::Result<void> md5_digest(std::span<const std::uint8_t> in, std::uint8_t* out) {
#ifndef OPENSSL_NO_DEPRECATED_3_0
  // An MD5 digest is 16 bytes, the kDigestSize that callers reserve at out.
  MD5_CTX ctx;
  if (MD5_Init(&ctx) != 1 || MD5_Update(&ctx, in.data(), in.size()) != 1 ||
      MD5_Final(out, &ctx) != 1) {
    return sqldb::fail(openssl_failure("digest"));
  }
  return sqldb::ok();
#else
  SQLDB_ASSIGN_OR_RETURN(const EVP_MD* md5, fetch_md5());
  unsigned int size = 0;
  // The size check makes this path fail rather than write a digest of any length other than the 16
  // bytes reserved.
  if (EVP_Digest(in.data(), in.size(), out, &size, md5, nullptr) != 1 || size != kDigestSize) {
    return sqldb::fail(openssl_failure("digest"));
  }
  return sqldb::ok();
#endif
}

}  // namespace

// The working state of one call: the cipher's own slot when free, else a
// temporary one. Either way it is re-keyed before use, which is what makes
// every call start from a fresh state.
class SymmCipher::Lease {
 public:
  // exchange returns the previous flag. False means this call took the shared slot and must clear
  // busy later. True means another call holds it, so a temporary context is allocated, and ok_
  // records whether that worked.
  Lease(const SymmCipher& owner, Slot& slot, int enc) : owner_(owner), enc_(enc) {
    if (!slot.busy.exchange(true, std::memory_order_acquire)) {
      shared_ = &slot;
      cipher = slot.cipher;
    } else {
      ok_ = new_slot(temp_);
      cipher = temp_.cipher;
    }
  }
  // Clearing busy with release order pairs with the acquire in the constructor, so the next holder
  // of the slot sees this call's context state. A temporary context is freed instead.
  ~Lease() {
    if (shared_ != nullptr) {
      shared_->busy.store(false, std::memory_order_release);
    } else {
      free_slot(temp_);
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Re-keys the context with key_ and, for modes with an IV, defaultIV. This discards whatever
  // state an earlier call left in a reused context.
  sqldb::Result<void> reset() {
    if (!ok_) return sqldb::fail(openssl_failure("cipher context"));
    const unsigned char* iv = owner_.usesIV_ ? defaultIV.data() : nullptr;
    // The temporary context has no cipher yet; the cipher's own slot keeps
    // the one it was created with, so re-keying allocates nothing.
    const EVP_CIPHER* evp = shared_ != nullptr ? nullptr : owner_.evp_;
    // OpenSSL's own padding is turned off because Encrypt and Decrypt add and strip it themselves.
    // With it on, decryption would hold back the last block, and crypt's check that written equals
    // n would fail.
    if (EVP_CipherInit_ex2(cipher, evp, owner_.key_.data(), iv, enc_, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher, 0) != 1) {
      return sqldb::fail(openssl_failure("cipher init"));
    }
    return sqldb::ok();
  }

  EVP_CIPHER_CTX* cipher = nullptr;

 private:
  const SymmCipher& owner_;
  int enc_;
  Slot* shared_ = nullptr;
  Slot temp_;
  bool ok_ = true;
};

// The contexts are released, and the key copy is overwritten so it does not remain in freed
// memory.
SymmCipher::~SymmCipher() {
  free_slot(encryptCipher_);
  free_slot(decryptCipher_);
  OPENSSL_cleanse(key_.data(), key_.size());
}

sqldb::Result<std::unique_ptr<SymmCipher>> NewSymmCipher(int cipherId,
                                                         std::span<const std::uint8_t> key) {
  // The id splits into algorithm and mode bits. For example, 132 gives type 128 (DES) and mode 4
  // (CFB), and 2050 gives type 2048 (AES-256) and mode 2 (CBC).
  const int type = cipherId & 0xFF80;
  const int mode = cipherId & 0x7F;
  auto algorithm = algorithm_of(type);
  if (!algorithm) return sqldb::fail(sqldb::Error("invalidCipher"));
  // RC4 has no mode, so its mode bits are not checked and CFB is passed to the lookup. workMode_
  // still stores the raw bits.
  auto workMode =
      algorithm->algorithm == Algorithm::RC4 ? std::optional(WorkMode::CFB) : mode_of(mode);
  if (!workMode) return sqldb::fail(sqldb::Error("invalidCipherMode"));
  // Only the first keySize bytes are used, so a longer key such as a 64-byte exchange result is
  // accepted. A shorter one fails with its length in the text.
  if (key.size() < algorithm->keySize) {
    return sqldb::fail(sqldb::Error(fmt::format("dm/security: invalid key size {}", key.size())));
  }
  // Clears this thread's OpenSSL error queue, so a failure reported below carries entries from
  // this call only.
  ERR_clear_error();
  SQLDB_ASSIGN_OR_RETURN(const EVP_CIPHER* evp, fetch_cipher(algorithm->algorithm, *workMode));
  std::unique_ptr<SymmCipher> c(new SymmCipher());
  c->evp_ = evp;
  c->algorithmType_ = type;
  c->workMode_ = mode;
  c->blockSize_ = algorithm->blockSize;
  const bool rc4 = algorithm->algorithm == Algorithm::RC4;
  // Only ECB and CBC need whole blocks. CFB, OFB and RC4 take any length, so their ciphertext is
  // as long as the plaintext.
  c->needPadding_ = !rc4 && (*workMode == WorkMode::ECB || *workMode == WorkMode::CBC);
  // ECB takes no IV. Every other block mode starts each message from defaultIV.
  c->usesIV_ = !rc4 && *workMode != WorkMode::ECB;
  std::copy_n(key.begin(), algorithm->keySize, c->key_.begin());
  // Triple DES takes 24 key bytes: the 16 copied above plus the first 8 again. For example,
  // session bytes k0..k15 give k0..k15 k0..k7.
  if (algorithm->algorithm == Algorithm::TripleDES) {
    std::copy_n(key.begin(), 8, c->key_.begin() + 16);  // K1 K2 K1
  }
  const unsigned char* iv = c->usesIV_ ? defaultIV.data() : nullptr;
  // Both contexts are created and keyed here with the cipher, so that Lease::reset can later pass
  // a null cipher and allocate nothing. On failure, the partly built object is destroyed, and its
  // destructor frees whatever was allocated.
  for (auto [slot, enc] : {std::pair{&c->encryptCipher_, 1}, std::pair{&c->decryptCipher_, 0}}) {
    if (!new_slot(*slot)) return sqldb::fail(openssl_failure("cipher context"));
    if (EVP_CipherInit_ex2(slot->cipher, evp, c->key_.data(), iv, enc, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(slot->cipher, 0) != 1) {
      return sqldb::fail(openssl_failure("cipher init"));
    }
  }
  return c;
}

sqldb::Result<void> SymmCipher::crypt(Lease& lease, std::span<const std::uint8_t> in,
                                      std::span<std::uint8_t> out) const {
  // Whole blocks only reach here, so each update emits exactly its input.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  // The chunk size 1 << 30 fits EVP_CipherUpdate's int length and is a multiple of 8 and 16. Every
  // chunk is therefore whole blocks, and written must equal n.
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t n = std::min(kChunk, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(lease.cipher, out.data() + done, &written, in.data() + done,
                         static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return sqldb::fail(openssl_failure("cipher update"));
    }
    done += n;
  }
  return sqldb::ok();
}

sqldb::Result<void> SymmCipher::Encrypt(std::span<const std::uint8_t> data, bool genDigest,
                                        std::vector<std::uint8_t>& out) const {
  ERR_clear_error();
  // Example with AES (block 16) and 20 bytes: pad = 12, whole = 32, head = 16. With 32 bytes: pad
  // = 16 (a full padding block), whole = 48, head = 32. In unpadded modes, pad = 0 and head is the
  // whole input.
  const std::size_t pad = needPadding_ ? blockSize_ - data.size() % blockSize_ : 0;
  const std::size_t whole = data.size() + pad;
  const std::size_t head = needPadding_ ? data.size() - data.size() % blockSize_ : data.size();
  // out holds the ciphertext followed by room for the digest. resize keeps the caller's capacity.
  out.resize(whole + (genDigest ? kDigestSize : 0));

  Lease lease(*this, encryptCipher_, 1);
  SQLDB_RETURN_IF_ERROR(lease.reset());
  SQLDB_RETURN_IF_ERROR(crypt(lease, data.first(head), out));
  if (needPadding_) {
    // The last partial block and its padding, without copying the body.
    std::array<std::uint8_t, 16> tail;
    const std::size_t rest = data.size() - head;
    if (rest > 0) std::memcpy(tail.data(), data.data() + head, rest);
    std::memset(tail.data() + rest, static_cast<int>(pad), pad);
    std::span<const std::uint8_t> last(tail.data(), blockSize_);
    std::span<std::uint8_t> dst(out.data() + head, blockSize_);
    // The block and its destination go through checkCryptBlocks before the cipher writes; a
    // failure there ends the call.
    SQLDB_RETURN_IF_ERROR(checkCryptBlocks(blockSize_, dst, last));
    SQLDB_RETURN_IF_ERROR(crypt(lease, last, dst));
  }
  // The digest covers the plaintext without its padding and is stored unencrypted right after the
  // ciphertext.
  if (genDigest) SQLDB_RETURN_IF_ERROR(md5_digest(data, out.data() + whole));
  return sqldb::ok();
}

sqldb::Result<void> SymmCipher::Decrypt(std::span<const std::uint8_t> data, bool checkDigest,
                                        std::vector<std::uint8_t>& out) const {
  ERR_clear_error();
  // out is emptied first, and the padding, cipher and digest failures below empty it again, so
  // those paths leave no partial plaintext.
  out.clear();
  std::span<const std::uint8_t> body = data;
  // With a digest, the last 16 bytes are the digest. For example, 48 input bytes give a 32-byte
  // body.
  if (checkDigest) {
    if (data.size() < kDigestSize) {
      return sqldb::fail(sqldb::Error("dm/security: ciphertext shorter than its digest"));
    }
    body = data.first(data.size() - kDigestSize);
  }
  out.resize(body.size());
  if (needPadding_) {
    if (auto r = checkCryptBlocks(blockSize_, out, body); !r) {
      out.clear();
      return r;
    }
  }

  Lease lease(*this, decryptCipher_, 0);
  SQLDB_RETURN_IF_ERROR(lease.reset());
  if (auto r = crypt(lease, body, out); !r) {
    out.clear();
    return r;
  }
  if (needPadding_) {
    // The last plaintext byte is the padding count; 32 bytes ending in 12 leave 20. A count larger
    // than the data, or an empty result, is refused.
    if (out.empty() || out.back() > out.size()) {
      out.clear();
      return sqldb::fail(sqldb::Error("dm/security: invalid padding"));
    }
    out.resize(out.size() - out.back());
  }
  if (checkDigest) {
    std::array<std::uint8_t, kDigestSize> sum;
    SQLDB_RETURN_IF_ERROR(md5_digest(out, sum.data()));
    // CRYPTO_memcmp takes the same time wherever the bytes differ. The received digest starts
    // right after the body in data.
    if (CRYPTO_memcmp(sum.data(), data.data() + body.size(), kDigestSize) != 0) {
      out.clear();
      return sqldb::fail(digestMismatch());
    }
  }
  return sqldb::ok();
}

// Example with block 8: 5 bytes gain three bytes of 3, and 8 bytes gain eight bytes of 8.
// blockSize must not be zero.
std::vector<std::uint8_t> pkcs77Padding(std::span<const std::uint8_t> data, std::size_t blockSize) {
  const std::size_t n = blockSize - data.size() % blockSize;
  std::vector<std::uint8_t> out(data.begin(), data.end());
  out.insert(out.end(), n, static_cast<std::uint8_t>(n));
  return out;
}

}  // namespace dm::security
