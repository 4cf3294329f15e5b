/*
 * Wraps an OpenSSL BIGNUM with copy semantics. Allocation failure becomes std::bad_alloc, and
 * bytes or hex text convert to and from values.
 */
#include "dm/security/big_num.h"

#include <new>
#include <string>

namespace dm::security {
namespace {

BIGNUM* checked(BIGNUM* bn) {
  if (bn == nullptr) throw std::bad_alloc();
  return bn;
}

}  // namespace

BigNum::BigNum() : bn_(checked(BN_new())) {}

BigNum::BigNum(const BigNum& other) : bn_(checked(BN_dup(other.get()))) {}

BigNum& BigNum::operator=(const BigNum& other) {
  if (this != &other) bn_.reset(checked(BN_dup(other.get())));
  return *this;
}

BigNum BigNum::fromWord(std::uint64_t value) {
  BigNum n;
  BN_set_word(n.get(), value);
  return n;
}

std::optional<BigNum> BigNum::fromHex(std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  std::string text(hex);
  BIGNUM* raw = nullptr;
  // BN_hex2bn reports how many characters it consumed, including a leading '-'. A trailing non-hex
  // character makes `used` shorter than the text, so such text and negative values are rejected.
  int used = BN_hex2bn(&raw, text.c_str());
  if (raw == nullptr) return std::nullopt;
  BigNum n;
  n.bn_.reset(raw);
  if (used != static_cast<int>(text.size()) || BN_is_negative(raw)) return std::nullopt;
  return n;
}

bool BigNum::isZero() const { return BN_is_zero(get()); }

bool operator==(const BigNum& a, const BigNum& b) { return BN_cmp(a.get(), b.get()) == 0; }

// Writes big-endian bytes, left-padded with zeros up to `length`. Example: a 3-byte value with
// length 5 gives two zero bytes followed by the value. A length below the value's size never
// truncates it.
std::vector<std::uint8_t> Bn2Bytes(const BigNum& n, int length) {
  const int count = BN_num_bytes(n.get());
  const std::size_t size =
      length > count ? static_cast<std::size_t>(length) : static_cast<std::size_t>(count);
  std::vector<std::uint8_t> out(size, 0);
  BN_bn2bin(n.get(), out.data() + (size - static_cast<std::size_t>(count)));
  return out;
}

std::optional<BigNum> bytes2Bn(std::optional<std::span<const std::uint8_t>> bytes) {
  if (!bytes) return std::nullopt;
  BigNum n;
  if (!bytes->empty()) {
    BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), n.get());
  }
  return n;
}

}  // namespace dm::security
