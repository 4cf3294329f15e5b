#include "dm/session/exec_result.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "dm/proto/frame_layout.h"
#include "dm/proto/wire_error.h"
#include "dm/session/command.h"
#include "dm/session/fixed_fields.h"
#include "dm/session/frame_codec.h"
#include "dm/session/value_words.h"

namespace dm::session {

using dm::proto::ByteView;
using dm::proto::PacketBuffer;
using dm::proto::malformedFrame;

// Fills a ReceivedRows from the frame; the only writer of its fields.
struct ReceivedRowsReader {
  using Extent = ReceivedRows::Extent;

  // Sizes `out` for `rows` rows of `width` slots, every slot NULL.
  static void start(ReceivedRows& out, std::size_t rows, std::size_t width) {
    out.clear();
    out.width_ = width;
    out.extents_.assign(rows * width, Extent{0, ReceivedRows::kNullLength});
  }
  static Extent* row(ReceivedRows& out, std::size_t r) { return out.extents_.data() + r * out.width_; }
  // Keeps [base, base + n) as the rows' bytes and publishes `rows` rows.
  static void finish(ReceivedRows& out, const std::uint8_t* base, std::size_t n, std::size_t rows) {
    out.bytes_.assign(base, base + n);
    out.rows_ = rows;
  }
};

namespace {

using fields::put;
using fields::at;
using fields::view;
using fields::str;

using Extent = ReceivedRowsReader::Extent;

constexpr std::size_t kRowIdSize = 8;

sqldb::Result<std::string> read_n(PacketBuffer& buf, std::size_t n, std::string_view what) {
  SQLDB_ASSIGN_OR_RETURN(auto v, buf.readView(n, what));
  return str(v);
}

sqldb::Result<Value> read_value(PacketBuffer& buf) {
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t n, buf.readUint16());
  if (n == words::kNullValue) return Value{};
  std::size_t len = n;
  if (n == words::kLongValue) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t l, buf.readInt32());
    if (l < 0) return sqldb::fail(malformedFrame("negative value length"));
    len = static_cast<std::size_t>(l);
  }
  SQLDB_ASSIGN_OR_RETURN(std::string bytes, read_n(buf, len, "column value"));
  return Value{std::move(bytes)};
}

void write_value(PacketBuffer& buf, const Value& v) {
  if (!v) {
    buf.writeUint16(words::kNullValue);
    return;
  }
  if (v->size() < words::kNullValue) {
    buf.writeUint16(static_cast<std::uint16_t>(v->size()));
  } else {
    buf.writeUint16(words::kLongValue);
    buf.writeInt32(static_cast<std::int32_t>(v->size()));
  }
  buf.writeBytes(view(*v));
}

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

sqldb::Error short_rows(std::string_view what, std::size_t row, std::size_t at, std::size_t need,
                        std::size_t have) {
  return malformedFrame(
      fmt::format("{} of row {}: {} bytes needed at {}, {} left", what, row, need, at, have));
}

// The row layout, read straight from the frame: every value becomes an
// extent into the frame's bytes, which are then copied once.
sqldb::Result<void> read_row_layout(PacketBuffer& buf, std::size_t rows, std::size_t columns,
                                    ReceivedRows& out) {
  const std::uint8_t* base = buf.data() + buf.offset();
  const std::size_t avail = buf.remaining();
  // A row takes at least its prefix, row id, column prefix and one length
  // field per column, which bounds the count before anything is sized.
  const std::size_t fixed = 2 + kRowIdSize + 2 * columns;
  const std::size_t least = fixed + 2 * columns;
  if (avail > std::numeric_limits<std::uint32_t>::max() - 1 || rows > avail / least) {
    return sqldb::fail(malformedFrame(fmt::format("row count {} for {} bytes", rows, avail)));
  }
  ReceivedRowsReader::start(out, rows, columns + 1);
  std::size_t pos = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (avail - pos < fixed) return sqldb::fail(short_rows("row header", r, pos, fixed, avail - pos));
    Extent* slot = ReceivedRowsReader::row(out, r);
    slot[0] = Extent{static_cast<std::uint32_t>(pos + 2), kRowIdSize};
    pos += fixed;
    for (std::size_t c = 1; c <= columns; ++c) {
      if (avail - pos < 2) return sqldb::fail(short_rows("value length", r, pos, 2, avail - pos));
      const auto n = dm::proto::codec::load<std::uint16_t>(base + pos);
      pos += 2;
      if (n == words::kNullValue) continue;
      std::size_t len = n;
      if (n == words::kLongValue) {
        if (avail - pos < 4) return sqldb::fail(short_rows("long value length", r, pos, 4, avail - pos));
        const auto l = dm::proto::codec::load<std::int32_t>(base + pos);
        if (l < 0) return sqldb::fail(malformedFrame("negative value length"));
        len = static_cast<std::size_t>(l);
        pos += 4;
      }
      if (avail - pos < len) return sqldb::fail(short_rows("column value", r, pos, len, avail - pos));
      slot[c] = Extent{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(len)};
      pos += len;
    }
  }
  ReceivedRowsReader::finish(out, base, pos, rows);
  buf.setOffset(buf.offset() + pos);
  return sqldb::ok();
}

sqldb::Result<void> read_bulk(PacketBuffer& buf, std::int32_t header_rows, std::size_t columns,
                              std::int16_t rowid_column, ReceivedRows& out) {
  const std::size_t start = buf.offset();
  if (buf.remaining() > std::numeric_limits<std::uint32_t>::max() - 1) {
    return sqldb::fail(malformedFrame("bulk block too long"));
  }
  SQLDB_ASSIGN_OR_RETURN(std::int32_t rows, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t c, buf.readUint16());
  if (rows < 0 || rows > header_rows) return sqldb::fail(malformedFrame(fmt::format("bulk row count {}", rows)));
  SQLDB_RETURN_IF_ERROR(buf.readView(9, "bulk block header"));
  if (std::size_t{2} * c > buf.remaining()) return sqldb::fail(malformedFrame(fmt::format("bulk column count {}", c)));
  std::vector<std::uint16_t> types(c);
  for (auto& t : types) {
    SQLDB_ASSIGN_OR_RETURN(t, buf.readUint16());
  }
  SQLDB_RETURN_IF_ERROR(buf.readView(std::size_t{4} * c, "bulk column entries"));

  // Block column -> row slot.
  std::vector<std::size_t> slot(c);
  bool exact = rowid_column >= 0 && c == columns + 1;
  for (std::size_t i = 0; i < c; ++i) {
    auto r = static_cast<std::size_t>(rowid_column);
    slot[i] = !exact ? i + 1 : i == r ? 0 : i < r ? i + 1 : i;
    if (slot[i] > columns) return sqldb::fail(malformedFrame(fmt::format("bulk column {} beyond the row", i)));
  }
  if (!exact && rowid_column >= 0 && static_cast<std::size_t>(rowid_column) + 1 > columns) {
    return sqldb::fail(malformedFrame(fmt::format("row-id column {} outside the row", rowid_column)));
  }
  const auto n = static_cast<std::size_t>(rows);
  ReceivedRowsReader::start(out, n, columns + 1);
  // Extents count from the block's first byte: the frame does not move
  // while it is read.
  const std::uint8_t* base = buf.data() + start;
  std::vector<std::uint8_t> present(n);
  for (std::size_t i = 0; i < c; ++i) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t flag, buf.readInt32());
    if (flag != 1) {
      SQLDB_ASSIGN_OR_RETURN(auto nulls, buf.readView(present.size(), "bulk null flags"));
      std::copy(nulls.begin(), nulls.end(), present.begin());
    } else {
      std::fill(present.begin(), present.end(), 1);
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (present[r] == 0) continue;
      SQLDB_ASSIGN_OR_RETURN(ByteView v, read_bulk_value(buf, types[i]));
      const std::size_t at = v.empty() ? 0 : static_cast<std::size_t>(v.data() - base);
      ReceivedRowsReader::row(out, r)[slot[i]] =
          Extent{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(v.size())};
    }
  }
  if (!exact && rowid_column >= 0) {
    for (std::size_t r = 0; r < n; ++r) {
      Extent* row = ReceivedRowsReader::row(out, r);
      row[0] = row[static_cast<std::size_t>(rowid_column) + 1];
    }
  }
  ReceivedRowsReader::finish(out, base, buf.offset() - start, n);
  return sqldb::ok();
}

}  // namespace

sqldb::Result<ByteView> read_bulk_value(PacketBuffer& buf, std::int32_t type) {
  switch (type) {
    case 0: case 1: case 2: case 12: case 17: case 18: case 19: {
      SQLDB_ASSIGN_OR_RETURN(std::int32_t pad, buf.readInt32());
      SQLDB_ASSIGN_OR_RETURN(std::int32_t len, buf.readInt32());
      if (pad < 0 || len < 0) return sqldb::fail(malformedFrame("negative bulk value length"));
      const std::size_t at = buf.offset();
      SQLDB_ASSIGN_OR_RETURN(ByteView v, buf.readView(static_cast<std::size_t>(pad) + static_cast<std::size_t>(len),
                                                      "bulk value"));
      // The padding travels as whatever bytes; it reads as blanks.
      std::fill_n(buf.data() + at + static_cast<std::size_t>(len), static_cast<std::size_t>(pad), ' ');
      return v;
    }
    case 9: {
      SQLDB_ASSIGN_OR_RETURN(std::int32_t len, buf.readInt32());
      if (len < 0) return sqldb::fail(malformedFrame("negative bulk value length"));
      return buf.readView(static_cast<std::size_t>(len), "bulk decimal");
    }
    case 3: case 5: case 6: case 7: case 10: case 13: case 28: return buf.readView(4, "bulk value");
    case 8: case 11: return buf.readView(8, "bulk value");
    case 14: case 15: case 16: case 20: case 22: case 23: return buf.readView(12, "bulk value");
    case 21: return buf.readView(24, "bulk value");
    case 26: case 27: return buf.readView(13, "bulk value");
    default: return ByteView();
  }
}

sqldb::Result<void> read_rows(PacketBuffer& buf, bool bulk, std::int32_t rows, std::size_t columns,
                              std::int16_t rowid_column, ReceivedRows& out) {
  out.clear();
  if (rows < 0 || static_cast<std::size_t>(rows) > buf.remaining()) {
    return sqldb::fail(malformedFrame(fmt::format("row count {}", rows)));
  }
  auto read = bulk ? read_bulk(buf, rows, columns, rowid_column, out)
                   : read_row_layout(buf, static_cast<std::size_t>(rows), columns, out);
  if (!read) out.clear();
  return read;
}

sqldb::Result<execRetInfo> read_exec_response(PacketBuffer& buf, ExecContext& ctx, SessionChanges& changes) {
  execRetInfo info;
  info.retSqlType = at<std::int16_t>(buf, 20);
  std::int16_t column_count = at<std::int16_t>(buf, 22);
  info.updateCount = at<std::int64_t>(buf, 24);
  std::uint16_t out_count = at<std::uint16_t>(buf, 32);
  info.rsUpdatable = at<std::uint8_t>(buf, 34) != 0;
  std::int16_t row_count = at<std::int16_t>(buf, 35);
  info.printLen = at<std::int32_t>(buf, 39);
  bool result = info.retSqlType == kSqlSelect || info.retSqlType == kSqlProcedure;
  std::int16_t rowid_column = -1;
  if (result) {
    info.rsBdta = at<std::uint8_t>(buf, 43) == 2;
    rowid_column = at<std::int16_t>(buf, 44);
  } else {
    info.rowid = at<std::int64_t>(buf, 43);
  }
  info.execId = at<std::int32_t>(buf, 51);
  info.rsCacheOffset = at<std::int32_t>(buf, 55);
  std::uint8_t flags = at<std::uint8_t>(buf, 59);
  changes.TrxStatus = at<std::int32_t>(buf, 60);
  std::int32_t low = changes.TrxStatus & 0xFFF;
  changes.trxFinish = low == 0 || low == 32 || low == 64;

  if (info.printLen > 0) {
    SQLDB_ASSIGN_OR_RETURN(info.printMsg, read_n(buf, static_cast<std::size_t>(info.printLen), "print message"));
  }
  if (out_count > 0) {
    std::vector<std::size_t> outs;
    for (std::size_t i = 0; i < ctx.param_io_types.size(); ++i) {
      if (ctx.param_io_types[i] == 1 || ctx.param_io_types[i] == 2) outs.push_back(i);
    }
    if (out_count > outs.size()) {
      return sqldb::fail(malformedFrame(fmt::format("{} output values for {} output parameters", out_count,
                                                    outs.size())));
    }
    info.outParamDatas.resize(ctx.param_io_types.size());
    for (std::size_t k = 0; k < out_count; ++k) {
    SQLDB_ASSIGN_OR_RETURN(info.outParamDatas[outs[k]], read_value(buf));
  }
  }

  switch (info.retSqlType) {
    case 149: {
      SQLDB_ASSIGN_OR_RETURN(auto explain, buf.readView32());
      info.explain = str(explain);
      break;
    }
    case 153: {
      SQLDB_ASSIGN_OR_RETURN(auto schema, buf.readView32());
      changes.Schema = str(schema);
      break;
    }
    case 157: case 158: case 159: {
      if (flags & 1) {
    SQLDB_ASSIGN_OR_RETURN(info.updateCounts, read_i64_list(buf, "update"));
  }
      if ((flags & 2) && (ctx.msg_version < 3 || ctx.execute_type_request)) {
        SQLDB_ASSIGN_OR_RETURN(auto ids, read_i64_list(buf, "generated id"));
        info.lastInsertId = ids.empty() ? 0 : ids.back();
      } else if (!(flags & 2) && info.updateCount == 1) {
        info.lastInsertId = info.rowid;
      }
      if (ctx.return_code == EC_BP_WITH_ERROR_CODE) {
        SQLDB_RETURN_IF_ERROR(buf.readView(4, "batch error prefix"));
        SQLDB_ASSIGN_OR_RETURN(std::int32_t m, buf.readInt32());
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
          info.updateCounts[static_cast<std::size_t>(e.row)] = -3;
          info.batchErrors.push_back(std::move(e));
        }
      }
      break;
    }
    case kSqlSelect: case kSqlProcedure: {
      info.hasResultSet = info.retSqlType == kSqlSelect || column_count > 0 || row_count > 0;
      std::vector<ColumnDesc> local;
      std::vector<ColumnDesc>& columns = ctx.columns ? *ctx.columns : local;
      if (column_count > 0) {
        columns.clear();
        for (std::int16_t i = 0; i < column_count; ++i) {
          SQLDB_ASSIGN_OR_RETURN(auto d, read_column(buf, ctx.read_base_col_name));
          columns.push_back(std::move(d));
        }
      }
      if (row_count > 0) {
        std::size_t before = buf.offset();
        SQLDB_RETURN_IF_ERROR(read_rows(buf, info.rsBdta, row_count, columns.size(), rowid_column, info.rsDatas));
        info.rsSizeof = static_cast<std::int64_t>(buf.offset() - before);
      }
      if (info.rsCacheOffset > 0) {
        SQLDB_ASSIGN_OR_RETURN(std::int16_t m, buf.readInt16());
        for (std::int16_t i = 0; i < m; ++i) {
          SQLDB_ASSIGN_OR_RETURN(std::int32_t id, buf.readInt32());
          SQLDB_ASSIGN_OR_RETURN(std::int64_t ts, buf.readInt64());
          info.tbIds.push_back(id);
          info.tbTss.push_back(ts);
        }
      }
      break;
    }
    case 165: {
      SQLDB_ASSIGN_OR_RETURN(std::int16_t tz, buf.readInt16());
      changes.localTimezone = tz;
      break;
    }
    case 166: {
      SQLDB_ASSIGN_OR_RETURN(std::int16_t iso, buf.readInt16());
      SQLDB_ASSIGN_OR_RETURN(std::uint8_t ro, buf.readUint8());
      changes.IsoLevel = iso;
      changes.ReadOnly = ro == 1;
      break;
    }
    case 251: case 252: case 253: case 254: case 255: {
      SQLDB_ASSIGN_OR_RETURN(std::uint8_t n, buf.readUint8());
      SQLDB_ASSIGN_OR_RETURN(std::string f, read_n(buf, n, "format text"));
      std::optional<std::string>* target[] = {&changes.FormatDate, &changes.FormatTime, &changes.FormatTimestamp,
                                              &changes.FormatTimestampTZ, &changes.FormatTimeTZ};
      *target[info.retSqlType - 251] = std::move(f);
      break;
    }
    case 256: {
      SQLDB_ASSIGN_OR_RETURN(std::int8_t lang, buf.readInt8());
      changes.OracleDateLanguage = lang;
      break;
    }
    default:
      break;
  }
  return info;
}

sqldb::Result<PrepareResponse> read_prepare_response(PacketBuffer& buf, bool read_base_col_name) {
  PrepareResponse resp;
  resp.retSqlType = at<std::int16_t>(buf, 20);
  std::uint16_t params = at<std::uint16_t>(buf, 22);
  std::int16_t columns = at<std::int16_t>(buf, 24);
  resp.trxStatus = at<std::int32_t>(buf, 34);
  for (std::uint16_t i = 0; i < params; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto d, read_server_param(buf));
    resp.params.push_back(std::move(d));
  }
  for (std::int16_t i = 0; i < columns; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto d, read_column(buf, read_base_col_name));
    resp.columns.push_back(std::move(d));
  }
  return resp;
}

sqldb::Result<void> read_fetch_response(PacketBuffer& buf, bool bulk, std::size_t columns, execRetInfo& out) {
  // Everything but the rows' storage starts afresh.
  ReceivedRows rows_storage;
  rows_storage.swap(out.rsDatas);
  out = execRetInfo{};
  out.rsDatas.swap(rows_storage);
  out.rsDatas.clear();
  out.rsBdta = bulk;
  out.updateCount = at<std::int64_t>(buf, 20);
  std::int32_t rows = at<std::int32_t>(buf, 28);
  if (rows > 0) {
    std::size_t before = buf.offset();
    SQLDB_RETURN_IF_ERROR(read_rows(buf, bulk, rows, columns, -1, out.rsDatas));
    out.rsSizeof = static_cast<std::int64_t>(buf.offset() - before);
  }
  return sqldb::ok();
}

namespace {

void write_row_layout(PacketBuffer& buf, const std::vector<Row>& rows, std::size_t columns) {
  for (const Row& row : rows) {
    buf.writeInt16(0);
    std::string rowid = row.empty() || !row[0] ? std::string() : *row[0];
    rowid.resize(kRowIdSize, '\0');
    buf.writeBytes(view(rowid));
    for (std::size_t c = 0; c < columns; ++c) buf.writeInt16(0);
    for (std::size_t c = 1; c <= columns; ++c) write_value(buf, c < row.size() ? row[c] : Value{});
  }
}

}  // namespace

void write_exec_response(PacketBuffer& buf, std::int16_t command, std::int32_t stmt_handle,
                         const ExecResponse& resp) {
  FrameCodec::begin(buf);
  bool result = resp.retSqlType == kSqlSelect || resp.retSqlType == kSqlProcedure;
  put<std::int16_t>(buf, 20, resp.retSqlType);
  put<std::int16_t>(buf, 22, static_cast<std::int16_t>(result ? resp.columns.size() : 0));
  put<std::int64_t>(buf, 24, resp.updateCount);
  put<std::uint16_t>(buf, 32, static_cast<std::uint16_t>(resp.outValues.size()));
  put<std::int16_t>(buf, 35, static_cast<std::int16_t>(result ? resp.rows.size() : 0));
  put<std::int32_t>(buf, 39, static_cast<std::int32_t>(resp.printMsg.size()));
  if (result) {
    put<std::uint8_t>(buf, 43, 0);
    put<std::int16_t>(buf, 44, -1);
  } else {
    put<std::int64_t>(buf, 43, resp.rowid);
  }
  put<std::int32_t>(buf, 51, resp.execId);
  put<std::uint8_t>(buf, 59, static_cast<std::uint8_t>((resp.updateCounts ? 1 : 0) | (resp.generatedIds ? 2 : 0)));
  put<std::int32_t>(buf, 60, resp.trxStatus);
  buf.writeBytes(view(resp.printMsg));
  for (const auto& v : resp.outValues) write_value(buf, v);
  if (resp.retSqlType == 149 || resp.retSqlType == 153) {
    buf.writeInt32(static_cast<std::int32_t>(resp.sessionText.size()));
    buf.writeBytes(view(resp.sessionText));
  }
  if (resp.retSqlType >= 157 && resp.retSqlType <= 159) {
    for (const auto* list : {&resp.updateCounts, &resp.generatedIds}) {
      if (!*list) continue;
      buf.writeInt32(static_cast<std::int32_t>((*list)->size()));
      for (auto v : **list) buf.writeInt64(v);
    }
  }
  if (result) {
    for (const auto& c : resp.columns) write_column(buf, c, resp.read_base_col_name);
    write_row_layout(buf, resp.rows, resp.columns.size());
  }
  FrameCodec::finish_header(buf, stmt_handle, command);
}

void write_prepare_response(PacketBuffer& buf, std::int32_t stmt_handle, const PrepareResponse& resp,
                            bool read_base_col_name) {
  FrameCodec::begin(buf);
  put<std::int16_t>(buf, 20, resp.retSqlType);
  put<std::uint16_t>(buf, 22, static_cast<std::uint16_t>(resp.params.size()));
  put<std::int16_t>(buf, 24, static_cast<std::int16_t>(resp.columns.size()));
  put<std::int32_t>(buf, 34, resp.trxStatus);
  for (const auto& p : resp.params) write_server_param(buf, p);
  for (const auto& c : resp.columns) write_column(buf, c, read_base_col_name);
  FrameCodec::finish_header(buf, stmt_handle, CMD_PREPARE);
}

void write_fetch_response(PacketBuffer& buf, std::int32_t stmt_handle, std::int64_t update_count,
                          const std::vector<Row>& rows) {
  FrameCodec::begin(buf);
  put<std::int64_t>(buf, 20, update_count);
  put<std::int32_t>(buf, 28, static_cast<std::int32_t>(rows.size()));
  std::size_t columns = rows.empty() ? 0 : rows[0].size() - 1;
  write_row_layout(buf, rows, columns);
  FrameCodec::finish_header(buf, stmt_handle, CMD_FETCH);
}

void write_alloc_stmt_response(PacketBuffer& buf, std::int32_t handle, bool read_base_col_name) {
  FrameCodec::begin(buf);
  put<std::uint8_t>(buf, 20, read_base_col_name ? 1 : 0);
  FrameCodec::finish_header(buf, handle, CMD_ALLOC_STMT);
}

}  // namespace dm::session
