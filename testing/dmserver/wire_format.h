#pragma once
// Server-side forms of the statement messages: reading prepare, execute and
// fetch requests, and writing descriptors, rows and execution responses.
//
// Execution response header (offsets in the 64-byte frame header):
//   20 i16 retSqlType        22 i16 column count     24 i64 updateCount
//   32 u16 out-param count   34 u8  updatable        35 i16 row count
//   39 i32 printLen          43 u8 bulk flag (2) and 44 i16 row-id column,
//   or, for statements without a result set, 43 i64 rowid
//   51 i32 execId            55 i32 rsCacheOffset    59 u8 flags
//   60 i32 transaction status
// Prepare response header: 20 i16 retSqlType, 22 u16 parameter count,
//   24 i16 column count, 34 i32 transaction status.
// Fetch response header: 20 i64 total rows, 28 i32 rows in this window.
// Bulk layout (one block): i32 rows, u16 columns, 9 bytes, u16 type code per
//   column, i32 per column (0), then per column an i32 null flag (1: no
//   nulls; else one byte per row, 0 for null) and the non-null values: 4 or
//   8 bytes for numbers, i32 pad count (0), i32 length and bytes otherwise.
// Row layout, per row: 2 bytes, 8-byte row id, 2 bytes per column, then
//   each value as u16 length (0xFFFE null; 0xFFFF then i32 length) and bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dmserver/engine.h"
#include "sqldb/result.h"

namespace dmserver::wire {

// Statement type codes in responses.
inline constexpr std::int16_t kSqlSelect = 160;
inline constexpr std::int16_t kSqlCall = 162;
inline constexpr std::int16_t kSqlSetSchema = 153;
inline constexpr std::int16_t kSqlInsert = 157;
inline constexpr std::int16_t kSqlUpdate = 158;
inline constexpr std::int16_t kSqlDelete = 159;
inline constexpr std::int16_t kSqlDdl = 154;
inline constexpr std::int16_t kSqlOther = 150;

std::int16_t sql_type_of(StatementKind kind, bool has_columns);

// A parameter descriptor of an execute request.
struct ParamDesc {
  std::uint8_t io_type = 0;
  std::int32_t type = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
};

// One wire value as the engine binds it, by the descriptor's type code
// (texts converted from the session charset to UTF-8 by the caller).
SimResult<BindValue> decode_param(const ParamDesc& desc, std::string_view bytes);

// Descriptors in the body.
void write_column(dm::proto::PacketBuffer& buf, const Column& col);
void write_unknown_param(dm::proto::PacketBuffer& buf);

// Rows of a result, encoded once in the row layout and sent in windows.
class EncodedRows final : public RowSink {
 public:
  // `to_session`: converts UTF-8 text to session bytes (identity for UTF-8).
  explicit EncodedRows(std::string charset) : charset_(std::move(charset)) {}
  void columns(const std::vector<Column>& cols) override;
  void row(const RowReader& row) override;

  const std::vector<Column>& cols() const { return cols_; }
  std::size_t size() const { return offsets_.size(); }
  // Rows [first, first + n) fit in `budget` bytes (at least one row).
  std::size_t window(std::size_t first, std::size_t budget, std::size_t max_rows) const;
  // Appends rows [first, first + n) to the frame.
  void append(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n) const;
  // Appends rows [first, first + n) as one block of the bulk layout; with
  // `row_id_first` the block's column 0 is the row id (BIGINT) and the
  // result's columns follow.
  void append_bulk(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n,
                   bool row_id_first) const;

 private:
  void put_value(std::string_view bytes);
  std::string charset_;
  std::vector<Column> cols_;
  std::vector<std::uint8_t> data_;
  std::vector<std::size_t> offsets_;
  std::int64_t next_rowid_ = 1;
};

}  // namespace dmserver::wire
