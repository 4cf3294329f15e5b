/*
 * Exercises executeBatch and putData against in-memory peers. A thread started by serve plays the
 * server over a connected pipe pair, while ScriptedTransport replays prepared replies and records
 * each write together with how many reply bytes had been read by then. The StreamSource subclasses
 * feed putData through a chunkQueue. The expected frames are rebuilt by hand with the shared LE
 * helpers, so chunking, the in-flight window and the draining of owed replies after an error are
 * checked byte for byte.
 */
#include "dm/session/statement_exec.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/session/command.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using dm::proto::PacketBuffer;

// Hands out `size` bytes in reads of 7000.
class BytesSource final : public StreamSource {
 public:
  explicit BytesSource(std::size_t size) : left_(size) {}
  // Each call adds at most 7000 bytes, so one put-data frame is filled from several reads; once
  // left_ reaches zero the queue is left untouched and isReadOver reports the end.
  sqldb::Result<void> read(dm::proto::chunkQueue& queue) override {
    std::size_t n = std::min<std::size_t>(left_, 7000);
    if (n == 0) return sqldb::ok();
    left_ -= n;
    return queue.appendChunk(dm::proto::Bytes(n, 's'), 0, n);
  }
  bool isReadOver() const override { return left_ == 0; }

 private:
  std::size_t left_;
};

struct Request {
  std::int16_t command;
  std::int64_t rows_or_chunk;  // execute: rows; put-data: chunk length
};

// Answers every request the way a server does and records what came.
std::future<std::vector<Request>> serve(std::unique_ptr<testing::PipeEnd> t, int requests) {
  // Runs on its own thread so the client's blocking reads on the other pipe end get answered;
  // get() on the returned future waits for the thread and yields what it recorded.
  return std::async(std::launch::async, [t = std::move(t), requests]() {
    std::vector<Request> seen;
    FrameCodec codec;
    PacketBuffer buf;
    for (int i = 0; i < requests; ++i) {
      // A failed read or write ends the loop early, so the returned list then holds only the
      // requests answered so far.
      if (!codec.read(*t, buf)) break;
      std::int16_t command = *buf.getInt16At(4);
      if (command == CMD_EXECUTE2) {
        // Offset 24 of an execute header carries the row count, as write_execute_request lays it
        // out.
        std::int64_t rows = *buf.getInt64At(24);
        seen.push_back({command, rows});
        ExecResponse resp;
        resp.retSqlType = 157;
        // The reply claims one affected row per sent row, so the client's totals across several
        // executes can be checked.
        resp.updateCount = rows;
        if (rows > 1)
          resp.updateCounts = std::vector<std::int64_t>(static_cast<std::size_t>(rows), 1);
        write_exec_response(buf, command, 1, resp);
      } else if (command == CMD_PUT_DATA) {
        // The first body word of a put-data frame is its chunk length.
        seen.push_back({command, *buf.getInt32At(64)});
        // A put-data reply is a bare header with no body.
        FrameCodec::begin(buf);
        FrameCodec::finish_header(buf, 1, command);
      } else {
        seen.push_back({command, 0});
        write_prepare_response(buf, 1, PrepareResponse{}, false);
        // The prepare writer sets its own command; overwriting offset 4 makes the reply carry the
        // command that was asked.
        dm::proto::codec::store<std::int16_t>(buf.data() + 4, command);
      }
      if (!codec.write(*t, buf)) break;
    }
    return seen;
  });
}

TEST(ExecuteBatch, StreamedRowGoesAloneAfterOnePreExecute) {
  auto [client, server] = testing::pipe_pair();
  // Seven requests are expected; if fewer come, the server's read times out after 10 s and the
  // returned list is shorter.
  auto seen = serve(std::move(server), 7);
  Access access(std::move(client));

  ExecuteRequest req;
  req.stmt_handle = 1;
  BindDesc text;
  text.colType = 19;
  req.params = {text};
  for (int i = 1; i <= 5; ++i) {
    // Only row 3 is streamed: 40000 bytes, handed out in reads of 7000.
    req.rows.push_back({i == 3 ? BindValue::streamed_from(std::make_shared<BytesSource>(40000))
                               : BindValue::of("row" + std::to_string(i))});
  }
  ExecContext ctx;
  ctx.param_io_types = {0};
  SessionChanges changes;
  auto r = executeBatch(access, req, ctx, changes, false, true);
  ASSERT_TRUE(r) << r.error().text();
  // Batched executes answer with one count of 1 per row and a single-row execute with updateCount
  // 1, so the merged result is five counts of 1 and a total of 5.
  EXPECT_EQ(r->updateCounts, (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(r->updateCount, 5);

  auto requests = seen.get();
  std::vector<std::pair<std::int16_t, std::int64_t>> got;
  for (auto& q : requests) got.emplace_back(q.command, q.rows_or_chunk);
  // Expected order: rows 1 and 2 as one execute of two rows, a command 90 request answered with
  // the prepare-shaped reply, the 40000 streamed bytes as put-data frames of 16000, 16000 and
  // 8000, row 3 executed alone, then rows 4 and 5 together.
  EXPECT_EQ(got, (std::vector<std::pair<std::int16_t, std::int64_t>>{
                     {13, 2}, {90, 0}, {14, 16000}, {14, 16000}, {14, 8000}, {13, 1}, {13, 2}}));
}

// Gives `size` bytes, then neither gives more nor ends.
class StallingSource final : public StreamSource {
 public:
  explicit StallingSource(std::size_t size) : left_(size) {}
  sqldb::Result<void> read(dm::proto::chunkQueue& queue) override {
    std::size_t n = left_;
    if (n == 0) return sqldb::ok();
    left_ = 0;
    return queue.appendChunk(dm::proto::Bytes(n, 's'), 0, n);
  }
  // Never reports the end, so after the first read putData sees neither new bytes nor the end of
  // the stream.
  bool isReadOver() const override { return false; }

 private:
  std::size_t left_;
};

TEST(PutData, ASourceThatStallsFailsInsteadOfLoopingForever) {
  auto [client, server] = testing::pipe_pair();
  auto seen = serve(std::move(server), 1);
  Access access(std::move(client));

  StallingSource source(5000);
  // Only one reply is served: the 5000 bytes go out in one put-data frame before the stall is
  // detected.
  auto r = putData(access, 1, 0, source, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("stream source made no progress"), std::string::npos);

  // What it had was sent before it gave up.
  auto requests = seen.get();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, CMD_PUT_DATA);
  EXPECT_EQ(requests[0].rows_or_chunk, 5000);
}

// Hands out `size` bytes (byte i is i mod 251) in reads of 7000.
class PatternSource final : public StreamSource {
 public:
  explicit PatternSource(std::size_t size) : size_(size) {}
  sqldb::Result<void> read(dm::proto::chunkQueue& queue) override {
    std::size_t n = std::min<std::size_t>(size_ - pos_, 7000);
    if (n == 0) return sqldb::ok();
    dm::proto::Bytes piece(n);
    // Each byte depends on its position in the whole stream, so a dropped, repeated or reordered
    // byte changes the frames compared below.
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>((pos_ + i) % 251);
    pos_ += n;
    return queue.appendChunk(std::move(piece), 0, n);
  }
  bool isReadOver() const override { return pos_ == size_; }

 private:
  std::size_t size_;
  std::size_t pos_ = 0;
};

testing::ByteVec empty_reply(std::int16_t command) {
  // Header only: statement 4, no body, and the check byte set so the client's frame check accepts
  // it.
  testing::ByteVec f = testing::header(command, 4, 0);
  testing::seal_check_byte(f);
  return f;
}

testing::ByteVec error_reply(std::int16_t command, std::int32_t code, std::string_view text) {
  testing::LE body;
  body.text_block(text);
  testing::LE f;
  f.raw(testing::header(command, 4, static_cast<std::int32_t>(body.b.size())));
  // The error code sits at header offset 10; the check byte is sealed after it is set and before
  // the body is appended, because it covers only the first 19 bytes.
  f.at32(10, static_cast<std::uint32_t>(code));
  testing::seal_check_byte(f.b);
  return f.raw(body.b).b;
}

// The put-data frames of a PatternSource stream of `size` bytes, parameter 2
// of statement 4, built by hand.
testing::ByteVec put_data_frames(std::size_t size, std::size_t frames) {
  testing::ByteVec all;
  // Stops at the end of the stream or after `frames` frames, whichever comes first, so a stream
  // cut short by an error can be described too.
  for (std::size_t at = 0, k = 0; at < size && k < frames; at += kPutDataChunk, ++k) {
    std::size_t n = std::min(kPutDataChunk, size - at);
    // The body length is the 8-byte prefix (chunk length and 0xFFFFFFFF) plus the data.
    testing::ByteVec f = testing::header(CMD_PUT_DATA, 4, static_cast<std::int32_t>(8 + n));
    f[20] = 2;
    testing::seal_check_byte(f);
    testing::LE body;
    body.u32(static_cast<std::uint32_t>(n)).u32(0xFFFFFFFF);
    for (std::size_t i = 0; i < n; ++i) body.u8(static_cast<std::uint8_t>((at + i) % 251));
    all.insert(all.end(), f.begin(), f.end());
    all.insert(all.end(), body.b.begin(), body.b.end());
  }
  return all;
}

TEST(PutData, SendsAWindowOfChunksBeforeReadingTheirReplies) {
  constexpr std::size_t kPieces = kPutDataInFlight + 3;
  // The last of the kPieces frames carries only 100 bytes, so the short tail is checked too.
  constexpr std::size_t kSize = (kPieces - 1) * kPutDataChunk + 100;
  testing::ByteVec replies;
  for (std::size_t i = 0; i < kPieces; ++i) {
    auto r = empty_reply(CMD_PUT_DATA);
    replies.insert(replies.end(), r.begin(), r.end());
  }
  auto owned = std::make_unique<testing::ScriptedTransport>(replies);
  testing::ScriptedTransport& t = *owned;
  Access access(std::move(owned));

  PatternSource source(kSize);
  auto done = putData(access, 4, 2, source, true);
  ASSERT_TRUE(done) << done.error().text();

  EXPECT_EQ(t.written, put_data_frames(kSize, kPieces));
  // Frame k goes out once the reply to frame k - window has come, and not
  // before: replies are 64 bytes each.
  ASSERT_EQ(t.read_at_write.size(), kPieces);
  for (std::size_t k = 0; k < kPieces; ++k) {
    // For a window W, frames 0 to W-1 go out before any reply is read; frame W waits for one reply
    // (64 bytes read), frame W+1 for two, and so on.
    std::size_t replies_read = k < kPutDataInFlight ? 0 : k - kPutDataInFlight + 1;
    EXPECT_EQ(t.read_at_write[k], replies_read * 64) << "frame " << k;
  }
  EXPECT_EQ(t.unread(), 0u);  // every reply was read before putData returned
}

TEST(PutData, AnErrorReplyStopsTheStreamAndTheOwedRepliesAreRead) {
  // Reply 5 is an error; it is read before frame 5 + window would go, so
  // frames 0 .. 5 + window - 1 went, and those after 5 owe their replies.
  constexpr std::size_t kBad = 5;
  constexpr std::size_t kSent = kBad + kPutDataInFlight;
  // The source holds ten chunks more than get sent, so the stream stops because of the error and
  // not because the data ran out.
  constexpr std::size_t kSize = (kSent + 10) * kPutDataChunk;
  struct Case {
    const char* name;
    std::size_t replies_after_error;  // of the kSent - kBad - 1 owed
    bool then_rollback;
  };
  // In the first case all owed replies and then a rollback reply arrive; in the second only three
  // owed replies arrive before the end of input, which the client must treat as a broken
  // connection.
  for (const Case& c : {Case{"all owed replies come", kSent - kBad - 1, true},
                        Case{"the connection ends while draining", 3, false}}) {
    SCOPED_TRACE(c.name);
    testing::ByteVec replies;
    auto add = [&](const testing::ByteVec& r) {
      replies.insert(replies.end(), r.begin(), r.end());
    };
    for (std::size_t i = 0; i < kBad; ++i) add(empty_reply(CMD_PUT_DATA));
    add(error_reply(CMD_PUT_DATA, -2684, "LOB write failed"));
    for (std::size_t i = 0; i < c.replies_after_error; ++i) add(empty_reply(CMD_PUT_DATA));
    if (c.then_rollback) add(empty_reply(CMD_ROLLBACK));
    auto owned = std::make_unique<testing::ScriptedTransport>(replies);
    testing::ScriptedTransport& t = *owned;
    Access access(std::move(owned));

    PatternSource source(kSize);
    auto done = putData(access, 4, 2, source, true);
    ASSERT_FALSE(done);
    // In both cases exactly kSent frames were written: the error reply stops any frame beyond
    // them.
    EXPECT_EQ(t.written, put_data_frames(kSize, kSent));
    if (c.then_rollback) {
      EXPECT_EQ(testing::dm_code(done.error()), -2684);
      EXPECT_NE(done.error().text().find("LOB write failed"), std::string::npos);
      // The session is in step: the next request reads its own reply.
      EXPECT_FALSE(access.closed());
      // Rollback reads the reply queued right after the owed ones, so it succeeds only if every
      // owed reply was consumed first.
      auto rolled = access.Rollback();
      EXPECT_TRUE(rolled) << rolled.error().text();
      EXPECT_EQ(t.unread(), 0u);
    } else {
      // At the end of its input the scripted transport returns zero bytes; here that must surface
      // as a bad connection and close the session.
      EXPECT_TRUE(done.error().is(sqldb::Marker::bad_connection)) << done.error().text();
      EXPECT_TRUE(access.closed());
    }
  }
}

}  // namespace
}  // namespace dm::session
