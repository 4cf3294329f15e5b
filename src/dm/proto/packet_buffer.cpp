/*
 * Maintains a growable byte buffer for building outgoing frames and parsing incoming ones. Writes
 * append at length_, reads advance offset_, and capacity beyond touched_ is still uninitialised.
 * Length-prefixed writers check the length against the prefix width before writing anything.
 * Readers return a malformed-frame error without consuming the field. String readers and writers
 * convert through the text codec, so a connection's shared conversion buffer may back a string
 * while it is being written. readFrom fills the buffer from a stream, and writeTo sends what the
 * buffer holds.
 */
#include "dm/proto/packet_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"

namespace dm::proto {
namespace {

// Data-too-long error for a value whose length cannot fit its prefix, for example "\twriteBytes16
// of 70000 bytes".
sqldb::Error tooLong(std::string_view what, std::size_t size) {
  return dm::raise(ECGO_DATA_TOO_LONG, fmt::format("\t{} of {} bytes", what, size));
}

}  // namespace

// Capacity is left uninitialised until grow() first exposes it, and zeroed
// then: a buffer that holds short frames never pays for clearing the rest,
// and fresh capacity never exposes old heap bytes.
PacketBuffer::PacketBuffer(std::size_t capacity)
    : data_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {}

// Appends n bytes and zeroes only the part past touched_. On reallocation the new block is
// uninitialised past the copied length_, so touched_ drops to length_. Example: capacity 64,
// length 60, n 10 gives next = max(128, 70) = 128, copies 60 bytes, then zeroes bytes 60 to 69.
void PacketBuffer::grow(std::size_t n) {
  if (capacity_ - length_ < n) {
    std::size_t next = std::max(2 * capacity_, length_ + n);
    auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(next);
    if (length_ > 0) std::memcpy(fresh.get(), data_.get(), length_);
    data_ = std::move(fresh);
    capacity_ = next;
    touched_ = length_;
  }
  length_ += n;
  if (length_ > touched_) {
    std::memset(data_.get() + touched_, 0, length_ - touched_);
    touched_ = length_;
  }
}

// Chooses one of four cases. With onLength and forward, it appends count zero bytes. With onLength
// alone, it drops count bytes from the end. With forward alone, it advances the read offset. With
// neither, it rewinds the offset. Example: offset_ 10 with a backward skip of 4 gives offset 6,
// while a backward skip of 12 fails.
sqldb::Result<void> PacketBuffer::skip(std::int64_t n, bool onLength, bool forward) {
  if (n < 0) return sqldb::fail(malformedFrame(fmt::format("skip of negative count {}", n)));
  auto count = static_cast<std::uint64_t>(n);
  if (onLength && forward) {
    grow(static_cast<std::size_t>(count));
    return sqldb::ok();
  }
  if (onLength) {
    if (count > length_)
      return sqldb::fail(malformedFrame("skip back on length", 0, count, length_));
    length_ -= static_cast<std::size_t>(count);
    return sqldb::ok();
  }
  if (forward) {
    if (count > remaining() || offset_ > length_) {
      return sqldb::fail(malformedFrame("skip", offset_, count, length_));
    }
    offset_ += static_cast<std::size_t>(count);
    return sqldb::ok();
  }
  if (count > offset_ || offset_ - count > length_) {
    return sqldb::fail(
        malformedFrame(fmt::format("skip back of {} from offset {}", count, offset_)));
  }
  offset_ -= static_cast<std::size_t>(count);
  return sqldb::ok();
}

// Only shortens the buffer. A length at or above length_ leaves it unchanged, and capacity is
// kept.
void PacketBuffer::truncate(std::size_t length) { length_ = std::min(length_, length); }

// The held bytes are zeroed because touched_ still counts them as cleared, so a later grow over
// them will not clear them again.
void PacketBuffer::clear() {
  if (length_ > 0) std::memset(data_.get(), 0, length_);
  length_ = 0;
}

// Grows first, then copies into the last b.size() bytes. Because grow may reallocate, views from
// earlier reads do not survive this call.
std::size_t PacketBuffer::writeBytes(ByteView b) {
  if (b.empty()) return 0;
  grow(b.size());
  std::memcpy(data_.get() + length_ - b.size(), b.data(), b.size());
  return b.size();
}

// The prefix is a signed 32-bit count, so INT32_MAX is the largest allowed length. The result
// counts the 4 prefix bytes plus the data.
sqldb::Result<std::size_t> PacketBuffer::writeBytes32(ByteView b) {
  if (b.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return sqldb::fail(tooLong("writeBytes32", b.size()));
  }
  writeInt32(static_cast<std::int32_t>(b.size()));
  return 4 + writeBytes(b);
}

// The prefix is unsigned 16-bit, so 65535 bytes is the most allowed. The result includes the 2
// prefix bytes.
sqldb::Result<std::size_t> PacketBuffer::writeBytes16(ByteView b) {
  if (b.size() > std::numeric_limits<std::uint16_t>::max()) {
    return sqldb::fail(tooLong("writeBytes16", b.size()));
  }
  writeUint16(static_cast<std::uint16_t>(b.size()));
  return 2 + writeBytes(b);
}

// The result counts the terminator, so "ab" yields 3.
std::size_t PacketBuffer::writeBytesNul(ByteView b) {
  std::size_t n = writeBytes(b);
  return n + writeUint8(0);
}

namespace {

// Encoded bytes of `s`: from the connection's shared buffer when there is a
// connection (no copy), else into `scratch`.
sqldb::Result<ByteView> encodeFor(std::string_view s, std::string_view charset,
                                  TextConnection* conn, Bytes& scratch) {
  // With a connection, the view points into the connection's shared buffer and is valid only until
  // its next conversion. Without one, `scratch` owns the bytes, so the caller must keep it alive
  // until the write.
  if (conn != nullptr) return encodeTextShared(s, charset, *conn);
  SQLDB_ASSIGN_OR_RETURN(scratch, encodeText(s, charset, nullptr));
  return ByteView(scratch);
}

}  // namespace

// The encoded view is copied into the buffer by writeBytes32 before any other conversion can reuse
// the shared buffer.
sqldb::Result<std::size_t> PacketBuffer::writeString32(std::string_view s, std::string_view charset,
                                                       TextConnection* conn) {
  Bytes scratch;
  SQLDB_ASSIGN_OR_RETURN(ByteView b, encodeFor(s, charset, conn, scratch));
  return writeBytes32(b);
}

sqldb::Result<std::size_t> PacketBuffer::writeString16(std::string_view s, std::string_view charset,
                                                       TextConnection* conn) {
  Bytes scratch;
  SQLDB_ASSIGN_OR_RETURN(ByteView b, encodeFor(s, charset, conn, scratch));
  return writeBytes16(b);
}

sqldb::Result<std::size_t> PacketBuffer::writeStringNul(std::string_view s,
                                                        std::string_view charset,
                                                        TextConnection* conn) {
  Bytes scratch;
  SQLDB_ASSIGN_OR_RETURN(ByteView b, encodeFor(s, charset, conn, scratch));
  return writeBytesNul(b);
}

sqldb::Result<ByteView> PacketBuffer::readView(std::size_t n, std::string_view what) {
  return readSpan(n, what, {});
}

// Fails without moving offset_. The returned view points into data_ and stays valid only until a
// write reallocates it.
sqldb::Result<ByteView> PacketBuffer::readSpan(std::size_t n, std::string_view op,
                                               std::string_view field) {
  if (remaining() < n || offset_ > length_) {
    return sqldb::fail(malformedRead(op, field, offset_, n, length_));
  }
  ByteView v(data_.get() + offset_, n);
  offset_ += n;
  return v;
}

// On any failure, offset_ returns to `start`, before the prefix, so the whole field counts as
// unread. Example: a prefix of -1 read at offset 8 for field "name" gives "readBytes32 of name
// length -1 at offset 8".
sqldb::Result<ByteView> PacketBuffer::readLengthPrefixed(std::int64_t n, std::size_t start,
                                                         std::string_view op,
                                                         std::string_view field) {
  if (n < 0) {
    offset_ = start;
    return sqldb::fail(
        malformedFrame(fmt::format("{} length {} at offset {}", readLabel(op, field), n, start)));
  }
  auto v = readSpan(static_cast<std::size_t>(n), op, field);
  if (!v) offset_ = start;
  return v;
}

sqldb::Result<ByteView> PacketBuffer::readView32(std::string_view field) {
  const std::size_t start = offset_;
  // A failure reading the prefix itself leaves offset_ as that read left it. The label names the
  // prefix read.
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, read<std::int32_t>("readBytes32 length", field));
  return readLengthPrefixed(n, start, "readBytes32", field);
}

sqldb::Result<ByteView> PacketBuffer::readView16(std::string_view field) {
  const std::size_t start = offset_;
  SQLDB_ASSIGN_OR_RETURN(std::int16_t n, read<std::int16_t>("readBytes16 length", field));
  return readLengthPrefixed(n, start, "readBytes16", field);
}

sqldb::Result<Bytes> PacketBuffer::readBytes(std::size_t n, std::string_view field) {
  SQLDB_ASSIGN_OR_RETURN(ByteView v, readSpan(n, "readBytes", field));
  return Bytes(v.begin(), v.end());
}

sqldb::Result<Bytes> PacketBuffer::readBytes32(std::string_view field) {
  SQLDB_ASSIGN_OR_RETURN(ByteView v, readView32(field));
  return Bytes(v.begin(), v.end());
}

sqldb::Result<Bytes> PacketBuffer::readBytes16(std::string_view field) {
  SQLDB_ASSIGN_OR_RETURN(ByteView v, readView16(field));
  return Bytes(v.begin(), v.end());
}

sqldb::Result<std::string> PacketBuffer::decodeView(sqldb::Result<ByteView> view,
                                                    std::string_view charset,
                                                    TextConnection* conn) {
  if (!view) return sqldb::fail(view.error());
  return decodeText(*view, charset, conn);
}

sqldb::Result<std::string> PacketBuffer::readStringN(std::size_t n, std::string_view charset,
                                                     TextConnection* conn, std::string_view field) {
  return decodeView(readSpan(n, "readStringN", field), charset, conn);
}

sqldb::Result<std::string> PacketBuffer::readString32(std::string_view charset,
                                                      TextConnection* conn,
                                                      std::string_view field) {
  return decodeView(readView32(field), charset, conn);
}

sqldb::Result<std::string> PacketBuffer::readString16(std::string_view charset,
                                                      TextConnection* conn,
                                                      std::string_view field) {
  return decodeView(readView16(field), charset, conn);
}

sqldb::Result<std::string> PacketBuffer::readString8(std::string_view charset, TextConnection* conn,
                                                     std::string_view field) {
  const std::size_t start = offset_;
  // An unsigned 8-bit prefix is never negative, so the length is 0 to 255.
  SQLDB_ASSIGN_OR_RETURN(std::uint8_t n, read<std::uint8_t>("readString8 length", field));
  return decodeView(readLengthPrefixed(n, start, "readString8", field), charset, conn);
}

// Appends up to n bytes after the current length_ and returns how many bytes arrived. An end of
// stream that delivers bytes returns fewer than n. An error trims length_ to the bytes actually
// received.
sqldb::Result<std::size_t> PacketBuffer::readFrom(ByteReader& stream, std::size_t n) {
  const std::size_t start = length_;
  std::size_t got = 0;
  while (got < n) {
    // `n` is often a peer's word (a frame's body length): room is made as
    // bytes arrive, at most doubling what already came, so a claim of
    // gigabytes backed by a few bytes allocates a few bytes.
    if (length_ == start + got) grow(std::min(n - got, std::max(got, kReadFromStep)));
    ReadChunk r = stream.read({data_.get() + start + got, length_ - start - got});
    // The count is clamped to the room offered, so a stream that reports more than it was given
    // cannot push length_ past the bytes filled.
    got += std::min(r.count, length_ - start - got);
    if (r.error) {
      length_ = start + got;
      return sqldb::fail(communicationError(*r.error));
    }
    if (r.eof) {
      length_ = start + got;
      if (r.count == 0) return sqldb::fail(communicationError(sqldb::Error("EOF")));
      return got;
    }
  }
  return n;
}

// Reports length_ as the size written, not a count returned by the stream.
sqldb::Result<std::size_t> PacketBuffer::writeTo(ByteWriter& stream) const {
  auto written = stream.write(bytes());
  if (!written) return sqldb::fail(communicationError(written.error()));
  return length_;
}

}  // namespace dm::proto
