#pragma once
// Body compression. Compression id 1 (frame::kSnappyCompressId) selects the
// Snappy block format (one block, no framing); every other id selects a
// zlib stream (RFC 1950, default level, no preset dictionary).
//
// Decoder failures (bad header, bad checksum, truncated or corrupt input)
// are returned as plain errors whose text starts with "zlib: " or
// "snappy: ". The encoders do not fail. Nothing reads outside its input.

#include <cstddef>
#include <cstdint>

#include "dm/proto/bytes.h"
#include "sqldb/result.h"

namespace dm::proto {

class PacketBuffer;

// Compressed bytes of buffer bytes [offset, offset + length); fails when
// the range lies outside the buffer's length.
sqldb::Result<Bytes> Compress(const PacketBuffer& buffer, std::size_t offset, std::size_t length,
                              std::int32_t compressId);
// The decompressed bytes of one Snappy block or one whole zlib stream
// (bytes after the end of a zlib stream are ignored).
sqldb::Result<Bytes> UnCompress(ByteView bytes, std::int32_t compressId);

// The same into a caller-kept vector whose contents are replaced; its
// capacity is reused, so a warm vector makes a call allocation-free apart
// from what the codec library itself allocates.
void CompressInto(ByteView in, std::int32_t compressId, Bytes& out);
sqldb::Result<void> UnCompressInto(ByteView in, std::int32_t compressId, Bytes& out);

// The zlib halves on their own.
sqldb::Result<Bytes> GzlibCompress(const PacketBuffer& buffer, std::size_t offset,
                                   std::size_t length);
sqldb::Result<Bytes> GzlibUncompress(ByteView bytes);

}  // namespace dm::proto
