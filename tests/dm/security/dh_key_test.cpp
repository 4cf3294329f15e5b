/*
 * Checks the Diffie-Hellman helpers against OpenSSL computed directly. NewClientKeyPair returns a
 * DhKey holding the fixed group (p from dhParaP, g = 5), a private x and y = g^x mod p.
 * ComputeSessionKey takes the server's value as big-endian bytes, refuses degenerate values, and
 * returns value^x mod p in minimal big-endian form.
 */
#include "dm/security/dh_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

namespace dm::security {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The hex given here must parse, since the result is dereferenced without a check.
BigNum hexNum(std::string_view h) { return *BigNum::fromHex(h); }

// base^exp mod m computed directly with OpenSSL, as an oracle.
BigNum modExp(const BigNum& base, const BigNum& exp, const BigNum& m) {
  // Computing the power here keeps the expected value independent of the key code.
  BN_CTX* ctx = BN_CTX_new();
  BigNum r;
  BN_mod_exp(r.get(), base.get(), exp.get(), m.get(), ctx);
  BN_CTX_free(ctx);
  return r;
}

TEST(DhKey, KeyPairLiesInTheFixedGroup) {
  auto key = NewClientKeyPair();
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(key->group.p, hexNum(dhParaP));
  EXPECT_EQ(key->group.g, BigNum::fromWord(5));
  // p is 512 bits, so y fits the 64 bytes it is padded to.
  EXPECT_EQ(BN_num_bits(key->group.p.get()), 512);
  EXPECT_FALSE(key->x.isZero());
  EXPECT_LT(BN_cmp(key->x.get(), key->group.p.get()), 0);
  EXPECT_EQ(key->y, modExp(key->group.g, key->x, key->group.p));
  EXPECT_EQ(Bn2Bytes(key->y, 64).size(), 64u);

  auto other = NewClientKeyPair();
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->x == key->x);
}

TEST(DhKey, BothSidesReachTheSameSessionKey) {
  for (int round = 0; round < 8; ++round) {
    auto client = NewClientKeyPair();
    // Both sides share the group, and each feeds in the other's y. Both must reach g^(xy) mod p.
    // The key is unpadded, so it can be shorter than 64 bytes but never longer.
    auto server = NewClientKeyPair();
    ASSERT_TRUE(client && server);
    auto client_key = ComputeSessionKey(*client, Bn2Bytes(server->y, 64));
    auto server_key = ComputeSessionKey(*server, Bn2Bytes(client->y, 64));
    ASSERT_TRUE(client_key && server_key);
    EXPECT_EQ(*client_key, *server_key);
    const BigNum expected = modExp(server->y, client->x, client->group.p);
    EXPECT_EQ(*client_key, Bn2Bytes(expected, 0));
    EXPECT_LE(client_key->size(), 64u);
  }
}

TEST(DhKey, SessionKeyIsTheMinimalBigEndianValue) {
  // x = 3 and a server value of 2 give k = 8: a one-byte key, no padding.
  auto group_key = NewClientKeyPair();
  ASSERT_TRUE(group_key);
  // 125 = 5^3 is the y that matches x = 3. p is 512 bits, so 2^3 = 8 is not reduced.
  DhKey key{BigNum::fromWord(3), BigNum::fromWord(125), group_key->group};
  auto k = ComputeSessionKey(key, Bytes{0x02});
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, Bytes{0x08});
  // Leading zero bytes in the server value do not change it.
  EXPECT_EQ(*ComputeSessionKey(key, Bytes{0x00, 0x00, 0x02}), Bytes{0x08});
}

TEST(DhKey, DegenerateServerValuesAreRefused) {
  auto key = NewClientKeyPair();
  ASSERT_TRUE(key);
  const BigNum& p = key->group.p;
  BigNum p_minus_1 = p;
  BN_sub_word(p_minus_1.get(), 1);
  BigNum p_plus_1 = p;
  BN_add_word(p_plus_1.get(), 1);
  // Refused: zero at several lengths, 1, p - 1, p, p + 1 and 65 bytes of 0xFF. Since p - 2 and 2
  // pass, the accepted range is 2 through p - 2.
  const std::vector<Bytes> bad = {Bytes{},
                                  Bytes{0x00},
                                  Bytes(64, 0x00),
                                  Bytes{0x01},
                                  Bn2Bytes(p_minus_1, 64),
                                  Bn2Bytes(p, 64),
                                  Bn2Bytes(p_plus_1, 64),
                                  Bytes(65, 0xFF),
                                  Bytes(2000, 0x00)};
  for (const Bytes& value : bad) {
    auto k = ComputeSessionKey(*key, value);
    ASSERT_FALSE(k) << value.size();
    EXPECT_EQ(k.error().text(), "dm/security: invalid server public key");
  }
  BigNum p_minus_2 = p_minus_1;
  BN_sub_word(p_minus_2.get(), 1);
  EXPECT_TRUE(ComputeSessionKey(*key, Bn2Bytes(p_minus_2, 64)));
  EXPECT_TRUE(ComputeSessionKey(*key, Bytes{0x02}));
}

TEST(BigNumBytes, Bn2BytesPadsOnlyWhenAsked) {
  struct Case {
    std::string hex;
    int length;
    Bytes expected;
  };
  Bytes one_padded(64, 0);
  one_padded.back() = 1;
  const std::string full(128, 'A');  // 64 bytes of 0xAA
  // A positive length left-pads; 0 or a negative length gives the minimal form, empty for zero. A
  // longer value is returned whole: 65 bytes stay 65.
  const Case cases[] = {
      {"1", 64, one_padded},
      {"0", 64, Bytes(64, 0)},
      {"0", 0, Bytes{}},
      {"100", 0, Bytes{0x01, 0x00}},
      {"100", -1, Bytes{0x01, 0x00}},
      {"ABCD", 4, Bytes{0x00, 0x00, 0xAB, 0xCD}},
      {full, 64, Bytes(64, 0xAA)},
      {"1" + full, 64,
       [] {
         Bytes b(65, 0xAA);
         b[0] = 0x01;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex + " / " + std::to_string(c.length));
    EXPECT_EQ(Bn2Bytes(hexNum(c.hex), c.length), c.expected);
  }
}

TEST(BigNumBytes, Bytes2BnReadsUnsignedBigEndian) {
  // nullopt maps to nullopt, while an empty span is zero. Leading zeros are dropped and the top
  // bit never makes the value negative, so FF 00 round-trips.
  EXPECT_FALSE(bytes2Bn(std::nullopt).has_value());
  auto zero = bytes2Bn(std::span<const std::uint8_t>{});
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->isZero());
  const Bytes lead{0x00, 0x00, 0x01, 0x02};
  EXPECT_EQ(*bytes2Bn(lead), BigNum::fromWord(0x0102));
  const Bytes high{0xFF, 0x00};
  EXPECT_EQ(*bytes2Bn(high), BigNum::fromWord(0xFF00));  // never negative
  EXPECT_EQ(Bn2Bytes(*bytes2Bn(high), 0), high);
}

}  // namespace
}  // namespace dm::security
