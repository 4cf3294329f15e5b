#pragma once
// Body compression. Compression id 1 (frame::kSnappyCompressId) selects the
// Snappy block format (one block, no framing); every other id selects a
// zlib stream (RFC 1950, default level, no preset dictionary).
//
// Decoder failures (bad header, bad checksum, truncated or corrupt input)
// are returned as plain errors whose text starts with "zlib: " or
// "snappy: ". The encoders do not fail. Nothing reads outside its input.
//
// Every decoder works under a limit: the caller's (a frame's announced
// length, as a rule), never more than kMaxUncompressedLength. A Snappy
// block announcing more is refused before anything is allocated, and a
// zlib stream is stopped as soon as its output would pass the limit, so no
// more than the limit is ever held, whatever the body says. Both are the
// malformed-frame error (wire_error.h)
//   "compressed body inflates past <limit> bytes"
// marked bad_connection; so is an output buffer that cannot be allocated.

#include <cstddef>
#include <cstdint>

#include "dm/proto/bytes.h"
#include "dm/proto/frame_layout.h"
#include "sqldb/result.h"

namespace dm::proto {

class PacketBuffer;

// The largest body a frame can carry, and so the most any body inflates to.
inline constexpr std::size_t kMaxUncompressedLength =
    static_cast<std::size_t>(frame::kMaxFrameLength) - frame::kHeaderSize;

// Compressed bytes of buffer bytes [offset, offset + length); fails when
// the range lies outside the buffer's length.
sqldb::Result<Bytes> Compress(const PacketBuffer& buffer, std::size_t offset, std::size_t length,
                              std::int32_t compressId);
// The decompressed bytes of one Snappy block or one whole zlib stream
// (bytes after the end of a zlib stream are ignored), at most `limit` of
// them.
sqldb::Result<Bytes> UnCompress(ByteView bytes, std::int32_t compressId,
                                std::size_t limit = kMaxUncompressedLength);

// The same into a caller-kept vector whose contents are replaced; its
// capacity is reused, so a warm vector makes a call allocation-free apart
// from what the codec library itself allocates.
void CompressInto(ByteView in, std::int32_t compressId, Bytes& out);
sqldb::Result<void> UnCompressInto(ByteView in, std::int32_t compressId, Bytes& out,
                                   std::size_t limit = kMaxUncompressedLength);

// The zlib halves on their own.
sqldb::Result<Bytes> GzlibCompress(const PacketBuffer& buffer, std::size_t offset,
                                   std::size_t length);
sqldb::Result<Bytes> GzlibUncompress(ByteView bytes);

}  // namespace dm::proto
