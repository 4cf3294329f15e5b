/*
 * Streams bytes into OpenSSL's SHA-256 and keeps the first 16 bytes as the digest. State owns the
 * EVP context and frees it on destruction. hex renders digests and byte spans for display.
 */
#include "verify/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace verify {

struct Digester::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Digester::Digester() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Digester::~Digester() = default;

void Digester::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

Digest128 Digester::finish() {
  unsigned char full[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx, full, &n);
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
  Digest128 d{};
  // Only the first 16 of SHA-256's 32 bytes are copied out.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = full[i];
  return d;
}

std::string hex(const Digest128& d, std::size_t n) {
  // n is clamped to the digest size, so any n of 16 or more prints all 32 hex digits.
  return hex(std::span<const std::uint8_t>(d.data(), std::min(n, d.size())));
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace verify
