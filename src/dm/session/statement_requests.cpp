/*
 * Writes and reads the frames of the statement commands: alloc, free, prepare, execute in its
 * plain and opt forms, pre-exec, put-data, more-results and fetch. Every writer opens with
 * FrameCodec::begin, puts header fields at fixed offsets, appends its body, and closes with
 * finish_header carrying the statement handle and command. Readers take the same offsets, move the
 * read offset to the header size and parse the body. They refuse counts that the received bytes
 * cannot hold, so a forged count cannot make them loop or allocate past the frame. A value starts
 * with a 16-bit word: either its length, or a reserved word for null, the long form or a LOB
 * locator.
 */
#include "dm/session/statement_requests.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/frame_layout.h"
#include "dm/proto/wire_error.h"
#include "dm/session/bulk_layout.h"
#include "dm/session/command.h"
#include "dm/session/fixed_fields.h"
#include "dm/session/frame_codec.h"
#include "dm/session/value_words.h"

namespace dm::session {

using dm::proto::PacketBuffer;

namespace {

using fields::at;
using fields::put;
using fields::str;
using fields::view;
using words::kLongValue;
using words::kNullValue;

// A reserved length word for a LOB locator. write_row writes it, read_execute_request recognizes
// it, and read_value_bytes refuses it.
constexpr std::uint16_t kLobLocator = 0xFFFB;
// The long form carries its length in a signed 32-bit field.
constexpr std::int64_t kMaxLongValue = std::numeric_limits<std::int32_t>::max();

// Value bytes: short form up to 65280 bytes, else the long form where the
// server and the parameter allow it.
sqldb::Result<void> write_value_bytes(PacketBuffer& buf, std::string_view bytes, bool object_typed,
                                      std::int32_t msg_version) {
  // Short form: a 16-bit length, then the bytes.
  if (bytes.size() <= kMaxShortValue) {
    buf.writeUint16(static_cast<std::uint16_t>(bytes.size()));
    buf.writeBytes(view(bytes));
    return sqldb::ok();
  }
  // The long form needs msg_version 6 or above, a length within the int32 range and an
  // object-typed parameter. For example, 70000 bytes at msg_version 5 fail with
  // ECGO_DATA_TOO_LONG.
  if (msg_version < 6 || static_cast<std::int64_t>(bytes.size()) > kMaxLongValue || !object_typed) {
    return sqldb::fail(dm::raise(ECGO_DATA_TOO_LONG));
  }
  // Long form: the marker word, a 32-bit length, then the bytes.
  buf.writeUint16(kLongValue);
  buf.writeInt32(static_cast<std::int32_t>(bytes.size()));
  buf.writeBytes(view(bytes));
  return sqldb::ok();
}

// Parameters are written in descriptor order. A row shorter than params is padded with nulls.
sqldb::Result<void> write_row(PacketBuffer& buf, const std::vector<BindDesc>& params,
                              const BindRow& row, std::int32_t msg_version) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const BindDesc& p = params[i];
    const BindValue v = i < row.size() ? row[i] : BindValue::null();
    if (p.colType == kTypeCursor) {
      // Cursor columns always carry a 16-bit 4 and the cursor handle, ahead of the output-only
      // check. That is why read_execute_request counts cursors as carried even when ioType is 1.
      buf.writeInt16(4);
      buf.writeInt32(v.cursor_handle);
      continue;
    }
    // Output-only parameters contribute no bytes to a row.
    if (p.ioType == 1) continue;
    switch (v.kind) {
      case BindValue::Kind::null: buf.writeUint16(kNullValue); break;
      // A streamed value, already sent by put-data, goes out as a zero length word.
      case BindValue::Kind::streamed: buf.writeInt16(0); break;
      case BindValue::Kind::lob_locator:
        buf.writeUint16(kLobLocator);
        buf.writeBytes(view(v.bytes));
        break;
      case BindValue::Kind::bytes:
        SQLDB_RETURN_IF_ERROR(write_value_bytes(buf, v.bytes, p.object_typed(), msg_version));
        break;
      case BindValue::Kind::cursor:
      // Stream and cursor values must be resolved into another kind before a row is written.
      case BindValue::Kind::stream:
        return sqldb::fail(sqldb::Error("Bind param data failed by invalid param data type: "));
    }
  }
  return sqldb::ok();
}

// The execute header carries the parameter count in a signed 16-bit field;
// a count that does not fit is refused rather than sent wrapped.
bool param_count_fits(std::size_t count) {
  // The limit is the smaller of kMaxParams and 32767.
  return count <= static_cast<std::size_t>(
                      std::min<std::int32_t>(kMaxParams, std::numeric_limits<std::int16_t>::max()));
}

// Shared by the plain and opt execute forms. A query_timeout of 0 is written as -1, and
// read_exec_header maps -1 back to 0.
void write_exec_header(PacketBuffer& buf, const ExecuteRequest& req, std::int16_t params,
                       std::int64_t rows) {
  put<std::uint8_t>(buf, 20, req.auto_commit ? 1 : 0);
  put<std::int16_t>(buf, 21, params);
  put<std::uint8_t>(buf, 23, 1);
  put<std::int64_t>(buf, 24, rows);
  put<std::int64_t>(buf, 32, req.cursor_update_row);
  put<std::int64_t>(buf, 40, req.max_rows);
  put<std::uint8_t>(buf, 48, 1);
  put<std::uint8_t>(buf, 49, req.continue_batch_on_error ? 1 : 0);
  put<std::int32_t>(buf, 52, req.query_timeout == 0 ? -1 : req.query_timeout);
  put<std::int32_t>(buf, 56, req.batch_allow_max_errors);
  put<std::uint8_t>(buf, 60, req.inner_exec ? 1 : 0);
}

}  // namespace

// Saturates instead of overflowing, then clamps the result to 32..65536. For example, 100×50 gives
// 5000, 1×10 gives 32, and 1000×1000 gives 65536. A zero row size or fetch size gives 0 rather
// than 32.
std::int32_t fetch_bytes_hint(std::int64_t size_of_row, std::int64_t fetch_size) {
  if (size_of_row == 0 || fetch_size == 0) return 0;
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  std::int64_t product = size_of_row > kMax32 / fetch_size ? kMax32 : size_of_row * fetch_size;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min(product, kMax32), 32, 65536));
}

void write_alloc_stmt_request(PacketBuffer& buf) {
  FrameCodec::begin(buf);
  put<std::uint8_t>(buf, 20, 1);
  FrameCodec::finish_header(buf, 0, CMD_ALLOC_STMT);
}

void write_free_stmt_request(PacketBuffer& buf, std::int32_t handle) {
  FrameCodec::begin(buf);
  FrameCodec::finish_header(buf, handle, CMD_FREE_STMT);
}

// The SQL text follows the header with a terminating zero byte. read_prepare_request cuts the SQL
// at that byte.
void write_prepare_request(PacketBuffer& buf, const PrepareRequest& req) {
  FrameCodec::begin(buf);
  put<std::uint8_t>(buf, 20, req.auto_commit ? 1 : 0);
  put<std::uint8_t>(buf, 21, req.exec_direct ? 1 : 0);
  put<std::uint8_t>(buf, 23, 1);
  put<std::int64_t>(buf, 27, req.max_rows);
  // read_prepare_request treats only a byte exactly equal to kBulkLayout as set.
  put<std::uint8_t>(buf, 35, req.is_bdta_rs ? kBulkLayout : 0);
  // From msg_version 3 on, byte 38 mirrors exec_direct; below that it is always 1.
  put<std::uint8_t>(buf, 38, req.msg_version > 2 ? (req.exec_direct ? 1 : 0) : 1);
  put<std::int32_t>(buf, 41, req.query_timeout);
  put<std::uint8_t>(buf, 45, req.inner_exec ? 1 : 0);
  buf.writeBytesNul(view(req.sql));
  FrameCodec::finish_header(buf, req.stmt_handle, CMD_PREPARE);
}

sqldb::Result<void> write_execute_request(PacketBuffer& buf, const ExecuteRequest& req) {
  // The count is checked before anything is written, so a refused request leaves the buffer
  // untouched.
  if (!param_count_fits(req.params.size())) return sqldb::fail(dm::raise(ECGO_PARAM_COUNT_LIMIT));
  FrameCodec::begin(buf);
  write_exec_header(buf, req, static_cast<std::int16_t>(req.params.size()),
                    static_cast<std::int64_t>(req.rows.size()));
  // With no parameters the row count stays in the header but no row bytes follow.
  // read_execute_request likewise reads no rows then.
  if (!req.params.empty()) {
    for (const auto& p : req.params) write_bind_desc(buf, p);
    for (const auto& row : req.rows)
      SQLDB_RETURN_IF_ERROR(write_row(buf, req.params, row, req.msg_version));
  }
  FrameCodec::finish_header(buf, req.stmt_handle, req.command);
  return sqldb::ok();
}

// Sends the SQL and its values in a single row. Each descriptor (ioType, tp, prec, scale) takes 13
// bytes. All descriptors come first, then all values in the same order.
sqldb::Result<void> write_execute_opt_request(PacketBuffer& buf, const ExecuteOptRequest& req) {
  if (!param_count_fits(req.opt_params.size()))
    return sqldb::fail(dm::raise(ECGO_PARAM_COUNT_LIMIT));
  FrameCodec::begin(buf);
  write_exec_header(buf, req.exec, static_cast<std::int16_t>(req.opt_params.size()), 1);
  put<std::uint8_t>(buf, 62, 0);
  buf.writeBytesNul(view(req.sql));
  for (const auto& p : req.opt_params) {
    buf.writeUint8(p.ioType);
    buf.writeInt32(p.tp);
    buf.writeInt32(p.prec);
    buf.writeInt32(p.scale);
  }
  for (const auto& p : req.opt_params) {
    const auto bytes = req.opt_params.value(p);
    if (!bytes) {
      buf.writeUint16(kNullValue);
      continue;
    }
    // The long form is allowed only for types isComplexType accepts.
    SQLDB_RETURN_IF_ERROR(write_value_bytes(buf, *bytes, dm::types::isComplexType(p.tp, p.scale),
                                            req.exec.msg_version));
  }
  FrameCodec::finish_header(buf, req.exec.stmt_handle, CMD_EXECUTE_OPT);
  return sqldb::ok();
}

void write_pre_exec_request(PacketBuffer& buf, std::int32_t stmt_handle,
                            const std::vector<BindDesc>& params) {
  FrameCodec::begin(buf);
  put<std::int16_t>(buf, 20, static_cast<std::int16_t>(params.size()));
  put<std::uint8_t>(buf, 22, 0);
  for (const auto& p : params) write_bind_desc(buf, p);
  FrameCodec::finish_header(buf, stmt_handle, CMD_PRE_EXEC);
}

// Takes the chunk from one string. Its length word is followed by an extra -1 word when
// new_lob_flag is set, then the bytes.
void write_put_data_request(PacketBuffer& buf, std::int32_t stmt_handle, std::int16_t index,
                            std::string_view chunk, bool new_lob_flag) {
  FrameCodec::begin(buf);
  put<std::int16_t>(buf, 20, index);
  buf.writeInt32(static_cast<std::int32_t>(chunk.size()));
  if (new_lob_flag) buf.writeInt32(-1);
  buf.writeBytes(view(chunk));
  FrameCodec::finish_header(buf, stmt_handle, CMD_PUT_DATA);
}

void write_put_data_request(PacketBuffer& buf, std::int32_t stmt_handle, std::int16_t index,
                            dm::proto::chunkQueue& queue, std::size_t length, bool new_lob_flag) {
  FrameCodec::begin(buf);
  put<std::int16_t>(buf, 20, index);
  buf.writeInt32(static_cast<std::int32_t>(length));
  if (new_lob_flag) buf.writeInt32(-1);
  // Copies `length` bytes out of the queue. The put-data loop caps that length at kPutDataChunk.
  queue.copyTo(buf, length);
  FrameCodec::finish_header(buf, stmt_handle, CMD_PUT_DATA);
}

void write_more_results_request(PacketBuffer& buf, std::int32_t stmt_handle, std::int16_t mode) {
  FrameCodec::begin(buf);
  put<std::int16_t>(buf, 20, mode);
  FrameCodec::finish_header(buf, stmt_handle, CMD_MORE_RESULTS);
}

void write_fetch_request(PacketBuffer& buf, const FetchRequest& req) {
  FrameCodec::begin(buf);
  put<std::int64_t>(buf, 20, req.start_pos);
  // The row limit is always kNoRowLimit; read_fetch_request does not read it back.
  put<std::int64_t>(buf, 28, kNoRowLimit);
  put<std::int16_t>(buf, 36, req.result_set_id);
  put<std::int32_t>(buf, 38, req.bytes_hint);
  FrameCodec::finish_header(buf, req.stmt_handle, CMD_FETCH);
}

// The statement handle comes from offset 0, where finish_header puts it. The rest of the frame is
// taken as SQL and cut at its first zero byte; any bytes after it are dropped.
sqldb::Result<PrepareRequest> read_prepare_request(PacketBuffer& buf) {
  PrepareRequest req;
  req.stmt_handle = at<std::int32_t>(buf, 0);
  req.auto_commit = at<std::uint8_t>(buf, 20) != 0;
  req.exec_direct = at<std::uint8_t>(buf, 21) != 0;
  req.max_rows = at<std::int64_t>(buf, 27);
  req.is_bdta_rs = at<std::uint8_t>(buf, 35) == kBulkLayout;
  req.query_timeout = at<std::int32_t>(buf, 41);
  req.inner_exec = at<std::uint8_t>(buf, 45) != 0;
  buf.setOffset(dm::proto::frame::kHeaderSize);
  SQLDB_ASSIGN_OR_RETURN(auto text, buf.readView(buf.remaining(), "prepare SQL"));
  // The SQL ends at its zero byte.
  std::string sql = str(text);
  auto nul = sql.find('\0');
  if (nul == std::string::npos)
    return sqldb::fail(dm::proto::malformedFrame("prepare SQL without its zero byte"));
  sql.resize(nul);
  req.sql = std::move(sql);
  return req;
}

namespace {

// The header fields of the execute forms (6, 13, 91); the read offset is
// left at the first body byte.
ExecuteRequest read_exec_header(PacketBuffer& buf, std::int16_t& params, std::int64_t& rows) {
  // The command is read from offset 4, so one reader serves every execute command form.
  ExecuteRequest req;
  req.command = at<std::int16_t>(buf, 4);
  req.stmt_handle = at<std::int32_t>(buf, 0);
  req.auto_commit = at<std::uint8_t>(buf, 20) != 0;
  params = at<std::int16_t>(buf, 21);
  rows = at<std::int64_t>(buf, 24);
  req.cursor_update_row = at<std::int64_t>(buf, 32);
  req.max_rows = at<std::int64_t>(buf, 40);
  req.continue_batch_on_error = at<std::uint8_t>(buf, 49) != 0;
  std::int32_t timeout = at<std::int32_t>(buf, 52);
  req.query_timeout = timeout == -1 ? 0 : timeout;
  req.batch_allow_max_errors = at<std::int32_t>(buf, 56);
  req.inner_exec = at<std::uint8_t>(buf, 60) != 0;
  buf.setOffset(dm::proto::frame::kHeaderSize);
  return req;
}

// A value in the request form: null, or bytes in the short or long form.
sqldb::Result<std::optional<std::string>> read_value_bytes(PacketBuffer& buf) {
  // A buffer shorter than two bytes fails here with readUint16's error.
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t n, buf.readUint16());
  if (n == kNullValue) return std::optional<std::string>();
  if (n == kLobLocator)
    return sqldb::fail(dm::proto::malformedFrame("LOB locator values are not read here"));
  std::size_t len = n;
  if (n == kLongValue) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t l, buf.readInt32());
    // A negative long length is refused before it is converted to a size.
    if (l < 0) return sqldb::fail(dm::proto::malformedFrame("negative value length"));
    len = static_cast<std::size_t>(l);
  }
  // Fails when fewer than `len` bytes remain.
  SQLDB_ASSIGN_OR_RETURN(auto bytes, buf.readView(len, "parameter value"));
  return std::optional<std::string>(str(bytes));
}

}  // namespace

sqldb::Result<ExecuteRequest> read_execute_request(PacketBuffer& buf, bool new_lob_flag) {
  std::int16_t params = 0;
  std::int64_t rows = 0;
  ExecuteRequest req = read_exec_header(buf, params, rows);
  // With no parameters no rows are read, whatever the row count says, as the writer sends none.
  if (params <= 0) return req;
  // A first bound: at least one byte per row must remain.
  if (rows < 0 || static_cast<std::uint64_t>(rows) > buf.remaining()) {
    return sqldb::fail(dm::proto::malformedFrame(fmt::format("execute row count {}", rows)));
  }
  for (std::int16_t i = 0; i < params; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto d, read_bind_desc(buf));
    req.params.push_back(d);
  }
  // Every value a row carries takes at least two bytes, which bounds the
  // rows kept by the bytes that arrived, whatever the count claims. Rows of
  // output-only parameters carry nothing: more than one of them is no batch.
  std::size_t carried = 0;
  // Cursors and non-output parameters each carry at least two bytes per row.
  for (const auto& p : req.params) carried += p.ioType != 1 || p.colType == kTypeCursor ? 1 : 0;
  // For example, 2 carried parameters and 100 remaining bytes allow at most 25 rows. With nothing
  // carried, at most 1 row is allowed.
  const std::uint64_t most = carried == 0 ? 1 : buf.remaining() / (2 * carried);
  if (static_cast<std::uint64_t>(rows) > most) {
    return sqldb::fail(dm::proto::malformedFrame(
        fmt::format("execute row count {} for {} bytes of values", rows, buf.remaining())));
  }
  for (std::int64_t r = 0; r < rows; ++r) {
    BindRow row;
    for (const auto& p : req.params) {
      BindValue v;
      if (p.colType == kTypeCursor) {
        SQLDB_RETURN_IF_ERROR(buf.readInt16());
        v.kind = BindValue::Kind::cursor;
        SQLDB_ASSIGN_OR_RETURN(v.cursor_handle, buf.readInt32());
      } else if (p.ioType != 1 && buf.getUint16At(buf.offset()).value_or(0) == kLobLocator) {
        SQLDB_RETURN_IF_ERROR(buf.readUint16());
        // The length of the locator's control data depends on new_lob_flag: 43 bytes with it, 21
        // without.
        SQLDB_ASSIGN_OR_RETURN(auto ctl, buf.readView(new_lob_flag ? 43 : 21, "LOB control data"));
        v = BindValue{BindValue::Kind::lob_locator, str(ctl), 0, nullptr};
      } else if (p.ioType != 1) {
        SQLDB_ASSIGN_OR_RETURN(auto bytes, read_value_bytes(buf));
        // A null value, like an output-only parameter, leaves v as a default-constructed
        // BindValue.
        if (bytes) v = BindValue::of(std::move(*bytes));
      }
      row.push_back(std::move(v));
    }
    req.rows.push_back(std::move(row));
  }
  return req;
}

// The SQL is located by scanning all remaining bytes for the first zero. The read offset then
// moves to just past that byte for the descriptors and values.
sqldb::Result<ExecuteOptRequest> read_execute_opt_request(PacketBuffer& buf) {
  std::int16_t params = 0;
  std::int64_t rows = 0;
  ExecuteOptRequest req;
  req.exec = read_exec_header(buf, params, rows);
  if (params < 0)
    return sqldb::fail(dm::proto::malformedFrame(fmt::format("parameter count {}", params)));
  SQLDB_ASSIGN_OR_RETURN(auto body, buf.readView(buf.remaining(), "execute SQL"));
  const auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  if (nul == body.end())
    return sqldb::fail(dm::proto::malformedFrame("execute SQL without its zero byte"));
  req.sql.assign(reinterpret_cast<const char*>(body.data()),
                 static_cast<std::size_t>(nul - body.begin()));
  buf.setOffset(dm::proto::frame::kHeaderSize + req.sql.size() + 1);
  // A parameter takes 13 bytes of descriptor and 2 of value at least.
  if (static_cast<std::size_t>(params) > buf.remaining() / 15) {
    return sqldb::fail(dm::proto::malformedFrame(fmt::format("parameter count {}", params)));
  }
  // The values follow all the descriptors.
  std::vector<OptParameter> descs(static_cast<std::size_t>(params));
  // All descriptors are read first, because every value follows the whole descriptor block.
  for (auto& p : descs) {
    SQLDB_ASSIGN_OR_RETURN(p.ioType, buf.readUint8());
    SQLDB_ASSIGN_OR_RETURN(p.tp, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(p.prec, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(p.scale, buf.readInt32());
  }
  for (const auto& d : descs) {
    SQLDB_ASSIGN_OR_RETURN(auto bytes, read_value_bytes(buf));
    // Each value is added as bytes or as a null, then gets the descriptor read for its position.
    OptParameter& p = bytes ? req.opt_params.add(*bytes) : req.opt_params.addNull();
    p.ioType = d.ioType;
    p.tp = d.tp;
    p.prec = d.prec;
    p.scale = d.scale;
  }
  return req;
}

// Reads header fields only; the row limit at offset 28 is not read back.
FetchRequest read_fetch_request(const PacketBuffer& buf) {
  FetchRequest req;
  req.stmt_handle = at<std::int32_t>(buf, 0);
  req.start_pos = at<std::int64_t>(buf, 20);
  req.result_set_id = at<std::int16_t>(buf, 36);
  req.bytes_hint = at<std::int32_t>(buf, 38);
  return req;
}

}  // namespace dm::session
