#pragma once
// Diffie-Hellman key agreement over the fixed 512-bit group the DM server
// speaks. The client sends Bn2Bytes(y, 64) in its startup request and turns
// the server's public value into the session key with ComputeSessionKey.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dm/security/big_num.h"
#include "sqldb/result.h"

namespace dm::security {

// The group's prime modulus and generator, in hexadecimal.
inline constexpr std::string_view dhParaP =
    "C009D877BAF5FAF416B7F778E6115DCB90D65217DCC2F08A9DFCB5A192C593EB"
    "AB02929266B8DBFC2021039FDBD4B7FDE2B996E00008F57AE6EFB4ED3F17B6D3";
inline constexpr std::string_view dhParaG = "5";

struct dhGroup {
  BigNum p;
  BigNum g;
};

// x is private and wiped when the key is destroyed; y = g^x mod p.
struct DhKey {
  BigNum x;
  BigNum y;
  dhGroup group;
};

// A fresh key pair: x drawn uniformly from 1 .. p-1 with OpenSSL's
// cryptographic random source. Fails only when that source fails.
sqldb::Result<DhKey> NewClientKeyPair();

// The session key: the minimal big-endian bytes of serverPublic^x mod p
// (normally 64 bytes, shorter when the value has leading zero bytes).
// A server value outside 2 .. p-2 is refused with
// "dm/security: invalid server public key": such values force a key that
// anyone can compute.
sqldb::Result<std::vector<std::uint8_t>> ComputeSessionKey(
    const DhKey& client, std::span<const std::uint8_t> serverPublic);

}  // namespace dm::security
