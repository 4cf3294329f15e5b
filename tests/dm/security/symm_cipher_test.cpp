/*
 * Checks NewSymmCipher and the ciphers it builds. A cipher id is an algorithm value plus a mode
 * value, so 258 is algorithm 256 with mode 2, and padding and block size follow from the pair.
 * Encrypt starts afresh on every call and, when asked, appends the digest of the plaintext.
 * Decrypt checks that digest and the padding, and empties its output on failure.
 */
#include "dm/security/symm_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>
#include <string>
#include <vector>

#include "dm/security/block_buffers.h"
#include "dm/security/digest_mismatch.h"
#include "dm/security/third_part_cipher.h"

namespace dm::security {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses two hex digits at a time, and a trailing odd digit is ignored.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// a is taken by value, so the caller's vector stays as it was.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 64-byte session key, bytes (i*37+11) mod 256.
const Bytes kSessionKey =
    hex("0b30557a9fc4e90e33587da2c7ec11365b80a5caef14395e83a8cdf2173c6186"
        "abd0f51a3f6489aed3f81d42678cb1d6fb20456a8fb4d9fe23486d92b7dc0126");
const std::string kPlain = "The quick brown fox jumps over the lazy dog";
const Bytes kPlainMd5 = hex("9e107d9d372bb6826bd81d3542a419d6");

// A cipher id and its expected ciphertext in hex, with no digest appended.
struct KnownAnswer {
  int id;
  const char* ciphertext;
};

// Produced by `openssl enc -provider legacy -provider default -<cipher> -K <leading key
// bytes> -iv <leading defaultIV bytes>` on kPlain (ECB and CBC with openssl's PKCS#7
// padding, the others with -nopad); triple DES was given K1 K2 K1.
const KnownAnswer kKnownAnswers[] = {
    {128 + 1,
     "ada2e8dbeaa2a62e4cfe1232223575143dc994c37e4bd8b16b50eddfe157c4ffa0841eb44c4c57cd69171524e54f2"
     "aa7"},
    {256 + 1,
     "43eec44927e429b03614c972e671beda47711f48424690e1d8eb04fff9e60624976cf981fcdea9d2881156648f3ff"
     "671"},
    {512 + 1,
     "d1b1104fad76e3b106af0ddef70331cee8a0b102b9d1f8613a894f7daf7fb012c5da8423c748443c8669531ffe3f8"
     "ad5"},
    {1024 + 1,
     "330d8f2574447ead99f25e0139cc57d15a36ce27db3ad800ddac3bee2e25b02150c04e7bcfd11319eab7f0029d600"
     "917"},
    {2048 + 1,
     "8e9846e6ea853bcc92dad550a60d601058c75d8e8ba5c67345f85c8b1f8c9370735796781ec6a9feaceddd4124feb"
     "5a2"},
    {128 + 2,
     "e526a32fbc745ec44b2b2e512c44ea8a599eea177491aaeabab4af7cba8ccec52cf2412103361f89d634c66ac837b"
     "507"},
    {256 + 2,
     "f84cd3926fb364569d9cfab989346157494c8d7e9debe9b9915c1cde3541ab689f46a6ce9bfe7e32d6396d2a9a342"
     "667"},
    {512 + 2,
     "5317522214931c3faaabc4e4c0d8e2f28d5c03b0dc68b6c6e0258871b6db1253278abefe25d821577c4912f915a8d"
     "bfc"},
    {1024 + 2,
     "b33e41f8785b4cdab90cb366817b6f57817ccf0e679b75408c0565611557af6d805a98a77614536878ba26265b318"
     "75f"},
    {2048 + 2,
     "83dd6bedcec00408c3fb0bbcb36ddc336480b183bed012a3d1d1abc959c23f13d75d8db09d2b7d39ed1fbca2cc798"
     "84e"},
    {128 + 4,
     "0e9921bcd454a31ee294cf505700c48f8ab5e2d87ba86c624306378e78764243b71e1a499962cf88aa9e28"},
    {256 + 4,
     "c8adec6ff7a2c6b6482449924318fb561cf9bfe4fbcae7e2472d3a23541870cd685c3985bbb0a5c3511e4a"},
    {512 + 4,
     "a19e314f86ddf2353c2d47adb4640beedaa154dce263b7f31127c3d679d69b3cd7b5be4cc92303f1c0fbd5"},
    {1024 + 4,
     "d968b0e25e179571902522585ba2768f2d5e3b0ca8e4dfcb97714a7081916873ae9b55097ba46e7156a729"},
    {2048 + 4,
     "ff72155c7f33922455d5ed781b05a56944ba067e8e22252c36abd21699bc72a77ed719272914d31507cfab"},
    {128 + 8,
     "0e9921bcd454a31e0f624ca6a1c980c61db6bcbed0ecae773776ebe7e9bb04355792e32646cedff4ee3d9d"},
    {256 + 8,
     "c8adec6ff7a2c6b61ce2e21b974e6faed21509997f7a29c4e3f414e04b0b7d4242ccbda743825a28a0f199"},
    {512 + 8,
     "a19e314f86ddf2353c2d47adb4640bee0e5d96d308d0a9caeddb696ed7ad606c839f0c255fde2883b66e6c"},
    {1024 + 8,
     "d968b0e25e179571902522585ba2768f3622fe4c7cb8a485c379f295548ff838075c202ec6a2634b0101a7"},
    {2048 + 8,
     "ff72155c7f33922455d5ed781b05a5693b30f4872ab9b062e29e69bc957c63e07410092d6a2453ca028b15"},
    {4096,
     "aa88c1a3726d0bb717d44b71298ac88333b139f49db4f5b93af7e51d8089ce710c87c959c12f5a3ab7e920"},
    {4097,
     "aa88c1a3726d0bb717d44b71298ac88333b139f49db4f5b93af7e51d8089ce710c87c959c12f5a3ab7e920"},
};

// The streamed message is built only when the check fails, so c.error() is read only then. The
// null return lets the caller's ASSERT_TRUE end the test.
std::unique_ptr<SymmCipher> make(int id) {
  auto c = NewSymmCipher(id, kSessionKey);
  EXPECT_TRUE(c) << id << ": " << c.error().text();
  return c ? std::move(*c) : nullptr;
}

TEST(SymmCipher, MatchesOpensslForEveryAlgorithmAndMode) {
  const Bytes plain = text(kPlain);
  // For every id, the bare encryption matches the known answer, the body form appends kPlainMd5,
  // and both forms decrypt back.
  for (const KnownAnswer& ka : kKnownAnswers) {
    SCOPED_TRACE(ka.id);
    auto c = make(ka.id);
    ASSERT_TRUE(c);
    const Bytes expected = hex(ka.ciphertext);

    auto bare = c->Encrypt(plain, false);
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_EQ(*bare, expected);
    // Each call starts afresh: a second call gives the same bytes.
    EXPECT_EQ(*c->Encrypt(plain, false), expected);

    // Body form: ciphertext, then MD5 of the plaintext before padding.
    auto body = c->Encrypt(plain, true);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, concat(expected, kPlainMd5));

    auto back = c->Decrypt(*body, true);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, plain);
    EXPECT_EQ(*c->Decrypt(expected, false), plain);
  }
}

TEST(SymmCipher, CipherIdSelectsAlgorithmModeAndPadding) {
  struct Case {
    int id;
    int algorithm, mode;
    bool padding;
    std::size_t block;
  };
  // Block size is 8 for algorithms 128 and 256, 16 for 512 through 2048, and 1 for 4096 with any
  // mode, even 127. Padding is on for modes 1 and 2 and off for 4 and 8.
  for (const Case& c :
       {Case{kDefaultCipherId, 128, 4, false, 8}, Case{258, 256, 2, true, 8},
        Case{514, 512, 2, true, 16}, Case{1025, 1024, 1, true, 16}, Case{2056, 2048, 8, false, 16},
        Case{4097, 4096, 1, false, 1}, Case{4096 + 127, 4096, 127, false, 1}}) {
    SCOPED_TRACE(c.id);
    auto cipher = make(c.id);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->algorithmType(), c.algorithm);
    EXPECT_EQ(cipher->workMode(), c.mode);
    EXPECT_EQ(cipher->needPadding(), c.padding);
    EXPECT_EQ(cipher->blockSize(), c.block);
  }
}

TEST(SymmCipher, ShortBodiesAndPaddingLengths) {
  // Default id 132, DES-CFB: a 5-byte body stays 5 bytes, then the digest.
  auto des = make(kDefaultCipherId);
  ASSERT_TRUE(des);
  EXPECT_EQ(*des->Encrypt(text("hello"), true),
            concat(hex("329428f0ca"), hex("5d41402abc4b2a76b9719d911017c592")));
  // 258, triple DES CBC: 16 bytes gain a whole block of eights.
  auto tdes = make(258);
  ASSERT_TRUE(tdes);
  EXPECT_EQ(*tdes->Encrypt(text("0123456789abcdef"), false),
            hex("0452dda2e06b8c7203012af436fa21251f51b570e68226fb"));
  // 514, AES-128 CBC: 5 bytes padded with eleven elevens.
  auto aes = make(514);
  ASSERT_TRUE(aes);
  EXPECT_EQ(*aes->Encrypt(text("hello"), false), hex("f2647d0c6f3941d1d1ccd0a91b502b35"));
  // Empty bodies: a padding block for CBC, nothing for the stream modes.
  auto empty_cbc = aes->Encrypt({}, true);
  ASSERT_TRUE(empty_cbc);
  // A whole block holds only padding, and decrypting strips it back to nothing.
  EXPECT_EQ(empty_cbc->size(), 16u + kDigestSize);
  EXPECT_EQ(*aes->Decrypt(*empty_cbc, true), Bytes{});
  // CFB adds no padding, so the body is only the digest of empty input.
  EXPECT_EQ(*des->Encrypt({}, true), hex("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(SymmCipher, Pkcs77Padding) {
  // The pad count is the block size minus the length mod the block size, and each pad byte holds
  // that count. 7 bytes in 8 gain a single 1, and an aligned or empty input gains a full block.
  EXPECT_EQ(pkcs77Padding(text("12345678"), 8), concat(text("12345678"), Bytes(8, 8)));
  EXPECT_EQ(pkcs77Padding(text("hello"), 16), concat(text("hello"), Bytes(11, 11)));
  EXPECT_EQ(pkcs77Padding({}, 8), Bytes(8, 8));
  EXPECT_EQ(pkcs77Padding(text("1234567"), 8), concat(text("1234567"), Bytes{1}));
}

TEST(SymmCipher, CreationFailures) {
  struct Case {
    int id;
    std::size_t key_size;
    std::string error;
  };
  // Each key is cut to key_size. Ids outside the algorithm range, such as 100, 0, -1 and 4096 +
  // 128, give invalidCipher. Modes 0, 3 and 72 (200 = 128 + 72) give invalidCipherMode, and a key
  // too short for its algorithm names its size.
  for (const Case& c :
       {Case{200, 64, "invalidCipherMode"}, Case{100, 64, "invalidCipher"},
        Case{128, 64, "invalidCipherMode"}, Case{128 + 3, 64, "invalidCipherMode"},
        Case{4096 + 128, 64, "invalidCipher"}, Case{-1, 64, "invalidCipher"},
        Case{0, 64, "invalidCipher"}, Case{2048 + 2, 31, "dm/security: invalid key size 31"},
        Case{256 + 2, 15, "dm/security: invalid key size 15"},
        Case{128 + 4, 7, "dm/security: invalid key size 7"}}) {
    SCOPED_TRACE(c.id);
    auto cipher = NewSymmCipher(c.id, std::span(kSessionKey).first(c.key_size));
    ASSERT_FALSE(cipher);
    EXPECT_EQ(cipher.error().text(), c.error);
  }
}

// Ciphertext of `plain` under AES-128-CBC with the session key and IV but no
// padding: lets a test choose the last plaintext byte.
Bytes raw_aes_cbc(const Bytes& plain) {
  // Padding is off, so plain must be whole 16-byte blocks; EncryptUpdate alone then yields output
  // of the same size.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(ctx, EVP_aes_128_cbc(), kSessionKey.data(), defaultIV.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(plain.size());
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(SymmCipher, DecryptionFailures) {
  auto cfb = make(kDefaultCipherId);
  auto cbc = make(514);
  ASSERT_TRUE(cfb && cbc);
  const Bytes body = *cfb->Encrypt(text(kPlain), true);
  const std::string mismatch = "Decrypt failed/Digest not match\n";

  // Byte 3 lies in the ciphertext and the last byte in the digest, so either change must fail the
  // digest check.
  Bytes flipped_cipher = body;
  flipped_cipher[3] ^= 0x01;
  Bytes flipped_digest = body;
  flipped_digest.back() ^= 0x80;

  struct Case {
    const char* name;
    const SymmCipher* cipher;
    Bytes data;
    bool check_digest;
    std::string error;
  };
  Bytes pad_too_long(16, 'a');
  pad_too_long.back() = 17;
  // 17 claims more padding than one 16-byte block holds. 36 bytes minus the 16-byte digest leave
  // 20, not whole blocks, and an empty input has no block to carry padding.
  const Case cases[] = {
      {"ciphertext altered", cfb.get(), flipped_cipher, true, mismatch},
      {"digest altered", cfb.get(), flipped_digest, true, mismatch},
      {"shorter than digest", cfb.get(), Bytes(15, 0), true,
       "dm/security: ciphertext shorter than its digest"},
      {"not whole blocks", cbc.get(), Bytes(17, 0), false, "dm/security: input not full blocks"},
      {"not whole blocks before digest", cbc.get(), Bytes(20 + 16, 0), true,
       "dm/security: input not full blocks"},
      {"padding longer than data", cbc.get(), raw_aes_cbc(pad_too_long), false,
       "dm/security: invalid padding"},
      {"no data to hold padding", cbc.get(), Bytes{}, false, "dm/security: invalid padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled so the test can see Decrypt empty the output on failure.
    std::vector<std::uint8_t> out(3, 0xEE);
    auto r = c.cipher->Decrypt(c.data, c.check_digest, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    // Callers tell a tampered body from other failures by type, not by text.
    EXPECT_EQ(isDigestMismatch(r.error()), c.error == mismatch);
    EXPECT_TRUE(out.empty());  // no partial plaintext is left behind
  }
  // Without the digest check an altered stream ciphertext decrypts to
  // altered plaintext, as the mode implies.
  auto unchecked = cfb->Decrypt(std::span(flipped_cipher).first(kPlain.size()), false);
  ASSERT_TRUE(unchecked);
  EXPECT_NE(*unchecked, text(kPlain));
}

TEST(SymmCipher, BlockBufferRules) {
  std::uint8_t buf[64] = {};
  auto check = [&](std::size_t bs, std::span<const std::uint8_t> dst,
                   std::span<const std::uint8_t> src) -> std::string {
    // The rules: the source must be whole blocks, the destination at least as large, and the two
    // ranges either at the same start or fully apart. Ranges 0..16 and 8..24 overlap partly, in
    // either order.
    auto r = checkCryptBlocks(bs, dst, src);
    return r ? "ok" : r.error().text();
  };
  std::span<const std::uint8_t> all(buf);
  EXPECT_EQ(check(8, all.subspan(32, 16), all.first(16)), "ok");
  EXPECT_EQ(check(8, all.first(16), all.first(16)), "ok");  // in place
  EXPECT_EQ(check(8, all.subspan(32, 24), all.first(12)), "dm/security: input not full blocks");
  EXPECT_EQ(check(8, all.subspan(32, 8), all.first(16)), "dm/security: output smaller than input");
  EXPECT_EQ(check(8, all.subspan(8, 16), all.first(16)), "dm/security: invalid buffer overlap");
  EXPECT_EQ(check(8, all.first(16), all.subspan(8, 16)), "dm/security: invalid buffer overlap");
}

TEST(SymmCipher, ConcurrentCallsDoNotInterfere) {
  auto c = make(2048 + 2);
  ASSERT_TRUE(c);
  // Entry 9 is the one for 2048 + 2, the id made above.
  const Bytes expected = concat(hex(kKnownAnswers[9].ciphertext), kPlainMd5);
  // Both threads share one cipher but own their buffers, and every one of the 2000 round trips in
  // each must match.
  auto worker = [&] {
    std::vector<std::uint8_t> out, back;
    for (int i = 0; i < 2000; ++i) {
      if (!c->Encrypt(text(kPlain), true, out) || out != expected) return false;
      if (!c->Decrypt(out, true, back) || back != text(kPlain)) return false;
    }
    return true;
  };
  auto a = std::async(std::launch::async, worker);
  auto b = std::async(std::launch::async, worker);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
}

TEST(ThirdPartCipher, CreationIsNotImplemented) {
  auto c = NewThirdPartCipher(kThirdPartCipherMinId, kSessionKey, "/opt/dm/cipher", 4352);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "plugin: not implemented");
}

}  // namespace
}  // namespace dm::security
