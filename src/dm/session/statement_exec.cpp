#include "dm/session/statement_exec.h"

#include <algorithm>

#include "dm/session/command.h"
#include "dm/session/statement_messages.h"

namespace dm::session {

using dm::proto::PacketBuffer;

namespace {

bool needs_stream(const ExecuteRequest& req, const BindRow& row) {
  for (std::size_t i = 0; i < req.params.size() && i < row.size(); ++i) {
    if (req.params[i].ioType != 1 && row[i].kind == BindValue::Kind::stream) return true;
  }
  return false;
}

sqldb::Result<execRetInfo> execute_rows(Access& access, const ExecuteRequest& base,
                                        std::vector<BindRow> rows, ExecContext& ctx,
                                        SessionChanges& changes) {
  ExecuteRequest req = base;
  req.rows = std::move(rows);
  ExecuteMessage message(std::move(req), ctx);
  SQLDB_RETURN_IF_ERROR(access.roundTrip(message));
  changes = message.changes;
  return std::move(message.result);
}

// The next piece of the stream in `queue`: its length (at most
// kPutDataChunk), 0 once the source is over and the queue empty.
sqldb::Result<std::size_t> next_piece(StreamSource& source, dm::proto::chunkQueue& queue) {
  while (!source.isReadOver() && queue.total() < kPutDataChunk) {
    std::size_t before = queue.total();
    SQLDB_RETURN_IF_ERROR(source.read(queue));
    if (queue.total() > before || source.isReadOver()) continue;
    // A source that neither gives bytes nor ends would stall the stream
    // forever; send what is queued, or give up when nothing is.
    if (queue.total() == 0) return sqldb::fail(sqldb::Error("stream source made no progress"));
    break;
  }
  return std::min(queue.total(), kPutDataChunk);
}

// The replies owed for put-data requests already sent, read in order.
class OwedReplies {
 public:
  OwedReplies(Access& access, std::int32_t stmt_handle)
      : access_(access), reply_(CMD_PUT_DATA, stmt_handle, nullptr, nullptr) {}

  std::size_t count() const { return owed_; }
  void sent() { ++owed_; }

  sqldb::Result<void> read_one() {
    --owed_;
    auto done = access_.receive(reply_);
    // The session closed itself: no reply will come any more.
    if (access_.closed()) owed_ = 0;
    return done;
  }

  // Reads every reply still owed, so the next request meets its own reply.
  // The result is `done` unless it succeeded and a reply is an error (the
  // first one), or the session broke while draining (that error: what the
  // caller must learn is that the connection is gone).
  sqldb::Result<void> drain(sqldb::Result<void> done) {
    while (owed_ > 0) {
      auto r = read_one();
      if (!r && (done || r.error().is(sqldb::Marker::bad_connection))) done = std::move(r);
    }
    return done;
  }

 private:
  Access& access_;
  FrameMessage reply_;
  std::size_t owed_ = 0;
};

}  // namespace

sqldb::Result<void> putData(Access& access, std::int32_t stmt_handle, std::int16_t index,
                            StreamSource& source, bool new_lob_flag) {
  dm::proto::chunkQueue queue;
  OwedReplies owed(access, stmt_handle);
  sqldb::Result<void> done = source.read(queue);
  while (done) {
    auto n = next_piece(source, queue);
    if (!n) {
      done = sqldb::fail(n.error());
      break;
    }
    if (*n == 0) break;
    if (owed.count() == kPutDataInFlight && !(done = owed.read_one())) break;
    FrameMessage message(
        CMD_PUT_DATA, stmt_handle,
        [&](PacketBuffer& buf) {
          write_put_data_request(buf, stmt_handle, index, queue, *n, new_lob_flag);
          return sqldb::ok();
        },
        nullptr);
    if (!(done = access.send(message))) break;
    owed.sent();
  }
  return owed.drain(std::move(done));
}

sqldb::Result<execRetInfo> executeRow(Access& access, const ExecuteRequest& req, ExecContext& ctx,
                                      SessionChanges& changes, bool& pre_executed,
                                      bool new_lob_flag) {
  BindRow row = req.rows.empty() ? BindRow(req.params.size()) : req.rows.front();
  row.resize(req.params.size());
  for (std::size_t i = 0; i < req.params.size(); ++i) {
    if (req.params[i].ioType == 1 || row[i].kind != BindValue::Kind::stream) continue;
    if (!pre_executed) {
      PreExecMessage pre(req.stmt_handle, req.params, ctx.read_base_col_name,
                         ctx.read_type_description);
      SQLDB_RETURN_IF_ERROR(access.roundTrip(pre));
      pre_executed = true;
    }
    if (!row[i].source)
      return sqldb::fail(sqldb::Error("Bind param data failed by invalid param data type: "));
    SQLDB_RETURN_IF_ERROR(putData(access, req.stmt_handle, static_cast<std::int16_t>(i),
                                  *row[i].source, new_lob_flag));
    row[i] = BindValue{BindValue::Kind::streamed, {}, 0, nullptr};
  }
  return execute_rows(access, req, {std::move(row)}, ctx, changes);
}

sqldb::Result<execRetInfo> executeBatch(Access& access, const ExecuteRequest& req, ExecContext& ctx,
                                        SessionChanges& changes, bool pre_executed,
                                        bool new_lob_flag) {
  execRetInfo total;
  total.updateCounts.assign(req.rows.size(), 0);
  std::size_t pos = 0;
  while (pos < req.rows.size()) {
    std::size_t end = pos;
    while (end < req.rows.size() && !needs_stream(req, req.rows[end])) ++end;
    if (end > pos) {
      std::vector<BindRow> run(req.rows.begin() + static_cast<std::ptrdiff_t>(pos),
                               req.rows.begin() + static_cast<std::ptrdiff_t>(end));
      SQLDB_ASSIGN_OR_RETURN(execRetInfo r,
                             execute_rows(access, req, std::move(run), ctx, changes));
      if (end - pos == 1) {
        total.updateCounts[pos] = r.updateCount;
      } else {
        for (std::size_t k = 0; k < end - pos && k < r.updateCounts.size(); ++k) {
          total.updateCounts[pos + k] = r.updateCounts[k];
        }
      }
      pos = end;
      continue;
    }
    ExecuteRequest single = req;
    single.rows = {req.rows[pos]};
    SQLDB_ASSIGN_OR_RETURN(execRetInfo r,
                           executeRow(access, single, ctx, changes, pre_executed, new_lob_flag));
    total.updateCounts[pos] = r.updateCount;
    pre_executed = true;
    ++pos;
  }
  for (auto c : total.updateCounts) {
    if (c > 0) total.updateCount += c;
  }
  return total;
}

}  // namespace dm::session
