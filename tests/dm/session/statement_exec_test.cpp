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
  return std::async(std::launch::async, [t = std::move(t), requests]() {
    std::vector<Request> seen;
    FrameCodec codec;
    PacketBuffer buf;
    for (int i = 0; i < requests; ++i) {
      if (!codec.read(*t, buf)) break;
      std::int16_t command = *buf.getInt16At(4);
      if (command == CMD_EXECUTE2) {
        std::int64_t rows = *buf.getInt64At(24);
        seen.push_back({command, rows});
        ExecResponse resp;
        resp.retSqlType = 157;
        resp.updateCount = rows;
        if (rows > 1)
          resp.updateCounts = std::vector<std::int64_t>(static_cast<std::size_t>(rows), 1);
        write_exec_response(buf, command, 1, resp);
      } else if (command == CMD_PUT_DATA) {
        seen.push_back({command, *buf.getInt32At(64)});
        FrameCodec::begin(buf);
        FrameCodec::finish_header(buf, 1, command);
      } else {
        seen.push_back({command, 0});
        write_prepare_response(buf, 1, PrepareResponse{}, false);
        dm::proto::codec::store<std::int16_t>(buf.data() + 4, command);
      }
      if (!codec.write(*t, buf)) break;
    }
    return seen;
  });
}

TEST(ExecuteBatch, StreamedRowGoesAloneAfterOnePreExecute) {
  auto [client, server] = testing::pipe_pair();
  auto seen = serve(std::move(server), 7);
  Access access(std::move(client));

  ExecuteRequest req;
  req.stmt_handle = 1;
  BindDesc text;
  text.colType = 19;
  req.params = {text};
  for (int i = 1; i <= 5; ++i) {
    req.rows.push_back({i == 3 ? BindValue::streamed_from(std::make_shared<BytesSource>(40000))
                               : BindValue::of("row" + std::to_string(i))});
  }
  ExecContext ctx;
  ctx.param_io_types = {0};
  SessionChanges changes;
  auto r = executeBatch(access, req, ctx, changes, false, true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->updateCounts, (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(r->updateCount, 5);

  auto requests = seen.get();
  std::vector<std::pair<std::int16_t, std::int64_t>> got;
  for (auto& q : requests) got.emplace_back(q.command, q.rows_or_chunk);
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
  bool isReadOver() const override { return false; }

 private:
  std::size_t left_;
};

TEST(PutData, ASourceThatStallsFailsInsteadOfLoopingForever) {
  auto [client, server] = testing::pipe_pair();
  auto seen = serve(std::move(server), 1);
  Access access(std::move(client));

  StallingSource source(5000);
  auto r = putData(access, 1, 0, source, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("stream source made no progress"), std::string::npos);

  // What it had was sent before it gave up.
  auto requests = seen.get();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, CMD_PUT_DATA);
  EXPECT_EQ(requests[0].rows_or_chunk, 5000);
}

}  // namespace
}  // namespace dm::session
