/*
 * Parses and builds the server's replies to execute, prepare, fetch and statement-allocation
 * requests. Each reply has a header of fields at fixed offsets, described by the constexpr field
 * tables and moved by fields::read_all and write_all. A body follows whose sections depend on the
 * returned statement type: print text, output values, then one of explain text, update counts with
 * batch errors, a result set, or a session-setting change. The readers walk the body in the order
 * the writers emit it, and the writers fill the header last, once counts and flags are known.
 */
#include "dm/session/exec_result.h"

#include <new>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>

#include "dm/proto/wire_error.h"
#include "dm/session/command.h"
#include "dm/session/fixed_fields.h"
#include "dm/session/frame_codec.h"

namespace dm::session {

using dm::proto::malformedFrame;
using dm::proto::PacketBuffer;

namespace {

using fields::Flag;
using fields::Int;
using fields::str;
using fields::StrictFlag;
using fields::view;

// The header fields at fixed offsets (the layouts are drawn in the header).
// clang-format off
constexpr std::tuple kExecHeader{
    Int<&ExecHeader::retSqlType>(20),
    Int<&ExecHeader::columnCount>(22),
    Int<&ExecHeader::updateCount>(24),
    Int<&ExecHeader::outCount>(32),
    Flag<&ExecHeader::updatable>(34),
    Int<&ExecHeader::rowCount>(35),
    Int<&ExecHeader::printLen>(39),
    Int<&ExecHeader::execId>(51),
    Int<&ExecHeader::rsCacheOffset>(55),
    Int<&ExecHeader::flags>(59),
    Int<&ExecHeader::trxStatus>(60),
};
// clang-format on
// Bytes 43..50 by statement type.
constexpr std::tuple kExecRowsFields{
    StrictFlag<&ExecHeader::bulk>(43, kBulkLayout),
    Int<&ExecHeader::rowidColumn>(44),
};
// For statements without rows, the row id sits at offset 43, overlapping the bulk flag and row-id
// column of kExecRowsFields, so only one of the two tables applies to a given header.
constexpr std::tuple kExecCountFields{
    Int<&ExecHeader::rowid>(43),
};

// Prepare replies carry the transaction status at offset 34, not at the execute header's 60.
constexpr std::tuple kPrepareHeader{
    Int<&PrepareHeader::retSqlType>(20),
    Int<&PrepareHeader::paramCount>(22),
    Int<&PrepareHeader::columnCount>(24),
    Int<&PrepareHeader::trxStatus>(34),
};

constexpr std::tuple kFetchHeader{
    Int<&FetchHeader::updateCount>(20),
    Int<&FetchHeader::rowCount>(28),
};

sqldb::Result<std::string> read_n(PacketBuffer& buf, std::size_t n, std::string_view what) {
  SQLDB_ASSIGN_OR_RETURN(auto v, buf.readView(n, what));
  return str(v);
}

// The count is checked at eight bytes per value against the bytes left before the vector is sized,
// so a count too large for the frame fails instead of allocating.
sqldb::Result<std::vector<std::int64_t>> read_i64_list(PacketBuffer& buf, std::string_view what) {
  SQLDB_ASSIGN_OR_RETURN(std::int32_t m, buf.readInt32());
  if (m < 0 || static_cast<std::size_t>(m) > buf.remaining() / 8) {
    return sqldb::fail(malformedFrame(fmt::format("{} count {}", what, m)));
  }
  std::vector<std::int64_t> out(static_cast<std::size_t>(m));
  for (auto& v : out) {
    SQLDB_ASSIGN_OR_RETURN(v, buf.readInt64());
  }
  return out;
}

void write_i64_list(PacketBuffer& buf, const std::vector<std::int64_t>& list) {
  buf.writeInt32(static_cast<std::int32_t>(list.size()));
  for (auto v : list) buf.writeInt64(v);
}

// Output values arrive only for parameters with I/O type 1 or 2, in parameter order, and land at
// those parameters' indices; other entries stay default. With I/O types 0, 1, 2, 0 and two values,
// entries 1 and 2 are filled. More values than output parameters fail.
sqldb::Result<void> read_out_values(PacketBuffer& buf, std::uint16_t out_count,
                                    const ExecContext& ctx, execRetInfo& info) {
  std::vector<std::size_t> outs;
  for (std::size_t i = 0; i < ctx.param_io_types.size(); ++i) {
    if (ctx.param_io_types[i] == 1 || ctx.param_io_types[i] == 2) outs.push_back(i);
  }
  if (out_count > outs.size()) {
    return sqldb::fail(malformedFrame(
        fmt::format("{} output values for {} output parameters", out_count, outs.size())));
  }
  info.outParamDatas.resize(ctx.param_io_types.size());
  for (std::size_t k = 0; k < out_count; ++k) {
    SQLDB_ASSIGN_OR_RETURN(info.outParamDatas[outs[k]], read_row_value(buf));
  }
  return sqldb::ok();
}

sqldb::Result<void> read_counts(PacketBuffer& buf, const ExecHeader& h, const ExecContext& ctx,
                                execRetInfo& info) {
  // Update counts are read first because the batch errors below index into them.
  if (h.flags & kUpdateCountsFollow) {
    SQLDB_ASSIGN_OR_RETURN(info.updateCounts, read_i64_list(buf, "update"));
  }
  // lastInsertId takes the last generated id, or 0 for an empty list. With no generated ids
  // flagged, an update count of exactly 1 takes the header's row id instead.
  if ((h.flags & kGeneratedIdsFollow) && (ctx.msg_version < 3 || ctx.execute_type_request)) {
    SQLDB_ASSIGN_OR_RETURN(auto ids, read_i64_list(buf, "generated id"));
    info.lastInsertId = ids.empty() ? 0 : ids.back();
  } else if (!(h.flags & kGeneratedIdsFollow) && info.updateCount == 1) {
    info.lastInsertId = info.rowid;
  }
  // Batch errors follow only when the reply's return code is EC_BP_WITH_ERROR_CODE; they start
  // with four skipped bytes and a count.
  if (ctx.return_code != EC_BP_WITH_ERROR_CODE) return sqldb::ok();
  SQLDB_RETURN_IF_ERROR(buf.readView(4, "batch error prefix"));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t m, buf.readInt32());
  // Each entry needs at least 10 bytes (row, code and text length), which bounds the count by the
  // bytes left.
  if (m < 0 || static_cast<std::size_t>(m) > buf.remaining() / 10) {
    return sqldb::fail(malformedFrame(fmt::format("batch error count {}", m)));
  }
  for (std::int32_t i = 0; i < m; ++i) {
    execRetInfo::BatchError e;
    SQLDB_ASSIGN_OR_RETURN(e.row, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(e.code, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(std::int16_t n, buf.readInt16());
    if (n < 0) return sqldb::fail(malformedFrame("negative batch error text length"));
    SQLDB_ASSIGN_OR_RETURN(e.message, read_n(buf, static_cast<std::size_t>(n), "batch error text"));
    if (e.row < 0 || static_cast<std::size_t>(e.row) >= info.updateCounts.size()) {
      return sqldb::fail(malformedFrame(fmt::format("batch error for row {}", e.row)));
    }
    // A failed row's update count becomes -3, so its row must lie within the update counts already
    // read.
    info.updateCounts[static_cast<std::size_t>(e.row)] = -3;
    info.batchErrors.push_back(std::move(e));
  }
  return sqldb::ok();
}

sqldb::Result<void> read_result_set(PacketBuffer& buf, const ExecHeader& h, ExecContext& ctx,
                                    execRetInfo& info) {
  // A result set is reported for a select, or whenever columns or rows came back.
  info.hasResultSet = h.retSqlType == kSqlSelect || h.columnCount > 0 || h.rowCount > 0;
  std::vector<ColumnDesc> local;
  // Columns read here replace ctx.columns when the caller supplied it, so later reads see them;
  // without it they serve this reply only. If the reply has no columns, the existing list,
  // possibly empty, sets the row width.
  std::vector<ColumnDesc>& columns = ctx.columns ? *ctx.columns : local;
  if (h.columnCount > 0) {
    columns.clear();
    for (std::int16_t i = 0; i < h.columnCount; ++i) {
      SQLDB_ASSIGN_OR_RETURN(auto d, read_column(buf, ctx.read_base_col_name));
      columns.push_back(std::move(d));
    }
    SQLDB_RETURN_IF_ERROR(read_type_descriptions(buf, {}, columns, ctx.read_type_description));
  }
  if (h.rowCount > 0) {
    std::size_t before = buf.offset();
    SQLDB_RETURN_IF_ERROR(
        read_rows(buf, info.rsBdta, h.rowCount, columns.size(), h.rowidColumn, info.rsDatas));
    // rsSizeof counts the bytes of the row section alone.
    info.rsSizeof = static_cast<std::int64_t>(buf.offset() - before);
  }
  // When rsCacheOffset from the header is positive, an int16 count of table-id and timestamp pairs
  // follows the rows; a count of zero or less reads no pairs.
  if (info.rsCacheOffset > 0) {
    SQLDB_ASSIGN_OR_RETURN(std::int16_t m, buf.readInt16());
    for (std::int16_t i = 0; i < m; ++i) {
      SQLDB_ASSIGN_OR_RETURN(std::int32_t id, buf.readInt32());
      SQLDB_ASSIGN_OR_RETURN(std::int64_t ts, buf.readInt64());
      info.tbIds.push_back(id);
      info.tbTss.push_back(ts);
    }
  }
  return sqldb::ok();
}

sqldb::Result<void> read_session_change(PacketBuffer& buf, std::int16_t sql_type,
                                        SessionChanges& changes) {
  switch (sql_type) {
    case kSqlSetSchema: {
      SQLDB_ASSIGN_OR_RETURN(auto schema, buf.readView32());
      changes.Schema = str(schema);
      break;
    }
    case kSqlSetTimezone: {
      SQLDB_ASSIGN_OR_RETURN(std::int16_t tz, buf.readInt16());
      changes.localTimezone = tz;
      break;
    }
    case kSqlSetIsoLevel: {
      SQLDB_ASSIGN_OR_RETURN(std::int16_t iso, buf.readInt16());
      SQLDB_ASSIGN_OR_RETURN(std::uint8_t ro, buf.readUint8());
      changes.IsoLevel = iso;
      changes.ReadOnly = ro == 1;
      break;
    }
    case kSqlFormatDate:
    case kSqlFormatTime:
    case kSqlFormatTimestamp:
    case kSqlFormatTimestampTZ:
    case kSqlFormatTimeTZ: {
      SQLDB_ASSIGN_OR_RETURN(std::uint8_t n, buf.readUint8());
      SQLDB_ASSIGN_OR_RETURN(std::string f, read_n(buf, n, "format text"));
      // Indexing by sql_type - kSqlFormatDate relies on the five format codes being consecutive in
      // this order, the same range write_exec_response tests.
      std::optional<std::string>* target[] = {&changes.FormatDate, &changes.FormatTime,
                                              &changes.FormatTimestamp, &changes.FormatTimestampTZ,
                                              &changes.FormatTimeTZ};
      *target[sql_type - kSqlFormatDate] = std::move(f);
      break;
    }
    case kSqlDateLanguage: {
      SQLDB_ASSIGN_OR_RETURN(std::int8_t lang, buf.readInt8());
      changes.OracleDateLanguage = lang;
      break;
    }
    // Other statement types carry no session change and consume nothing.
    default: break;
  }
  return sqldb::ok();
}

}  // namespace

// The common fields go first; the statement type already in h then picks which variant fills
// offsets 43 onward.
void write_exec_header(PacketBuffer& buf, const ExecHeader& h) {
  fields::write_all(buf, h, kExecHeader);
  if (carries_rows(h.retSqlType)) {
    fields::write_all(buf, h, kExecRowsFields);
  } else {
    fields::write_all(buf, h, kExecCountFields);
  }
}

ExecHeader read_exec_header(const PacketBuffer& buf) {
  ExecHeader h;
  fields::read_all(buf, h, kExecHeader);
  // retSqlType must come from kExecHeader before this test, because it chooses between the two
  // overlapping tables.
  if (carries_rows(h.retSqlType)) {
    fields::read_all(buf, h, kExecRowsFields);
  } else {
    fields::read_all(buf, h, kExecCountFields);
  }
  return h;
}

void write_prepare_header(PacketBuffer& buf, const PrepareHeader& h) {
  fields::write_all(buf, h, kPrepareHeader);
}

PrepareHeader read_prepare_header(const PacketBuffer& buf) {
  PrepareHeader h;
  fields::read_all(buf, h, kPrepareHeader);
  return h;
}

void write_fetch_header(PacketBuffer& buf, const FetchHeader& h) {
  fields::write_all(buf, h, kFetchHeader);
}

FetchHeader read_fetch_header(const PacketBuffer& buf) {
  FetchHeader h;
  fields::read_all(buf, h, kFetchHeader);
  return h;
}

sqldb::Result<void> read_rows(PacketBuffer& buf, bool bulk, std::int32_t rows, std::size_t columns,
                              std::int16_t rowid_column, ReceivedRows& out) {
  // out is cleared up front and again on any failure, so a failed read never leaves partial rows
  // behind.
  out.clear();
  // Every row needs at least one byte, so a count above the bytes left fails at once.
  if (rows < 0 || static_cast<std::size_t>(rows) > buf.remaining()) {
    return sqldb::fail(malformedFrame(fmt::format("row count {}", rows)));
  }
  sqldb::Result<void> read = sqldb::ok();
  try {
    read = bulk ? read_bulk_layout(buf, rows, columns, rowid_column, out)
                : read_row_layout(buf, static_cast<std::size_t>(rows), columns, out);
  } catch (const std::bad_alloc&) {
    read = sqldb::fail(
        malformedFrame(fmt::format("{} rows of {} columns do not fit in memory", rows, columns)));
  }
  if (!read) out.clear();
  return read;
}

sqldb::Result<execRetInfo> read_exec_response(PacketBuffer& buf, ExecContext& ctx,
                                              SessionChanges& changes) {
  const ExecHeader h = read_exec_header(buf);
  execRetInfo info;
  info.retSqlType = h.retSqlType;
  info.updateCount = h.updateCount;
  info.rsUpdatable = h.updatable;
  info.printLen = h.printLen;
  info.rsBdta = h.bulk;
  info.rowid = h.rowid;
  info.execId = h.execId;
  info.rsCacheOffset = h.rsCacheOffset;
  changes.TrxStatus = h.trxStatus;
  // Only the low 12 bits are tested: 0, 32 and 64 mark the transaction finished, so 0x1020 (low
  // bits 32) counts as finished and 0x1010 does not.
  std::int32_t low = changes.TrxStatus & 0xFFF;
  changes.trxFinish = low == 0 || low == 32 || low == 64;

  // The body runs in this order: print text, output values, then exactly one section chosen by
  // statement type.
  if (info.printLen > 0) {
    SQLDB_ASSIGN_OR_RETURN(info.printMsg,
                           read_n(buf, static_cast<std::size_t>(info.printLen), "print message"));
  }
  if (h.outCount > 0) SQLDB_RETURN_IF_ERROR(read_out_values(buf, h.outCount, ctx, info));

  if (h.retSqlType == kSqlExplain) {
    SQLDB_ASSIGN_OR_RETURN(auto explain, buf.readView32());
    info.explain = str(explain);
  } else if (carries_counts(h.retSqlType)) {
    SQLDB_RETURN_IF_ERROR(read_counts(buf, h, ctx, info));
  } else if (carries_rows(h.retSqlType)) {
    SQLDB_RETURN_IF_ERROR(read_result_set(buf, h, ctx, info));
  } else {
    // Any other statement type is read as a possible session-setting change.
    SQLDB_RETURN_IF_ERROR(read_session_change(buf, h.retSqlType, changes));
  }
  return info;
}

sqldb::Result<PrepareResponse> read_prepare_response(
    PacketBuffer& buf, bool read_base_col_name,
    const TypeDescriptionReader& read_type_description) {
  const PrepareHeader h = read_prepare_header(buf);
  PrepareResponse resp;
  resp.retSqlType = h.retSqlType;
  resp.trxStatus = h.trxStatus;
  for (std::uint16_t i = 0; i < h.paramCount; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto d, read_server_param(buf));
    resp.params.push_back(std::move(d));
  }
  for (std::int16_t i = 0; i < h.columnCount; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto d, read_column(buf, read_base_col_name));
    resp.columns.push_back(std::move(d));
  }
  // Descriptions follow all parameters and columns, parameters' first.
  SQLDB_RETURN_IF_ERROR(
      read_type_descriptions(buf, resp.params, resp.columns, read_type_description));
  return resp;
}

sqldb::Result<void> read_fetch_response(PacketBuffer& buf, bool bulk, std::size_t columns,
                                        execRetInfo& out) {
  // Everything but the rows' storage starts afresh.
  ReceivedRows rows_storage;
  // Swapping the storage out and back around the reset keeps its allocation for reuse across
  // fetches.
  rows_storage.swap(out.rsDatas);
  out = execRetInfo{};
  out.rsDatas.swap(rows_storage);
  out.rsDatas.clear();
  out.rsBdta = bulk;
  const FetchHeader h = read_fetch_header(buf);
  out.updateCount = h.updateCount;
  if (h.rowCount > 0) {
    std::size_t before = buf.offset();
    // Fetch passes -1 as the row-id column, so no block column is taken as the row id.
    SQLDB_RETURN_IF_ERROR(read_rows(buf, bulk, h.rowCount, columns, -1, out.rsDatas));
    out.rsSizeof = static_cast<std::int64_t>(buf.offset() - before);
  }
  return sqldb::ok();
}

void write_exec_response(PacketBuffer& buf, std::int16_t command, std::int32_t stmt_handle,
                         const ExecResponse& resp) {
  // The body is written first and the header afterwards at its fixed offsets, because the flags,
  // column count and row count are only known once the body is out.
  FrameCodec::begin(buf);
  ExecHeader h;
  h.retSqlType = resp.retSqlType;
  h.updateCount = resp.updateCount;
  h.outCount = static_cast<std::uint16_t>(resp.outValues.size());
  h.printLen = static_cast<std::int32_t>(resp.printMsg.size());
  h.rowid = resp.rowid;
  h.bulk = resp.bulk;
  h.rowidColumn = resp.rowidColumn;
  h.execId = resp.execId;
  h.trxStatus = resp.trxStatus;
  buf.writeBytes(view(resp.printMsg));
  for (const auto& v : resp.outValues) write_row_value(buf, v);
  // Explain and schema text go out with a 32-bit length, as the readers take them with readView32.
  if (resp.retSqlType == kSqlExplain || resp.retSqlType == kSqlSetSchema)
    fields::write_bytes32(buf, resp.sessionText);
  if (resp.retSqlType >= kSqlFormatDate && resp.retSqlType <= kSqlFormatTimeTZ) {
    // Format text is cut at 255 bytes so that its length fits in one byte.
    const std::string_view text = std::string_view(resp.sessionText).substr(0, 0xFF);
    buf.writeUint8(static_cast<std::uint8_t>(text.size()));
    buf.writeBytes(view(text));
  }
  if (resp.retSqlType == kSqlDateLanguage) buf.writeInt8(resp.dateLanguage);
  if (carries_counts(resp.retSqlType)) {
    if (resp.updateCounts) {
      h.flags |= kUpdateCountsFollow;
      write_i64_list(buf, *resp.updateCounts);
    }
    if (resp.generatedIds) {
      h.flags |= kGeneratedIdsFollow;
      write_i64_list(buf, *resp.generatedIds);
    }
    // The four zero bytes that open the batch errors are the ones read_counts skips.
    if (!resp.batchErrors.empty()) {
      buf.writeInt32(0);
      buf.writeInt32(static_cast<std::int32_t>(resp.batchErrors.size()));
      for (const auto& e : resp.batchErrors) {
        buf.writeInt32(e.row);
        buf.writeInt32(e.code);
        // The text's length is a signed 16-bit field.
        const std::string_view text = std::string_view(e.message).substr(0, 0x7FFF);
        buf.writeInt16(static_cast<std::int16_t>(text.size()));
        buf.writeBytes(view(text));
      }
    }
  }
  if (carries_rows(resp.retSqlType)) {
    h.columnCount = static_cast<std::int16_t>(resp.columns.size());
    for (const auto& c : resp.columns) write_column(buf, c, resp.read_base_col_name);
    write_type_descriptions(buf, {}, resp.columns);
    std::size_t rows = resp.rows.size();
    if (resp.writeRows) {
      // A writeRows callback writes its own rows and returns how many it wrote; otherwise
      // resp.rows go out in the row layout. Either count is sent as int16.
      rows = resp.writeRows(buf);
    } else {
      write_row_layout(buf, resp.rows, resp.columns.size());
    }
    h.rowCount = static_cast<std::int16_t>(rows);
  }
  write_exec_header(buf, h);
  FrameCodec::finish_header(buf, stmt_handle, command);
  // The return code is stored straight into the frame after finish_header. read_counts parses
  // batch errors only when the reply's return code equals this value.
  if (carries_counts(resp.retSqlType) && !resp.batchErrors.empty()) {
    dm::proto::codec::store<std::int32_t>(buf.data() + dm::proto::frame::kReturnCodeOffset,
                                          EC_BP_WITH_ERROR_CODE);
  }
}

void write_prepare_response(PacketBuffer& buf, std::int32_t stmt_handle,
                            const PrepareResponse& resp, bool read_base_col_name) {
  FrameCodec::begin(buf);
  // The prepare header's counts are known up front, so it is written before the body.
  write_prepare_header(
      buf, PrepareHeader{resp.retSqlType, static_cast<std::uint16_t>(resp.params.size()),
                         static_cast<std::int16_t>(resp.columns.size()), resp.trxStatus});
  for (const auto& p : resp.params) write_server_param(buf, p);
  for (const auto& c : resp.columns) write_column(buf, c, read_base_col_name);
  write_type_descriptions(buf, resp.params, resp.columns);
  FrameCodec::finish_header(buf, stmt_handle, CMD_PREPARE);
}

void write_fetch_response(PacketBuffer& buf, std::int32_t stmt_handle, std::int64_t update_count,
                          const RowsWriter& rows) {
  FrameCodec::begin(buf);
  // The callback writes the rows and returns their count, which the header then carries.
  const std::size_t n = rows(buf);
  write_fetch_header(buf, FetchHeader{update_count, static_cast<std::int32_t>(n)});
  FrameCodec::finish_header(buf, stmt_handle, CMD_FETCH);
}

void write_fetch_response(PacketBuffer& buf, std::int32_t stmt_handle, std::int64_t update_count,
                          const std::vector<Row>& rows) {
  // The first row's size minus one is used as the column count for every row; an empty list gives
  // zero columns.
  const std::size_t columns = rows.empty() ? 0 : rows[0].size() - 1;
  write_fetch_response(buf, stmt_handle, update_count, [&](PacketBuffer& out) {
    write_row_layout(out, rows, columns);
    return rows.size();
  });
}

void write_alloc_stmt_response(PacketBuffer& buf, std::int32_t handle, bool read_base_col_name) {
  FrameCodec::begin(buf);
  // Byte 20 carries read_base_col_name as 1 or 0, the same setting read_column and write_column
  // use for the base name field.
  fields::put<std::uint8_t>(buf, 20, read_base_col_name ? 1 : 0);
  FrameCodec::finish_header(buf, handle, CMD_ALLOC_STMT);
}

}  // namespace dm::session
