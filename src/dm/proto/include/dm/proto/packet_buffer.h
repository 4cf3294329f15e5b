#pragma once
// PacketBuffer: the one growable frame buffer of a connection.
//
// Every request is assembled in it and every response is received into it.
// `length` is the write end: writes append there. `offset` is the read
// position, counted from the first byte of the frame (header included):
// reads start there and advance it. The get*/put* operations work at an
// absolute position inside the current length and move neither end.
// Every integer is little-endian.
//
// Growth: when capacity < length + n, a new array of capacity
// max(2 x capacity, length + n) replaces the old one (contents copied, the
// rest zeroed). The buffer never shrinks, so once the largest frame of a
// connection has been seen no operation allocates. Bytes that become part
// of the buffer by growing within the capacity are not cleared: they may
// hold bytes of an earlier frame, and every writer fills what it appends.
//
// Reads never touch bytes outside [0, length): a read past the end, a
// negative length prefix or a position outside the frame fails with the
// malformed-frame error (wire_error.h) naming the operation and, when the
// caller gives one, the field being read: "readInt32 of row count needs 4
// bytes at offset 70 of 72". The field is a string_view of the caller's
// (a literal, as a rule) that is looked at only when the read fails, so
// naming it costs a successful read nothing.
//
// Owned by one connection's transport and used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dm/proto/byte_codec.h"
#include "dm/proto/byte_stream.h"
#include "dm/proto/bytes.h"
#include "dm/proto/frame_layout.h"
#include "dm/proto/text_codec.h"
#include "sqldb/result.h"

namespace dm::proto {

class PacketBuffer {
 public:
  explicit PacketBuffer(std::size_t capacity = frame::kInitialBufferCapacity);
  PacketBuffer(PacketBuffer&&) noexcept = default;
  PacketBuffer& operator=(PacketBuffer&&) noexcept = default;
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t offset() const { return offset_; }
  // Moves the read position; a position past the length makes the next
  // read fail.
  void setOffset(std::size_t offset) { offset_ = offset; }
  // Bytes between the read position and the length (0 when past it).
  std::size_t remaining() const { return offset_ < length_ ? length_ - offset_ : 0; }

  // The frame bytes [0, length). Valid until the next growth.
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  ByteView bytes() const { return ByteView(data_.get(), length_); }
  std::span<std::uint8_t> mutableBytes() { return {data_.get(), length_}; }

  // Extends the length by n (growth rule above); the new bytes are not
  // cleared.
  void grow(std::size_t n);
  // onLength && forward: grow(n); onLength && !forward: length - n;
  // otherwise offset + n or offset - n. Fails (changing nothing) on a
  // negative n, and when the length or the offset would leave [0, length].
  sqldb::Result<void> skip(std::int64_t n, bool onLength, bool forward);
  // Cuts the length to `length` (no effect when it is not shorter).
  void truncate(std::size_t length);
  // Zeroes every byte within the length and sets the length to 0; the read
  // offset is left as it is.
  void clear();

  // Appends; each returns the number of bytes appended.
  std::size_t writeInt8(std::int8_t v) { return append(v); }
  std::size_t writeUint8(std::uint8_t v) { return append(v); }
  std::size_t writeInt16(std::int16_t v) { return append(v); }
  std::size_t writeInt32(std::int32_t v) { return append(v); }
  std::size_t writeInt64(std::int64_t v) { return append(v); }
  std::size_t writeUint16(std::uint16_t v) { return append(v); }
  std::size_t writeUint32(std::uint32_t v) { return append(v); }
  std::size_t writeUint64(std::uint64_t v) { return append(v); }
  std::size_t writeFloat32(float v) { return append(v); }
  std::size_t writeFloat64(double v) { return append(v); }
  // The bytes, unprefixed.
  std::size_t writeBytes(ByteView b);
  // int32 length, then the bytes. Fails with ECGO_DATA_TOO_LONG (writing
  // nothing) when the length does not fit its prefix.
  sqldb::Result<std::size_t> writeBytes32(ByteView b);
  // uint16 length, then the bytes; ECGO_DATA_TOO_LONG above 65535 bytes.
  sqldb::Result<std::size_t> writeBytes16(ByteView b);
  // The bytes, then one zero byte.
  std::size_t writeBytesNul(ByteView b);
  // encodeText, then as the bytes variant of the same suffix.
  sqldb::Result<std::size_t> writeString32(std::string_view s, std::string_view charset,
                                           TextConnection* conn);
  sqldb::Result<std::size_t> writeString16(std::string_view s, std::string_view charset,
                                           TextConnection* conn);
  sqldb::Result<std::size_t> writeStringNul(std::string_view s, std::string_view charset,
                                            TextConnection* conn);

  // Read at the offset and advance by the width.
  sqldb::Result<std::int8_t> readInt8(std::string_view field = {}) {
    return read<std::int8_t>("readInt8", field);
  }
  sqldb::Result<std::int16_t> readInt16(std::string_view field = {}) {
    return read<std::int16_t>("readInt16", field);
  }
  sqldb::Result<std::int32_t> readInt32(std::string_view field = {}) {
    return read<std::int32_t>("readInt32", field);
  }
  sqldb::Result<std::int64_t> readInt64(std::string_view field = {}) {
    return read<std::int64_t>("readInt64", field);
  }
  sqldb::Result<std::uint8_t> readUint8(std::string_view field = {}) {
    return read<std::uint8_t>("readUint8", field);
  }
  sqldb::Result<std::uint16_t> readUint16(std::string_view field = {}) {
    return read<std::uint16_t>("readUint16", field);
  }
  sqldb::Result<std::uint32_t> readUint32(std::string_view field = {}) {
    return read<std::uint32_t>("readUint32", field);
  }
  sqldb::Result<std::uint64_t> readUint64(std::string_view field = {}) {
    return read<std::uint64_t>("readUint64", field);
  }
  sqldb::Result<float> readFloat32(std::string_view field = {}) {
    return read<float>("readFloat32", field);
  }
  sqldb::Result<double> readFloat64(std::string_view field = {}) {
    return read<double>("readFloat64", field);
  }

  // Copies of the next bytes: n bytes; an int32 length prefix and that
  // many bytes; an int16 length prefix (0..32767) and that many bytes.
  sqldb::Result<Bytes> readBytes(std::size_t n, std::string_view field = {});
  sqldb::Result<Bytes> readBytes32(std::string_view field = {});
  sqldb::Result<Bytes> readBytes16(std::string_view field = {});
  // The same without a copy: views into the buffer, valid until the buffer
  // next grows or is cleared. readView's errors name `what` alone (callers
  // give the field there).
  sqldb::Result<ByteView> readView(std::size_t n, std::string_view what = "readView");
  sqldb::Result<ByteView> readView32(std::string_view field = {});
  sqldb::Result<ByteView> readView16(std::string_view field = {});

  // Texts: the next n bytes; an int32, int16 or uint8 length prefix and that
  // many bytes; each through decodeText.
  sqldb::Result<std::string> readStringN(std::size_t n, std::string_view charset,
                                         TextConnection* conn, std::string_view field = {});
  sqldb::Result<std::string> readString32(std::string_view charset, TextConnection* conn,
                                          std::string_view field = {});
  sqldb::Result<std::string> readString16(std::string_view charset, TextConnection* conn,
                                          std::string_view field = {});
  sqldb::Result<std::string> readString8(std::string_view charset, TextConnection* conn,
                                         std::string_view field = {});

  // Absolute access inside [0, length); neither end moves.
  sqldb::Result<std::int8_t> getInt8At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::int8_t>(pos, "getInt8At", field);
  }
  sqldb::Result<std::int16_t> getInt16At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::int16_t>(pos, "getInt16At", field);
  }
  sqldb::Result<std::int32_t> getInt32At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::int32_t>(pos, "getInt32At", field);
  }
  sqldb::Result<std::int64_t> getInt64At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::int64_t>(pos, "getInt64At", field);
  }
  sqldb::Result<std::uint8_t> getUint8At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::uint8_t>(pos, "getUint8At", field);
  }
  sqldb::Result<std::uint16_t> getUint16At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::uint16_t>(pos, "getUint16At", field);
  }
  sqldb::Result<std::uint32_t> getUint32At(std::size_t pos, std::string_view field = {}) const {
    return getAt<std::uint32_t>(pos, "getUint32At", field);
  }
  sqldb::Result<void> putInt8At(std::size_t pos, std::int8_t v) {
    return putAt(pos, v, "putInt8At");
  }
  sqldb::Result<void> putInt16At(std::size_t pos, std::int16_t v) {
    return putAt(pos, v, "putInt16At");
  }
  sqldb::Result<void> putInt32At(std::size_t pos, std::int32_t v) {
    return putAt(pos, v, "putInt32At");
  }
  sqldb::Result<void> putInt64At(std::size_t pos, std::int64_t v) {
    return putAt(pos, v, "putInt64At");
  }
  sqldb::Result<void> putUint8At(std::size_t pos, std::uint8_t v) {
    return putAt(pos, v, "putUint8At");
  }
  sqldb::Result<void> putUint32At(std::size_t pos, std::uint32_t v) {
    return putAt(pos, v, "putUint32At");
  }

  // Appends exactly n bytes read from `stream` and returns n. When the
  // stream ends early together with a read that returned bytes, the length
  // is cut to what arrived and that count is returned (the frame is then
  // short and the reads decoding it fail). A failed read, or an end with no
  // byte, is a communication error marked bad_connection; the length then
  // keeps only the bytes that did arrive.
  sqldb::Result<std::size_t> readFrom(ByteReader& stream, std::size_t n);
  // Writes bytes [0, length) in one write call; a failure is a
  // communication error marked bad_connection.
  sqldb::Result<std::size_t> writeTo(ByteWriter& stream) const;

 private:
  template <codec::WireScalar T>
  std::size_t append(T v) {
    grow(sizeof(T));
    codec::store<T>(data_.get() + length_ - sizeof(T), v);
    return sizeof(T);
  }
  static constexpr std::size_t kReadFromStep = std::size_t{64} << 10;

  template <codec::WireScalar T>
  sqldb::Result<T> read(std::string_view op, std::string_view field) {
    if (remaining() < sizeof(T))
      return sqldb::fail(malformedRead(op, field, offset_, sizeof(T), length_));
    T v = codec::load<T>(data_.get() + offset_);
    offset_ += sizeof(T);
    return v;
  }
  template <codec::WireScalar T>
  sqldb::Result<T> getAt(std::size_t pos, std::string_view op, std::string_view field) const {
    if (pos > length_ || length_ - pos < sizeof(T)) {
      return sqldb::fail(malformedRead(op, field, pos, sizeof(T), length_));
    }
    return codec::load<T>(data_.get() + pos);
  }
  sqldb::Result<ByteView> readSpan(std::size_t n, std::string_view op, std::string_view field);
  // The n bytes after a length prefix read from `start`; on failure the
  // offset goes back to `start`.
  sqldb::Result<ByteView> readLengthPrefixed(std::int64_t n, std::size_t start, std::string_view op,
                                             std::string_view field);
  template <codec::WireScalar T>
  sqldb::Result<void> putAt(std::size_t pos, T v, std::string_view what) {
    return codec::put<T>(mutableBytes(), pos, v, what);
  }
  sqldb::Result<std::string> decodeView(sqldb::Result<ByteView> view, std::string_view charset,
                                        TextConnection* conn);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::size_t touched_ = 0;  // [0, touched_) zeroed or written; the rest uninitialised
  std::size_t offset_ = 0;
};

}  // namespace dm::proto
