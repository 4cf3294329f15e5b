#pragma once
// BigNum: an owned arbitrary-precision unsigned integer (OpenSSL BIGNUM),
// and the byte conversions of the key exchange.
//
// Values are wiped from memory when released, since a BigNum may hold a
// private exponent or a shared secret.

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dm::security {

class BigNum {
 public:
  BigNum();  // zero
  static BigNum fromWord(std::uint64_t value);
  // Hexadecimal digits without prefix; nullopt when the text is not one.
  static std::optional<BigNum> fromHex(std::string_view hex);

  BigNum(const BigNum& other);
  BigNum& operator=(const BigNum& other);
  BigNum(BigNum&&) noexcept = default;
  BigNum& operator=(BigNum&&) noexcept = default;

  const BIGNUM* get() const { return bn_.get(); }
  BIGNUM* get() { return bn_.get(); }

  bool isZero() const;
  friend bool operator==(const BigNum& a, const BigNum& b);

 private:
  struct Free {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
  };
  std::unique_ptr<BIGNUM, Free> bn_;
};

// The minimal big-endian bytes of `n` (none for zero). When `length` is
// positive and they are fewer, they are left-padded with zero bytes to
// exactly `length`; otherwise they are returned as they are.
std::vector<std::uint8_t> Bn2Bytes(const BigNum& n, int length);

// The unsigned big-endian integer held by `bytes`; an empty span is zero,
// an absent one gives an absent integer.
std::optional<BigNum> bytes2Bn(std::optional<std::span<const std::uint8_t>> bytes);

}  // namespace dm::security
