#include "dm/proto/compression.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dm/errors/dm_error.h"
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

const Bytes kZlibBody = {0x78, 0x9c, 0x2b, 0xca, 0x2f, 0x2f, 0x49, 0xcc, 0xc9, 0xa9,
                         0x54, 0x28, 0xa2, 0x3d, 0xc3, 0xc5, 0x57, 0x21, 0x29, 0x3f,
                         0xa5, 0x52, 0xc1, 0xc0, 0xd0, 0xc8, 0xd8, 0xc4, 0xd4, 0xcc,
                         0xdc, 0xc2, 0x12, 0x00, 0x8a, 0x50, 0x2f, 0xf5};
const Bytes kSnappyBody = {0x7e, 0x20, 0x72, 0x6f, 0x77, 0x74, 0x61, 0x6c, 0x6c, 0x79, 0x20, 0xfe,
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

// A zlib stream of `size` zero bytes, deflated piece by piece so that the
// plain bytes never exist at once: 64 MiB packs into about 64 KiB.
Bytes zlibBomb(std::size_t size) {
  z_stream zs{};
  deflateInit(&zs, Z_BEST_SPEED);
  const Bytes zeros(1 << 20, 0);
  Bytes out(deflateBound(&zs, static_cast<uLong>(size)) / 64 + 4096);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(n);
    deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  EXPECT_GT(zs.avail_out, 0u) << "bomb buffer too small";
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const Bytes& bomb64M() {
  static const Bytes b = zlibBomb(std::size_t{64} << 20);
  return b;
}

TEST(Compression, OutputPastTheLimitIsAMalformedFrameFoundBeforeItIsHeld) {
  const std::string plainSize = std::to_string(plain().size());
  // Snappy announces its length up front: 2^28 bytes claimed by a body big
  // enough to hold them is refused on the claim alone.
  Bytes snappyClaim = {0x80, 0x80, 0x80, 0x80, 0x01};
  snappyClaim.resize(std::size_t{1} << 24, 0);
  struct Case {
    std::string name;
    const Bytes& body;
    std::int32_t id;
    std::size_t limit;
    std::string text;  // empty: decodes
  };
  const std::vector<Case> cases = {
      {"zlib bomb", bomb64M(), 2, 1000,
       "\tmalformed frame: compressed body inflates past 1000 bytes"},
      {"zlib one byte over", kZlibBody, 2, plain().size() - 1,
       "\tmalformed frame: compressed body inflates past " + std::to_string(plain().size() - 1) +
           " bytes"},
      {"zlib exactly the limit", kZlibBody, 2, plain().size(), ""},
      {"zlib nothing allowed", kZlibBody, 2, 0,
       "\tmalformed frame: compressed body inflates past 0 bytes"},
      {"snappy one byte over", kSnappyBody, 1, plain().size() - 1,
       "\tmalformed frame: compressed body inflates past " + std::to_string(plain().size() - 1) +
           " bytes"},
      {"snappy exactly the limit", kSnappyBody, 1, plain().size(), ""},
      {"snappy claim past the limit", snappyClaim, 1, 1 << 20,
       "\tmalformed frame: compressed body inflates past 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    auto r = UnCompressInto(c.body, c.id, out, c.limit);
    if (c.text.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(out, plain());
      continue;
    }
    ASSERT_FALSE(r);
    const DmError* dm = as_dm_error(r.error());
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->ErrCode, 6001);
    EXPECT_EQ(dm->detail, c.text);
    EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection));
    // The output never grew past the limit on the way to the error.
    EXPECT_LE(out.capacity(), std::max<std::size_t>(c.limit, 1));
    EXPECT_TRUE(out.empty());
  }
}

// Reads the bomb in a child process whose address space allows only 32 MiB
// more than it already uses: inflating the bomb's 64 MiB whole would fail
// there (and did, with an uncaught std::bad_alloc). The limit stops it first.
TEST(Compression, ABombDecodesInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any small limit";
#else
  const Bytes& bomb = bomb64M();
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  ASSERT_GT(pages, 0);
  const rlim_t room =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{32} << 20);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit lim{room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    Bytes out;
    auto bounded = UnCompressInto(bomb, 2, out, 4096);
    if (bounded || bounded.error().text().find("inflates past 4096") == std::string::npos) _exit(1);
    // Without a caller's limit the frame limit applies, past this room: the
    // failed allocation comes back as an error, not an exception.
    auto unbounded = UnCompressInto(bomb, 2, out);
    if (unbounded || !unbounded.error().is(sqldb::Marker::bad_connection)) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace dm::proto
