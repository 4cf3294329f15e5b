#include "dm/proto/compression.h"

#include <snappy.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "dm/proto/frame_layout.h"
#include "dm/proto/packet_buffer.h"
#include "dm/proto/wire_error.h"

namespace dm::proto {
namespace {

// One byte of a Snappy block expands to at most 64/3 output bytes (a
// three-byte copy of 64 bytes); a block claiming more is corrupt, and is
// refused before anything that large is allocated.
constexpr std::size_t kSnappyMaxExpansion = 22;

sqldb::Error zlibError(const z_stream& zs, int rc) {
  if (zs.msg != nullptr) return sqldb::Error(fmt::format("zlib: {}", zs.msg));
  return sqldb::Error(fmt::format("zlib: error {}", rc));
}

sqldb::Result<ByteView> rangeOf(const PacketBuffer& buffer, std::size_t offset,
                                std::size_t length) {
  if (offset > buffer.length() || buffer.length() - offset < length) {
    return sqldb::fail(malformedFrame("Compress", offset, length, buffer.length()));
  }
  return ByteView(buffer.data() + offset, length);
}

void zlibCompress(ByteView in, Bytes& out) {
  z_stream zs{};
  deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  out.resize(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // deflateBound guarantees room for the whole stream in one call.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
}

sqldb::Error pastLimit(std::size_t limit) {
  return malformedFrame(fmt::format("compressed body inflates past {} bytes", limit));
}

sqldb::Result<void> zlibUncompress(ByteView in, std::size_t limit, Bytes& out) {
  if (in.size() > std::numeric_limits<uInt>::max()) {
    return sqldb::fail(sqldb::Error("zlib: input too large"));
  }
  // Ended however this returns, an allocation that throws included.
  struct Inflater {
    z_stream zs{};
    bool live = false;
    ~Inflater() {
      if (live) inflateEnd(&zs);
    }
  } inflater;
  z_stream& zs = inflater.zs;
  if (inflateInit(&zs) != Z_OK) return sqldb::fail(sqldb::Error("zlib: cannot initialise"));
  inflater.live = true;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  // inflate is fastest when the whole output fits at once (a second pass
  // copies through its window), so a warm vector starts from its capacity,
  // bounded so that a tiny body does not clear a huge buffer.
  std::size_t start = std::max<std::size_t>(in.size() * 4, 256);
  if (out.capacity() > start) start = std::min(out.capacity(), in.size() * 16 + 256);
  out.resize(std::min(start, limit));
  std::size_t produced = 0;
  // Once the output holds `limit` bytes, inflate goes on into this one
  // byte: the stream may still end (its check value), but any byte it
  // produces there is one too many.
  std::uint8_t probe = 0;
  sqldb::Error err("");
  for (;;) {
    if (produced == out.size() && out.size() < limit) {
      out.resize(std::min(std::max<std::size_t>(out.size() * 2, 256), limit));
    }
    const bool atLimit = produced == out.size();
    const std::size_t room =
        atLimit ? 1
                : std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    zs.next_out = atLimit ? &probe : out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (atLimit && zs.avail_out == 0) {
      err = pastLimit(limit);
      break;
    }
    if (!atLimit) produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      out.resize(produced);
      return sqldb::ok();
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // only out of room
    err = rc == Z_BUF_ERROR   ? sqldb::Error("zlib: unexpected end of stream")
          : rc == Z_NEED_DICT ? sqldb::Error("zlib: preset dictionary not supported")
                              : zlibError(zs, rc);
    break;
  }
  out.clear();
  return sqldb::fail(std::move(err));
}

void snappyCompress(ByteView in, Bytes& out) {
  out.resize(snappy::MaxCompressedLength(in.size()));
  std::size_t n = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(in.data()), in.size(),
                      reinterpret_cast<char*>(out.data()), &n);
  out.resize(n);
}

sqldb::Result<void> snappyUncompress(ByteView in, std::size_t limit, Bytes& out) {
  const auto* src = reinterpret_cast<const char*>(in.data());
  std::size_t n = 0;
  if (!snappy::GetUncompressedLength(src, in.size(), &n) || n > in.size() * kSnappyMaxExpansion) {
    out.clear();
    return sqldb::fail(sqldb::Error("snappy: corrupt input"));
  }
  if (n > limit) {
    out.clear();
    return sqldb::fail(pastLimit(limit));
  }
  out.resize(n);
  if (!snappy::RawUncompress(src, in.size(), reinterpret_cast<char*>(out.data()))) {
    out.clear();
    return sqldb::fail(sqldb::Error("snappy: corrupt input"));
  }
  return sqldb::ok();
}

}  // namespace

void CompressInto(ByteView in, std::int32_t compressId, Bytes& out) {
  if (compressId == frame::kSnappyCompressId) {
    snappyCompress(in, out);
  } else {
    zlibCompress(in, out);
  }
}

sqldb::Result<void> UnCompressInto(ByteView in, std::int32_t compressId, Bytes& out,
                                   std::size_t limit) {
  limit = std::min(limit, kMaxUncompressedLength);
  auto r = guardDecode("compressed body", [&]() -> sqldb::Result<void> {
    if (compressId == frame::kSnappyCompressId) return snappyUncompress(in, limit, out);
    return zlibUncompress(in, limit, out);
  });
  if (!r) out.clear();
  return r;
}

sqldb::Result<Bytes> Compress(const PacketBuffer& buffer, std::size_t offset, std::size_t length,
                              std::int32_t compressId) {
  SQLDB_ASSIGN_OR_RETURN(ByteView in, rangeOf(buffer, offset, length));
  Bytes out;
  CompressInto(in, compressId, out);
  return out;
}

sqldb::Result<Bytes> UnCompress(ByteView bytes, std::int32_t compressId, std::size_t limit) {
  Bytes out;
  SQLDB_RETURN_IF_ERROR(UnCompressInto(bytes, compressId, out, limit));
  return out;
}

sqldb::Result<Bytes> GzlibCompress(const PacketBuffer& buffer, std::size_t offset,
                                   std::size_t length) {
  SQLDB_ASSIGN_OR_RETURN(ByteView in, rangeOf(buffer, offset, length));
  Bytes out;
  zlibCompress(in, out);
  return out;
}

sqldb::Result<Bytes> GzlibUncompress(ByteView bytes) {
  Bytes out;
  SQLDB_RETURN_IF_ERROR(guardDecode(
      "compressed body", [&] { return zlibUncompress(bytes, kMaxUncompressedLength, out); }));
  return out;
}

}  // namespace dm::proto
