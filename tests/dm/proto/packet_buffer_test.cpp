/*
 * Exercises PacketBuffer, a growable byte buffer with a write end (its length) and a separate read
 * offset. Writes append little-endian values or length-prefixed bytes at the length and report how
 * many bytes they added. Sequential reads consume from the offset, while the get/put...At calls
 * address absolute positions and move neither end. Each failed read must come back as a
 * malformed-frame error that names the read and leaves offset and contents as they were. The
 * stream tests drive readFrom and writeTo through the scripted reader and recording writer from
 * memory_stream.h.
 */
#include "dm/proto/packet_buffer.h"

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/memory_stream.h"

namespace dm::proto {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingWriter;
using testing::ScriptedReader;
using testing::Step;

// Copies from position from to the end of the contents; from must not exceed their size. With from
// at 1 it isolates what a write appended after a one-byte marker.
Bytes tail(const PacketBuffer& b, std::size_t from) {
  return Bytes(b.bytes().begin() + static_cast<std::ptrdiff_t>(from), b.bytes().end());
}

// The detail of a malformed-frame error, after checking its code and marker.
std::string malformedDetail(const sqldb::Error& err) {
  // as_dm_error yields null for an error that is not a DmError, and EXPECT_NE only records that.
  // The early return keeps the next lines from dereferencing null and hands back an empty detail,
  // which also fails the caller's comparison.
  const DmError* dm = as_dm_error(err);
  EXPECT_NE(dm, nullptr);
  if (dm == nullptr) return {};
  // Each malformed-frame error must carry code 6001 and the bad_connection marker, the same pair
  // the stream failures below carry.
  EXPECT_EQ(dm->ErrCode, 6001);
  EXPECT_TRUE(err.is(sqldb::Marker::bad_connection));
  return dm->detail;
}

// write returns the count the method reported, which must equal expected.size(); expected is
// exactly what the method must append.
struct WriteCase {
  std::string name;
  std::function<std::size_t(PacketBuffer&)> write;
  Bytes expected;
};

TEST(PacketBufferWrite, AppendsLittleEndianBytesAndReportsTheCount) {
  const Bytes abc{0x61, 0x62, 0x63};
  // Low byte first throughout, so 0x1234 becomes 34 12. Floats go out as their IEEE bits: 1.5f is
  // 0x3FC00000, stored as 00 00 C0 3F. Counts include prefixes and terminators, so writeBytes32 of
  // abc reports 4 + 3 = 7. Only the length-prefixed writes return a result that must be
  // dereferenced.
  std::vector<WriteCase> cases = {
      {"writeInt8 -1", [](auto& b) { return b.writeInt8(-1); }, {0xFF}},
      {"writeInt16 -2", [](auto& b) { return b.writeInt16(-2); }, {0xFE, 0xFF}},
      {"writeInt16 0x1234", [](auto& b) { return b.writeInt16(0x1234); }, {0x34, 0x12}},
      {"writeUint16 65535", [](auto& b) { return b.writeUint16(65535); }, {0xFF, 0xFF}},
      {"writeInt32 -1", [](auto& b) { return b.writeInt32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"writeInt32 0x01020304", [](auto& b) { return b.writeInt32(0x01020304); }, {4, 3, 2, 1}},
      {"writeUint32 0x80000000",
       [](auto& b) { return b.writeUint32(0x80000000u); },
       {0, 0, 0, 0x80}},
      {"writeInt64 -2",
       [](auto& b) { return b.writeInt64(-2); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"writeUint64",
       [](auto& b) { return b.writeUint64(0x0102030405060708ull); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"writeFloat32 1.5", [](auto& b) { return b.writeFloat32(1.5f); }, {0, 0, 0xC0, 0x3F}},
      {"writeFloat64 -2.0",
       [](auto& b) { return b.writeFloat64(-2.0); },
       {0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"writeBytes32 empty", [](auto& b) { return *b.writeBytes32({}); }, {0, 0, 0, 0}},
      {"writeBytes32 abc",
       [&](auto& b) { return *b.writeBytes32(abc); },
       {3, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"writeBytes16 abc", [&](auto& b) { return *b.writeBytes16(abc); }, {3, 0, 0x61, 0x62, 0x63}},
      {"writeBytesNul abc", [&](auto& b) { return b.writeBytesNul(abc); }, {0x61, 0x62, 0x63, 0}},
      {"writeBytesNul empty", [](auto& b) { return b.writeBytesNul({}); }, {0}},
  };
  for (const auto& c : cases) {
    PacketBuffer b;
    // The marker written first proves each write appends at the current length instead of starting
    // at position 0.
    b.writeUint8(0xAA);  // appends after what is there
    std::size_t n = c.write(b);
    EXPECT_EQ(n, c.expected.size()) << c.name;
    EXPECT_EQ(tail(b, 1), c.expected) << c.name;
    EXPECT_EQ(b.data()[0], 0xAA) << c.name;
  }
}

// A 16-bit prefix holds at most 65535, so 65536 bytes are refused with code 6092 before anything
// is appended. 65535 bytes then fit and report 2 + 65535 = 65537, behind the prefix FF FF.
TEST(PacketBufferWrite, PrefixOverflowIsRefusedWithoutWriting) {
  PacketBuffer b;
  Bytes big(65536, 0x11);
  auto r = b.writeBytes16(big);
  ASSERT_FALSE(r);
  ASSERT_NE(as_dm_error(r.error()), nullptr);
  EXPECT_EQ(as_dm_error(r.error())->ErrCode, 6092);
  EXPECT_EQ(b.length(), 0u);
  Bytes max(65535, 0x11);
  EXPECT_EQ(*b.writeBytes16(max), 65537u);
  EXPECT_THAT(Bytes(b.data(), b.data() + 3), ElementsAre(0xFF, 0xFF, 0x11));
}

// Each read moves the offset by its width. readBytes16 moves it by 2 for the prefix plus 3 for the
// data, which uses up all 31 bytes.
TEST(PacketBufferRead, ReadsAdvanceTheOffsetByTheirWidth) {
  PacketBuffer b;
  b.writeBytes(Bytes{0xFF,                                            // int8 -1
                     0xFE, 0xFF,                                      // int16 -2
                     0xFF, 0xFF, 0xFF, 0x7F,                          // int32 max
                     0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // int64 -2
                     0xC8,                                            // uint8 200
                     0xFF, 0xFF,                                      // uint16 65535
                     0x00, 0x00, 0x00, 0x80,                          // uint32 2^31
                     0x00, 0x00, 0xC0, 0x3F,                          // float 1.5
                     0x03, 0x00, 0x61, 0x62, 0x63});                  // readBytes16
  EXPECT_EQ(*b.readInt8(), -1);
  EXPECT_EQ(b.offset(), 1u);
  EXPECT_EQ(*b.readInt16(), -2);
  EXPECT_EQ(*b.readInt32(), 0x7FFFFFFF);
  EXPECT_EQ(*b.readInt64(), -2);
  EXPECT_EQ(*b.readUint8(), 200);
  EXPECT_EQ(*b.readUint16(), 65535);
  EXPECT_EQ(*b.readUint32(), 0x80000000u);
  EXPECT_EQ(*b.readFloat32(), 1.5f);
  std::size_t before = b.offset();
  EXPECT_THAT(*b.readBytes16(), ElementsAre(0x61, 0x62, 0x63));
  EXPECT_EQ(b.offset(), before + 5);
  EXPECT_EQ(b.remaining(), 0u);
}

TEST(PacketBufferRead, LengthPrefixedBytesAndTexts) {
  PacketBuffer b;
  // readBytes32 takes a 4-byte prefix plus 2 data bytes, which leaves the offset at 6. readString8
  // has a one-byte prefix, and readStringN takes its count from the argument. "UTF-8" with no
  // connection returns the bytes unconverted.
  b.writeBytes(Bytes{0x02, 0x00, 0x00, 0x00, 0x68, 0x69,  // readBytes32 "hi"
                     0x00, 0x00, 0x00, 0x00,              // readBytes32 empty
                     0x02, 0x00, 0x4F, 0x4B,              // readString16 "OK"
                     0x03, 0x61, 0x62, 0x63,              // readString8 "abc"
                     0x78, 0x79});                        // readStringN(2) "xy"
  EXPECT_THAT(*b.readBytes32(), ElementsAre(0x68, 0x69));
  EXPECT_EQ(b.offset(), 6u);
  EXPECT_TRUE(b.readBytes32()->empty());
  EXPECT_EQ(*b.readString16("UTF-8", nullptr), "OK");
  EXPECT_EQ(*b.readString8("UTF-8", nullptr), "abc");
  EXPECT_EQ(*b.readStringN(2, "UTF-8", nullptr), "xy");
}

// The error of a failed result, or nothing when it succeeded.
template <typename R>
std::optional<sqldb::Error> errorOf(const R& r) {
  // Gives every malformed case the same return type, whatever the result's value type is.
  if (r) return std::nullopt;
  return r.error();
}

struct MalformedCase {
  std::string name;
  Bytes frame;
  std::function<std::optional<sqldb::Error>(PacketBuffer&)> read;
  std::string detail;
};

TEST(PacketBufferRead, MalformedFramesFailNamingTheReadAndChangeNothing) {
  // Details read "<call>[ of <field>] needs N bytes at offset O of L", where L is the buffer
  // length. A prefix is read first, so "bytes32 past end" reports offset 4 of 5, and prefixes are
  // signed: FF FF FF FF is -1. readView32 and readString32 report as readBytes32. For skip, the
  // second argument picks the length (true) or the offset, and the third picks the direction.
  std::vector<MalformedCase> cases = {
      {"int32 on 3 bytes",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.readInt32()); },
       "\tmalformed frame: readInt32 needs 4 bytes at offset 0 of 3"},
      {"int64 on empty",
       {},
       [](auto& b) { return errorOf(b.readInt64()); },
       "\tmalformed frame: readInt64 needs 8 bytes at offset 0 of 0"},
      {"bytes32 negative",
       {0xFF, 0xFF, 0xFF, 0xFF, 0},
       [](auto& b) { return errorOf(b.readBytes32()); },
       "\tmalformed frame: readBytes32 length -1 at offset 0"},
      {"bytes32 past end",
       {5, 0, 0, 0, 0x61},
       [](auto& b) { return errorOf(b.readBytes32()); },
       "\tmalformed frame: readBytes32 needs 5 bytes at offset 4 of 5"},
      {"bytes32 huge",
       {0xFF, 0xFF, 0xFF, 0x7F},
       [](auto& b) { return errorOf(b.readView32()); },
       "\tmalformed frame: readBytes32 needs 2147483647 bytes at offset 4 of 4"},
      {"bytes16 negative",
       {0x00, 0x80, 0},
       [](auto& b) { return errorOf(b.readBytes16()); },
       "\tmalformed frame: readBytes16 length -32768 at offset 0"},
      {"bytes16 short prefix",
       {3},
       [](auto& b) { return errorOf(b.readBytes16()); },
       "\tmalformed frame: readBytes16 length needs 2 bytes at offset 0 of 1"},
      {"string32 negative",
       {0xFE, 0xFF, 0xFF, 0xFF},
       [](auto& b) { return errorOf(b.readString32("GB18030", nullptr)); },
       "\tmalformed frame: readBytes32 length -2 at offset 0"},
      {"string8 past end",
       {4, 0x61},
       [](auto& b) { return errorOf(b.readString8("UTF-8", nullptr)); },
       "\tmalformed frame: readString8 needs 4 bytes at offset 1 of 2"},
      {"stringN past end",
       {0x61},
       [](auto& b) { return errorOf(b.readStringN(2, "UTF-8", nullptr)); },
       "\tmalformed frame: readStringN needs 2 bytes at offset 0 of 1"},
      {"getInt32At past end",
       {1, 2, 3, 4, 5},
       [](auto& b) { return errorOf(b.getInt32At(2)); },
       "\tmalformed frame: getInt32At needs 4 bytes at offset 2 of 5"},
      {"getInt16At far outside",
       {1, 2},
       [](auto& b) { return errorOf(b.getInt16At(100)); },
       "\tmalformed frame: getInt16At needs 2 bytes at offset 100 of 2"},
      // A caller that names the field it reads gets it in the error.
      {"named int32",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.readInt32("row count")); },
       "\tmalformed frame: readInt32 of row count needs 4 bytes at offset 0 of 3"},
      {"named bytes32 negative",
       {0xFF, 0xFF, 0xFF, 0xFF},
       [](auto& b) { return errorOf(b.readView32("schema name")); },
       "\tmalformed frame: readBytes32 of schema name length -1 at offset 0"},
      {"named bytes16 past end",
       {3, 0, 0x61},
       [](auto& b) { return errorOf(b.readBytes16("label")); },
       "\tmalformed frame: readBytes16 of label needs 3 bytes at offset 2 of 3"},
      {"named string8 short prefix",
       {},
       [](auto& b) { return errorOf(b.readString8("UTF-8", nullptr, "user")); },
       "\tmalformed frame: readString8 length of user needs 1 bytes at offset 0 of 0"},
      {"named bytes past end",
       {1},
       [](auto& b) { return errorOf(b.readBytes(2, "salt")); },
       "\tmalformed frame: readBytes of salt needs 2 bytes at offset 0 of 1"},
      {"named getUint16At",
       {1},
       [](auto& b) { return errorOf(b.getUint16At(0, "flags")); },
       "\tmalformed frame: getUint16At of flags needs 2 bytes at offset 0 of 1"},
      {"putInt32At past end",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.putInt32At(0, 7)); },
       "\tmalformed frame: putInt32At needs 4 bytes at offset 0 of 3"},
      {"skip past end",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.skip(4, false, true)); },
       "\tmalformed frame: skip needs 4 bytes at offset 0 of 3"},
      {"skip negative",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.skip(-1, false, true)); },
       "\tmalformed frame: skip of negative count -1"},
      {"skip back before start",
       {1, 2, 3},
       [](auto& b) { return errorOf(b.skip(1, false, false)); },
       "\tmalformed frame: skip back of 1 from offset 0"},
  };
  // After every failure the offset must be back at 0 and the content unchanged, even when a prefix
  // had already been consumed.
  for (const auto& c : cases) {
    PacketBuffer b;
    b.writeBytes(c.frame);
    std::optional<sqldb::Error> err = c.read(b);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(malformedDetail(*err), c.detail) << c.name;
    EXPECT_EQ(b.offset(), 0u) << c.name;
    EXPECT_EQ(tail(b, 0), c.frame) << c.name;
  }
}

TEST(WireError, NothingThrownWhileDecodingEscapes) {
  // guardDecode turns a thrown exception into a malformed-frame error: "<label> cannot be decoded:
  // " followed by what() of the exception. A callable that succeeds passes its value through.
  auto threw = guardDecode("row window", []() -> sqldb::Result<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(threw);
  EXPECT_EQ(malformedDetail(threw.error()),
            "\tmalformed frame: row window cannot be decoded: std::bad_alloc");
  // Resizing past max_size throws std::length_error, whose message varies by library, so only the
  // prefix is checked.
  auto tooLong = guardDecode("text", []() -> sqldb::Result<void> {
    std::string s;
    s.resize(s.max_size() + 1);
    return sqldb::ok();
  });
  ASSERT_FALSE(tooLong);
  EXPECT_NE(malformedDetail(tooLong.error()).find("text cannot be decoded: "), std::string::npos);
  EXPECT_EQ(*guardDecode("value", []() -> sqldb::Result<int> { return 7; }), 7);
}

TEST(PacketBufferAbsolute, GetAndPutMoveNeitherEnd) {
  PacketBuffer b;
  // Grow, clear and grow again leaves a zeroed header. The expected bytes place the handle at 0 (4
  // bytes), the command at 4 (2 bytes), the body length at 6 (4 bytes) and the check byte at 19.
  b.grow(frame::kHeaderSize);
  b.clear();
  b.grow(frame::kHeaderSize);
  b.setOffset(3);
  ASSERT_TRUE(b.putInt32At(frame::kStmtHandleOffset, 7));
  ASSERT_TRUE(b.putInt16At(frame::kCommandOffset, 5));
  ASSERT_TRUE(b.putInt32At(frame::kBodyLengthOffset, 16));
  ASSERT_TRUE(b.putInt8At(frame::kCheckByteOffset, 0x12));
  ASSERT_TRUE(b.putInt64At(20, -2));
  EXPECT_THAT(Bytes(b.data(), b.data() + 20),
              ElementsAre(7, 0, 0, 0, 5, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12));
  EXPECT_EQ(*b.getInt32At(frame::kBodyLengthOffset), 16);
  EXPECT_EQ(*b.getInt16At(frame::kCommandOffset), 5);
  EXPECT_EQ(*b.getInt8At(frame::kCheckByteOffset), 0x12);
  EXPECT_EQ(*b.getInt64At(20), -2);
  // Only puts follow grow(frame::kHeaderSize), so the header size is 64 and putInt64At(20) stays
  // inside it. The offset that was set to 3 is not touched either.
  EXPECT_EQ(b.length(), 64u);
  EXPECT_EQ(b.offset(), 3u);
}

TEST(PacketBufferGrowth, DoublesOrFitsAndKeepsContents) {
  PacketBuffer b;
  // Default capacity is 32640. Growing to 33000 exceeds it, and doubling to 65280 is enough. The
  // byte at 31999 survives the move.
  EXPECT_EQ(b.capacity(), 32640u);
  EXPECT_EQ(b.length(), 0u);
  b.grow(32000);
  b.data()[31999] = 0x5A;
  b.grow(1000);
  EXPECT_EQ(b.capacity(), 65280u);
  EXPECT_EQ(b.length(), 33000u);
  EXPECT_EQ(b.data()[31999], 0x5A);

  PacketBuffer small(16);
  small.grow(10);
  // With capacity 16, the 110 bytes needed beat the doubled 32, so the new capacity is exactly
  // 110.
  small.grow(100);  // length + n beats doubling
  EXPECT_EQ(small.capacity(), 110u);

  // Growing within the capacity does not clear what an earlier frame left.
  PacketBuffer reuse(16);
  reuse.writeInt32(0x01020304);
  // truncate(0) moves only the length back, so the bytes stay in place.
  reuse.truncate(0);
  reuse.grow(4);
  EXPECT_EQ(*reuse.getInt32At(0), 0x01020304);
  // clear() does.
  reuse.clear();
  reuse.grow(4);
  EXPECT_EQ(*reuse.getInt32At(0), 0);
  EXPECT_EQ(reuse.capacity(), 16u);
}

TEST(PacketBufferSkip, MovesLengthOrOffset) {
  PacketBuffer b;
  b.writeBytes(Bytes{1, 2, 3, 4, 5, 6});
  // The buffer starts at length 6 and offset 0. The length goes to 8 and then back to 5, and the
  // offset goes to 4 and then back to 3, so the next int8 reads the fourth byte, 4. A skip of 6
  // back from 5 is refused, and the length stays at 5.
  ASSERT_TRUE(b.skip(2, true, true));
  EXPECT_EQ(b.length(), 8u);
  ASSERT_TRUE(b.skip(3, true, false));
  EXPECT_EQ(b.length(), 5u);
  ASSERT_TRUE(b.skip(4, false, true));
  EXPECT_EQ(b.offset(), 4u);
  ASSERT_TRUE(b.skip(1, false, false));
  EXPECT_EQ(*b.readInt8(), 4);
  EXPECT_FALSE(b.skip(6, true, false));  // length would go negative
  EXPECT_EQ(b.length(), 5u);
}

TEST(PacketBufferText, StringWritesEncodeThenPrefix) {
  PacketBuffer b;
  // Each write encodes first and then prefixes the encoded size. "中" takes 2 GB18030 bytes, so 4 +
  // 2 = 6. "ab" under UTF-8 is copied, giving 2 + 2 = 4. "한" takes 2 EUC-KR bytes plus the zero
  // terminator, giving 3.
  EXPECT_EQ(*b.writeString32("中", "GB18030", nullptr), 6u);
  EXPECT_EQ(*b.writeString16("ab", "UTF-8", nullptr), 4u);
  EXPECT_EQ(*b.writeStringNul("한", "EUC-KR", nullptr), 3u);
  EXPECT_THAT(tail(b, 0), ElementsAre(2, 0, 0, 0, 0xD6, 0xD0, 2, 0, 0x61, 0x62, 0xC7, 0xD1, 0));
  EXPECT_EQ(*b.readString32("GB18030", nullptr), "中");
  // A lone 0xFF is not valid UTF-8, so encoding fails with the codec's conversion text.
  auto bad = b.writeString32("\xff", "GB18030", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "UTF8 To Charset error!");
}

TEST(PacketBufferStream, ReadFromFillsExactlyNAcrossShortReads) {
  PacketBuffer b;
  b.writeUint8(0xEE);
  // The third call completes the 5 bytes, so the 6 7 step is never read. The bytes land after the
  // 0xEE already present.
  ScriptedReader r({{{1, 2}}, {{}}, {{3, 4, 5}}, {{6, 7}}});
  auto n = b.readFrom(r, 5);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 5u);
  EXPECT_THAT(tail(b, 0), ElementsAre(0xEE, 1, 2, 3, 4, 5));
  EXPECT_EQ(r.calls, 3);  // the empty read was repeated; nothing read beyond n
}

TEST(PacketBufferStream, ReadFromEndingEarlyWithBytesReturnsTheCount) {
  PacketBuffer b;
  b.writeBytes(Bytes(3, 0xEE));
  // End-of-stream arrives together with 6 bytes. A final chunk that carries data ends the read
  // early with success: the count is 10 and the length is 3 + 10 = 13.
  ScriptedReader r({{Bytes(4, 1)}, {Bytes(6, 2), true}});
  auto n = b.readFrom(r, 64);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ(b.length(), 13u);
}

TEST(PacketBufferStream, ReadFromMakesRoomAsBytesArriveNotOnTheCountsWord) {
  // A frame whose header claims 1 GiB and whose stream then ends after 10
  // bytes costs 10 bytes of room, not the claim.
  PacketBuffer b(64);
  // Here end-of-stream comes on a read with no bytes, and that fails. The 10 bytes already
  // received stay in the buffer.
  ScriptedReader r({{Bytes(10, 1)}, {{}, true}});
  auto n = b.readFrom(r, std::size_t{1} << 30);
  ASSERT_FALSE(n);
  EXPECT_EQ(b.length(), 10u);
  EXPECT_LE(b.capacity(), std::size_t{128} << 10);
}

TEST(PacketBufferStream, ReadFromFailuresAreCommunicationErrors) {
  {
    PacketBuffer b;
    // The failing step has no bytes, so the error comes on the second call. readFrom wraps it with
    // code 6001, the bad_connection marker, and a newline before the reader's text.
    ScriptedReader r({{{1, 2}}, {{}, false, "connection reset by peer"}});
    auto n = b.readFrom(r, 8);
    ASSERT_FALSE(n);
    const DmError* dm = as_dm_error(n.error());
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->ErrCode, 6001);
    EXPECT_EQ(dm->detail, "\nconnection reset by peer");
    EXPECT_TRUE(n.error().is(sqldb::Marker::bad_connection));
    EXPECT_EQ(b.length(), 2u);  // only what arrived
  }
  {
    PacketBuffer b;
    // End-of-stream on the very first read fails with detail "\nEOF" and appends nothing.
    ScriptedReader r({{{}, true}});
    auto n = b.readFrom(r, 8);
    ASSERT_FALSE(n);
    EXPECT_EQ(as_dm_error(n.error())->detail, "\nEOF");
    EXPECT_EQ(b.length(), 0u);
  }
}

TEST(PacketBufferStream, WriteToSendsTheWholeFrameInOneCall) {
  PacketBuffer b;
  b.writeInt32(9);
  // writeTo sends from position 0 to the length in one call and ignores the offset. Setting the
  // offset to 2 still writes all 4 bytes.
  b.setOffset(2);
  RecordingWriter w;
  EXPECT_EQ(*b.writeTo(w), 4u);
  EXPECT_EQ(w.calls, 1);
  EXPECT_THAT(w.written, ElementsAre(9, 0, 0, 0));

  RecordingWriter broken;
  // A failing writer is wrapped like a failing reader, and the code also appears in the error
  // text.
  broken.failWith = "broken pipe";
  auto r = b.writeTo(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(as_dm_error(r.error())->detail, "\nbroken pipe");
  EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection));
  EXPECT_THAT(r.error().text(), HasSubstr("Error 6001: "));
}

}  // namespace
}  // namespace dm::proto
