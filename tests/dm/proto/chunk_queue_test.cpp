/*
 * Tests chunkQueue, a queue of byte slices. appendChunk adds part of a buffer, copyTo and writeTo
 * take bytes from the front across chunk boundaries and drop what they consumed, appendQueue moves
 * another queue's chunks onto the end, and toBytes copies without consuming. total() counts the
 * bytes still queued.
 */
#include "dm/proto/chunk_queue.h"

#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/memory_stream.h"
#include "dm/proto/packet_buffer.h"

namespace dm::proto {
namespace {

using ::testing::ElementsAre;

// Returns n consecutive byte values starting at `from`, so each byte shows which chunk and
// position it came from; values wrap at 256.
Bytes seq(std::uint8_t from, std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), from);
  return b;
}

// Ten bytes plus twenty: copying 25 takes all of the first chunk and the first 15 of the second,
// leaving 115 to 119.
TEST(ChunkQueue, CopyToCrossesChunksAndKeepsTheRest) {
  chunkQueue q;
  ASSERT_TRUE(q.appendChunk(seq(0, 10), 0, 10));
  ASSERT_TRUE(q.appendChunk(seq(100, 20), 0, 20));
  EXPECT_EQ(q.total(), 30u);
  PacketBuffer b;
  EXPECT_EQ(q.copyTo(b, 25), 25u);
  EXPECT_EQ(q.total(), 5u);
  Bytes expected = seq(0, 10);
  Bytes second = seq(100, 15);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Bytes(b.bytes().begin(), b.bytes().end()), expected);
  EXPECT_THAT(q.toBytes(), ElementsAre(115, 116, 117, 118, 119));
  EXPECT_EQ(q.copyTo(b, 100), 5u);  // asks for more than there is
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.copyTo(b, 1), 0u);
}

// Arguments are source, start and length. Zero length succeeds and adds nothing, and 7+3 ends
// exactly at the source's size of 10. Both 8+3 and 11+1 run past the end and are refused, leaving
// the queue unchanged.
TEST(ChunkQueue, AppendHonoursStartAndIgnoresEmptyChunks) {
  chunkQueue q;
  ASSERT_TRUE(q.appendChunk(seq(0, 10), 7, 0));
  EXPECT_TRUE(q.empty());
  ASSERT_TRUE(q.appendChunk(seq(0, 10), 7, 3));
  EXPECT_THAT(q.toBytes(), ElementsAre(7, 8, 9));
  EXPECT_EQ(q.toBytes().size(), q.total());  // toBytes consumes nothing
  EXPECT_FALSE(q.appendChunk(seq(0, 10), 8, 3));
  EXPECT_FALSE(q.appendChunk(seq(0, 10), 11, 1));
  EXPECT_EQ(q.total(), 3u);
}

TEST(ChunkQueue, AppendQueueMovesEverythingInOrder) {
  chunkQueue a, b;
  ASSERT_TRUE(a.appendChunk({1, 2}, 0, 2));
  ASSERT_TRUE(b.appendChunk({3}, 0, 1));
  ASSERT_TRUE(b.appendChunk({4, 5}, 0, 2));
  PacketBuffer sink;
  // Copying 0 bytes consumes nothing, so all three bytes of b still move across.
  b.copyTo(sink, 0);
  a.appendQueue(b);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.toBytes().empty());
  EXPECT_EQ(a.total(), 5u);
  EXPECT_THAT(a.toBytes(), ElementsAre(1, 2, 3, 4, 5));
  chunkQueue empty;
  empty.appendQueue(a);
  EXPECT_THAT(empty.toBytes(), ElementsAre(1, 2, 3, 4, 5));
}

// writeTo writes at most the count asked for and returns how many bytes it wrote. If the writer
// fails, the error carries code 6001 and the queued bytes stay in place.
TEST(ChunkQueue, WriteToStreamsAndReportsFailures) {
  chunkQueue q;
  ASSERT_TRUE(q.appendChunk({1, 2, 3}, 0, 3));
  ASSERT_TRUE(q.appendChunk({4, 5, 6}, 0, 3));
  testing::RecordingWriter w;
  EXPECT_EQ(*q.writeTo(w, 4), 4u);
  EXPECT_THAT(w.written, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(q.total(), 2u);

  testing::RecordingWriter broken;
  broken.failWith = "broken pipe";
  auto r = q.writeTo(broken, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(as_dm_error(r.error())->ErrCode, 6001);
  EXPECT_EQ(q.total(), 2u);  // nothing consumed by the failed write
}

}  // namespace
}  // namespace dm::proto
