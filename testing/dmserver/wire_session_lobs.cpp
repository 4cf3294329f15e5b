// The session's large-object requests: reading LOBs of a result that
// stayed on the server, and parameters streamed ahead of their execute
// request or passed back by control data.
#include "dm/proto/frame_layout.h"
#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "dm/session/frame_codec.h"
#include "dm/session/lob_messages.h"
#include "dm/types/type_code.h"
#include "wire_session.h"

namespace dmserver {

namespace cmd = dm::session;
namespace t = dm::types;

// Every request of this family is logged before dispatch. Commands other than LOB length, LOB read
// and pre-execute fall to the default branch, which reads them as put-data. Each branch ends with
// exactly one response or error.
bool WireSession::on_lob_request(std::int16_t command, std::int32_t handle) {
  engine_.log().record(id_, command, {});
  switch (command) {
    case cmd::CMD_LOB_LENGTH: {
      auto req = cmd::read_lob_length_request(buf_, true);
      if (!req) return send_error(command, handle, errc::kBadMessage, req.error().text());
      auto n = lobs_.length(*req);
      // A failure of the LOB store is passed on with the store's own code and text, not as a
      // malformed message.
      if (!n) return send_error(command, handle, n.error().code, n.error().text);
      cmd::write_lob_length_response(buf_, *n);
      return send();
    }
    case cmd::CMD_LOB_READ: {
      auto req = cmd::read_lob_read_request(buf_, true);
      if (!req) return send_error(command, handle, errc::kBadMessage, req.error().text());
      bool over = false;
      // The store sets `over` along with the piece; both go into the response as they are.
      auto piece = lobs_.read(req->lob, req->start, req->length, over);
      if (!piece) return send_error(command, handle, piece.error().code, piece.error().text);
      // The answer carries the request's locator advanced by the bytes actually returned. For
      // example, a read from totalOffset 0 that yields 4000 bytes answers with totalOffset 4000.
      cmd::LobLocation next = req->lob;
      next.totalOffset += static_cast<std::int32_t>(piece->size());
      cmd::write_lob_read_response(buf_, next, over, *piece);
      return send();
    }
    case cmd::CMD_PRE_EXEC: {
      // Pre-execute needs an engine statement on the handle. A describe-block handle has had its
      // statement reset, so it gets the invalid-handle error like an unknown handle.
      auto it = statements_.find(handle);
      if (it == statements_.end() || !it->second.stmt)
        return send_error(command, handle, errc::kInvalidHandle, "无效的语句句柄");
      // Put-data already collected for this handle is discarded, so the parameters streamed after
      // this request start empty.
      lobs_.drop_streams(handle);
      cmd::PrepareResponse resp;
      resp.retSqlType = cmd::kSqlOther;
      resp.params = param_descs(*it->second.stmt);
      resp.columns = column_descs(it->second.stmt->columns());
      cmd::write_prepare_response(buf_, handle, resp, false);
      // The header is finished again with the pre-execute command and the handle, so the reply
      // names the command that was asked.
      cmd::FrameCodec::finish_header(buf_, handle, cmd::CMD_PRE_EXEC);
      return send();
    }
    default: {  // put-data: i16 index in the header; i32 n, [i32 -1], n bytes
      // The parameter index is read from inside the frame header; the body fields are read from
      // the header's end.
      auto index = buf_.getInt16At(20, "put-data parameter index");
      buf_.setOffset(dm::proto::frame::kHeaderSize);
      auto n = buf_.readInt32("put-data length");
      auto marker = buf_.readInt32("put-data marker");
      // A negative length or any field cut short rejects the frame. A length of 0 passes and hands
      // an empty chunk to the store.
      if (!index || !n || !marker || *n < 0)
        return send_error(command, handle, errc::kBadMessage, "malformed put-data request");
      auto chunk = buf_.readView(static_cast<std::size_t>(*n), "put-data chunk");
      if (!chunk) return send_error(command, handle, errc::kBadMessage, chunk.error().text());
      // The chunk is handed to the store under this handle and parameter index, where lob_param
      // later takes it.
      lobs_.put(handle, *index,
                std::string_view(reinterpret_cast<const char*>(chunk->data()), chunk->size()));
      // Each put-data chunk is acknowledged with an empty response.
      return send_empty(command, handle);
    }
  }
}

// Looks for a LOB parameter's value in two places, in order. First, a locator sent as control data
// is resolved through the store; it binds as text for CLOB and as bytes for any other type.
// Second, data streamed by put-data for this handle and index is used. An empty optional means
// neither source has a value.
SimResult<std::optional<BindValue>> WireSession::lob_param(std::int32_t handle, std::size_t index,
                                                           std::int32_t type,
                                                           const dm::session::BindValue& raw) {
  if (raw.kind == dm::session::BindValue::Kind::lob_locator) {
    auto content = lobs_.content(raw.bytes);
    if (!content) return std::unexpected(content.error());
    if (type == t::CLOB) return BindValue::text(std::move(*content));
    return BindValue::bytes(std::move(*content));
  }
  // The index is narrowed to int16 to match the put-data header field it was stored under.
  if (auto streamed = lobs_.take(handle, static_cast<std::int16_t>(index))) {
    // Bytes bind as they came; moved, since a streamed value may be large.
    if (type == t::BLOB || type == t::BINARY || type == t::VARBINARY)
      return BindValue::bytes(std::move(*streamed));
    // Other types are converted by bind_value as if the streamed bytes were an ordinary parameter
    // value.
    auto v = bind_value(type, *streamed);
    if (!v) return std::unexpected(v.error());
    return std::move(*v);
  }
  return std::optional<BindValue>();
}

}  // namespace dmserver
