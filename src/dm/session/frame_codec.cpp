/*
 * Frames each request and reply. Sending runs begin (clears the buffer, leaving a zeroed header),
 * the message's own writes after the header, finish_header (statement handle, command, body
 * length), then write, whose seal compresses the body, encrypts it, bounds the size and adds a CRC
 * trailer or a header check byte. Receiving runs read (header, then exactly the announced body)
 * and open, which checks the CRC or check byte, decrypts, then inflates. open undoes seal's steps
 * in reverse order. Both directions share the session's mode_ and reuse the packed_ and scratch_
 * buffers, so a codec serves one exchange at a time.
 */
#include "dm/session/frame_codec.h"

#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/compression.h"
#include "dm/proto/frame_layout.h"
#include "dm/proto/wire_error.h"
#include "dm/security/digest_mismatch.h"

namespace dm::session {

namespace frame = dm::proto::frame;
namespace codec = dm::proto::codec;
using dm::proto::ByteView;

namespace {

// Body bytes are taken from the stream in steps of this size, so a header
// that announces a huge body costs memory only as the bytes really arrive.
constexpr std::size_t kReadStep = 1 << 16;

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// t[0][i] is the CRC of the single byte i; each t[s][i] pushes t[s-1][i] through one more zero
// byte, so checksumOf can fold eight input bytes per step, one table per byte position.
constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}

// Being constexpr, the tables are built during compilation, not at startup.
constexpr CrcTables kCrc = make_crc_tables();

std::int32_t body_length_of(const PacketBuffer& buf) {
  return codec::load<std::int32_t>(buf.data() + frame::kBodyLengthOffset);
}
void set_body_length(PacketBuffer& buf, std::int32_t n) {
  codec::store<std::int32_t>(buf.data() + frame::kBodyLengthOffset, n);
}

// Keeps the cause's text after a tab and marks the failure bad_connection, so the session is
// dropped rather than reused.
sqldb::Error pipeline_error(const sqldb::Error& cause) {
  return dm::raise(ECGO_COMMUNITION_ERROR, "\t" + cause.text(), sqldb::Marker::bad_connection);
}

sqldb::Error check_error() {
  return dm::raise(ECGO_MSG_CHECK_ERROR, {}, sqldb::Marker::bad_connection);
}

// Appends exactly n bytes from `in` to `buf`.
sqldb::Result<void> fill(Transport& in, PacketBuffer& buf, std::size_t n) {
  // Grows the buffer by at most kReadStep bytes per step. For example, n = 150000 takes steps of
  // 65536, 65536 and 18928. On an error or end of stream, the buffer is cut back to the bytes
  // actually received.
  while (n > 0) {
    std::size_t step = n < kReadStep ? n : kReadStep;
    std::size_t at = buf.length();
    buf.grow(step);
    std::size_t got = 0;
    while (got < step) {
      auto r = in.read_some({buf.data() + at + got, step - got});
      if (!r) {
        buf.truncate(at + got);
        return sqldb::fail(dm::proto::communicationError(r.error()));
      }
      // A zero-byte read is end of stream. It is plain "EOF" only when the buffer is still empty,
      // that is, no byte of the frame arrived.
      if (*r == 0) {
        buf.truncate(at + got);
        return sqldb::fail(dm::proto::communicationError(
            sqldb::Error(buf.length() == 0 ? "EOF" : "unexpected EOF")));
      }
      got += *r;
    }
    n -= step;
  }
  return sqldb::ok();
}

}  // namespace

void FrameCodec::begin(PacketBuffer& buf) {
  // Every writer fills what it appends, so the last response (a whole
  // fetch window) need not be zeroed first: only the header is.
  buf.truncate(0);
  buf.setOffset(0);
  buf.grow(frame::kHeaderSize);
  std::memset(buf.data(), 0, frame::kHeaderSize);
}

// Runs after the body is written. The body length is everything past the header, so a 20-byte body
// gives 20.
void FrameCodec::finish_header(PacketBuffer& buf, std::int32_t stmt_handle, std::int16_t command) {
  codec::store<std::int32_t>(buf.data() + frame::kStmtHandleOffset, stmt_handle);
  codec::store<std::int16_t>(buf.data() + frame::kCommandOffset, command);
  set_body_length(buf, static_cast<std::int32_t>(buf.length() - frame::kHeaderSize));
}

std::int16_t FrameCodec::command_of(const PacketBuffer& buf) {
  return codec::load<std::int16_t>(buf.data() + frame::kCommandOffset);
}

// XOR of the first kCheckedHeaderBytes header bytes. The span must hold at least that many.
std::uint8_t FrameCodec::check_byte(std::span<const std::uint8_t> header) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < frame::kCheckedHeaderBytes; ++i) x ^= header[i];
  return x;
}

// Starts from all ones and inverts at the end. It takes eight bytes per loop through the sliced
// tables, then the remaining zero to seven bytes one at a time.
std::uint32_t FrameCodec::checksumOf(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint32_t lo = crc ^ codec::load<std::uint32_t>(p);
    std::uint32_t hi = codec::load<std::uint32_t>(p + 4);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
          kCrc[4][lo >> 24] ^ kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^
          kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

// Keeps the header and appends the optional 32-bit plain length, then the body. The length field
// is then reset to match.
sqldb::Result<void> FrameCodec::replace_body(PacketBuffer& buf, std::span<const std::uint8_t> body,
                                             bool length_prefix, std::uint32_t plain_length) {
  buf.truncate(frame::kHeaderSize);
  if (length_prefix) buf.writeInt32(static_cast<std::int32_t>(plain_length));
  buf.writeBytes(body);
  set_body_length(buf, static_cast<std::int32_t>(buf.length() - frame::kHeaderSize));
  return sqldb::ok();
}

// The order is compress, encrypt, size check, then integrity. In mode 2 a body of
// kCompressThreshold + 1 bytes is compressed and one of exactly kCompressThreshold bytes is not.
// The cipher covers the length prefix too, and the compress flag is a header byte outside the
// encrypted part.
sqldb::Result<void> FrameCodec::seal(PacketBuffer& buf) {
  std::int32_t body_length = body_length_of(buf);
  if (body_length > 0) {
    bool compress =
        mode_.compress == 1 || (mode_.compress == 2 && body_length > frame::kCompressThreshold);
    if (compress) {
      dm::proto::CompressInto(buf.bytes().subspan(frame::kHeaderSize), mode_.compress_id, packed_);
      SQLDB_RETURN_IF_ERROR(
          replace_body(buf, packed_, true, static_cast<std::uint32_t>(body_length)));
      buf.data()[frame::kCompressFlagOffset] = 1;
    }
    if (mode_.cipher != nullptr) {
      auto sealed = mode_.cipher->Encrypt(buf.bytes().subspan(frame::kHeaderSize), true, scratch_);
      if (!sealed) return sqldb::fail(pipeline_error(sealed.error()));
      SQLDB_RETURN_IF_ERROR(replace_body(buf, scratch_, false, 0));
    }
  }
  // The bound applies before any CRC trailer is added; read's limit allows for that trailer.
  if (static_cast<std::int64_t>(buf.length()) > frame::kMaxFrameLength) {
    return sqldb::fail(dm::raise(ECGO_MSG_TOO_LONG));
  }
  if (mode_.crc) {
    // The length grows by the trailer before checksumming, so the CRC covers the header as sent.
    // The check byte is likewise computed last, over the final header.
    set_body_length(buf, body_length_of(buf) + static_cast<std::int32_t>(frame::kCrcTrailerSize));
    std::uint32_t crc = checksumOf(buf.bytes());
    buf.writeUint32(crc);
  } else {
    buf.data()[frame::kCheckByteOffset] = check_byte(buf.bytes());
  }
  return sqldb::ok();
}

// Seals in place, so after a failed write the buffer holds the sealed frame, not the plain one.
sqldb::Result<void> FrameCodec::write(Transport& out, PacketBuffer& buf) {
  SQLDB_RETURN_IF_ERROR(seal(buf));
  auto written = out.write_all(buf.bytes());
  if (!written) return sqldb::fail(dm::proto::communicationError(written.error()));
  return sqldb::ok();
}

sqldb::Result<void> FrameCodec::read(Transport& in, PacketBuffer& buf) {
  buf.clear();
  buf.setOffset(0);
  SQLDB_RETURN_IF_ERROR(fill(in, buf, frame::kHeaderSize));
  // Outside CRC mode the header is protected on its own: refuse a damaged
  // one before trusting its length.
  if (!mode_.crc && check_byte(buf.bytes()) != buf.data()[frame::kCheckByteOffset]) {
    return sqldb::fail(check_error());
  }
  std::int32_t body_length = body_length_of(buf);
  // Mirrors seal's bound: the body limit is the maximum frame less the header, plus the trailer
  // when CRC is on. A negative length is refused.
  std::int64_t limit = frame::kMaxFrameLength - static_cast<std::int64_t>(frame::kHeaderSize) +
                       (mode_.crc ? static_cast<std::int64_t>(frame::kCrcTrailerSize) : 0);
  if (body_length < 0 || body_length > limit) {
    return sqldb::fail(dm::proto::malformedFrame(fmt::format("frame body length {}", body_length)));
  }
  SQLDB_RETURN_IF_ERROR(fill(in, buf, static_cast<std::size_t>(body_length)));
  return open(buf);
}

// Requires the body length field to match the bytes present exactly.
sqldb::Result<void> FrameCodec::open(PacketBuffer& buf) {
  buf.setOffset(0);
  if (buf.length() < frame::kHeaderSize) {
    return sqldb::fail(
        dm::proto::malformedFrame("frame header", 0, frame::kHeaderSize, buf.length()));
  }
  std::int32_t body_length = body_length_of(buf);
  if (body_length < 0 ||
      static_cast<std::size_t>(body_length) != buf.length() - frame::kHeaderSize) {
    return sqldb::fail(
        dm::proto::malformedFrame(fmt::format("frame body length {} with {} body bytes",
                                              body_length, buf.length() - frame::kHeaderSize)));
  }
  if (mode_.crc) {
    if (static_cast<std::size_t>(body_length) < frame::kCrcTrailerSize)
      return sqldb::fail(check_error());
    std::size_t end = buf.length() - frame::kCrcTrailerSize;
    // The CRC is checked before the length is rewritten, since seal computed it over the header
    // with the trailer counted.
    std::uint32_t expected = codec::load<std::uint32_t>(buf.data() + end);
    if (expected != checksumOf(buf.bytes().first(end))) return sqldb::fail(check_error());
    body_length -= static_cast<std::int32_t>(frame::kCrcTrailerSize);
    set_body_length(buf, body_length);
    std::memset(buf.data() + end, 0, frame::kCrcTrailerSize);
    buf.truncate(end);
  } else if (check_byte(buf.bytes()) != buf.data()[frame::kCheckByteOffset]) {
    return sqldb::fail(check_error());
  }
  // Whatever its header claims (a startup command included), a frame is read
  // in the session's mode: a header field the digest does not cover must not
  // decide whether the digest is checked.
  if (body_length < 1) return sqldb::ok();

  // Decrypts before inflating, the reverse of seal. A digest mismatch keeps its own error, marked
  // bad_connection; other cipher failures are wrapped.
  if (mode_.cipher != nullptr) {
    auto plain = mode_.cipher->Decrypt(buf.bytes().subspan(frame::kHeaderSize), true, scratch_);
    if (!plain) {
      const sqldb::Error& e = plain.error();
      if (dm::security::isDigestMismatch(e))
        return sqldb::fail(e.marked(sqldb::Marker::bad_connection));
      return sqldb::fail(pipeline_error(e));
    }
    SQLDB_RETURN_IF_ERROR(replace_body(buf, scratch_, false, 0));
    body_length = body_length_of(buf);
  }
  // Mode 1 always inflates, while mode 2 follows the header flag seal sets.
  bool compressed =
      mode_.compress == 1 || (mode_.compress == 2 && buf.data()[frame::kCompressFlagOffset] == 1);
  if (compressed && body_length > 0) {
    // A compressed body must at least hold its 32-bit plain-length prefix.
    if (static_cast<std::size_t>(body_length) < frame::kUncompressedLengthSize) {
      return sqldb::fail(dm::proto::malformedFrame("compressed body length", frame::kHeaderSize,
                                                   frame::kUncompressedLengthSize, buf.length()));
    }
    std::int32_t announced = codec::load<std::int32_t>(buf.data() + frame::kHeaderSize);
    if (announced < 0 || static_cast<std::size_t>(announced) > dm::proto::kMaxUncompressedLength) {
      return sqldb::fail(
          dm::proto::malformedFrame(fmt::format("compressed body announces {} bytes", announced)));
    }
    // Inflating stops at the announced size, so a small body cannot make
    // the client hold more than the peer owned up to.
    auto plain = dm::proto::UnCompressInto(
        buf.bytes().subspan(frame::kHeaderSize + frame::kUncompressedLengthSize), mode_.compress_id,
        packed_, static_cast<std::size_t>(announced));
    if (!plain) {
      // Failures already marked bad_connection pass through unchanged.
      if (plain.error().is(sqldb::Marker::bad_connection)) return sqldb::fail(plain.error());
      return sqldb::fail(pipeline_error(plain.error()));
    }
    // The announced size is the one cross-check a compressed body carries;
    // a mismatch means the frame was damaged or the peer is out of step.
    if (static_cast<std::size_t>(announced) != packed_.size()) {
      return sqldb::fail(dm::proto::malformedFrame(
          fmt::format("compressed body announces {} bytes, holds {}", announced, packed_.size())));
    }
    // The inflated bytes replace the body without a prefix, so the body length becomes the plain
    // size.
    SQLDB_RETURN_IF_ERROR(replace_body(buf, packed_, false, 0));
  }
  // Resets the read position so decoding starts at the frame's beginning.
  buf.setOffset(0);
  return sqldb::ok();
}

}  // namespace dm::session
