#include "dm/proto/compression.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dm/proto/packet_buffer.h"

namespace dm::proto {
namespace {

// Bodies made once with Python's zlib module and python3-snappy from
//   b"rowtally " * 12 + b"DM body 0123456789"
std::string plainText() {
  std::string s;
  for (int i = 0; i < 12; ++i) s += "rowtally ";
  return s + "DM body 0123456789";
}
Bytes plain() {
  std::string s = plainText();
  return Bytes(s.begin(), s.end());
}

const Bytes kZlibBody = {
    0x78, 0x9c, 0x2b, 0xca, 0x2f, 0x2f, 0x49, 0xcc, 0xc9, 0xa9, 0x54, 0x28, 0xa2,
    0x3d, 0xc3, 0xc5, 0x57, 0x21, 0x29, 0x3f, 0xa5, 0x52, 0xc1, 0xc0, 0xd0, 0xc8,
    0xd8, 0xc4, 0xd4, 0xcc, 0xdc, 0xc2, 0x12, 0x00, 0x8a, 0x50, 0x2f, 0xf5};
const Bytes kSnappyBody = {
    0x7e, 0x20, 0x72, 0x6f, 0x77, 0x74, 0x61, 0x6c, 0x6c, 0x79, 0x20, 0xfe,
    0x09, 0x00, 0x8a, 0x09, 0x00, 0x44, 0x44, 0x4d, 0x20, 0x62, 0x6f, 0x64,
    0x79, 0x20, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};

TEST(Compression, DecodesBodiesMadeByOtherTools) {
  EXPECT_EQ(*UnCompress(kSnappyBody, 1), plain());
  EXPECT_EQ(*UnCompress(kZlibBody, 2), plain());
  EXPECT_EQ(*UnCompress(kZlibBody, 0), plain());  // every id but 1 is zlib
  EXPECT_EQ(*GzlibUncompress(kZlibBody), plain());
  // Each id expects its own format.
  EXPECT_FALSE(UnCompress(kSnappyBody, 2));
  EXPECT_FALSE(UnCompress(kZlibBody, 1));
}

TEST(Compression, CompressesABufferRangeToTheSameBytes) {
  PacketBuffer b;
  b.grow(frame::kHeaderSize);
  b.writeBytes(plain());
  // Same library and level as the reference tool: the same stream.
  EXPECT_EQ(*Compress(b, frame::kHeaderSize, plain().size(), 2), kZlibBody);
  EXPECT_EQ(*GzlibCompress(b, frame::kHeaderSize, plain().size()), kZlibBody);
  EXPECT_EQ(*Compress(b, frame::kHeaderSize, plain().size(), 1), kSnappyBody);
  EXPECT_FALSE(Compress(b, frame::kHeaderSize, plain().size() + 1, 1));
  EXPECT_FALSE(Compress(b, b.length() + 1, 0, 2));
}

TEST(Compression, RoundTripsLargeAndEmptyBodies) {
  Bytes big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
  for (std::int32_t id : {1, 2}) {
    Bytes packed, unpacked;
    CompressInto(big, id, packed);
    ASSERT_TRUE(UnCompressInto(packed, id, unpacked)) << id;
    EXPECT_EQ(unpacked, big) << id;
    CompressInto({}, id, packed);
    ASSERT_TRUE(UnCompressInto(packed, id, unpacked)) << id;
    EXPECT_TRUE(unpacked.empty()) << id;
  }
}

TEST(Compression, HighlyCompressedZlibBodyGrowsTheOutputAsNeeded) {
  // 1 MiB of one byte inflates about a thousand times its size.
  Bytes flat(1 << 20, 0x61);
  Bytes packed, unpacked;
  CompressInto(flat, 2, packed);
  ASSERT_LT(packed.size() * 500, flat.size());
  ASSERT_TRUE(UnCompressInto(packed, 2, unpacked));
  EXPECT_EQ(unpacked, flat);
}

TEST(Compression, CorruptOrTruncatedBodiesFail) {
  struct Case {
    std::string name;
    Bytes body;
    std::int32_t id;
    std::string text;
  };
  Bytes badChecksum = kZlibBody;
  badChecksum.back() ^= 1;
  Bytes badHeader = kZlibBody;
  badHeader[0] = 0x79;
  Bytes truncatedZlib(kZlibBody.begin(), kZlibBody.end() - 6);
  Bytes truncatedSnappy(kSnappyBody.begin(), kSnappyBody.end() - 1);
  // Claims 2^28 bytes from a 5-byte block: refused before allocating.
  Bytes snappyBomb = {0x80, 0x80, 0x80, 0x80, 0x01};
  std::vector<Case> cases = {
      {"zlib checksum", badChecksum, 2, "zlib: incorrect data check"},
      {"zlib header", badHeader, 2, "zlib: incorrect header check"},
      {"zlib truncated", truncatedZlib, 2, "zlib: unexpected end of stream"},
      {"zlib empty", {}, 2, "zlib: unexpected end of stream"},
      {"snappy truncated", truncatedSnappy, 1, "snappy: corrupt input"},
      {"snappy empty", {}, 1, "snappy: corrupt input"},
      {"snappy length bomb", snappyBomb, 1, "snappy: corrupt input"},
  };
  for (const auto& c : cases) {
    auto r = UnCompress(c.body, c.id);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace dm::proto
