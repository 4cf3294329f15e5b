/*
 * Tests the LOB messages byte by byte and the chunked LOB reads that Access runs on top of them.
 * Request tests compare each encoder's output with a frame built by hand. Response tests pin how
 * read and length answers are decoded, including counts that are negative or run past the bytes
 * received. The read tests use serve_lob, which answers each request on a thread with
 * write_lob_read_response and flags read-over only on the last answer. Its future returns the
 * start and length of every request, so a test can check how the client split the read.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/session/access.h"
#include "dm/session/command.h"
#include "dm/session/lob_messages.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using dm::proto::PacketBuffer;
using testing::ByteVec;
using testing::LE;

// Copies the whole frame, 64-byte header included, so each expectation compares header and body
// together.
ByteVec bytes_of(const PacketBuffer& buf) {
  return ByteVec(buf.bytes().begin(), buf.bytes().end());
}

// Every field gets a distinct value, and tabId has four distinct bytes, so a field in the wrong
// place or in the wrong byte order shows up as a byte mismatch.
LobLocation sample_lob() {
  LobLocation l;
  l.lobFlag = 1;
  l.tabId = 0x01020304;
  l.colId = 5;
  l.blobId = 6;
  l.groupId = 7;
  l.fileId = 8;
  l.pageNo = 9;
  l.curFileId = 10;
  l.curPageNo = 11;
  l.totalOffset = 12;
  l.rowId = 13;
  l.exGroupId = 14;
  l.exFileId = 15;
  l.exPageNo = 16;
  return l;
}

TEST(LobMessages, RequestBodies) {
  PacketBuffer buf;
  // The same buffer is reused for every encode; each expectation compares the whole buffer with a
  // fresh frame, so each encode must leave only its own frame in it.
  ASSERT_TRUE(RollbackMessage().encode(buf));
  LE rollback(64);
  rollback.at16(4, 9);
  EXPECT_EQ(bytes_of(buf), rollback.b);

  LobLocation lob = sample_lob();
  ASSERT_TRUE(LobReadMessage(lob, 100, 32000, false).encode(buf));
  LE read(64);
  // Command 32 with a 41-byte body: lobFlag 1, tabId 4, colId 2, blobId 8, groupId 2, fileId 2,
  // pageNo 4, curFileId 2, curPageNo 4, totalOffset 4, then start 4 and length 4.
  read.at16(4, 32).at32(6, 41);
  read.u8(1)
      .u32(0x01020304)
      .u16(5)
      .u64(6)
      .u16(7)
      .u16(8)
      .u32(9)
      .u16(10)
      .u32(11)
      .u32(12)
      .u32(100)
      .u32(32000);
  EXPECT_EQ(bytes_of(buf), read.b);

  ASSERT_TRUE(LobReadMessage(lob, 100, 32000, true).encode(buf));
  // With the last argument true, rowId (8), exGroupId (2), exFileId (2) and exPageNo (4) are
  // appended, so the body grows by 16 to 57.
  read.u64(13).u16(14).u16(15).u32(16);
  read.at32(6, 41 + 16);
  EXPECT_EQ(bytes_of(buf), read.b);
  // The server-side reader, given the same flag, recovers the start and the extended fields from
  // the client's bytes.
  auto back = read_lob_read_request(buf, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->start, 100);
  EXPECT_EQ(back->lob.exPageNo, 16);

  ASSERT_TRUE(LobLengthMessage(lob, true).encode(buf));
  LE length(64);
  // The length request orders fields differently from the read request: the blob and page fields
  // come first, then tabId and colId, then the extended fields.
  length.at16(4, 29)
      .u8(1)
      .u64(6)
      .u16(7)
      .u16(8)
      .u32(9)
      .u32(0x01020304)
      .u16(5)
      .u64(13)
      .u16(14)
      .u16(15)
      .u32(16);
  length.at32(6, static_cast<std::uint32_t>(length.b.size() - 64));
  EXPECT_EQ(bytes_of(buf), length.b);
}

TEST(LobMessages, LengthResponseWidths) {
  LobLocation lob;
  LE four(64);
  // A four-byte length of 0xFFFFFFFF decodes as 4294967295, not as -1, so a four-byte length is
  // read as unsigned.
  four.at16(4, 29).u32(0xFFFFFFFF);
  PacketBuffer buf;
  buf.writeBytes(four.b);
  LobLengthMessage m(lob, false);
  ASSERT_TRUE(m.decode(buf));
  EXPECT_EQ(m.length, 4294967295LL);

  // The server encoder's form of -1 decodes back as -1, which a four-byte unsigned read could not
  // produce.
  write_lob_length_response(buf, -1);
  LobLengthMessage eight(lob, false);
  ASSERT_TRUE(eight.decode(buf));
  EXPECT_EQ(eight.length, -1);
}

struct Asked {
  std::int32_t start;
  std::int32_t length;
};

// Serves `pieces` LOB read requests, answering each with piece(start, length).
template <typename PieceFn>
std::future<std::vector<Asked>> serve_lob(std::unique_ptr<testing::PipeEnd> t, int pieces,
                                          PieceFn piece) {
  // The thread owns its pipe end. The loop stops at the first failed read, decode or write and
  // returns the requests seen so far.
  return std::async(std::launch::async, [t = std::move(t), pieces, piece]() {
    std::vector<Asked> asked;
    FrameCodec codec;
    PacketBuffer buf;
    for (int i = 0; i < pieces; ++i) {
      if (!codec.read(*t, buf)) break;
      auto req = read_lob_read_request(buf, true);
      if (!req) break;
      asked.push_back({req->start, req->length});
      std::string p = piece(req->start, req->length);
      LobLocation pos;
      // A different curPageNo in each answer lets a test check that the client keeps the position
      // from the latest answer; after three answers it is 102.
      pos.curPageNo = 100 + i;
      write_lob_read_response(buf, pos, i == pieces - 1, p);
      if (!codec.write(*t, buf)) break;
    }
    return asked;
  });
}

// 70000 bytes from position 1 split into reads of at most 32000: start 1 for 32000, start 32001
// for 32000, then start 64001 for the 6000 left. Each start moves on by the bytes received.
TEST(LobReads, BlobInPiecesOf32000) {
  auto [client, server] = testing::pipe_pair();
  auto asked = serve_lob(std::move(server), 3,
                         [](std::int32_t, std::int32_t n) { return std::string(n, 'b'); });
  Access access(std::move(client));
  LobLocation lob;
  auto data = access.readBlob(lob, 1, 70000, true);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(*data, std::string(70000, 'b'));
  auto seen = asked.get();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].start, 1);
  EXPECT_EQ(seen[0].length, 32000);
  EXPECT_EQ(seen[1].start, 32001);
  EXPECT_EQ(seen[1].length, 32000);
  EXPECT_EQ(seen[2].start, 64001);
  EXPECT_EQ(seen[2].length, 6000);
  EXPECT_TRUE(lob.readOver);
  EXPECT_EQ(lob.curPageNo, 102);
}

// A LOB that ends before the length the server gave for it must not come
// back padded or cut as if it were whole.
TEST(LobReads, EarlyEndIsAnErrorNotZeroBytes) {
  // Each case ends the LOB with read-over before the 10 bytes asked for: 0 bytes at once, 4 bytes
  // at once, or 3 plus 3. All must fail with 6001 and a text naming the expected 10 bytes.
  struct Case {
    const char* name;
    int pieces;
    std::int32_t piece_size;  // bytes per answer; the last answer is read-over
  } cases[] = {{"empty first piece", 1, 0},
               {"read over after 4 of 10", 1, 4},
               {"read over after 6, in two pieces", 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [client, server] = testing::pipe_pair();
    auto asked = serve_lob(std::move(server), c.pieces, [&](std::int32_t, std::int32_t) {
      return std::string(static_cast<std::size_t>(c.piece_size), 'z');
    });
    Access access(std::move(client));
    LobLocation lob;
    auto data = access.readBlob(lob, 1, 10, true);
    ASSERT_FALSE(data);
    EXPECT_EQ(testing::dm_code(data.error()), 6001);
    EXPECT_NE(data.error().text().find("of 10 bytes"), std::string::npos) << data.error().text();
    // Waits for the server thread before the next case builds a new pipe.
    asked.get();
  }
}

// Response bytes pinned by hand: read-over flag, count, position, content;
// and a negative count is a malformed response, not a read out of range.
TEST(LobMessages, ReadResponseBytes) {
  LobLocation lob;
  LE ok(64);
  // Read response body: read-over byte, piece length u32, curFileId u16, curPageNo u32,
  // totalOffset u32, then the piece's bytes.
  ok.at16(4, 32).u8(1).u32(3).u16(0x0102).u32(0x03040506).u32(7);
  ok.b.push_back('a');
  ok.b.push_back('b');
  ok.b.push_back('c');
  ok.at32(6, static_cast<std::uint32_t>(ok.b.size() - 64));
  PacketBuffer buf;
  buf.writeBytes(ok.b);
  LobReadMessage m(lob, 1, 3, false);
  ASSERT_TRUE(m.decode(buf));
  EXPECT_EQ(m.piece, "abc");
  EXPECT_TRUE(lob.readOver);
  EXPECT_EQ(lob.curFileId, 0x0102);
  EXPECT_EQ(lob.curPageNo, 0x03040506);
  EXPECT_EQ(lob.totalOffset, 7);

  // Both counts are negative as signed 32-bit values (-1 and the minimum), and each must give 6001
  // instead of being used as a length.
  for (std::uint32_t n : {0xFFFFFFFFu, 0x80000000u}) {
    LE bad(64);
    bad.at16(4, 32).u8(0).u32(n).u16(0).u32(0).u32(0);
    bad.at32(6, static_cast<std::uint32_t>(bad.b.size() - 64));
    PacketBuffer b2;
    b2.writeBytes(bad.b);
    LobReadMessage neg(lob, 1, 3, false);
    auto r = neg.decode(b2);
    ASSERT_FALSE(r);
    EXPECT_EQ(testing::dm_code(r.error()), 6001);
  }
  // A count beyond the bytes that came is a short read, named.
  LE shortp(64);
  // A count of 100 with no piece bytes after it.
  shortp.at16(4, 32).u8(0).u32(100).u16(0).u32(0).u32(0);
  shortp.at32(6, static_cast<std::uint32_t>(shortp.b.size() - 64));
  PacketBuffer b3;
  b3.writeBytes(shortp.b);
  LobReadMessage cut(lob, 1, 100, false);
  EXPECT_FALSE(cut.decode(b3));
}

TEST(LobReads, OversizedPieceIsMalformed) {
  auto [client, server] = testing::pipe_pair();
  // Answering 11 bytes to a request for 10 is malformed (6001) rather than truncated or accepted.
  auto asked = serve_lob(std::move(server), 1,
                         [](std::int32_t, std::int32_t n) { return std::string(n + 1, 'x'); });
  Access access(std::move(client));
  LobLocation lob;
  auto data = access.readBlob(lob, 1, 10, true);
  ASSERT_FALSE(data);
  EXPECT_EQ(testing::dm_code(data.error()), 6001);
  asked.get();
}

TEST(LobReads, ClobCountsCharactersNotBytes) {
  auto [client, server] = testing::pipe_pair();
  // "é" is two bytes in UTF-8: the second request must still start 16000
  // characters further on and ask for the 4000 characters left.
  auto asked = serve_lob(std::move(server), 2, [](std::int32_t, std::int32_t n) {
    std::string s;
    for (std::int32_t i = 0; i < n; ++i) s += "\xC3\xA9";
    return s;
  });
  Access access(std::move(client));
  LobLocation lob;
  TextContext text;
  text.charset = "UTF-8";
  // 20000 characters of two bytes each arrive as 40000 bytes, yet the second start is 16001, one
  // plus the characters already received, not one plus the 32000 bytes.
  auto data = access.readClob(lob, 1, 20000, text, true);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(data->size(), 40000u);
  auto seen = asked.get();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].start, 16001);
  EXPECT_EQ(seen[1].length, 4000);
}

}  // namespace
}  // namespace dm::session
