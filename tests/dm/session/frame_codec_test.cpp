/*
 * Tests FrameCodec's wire format for request and response frames: the 64-byte header, the check
 * byte, the CRC-32 trailer, compression and body encryption. Frames are built with request()
 * through begin and finish_header, then passed through seal and open directly, or read from a
 * ScriptedTransport that replays set bytes. The header offsets checked here are: statement at 0,
 * command at 4, body length at 6, compress flag at 18 and check byte at 19. zlib is called
 * directly to check what the codec writes and to build bodies it must read. A table of broken
 * frames checks that each read error carries the bad_connection marker.
 */
#include "dm/session/frame_codec.h"

#include <zlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dm/security/symm_cipher.h"
#include "dm/session/command.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using testing::ByteVec;
using testing::dm_code;
using testing::LE;

// Copies the frame bytes so whole frames can be compared with EXPECT_EQ.
ByteVec bytes_of(const PacketBuffer& buf) {
  return ByteVec(buf.bytes().begin(), buf.bytes().end());
}

// A request frame with `body_size` body bytes of a repeating pattern.
PacketBuffer request(std::int16_t command, std::int32_t stmt, std::size_t body_size) {
  // begin sets up room for the header; finish_header is called last because it writes the
  // statement, the command and a body length that is only known after the body has been written.
  PacketBuffer buf;
  FrameCodec::begin(buf);
  // The seven-letter repeating pattern compresses well, so compressed bodies are clearly smaller
  // than plain ones.
  for (std::size_t i = 0; i < body_size; ++i)
    buf.writeUint8(static_cast<std::uint8_t>('a' + i % 7));
  FrameCodec::finish_header(buf, stmt, command);
  return buf;
}

// zlib's own crc32 is the reference value the codec's checksum and trailer must match.
std::uint32_t zlib_crc(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

ByteVec zlib_inflate(const std::uint8_t* p, std::size_t n, std::size_t expect) {
  ByteVec out(expect);
  // The output buffer is sized to the length the frame announced. uncompress must return Z_OK, and
  // the vector is cut to the bytes actually produced.
  uLongf len = expect;
  EXPECT_EQ(uncompress(out.data(), &len, p, n), Z_OK);
  out.resize(len);
  return out;
}

std::unique_ptr<dm::security::SymmCipher> aes_cbc() {
  ByteVec key(64);
  // A fixed key pattern makes every run build the same cipher, so the tests can be repeated.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return std::move(*dm::security::NewSymmCipher(514, key));
}

TEST(FrameCodec, RequestHeadersFollowTheFrameTable) {
  FrameCodec codec;
  // A rollback: no body, no statement.
  PacketBuffer rollback = request(CMD_ROLLBACK, 0, 0);
  ASSERT_TRUE(codec.seal(rollback));
  // Command 9 with no statement and no body gives a check byte of 0 ^ 0x09 ^ 0 = 0x09.
  ByteVec want = testing::header(9, 0, 0);
  want[19] = 0x09;
  EXPECT_EQ(bytes_of(rollback), want);

  // Statement 7, command 5, 16 body bytes: check byte = 07 ^ 05 ^ 10.
  PacketBuffer prepare = request(CMD_PREPARE, 7, 16);
  ASSERT_TRUE(codec.seal(prepare));
  ByteVec got = bytes_of(prepare);
  // The sealed frame is 80 bytes: the 64-byte header plus 16 body bytes, with nothing added when
  // no mode is set.
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(ByteVec(got.begin(), got.begin() + 10),
            (ByteVec{0x07, 0, 0, 0, 0x05, 0, 0x10, 0, 0, 0}));
  EXPECT_EQ(got[18], 0);
  EXPECT_EQ(got[19], 0x12);
}

TEST(FrameCodec, ChecksumIsStandardCrc32) {
  const std::string check = "123456789";
  // This is the standard CRC-32 check value for the string "123456789".
  EXPECT_EQ(
      FrameCodec::checksumOf({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
      0xCBF43926u);
  std::mt19937 rng(7);
  ByteVec data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Because 13 and 8 share no factor, the steps 0, 13, 26, … through 299 cover all eight
  // remainders mod 8.
  for (std::size_t n = 0; n <= data.size(); n += 13) {  // every remainder of the 8-byte steps
    EXPECT_EQ(FrameCodec::checksumOf({data.data(), n}), zlib_crc(data.data(), n)) << n;
  }
}

TEST(FrameCodec, CrcModeCountsAndAppendsTheTrailer) {
  FrameCodec codec(FrameMode{.crc = true});
  PacketBuffer buf = request(CMD_PREPARE, 1, 10);
  ASSERT_TRUE(codec.seal(buf));
  ByteVec got = bytes_of(buf);
  // The 78 bytes are 64 for the header, 10 for the body and 4 for the little-endian CRC of the 74
  // bytes before the trailer.
  ASSERT_EQ(got.size(), 78u);
  EXPECT_EQ(got[6], 14);  // bodyLength includes the trailer
  EXPECT_EQ(got[19], 0);  // no check byte in CRC mode
  std::uint32_t trailer =
      got[74] | got[75] << 8 | got[76] << 16 | static_cast<std::uint32_t>(got[77]) << 24;
  EXPECT_EQ(trailer, zlib_crc(got.data(), 74));

  // Received back, the trailer is gone and bodyLength is 4 smaller.
  ASSERT_TRUE(codec.open(buf));
  EXPECT_EQ(buf.length(), 74u);
  EXPECT_EQ(*buf.getInt32At(6), 10);
}

struct CompressCase {
  std::int32_t mode;
  std::int16_t command;
  std::size_t body;
  bool compressed;
};

TEST(FrameCodec, CompressionFollowsModeAndSizeWhateverTheCommand) {
  // Mode 2 compresses only bodies larger than 8192 bytes, so 9000 is compressed and 8192 is not.
  // Mode 1 compresses any non-empty body, including a startup frame, and mode 0 never compresses.
  // An empty body stays plain in mode 1.
  const CompressCase cases[] = {
      {2, CMD_EXECUTE, 9000, true}, {2, CMD_EXECUTE, 8192, false}, {1, CMD_EXECUTE, 10, true},
      {1, CMD_ROLLBACK, 0, false},  {1, CMD_STARTUP, 100, true},   {0, CMD_EXECUTE, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << c.mode << " command " << c.command << " body " << c.body);
    FrameCodec codec(FrameMode{.compress = c.mode, .compress_id = 2});
    PacketBuffer plain = request(c.command, 0, c.body);
    // The expected body is cut from a second, identical frame that is never sealed, because seal
    // rewrites buf in place.
    ByteVec body(plain.bytes().begin() + 64, plain.bytes().end());
    PacketBuffer buf = request(c.command, 0, c.body);
    ASSERT_TRUE(codec.seal(buf));
    ByteVec got = bytes_of(buf);
    // Body length must always equal the bytes after the header, whether or not the body was
    // compressed.
    std::int32_t body_length = *buf.getInt32At(6);
    EXPECT_EQ(static_cast<std::size_t>(body_length), got.size() - 64);
    EXPECT_EQ(got[18], c.compressed ? 1 : 0);
    if (!c.compressed) {
      EXPECT_EQ(ByteVec(got.begin() + 64, got.end()), body);
      continue;
    }
    // A compressed body starts with a 4-byte plain length, followed by the zlib stream from offset
    // 68.
    EXPECT_EQ(*buf.getInt32At(64), static_cast<std::int32_t>(c.body));
    EXPECT_EQ(zlib_inflate(got.data() + 68, got.size() - 68, c.body), body);
  }
}

TEST(FrameCodec, EncryptsTheCompressedBodyWithDigest) {
  auto cipher = aes_cbc();
  FrameCodec codec(FrameMode{.compress = 1, .compress_id = 2, .cipher = cipher.get()});
  PacketBuffer buf = request(CMD_EXECUTE, 3, 500);
  ByteVec body(buf.bytes().begin() + 64, buf.bytes().end());
  ASSERT_TRUE(codec.seal(buf));
  ByteVec got = bytes_of(buf);
  // The wire body decrypts (digest checked) to: u32 plain length, zlib stream.
  auto inner = cipher->Decrypt({got.data() + 64, got.size() - 64}, true);
  ASSERT_TRUE(inner) << inner.error().text();
  ASSERT_GT(inner->size(), 4u);
  // 500 is 0x01F4 and fits in the two low bytes of the length, so these two bytes are enough to
  // compare.
  EXPECT_EQ((*inner)[0] | (*inner)[1] << 8, 500);
  EXPECT_EQ(zlib_inflate(inner->data() + 4, inner->size() - 4, 500), body);

  // open reverses both steps, decrypting and then inflating, and gives back the original 500
  // bytes.
  ASSERT_TRUE(codec.open(buf));
  EXPECT_EQ(ByteVec(buf.bytes().begin() + 64, buf.bytes().end()), body);
}

TEST(FrameCodec, ModeOneInflatesResponsesWhateverTheFlag) {
  // A zlib body of "hello" with compressFlag left at 0.
  std::string hello = "hello";
  ByteVec z(64);
  uLongf zlen = z.size();
  ASSERT_EQ(compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(hello.data()), hello.size()),
            Z_OK);
  z.resize(zlen);
  // The header announces the 4-byte length plus the zlib stream, and seal_check_byte fixes the
  // check byte for that header.
  ByteVec frame = testing::header(CMD_EXECUTE, 0, static_cast<std::int32_t>(4 + z.size()));
  LE body;
  body.u32(5).raw(z);
  frame.insert(frame.end(), body.b.begin(), body.b.end());
  testing::seal_check_byte(frame);

  FrameCodec codec(FrameMode{.compress = 1, .compress_id = 2});
  testing::ScriptedTransport in(frame);
  PacketBuffer buf;
  ASSERT_TRUE(codec.read(in, buf));
  EXPECT_EQ(std::string(buf.bytes().begin() + 64, buf.bytes().end()), hello);
  // After inflating, the body length is rewritten from 4 + zlen to the 5 plain bytes.
  EXPECT_EQ(*buf.getInt32At(6), 5);

  // Mode 2 honours the flag: the same frame stays as it came.
  FrameCodec mode2(FrameMode{.compress = 2, .compress_id = 2});
  testing::ScriptedTransport again(frame);
  ASSERT_TRUE(mode2.read(again, buf));
  // The frame is left as is, so its length matches the wire frame exactly.
  EXPECT_EQ(buf.length(), frame.size());
}

struct Malformed {
  const char* name;
  FrameMode mode;
  ByteVec frame;
  std::int32_t code;      // DmError code, 0: not a DmError
  const char* text_part;  // substring of the error text
};

// With check = false the check byte stays unset, which suits frames read in CRC mode, where a
// trailer is used instead.
ByteVec frame_with_body(std::int16_t command, ByteVec body, bool check = true) {
  ByteVec f = testing::header(command, 0, static_cast<std::int32_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  if (check) testing::seal_check_byte(f);
  return f;
}

TEST(FrameCodec, RejectsMalformedFrames) {
  auto cipher = aes_cbc();
  const dm::security::Cipher* c = cipher.get();

  ByteVec bad_check = frame_with_body(CMD_EXECUTE, {1, 2, 3});
  // Flipping one bit makes the check byte disagree with the header while the rest of the frame is
  // unchanged.
  bad_check[19] ^= 0x40;

  // Three body bytes and a trailer (bodyLength 7) whose CRC is one bit off.
  ByteVec crc_frame = frame_with_body(CMD_EXECUTE, {1, 2, 3}, false);
  // A body length of 7 covers the 3 body bytes plus the 4-byte trailer, and the CRC is taken over
  // the 67 bytes before that trailer.
  crc_frame[6] = 7;
  std::uint32_t crc = zlib_crc(crc_frame.data(), 67);
  crc_frame.push_back(static_cast<std::uint8_t>(crc));
  crc_frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  crc_frame.push_back(static_cast<std::uint8_t>(crc >> 16));
  crc_frame.push_back(static_cast<std::uint8_t>((crc >> 24) ^ 0x01));  // one bit off

  // Two body bytes cannot hold a 4-byte trailer, so the frame fails in CRC mode.
  ByteVec crc_too_short = frame_with_body(CMD_EXECUTE, {1, 2}, false);

  ByteVec negative = testing::header(CMD_EXECUTE, 0, -5);
  testing::seal_check_byte(negative);

  ByteVec truncated = frame_with_body(CMD_EXECUTE, ByteVec(20, 9));
  // The header announces 20 body bytes, but only 12 are delivered before the transport ends.
  truncated.resize(64 + 12);

  // Sealing with the digest yields ciphertext followed by the digest.
  auto sealed = c->Encrypt(ByteVec{'b', 'o', 'd', 'y'}, true);
  ByteVec tampered = *sealed;
  tampered.back() ^= 0xFF;  // the digest, so the ciphertext still decrypts

  // "hello" deflated, announced as 99 bytes.
  ByteVec z(64);
  uLongf zlen = z.size();
  compress(z.data(), &zlen, reinterpret_cast<const Bytef*>("hello"), 5);
  z.resize(zlen);
  LE lie;
  lie.u32(99).raw(z);
  LE junk;
  // A correct length in front of bytes that are not a zlib stream.
  junk.u32(5).raw(std::string_view("not a zlib stream"));
  // "hello" announced as 3 bytes: inflating stops at the fourth.
  LE past;
  past.u32(3).raw(z);
  LE huge;
  // The largest positive int32 is more than any frame can hold, so the codec must refuse before
  // allocating.
  huge.u32(0x7FFFFFFF).raw(z);
  LE negative_length;
  // Read as a signed length, 0xFFFFFFFF is -1.
  negative_length.u32(0xFFFFFFFF).raw(z);

  // Each row gives the frame mode, the bytes on the wire, the expected DmError code (0 for the
  // cipher's own error) and a substring of the text. The compressed rows use mode 1, which
  // inflates whatever the flag says.
  const Malformed cases[] = {
      {"short header", {}, ByteVec(10, 0), 6001, "EOF"},
      {"bad check byte", {}, bad_check, 6002, ""},
      {"bad CRC", {.crc = true}, crc_frame, 6002, ""},
      {"CRC body shorter than trailer", {.crc = true}, crc_too_short, 6002, ""},
      {"negative body length", {}, negative, 6001, "frame body length -5"},
      {"body shorter than announced", {}, truncated, 6001, "unexpected EOF"},
      {"body shorter than its digest",
       {.cipher = c},
       frame_with_body(CMD_EXECUTE, {1, 2, 3, 4, 5}),
       6001,
       "digest"},
      {"digest mismatch",
       {.cipher = c},
       frame_with_body(CMD_EXECUTE, tampered),
       0,
       "Decrypt failed/Digest not match"},
      {"compressed length lies",
       {.compress = 1, .compress_id = 2},
       frame_with_body(CMD_EXECUTE, lie.b),
       6001,
       "announces 99 bytes, holds 5"},
      {"compressed body corrupt",
       {.compress = 1, .compress_id = 2},
       frame_with_body(CMD_EXECUTE, junk.b),
       6001,
       "zlib"},
      {"compressed body inflates past its announcement",
       {.compress = 1, .compress_id = 2},
       frame_with_body(CMD_EXECUTE, past.b),
       6001,
       "malformed frame: compressed body inflates past 3 bytes"},
      {"compressed body announces more than a frame holds",
       {.compress = 1, .compress_id = 2},
       frame_with_body(CMD_EXECUTE, huge.b),
       6001,
       "malformed frame: compressed body announces 2147483647 bytes"},
      {"compressed body announces a negative length",
       {.compress = 1, .compress_id = 2},
       frame_with_body(CMD_EXECUTE, negative_length.b),
       6001,
       "malformed frame: compressed body announces -1 bytes"},
      {"compressed body without its length",
       {.compress = 1},
       frame_with_body(CMD_EXECUTE, {1, 2}),
       6001,
       "compressed body length"},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.name);
    FrameCodec codec(m.mode);
    testing::ScriptedTransport in(m.frame);
    PacketBuffer buf;
    auto r = codec.read(in, buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(dm_code(r.error()), m.code) << r.error().text();
    EXPECT_NE(r.error().text().find(m.text_part), std::string::npos) << r.error().text();
    // Every malformed frame, whatever its code, must carry bad_connection, so the connection is
    // dropped rather than reused.
    EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection));
  }
}

TEST(FrameCodec, NoCommandExemptsAFrameFromTheSessionMode) {
  auto cipher = aes_cbc();
  FrameCodec codec(FrameMode{.compress = 1, .cipher = cipher.get()});
  // Once the mode is set, a frame under the startup command is compressed
  // and encrypted like any other...
  PacketBuffer buf = request(CMD_STARTUP, 0, 12);
  const ByteVec plain = bytes_of(buf);
  ASSERT_TRUE(codec.seal(buf));
  EXPECT_EQ(buf.data()[18], 1);                  // compressFlag
  EXPECT_EQ((buf.length() - 64 - 16) % 16, 0u);  // whole AES blocks, then the digest
  ASSERT_TRUE(codec.open(buf));
  ByteVec opened = bytes_of(buf);
  // seal writes the compress flag and the check byte and open leaves them set, so both are cleared
  // before the rest is compared with the frame as it was before sealing.
  opened[18] = 0;
  opened[19] = 0;
  EXPECT_EQ(opened, plain);

  // ...so a plaintext body under that command is refused, never read.
  FrameCodec session(FrameMode{.cipher = cipher.get()});
  testing::ScriptedTransport in(frame_with_body(CMD_STARTUP, ByteVec(48, 'x')));
  PacketBuffer got;
  auto r = session.read(in, got);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection)) << r.error().text();
}

}  // namespace
}  // namespace dm::session
