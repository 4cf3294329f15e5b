#pragma once
// Execution responses: the record every executing request yields
// (execRetInfo), the prepare response, and the fetch response, with the
// server-side writers.
//
// Execution response header:
//   20 i16 retSqlType, 22 i16 column count, 24 i64 updateCount,
//   32 u16 out-parameter count, 34 u8 rsUpdatable, 35 i16 row count,
//   39 i32 printLen, 43 i64 rowid (or for 160/162: 43 u8 bulk = 2,
//   44 i16 row-id column), 51 i32 execId, 55 i32 rsCacheOffset,
//   59 u8 flags (1 update counts, 2 generated ids), 60 i32 trx status
// Row layout: 2 skipped, 8 row id, 2 x columns skipped, then per column
//   u16 n: FFFE null, FFFF i32 length + bytes, else n bytes.
// Bulk layout: i32 rows, u16 columns, 9 skipped, columns x u16 type,
//   columns x i32 unused, then per column an i32 null flag (not 1: one byte
//   per row, 0 = null) and the non-null values in the type's bulk form.
//
// Received rows are not split into one string per value: the rows' bytes
// are copied once into a ReceivedRows, which records where each value lies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dm/session/descriptor_wire.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::int16_t kSqlSelect = 160;
inline constexpr std::int16_t kSqlProcedure = 162;
inline constexpr std::int32_t EC_BP_WITH_ERROR_CODE = 121;

using Value = std::optional<std::string>;  // none: null
using Row = std::vector<Value>;            // slot 0: row id bytes, then the columns

// The rows of one response as received: one copy of the rows' bytes and,
// for every row, where each of its values lies in that copy. A row has
// `width()` slots: slot 0 the row id, then one per column. A value view
// stays valid and unchanged while this object lives and is not read into
// again; copies are independent.
//
// Reading into an existing object reuses its storage, so a reader that
// keeps one object across windows allocates nothing once the largest
// window has been seen.
class ReceivedRows {
 public:
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  std::size_t width() const { return width_; }
  // The bytes of slot `slot` of row `row` (none: NULL); both indexes must
  // be in range.
  std::optional<dm::proto::ByteView> value(std::size_t row, std::size_t slot) const {
    const Extent e = extents_[row * width_ + slot];
    if (e.length == kNullLength) return std::nullopt;
    return dm::proto::ByteView(bytes_.data() + e.offset, e.length);
  }
  // Empties the rows, keeping the storage.
  void clear() {
    rows_ = 0;
    width_ = 0;
    bytes_.clear();
    extents_.clear();
  }
  void swap(ReceivedRows& other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(width_, other.width_);
    bytes_.swap(other.bytes_);
    extents_.swap(other.extents_);
  }

 private:
  friend struct ReceivedRowsReader;
  // Where one value lies in bytes_; kNullLength marks NULL.
  struct Extent {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kNullLength = 0xFFFFFFFF;

  std::size_t rows_ = 0;
  std::size_t width_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<Extent> extents_;  // rows_ x width_, row by row
};

struct execRetInfo {
  std::vector<Value> outParamDatas;
  bool hasResultSet = false;
  ReceivedRows rsDatas;
  std::int64_t rsSizeof = 0;
  std::int32_t rsCacheOffset = 0;
  bool rsBdta = false;
  bool rsUpdatable = false;
  std::vector<std::int64_t> rsRowIds;
  std::vector<std::int32_t> tbIds;
  std::vector<std::int64_t> tbTss;
  std::int32_t printLen = 0;
  std::string printMsg;  // session-encoded bytes
  std::string explain;   // session-encoded bytes
  std::int64_t updateCount = 0;
  std::vector<std::int64_t> updateCounts;
  std::int64_t rowid = 0;
  std::int64_t lastInsertId = 0;
  std::int16_t retSqlType = 0;
  std::int32_t execId = 0;

  // Batch errors (row index, code, message bytes) of an EC_BP_WITH_ERROR response.
  struct BatchError {
    std::int32_t row = 0;
    std::int32_t code = 0;
    std::string message;
  };
  std::vector<BatchError> batchErrors;
};

// Session values an execution response may change (types 153, 165, 166,
// 251..256), and the transaction state; none means unchanged.
struct SessionChanges {
  std::int32_t TrxStatus = 0;
  bool trxFinish = false;
  std::optional<std::string> Schema;
  std::optional<std::int16_t> localTimezone;
  std::optional<std::int32_t> IsoLevel;
  std::optional<bool> ReadOnly;
  std::optional<std::string> FormatDate, FormatTime, FormatTimestamp, FormatTimestampTZ, FormatTimeTZ;
  std::optional<std::int8_t> OracleDateLanguage;
};

// What decoding needs from the statement.
struct ExecContext {
  std::vector<std::int16_t> param_io_types;  // ioType of every parameter, in order
  std::vector<ColumnDesc>* columns = nullptr;  // replaced by the response's descriptors
  bool read_base_col_name = false;
  std::int32_t msg_version = 8;               // the server's
  bool execute_type_request = true;           // execute, execute-opt or direct prepare
  std::int32_t return_code = 0;               // the response's (121: batch errors follow)
};

// Reads an execution response whose read offset is at the first body byte
// (after Message::decodeHeader).
sqldb::Result<execRetInfo> read_exec_response(dm::proto::PacketBuffer& buf, ExecContext& ctx,
                                              SessionChanges& changes);

// Rows in either layout, replacing what `out` held; `columns` is the number
// of the statement's columns; `rowid_column` the bulk layout's row-id
// position (-1 none). Every count and length is checked against the frame
// before use; on failure `out` is left empty. The bulk layout's blank
// padding of character values is written into `buf` in place.
sqldb::Result<void> read_rows(dm::proto::PacketBuffer& buf, bool bulk, std::int32_t rows,
                              std::size_t columns, std::int16_t rowid_column, ReceivedRows& out);

// The value of a bulk column of `type` for one row, as a view into `buf`
// (a character value's padding overwritten with blanks in place).
sqldb::Result<dm::proto::ByteView> read_bulk_value(dm::proto::PacketBuffer& buf, std::int32_t type);

struct PrepareResponse {
  std::int16_t retSqlType = 0;
  std::vector<ServerParamDesc> params;
  std::vector<ColumnDesc> columns;
  std::int32_t trxStatus = 0;
};
sqldb::Result<PrepareResponse> read_prepare_response(dm::proto::PacketBuffer& buf, bool read_base_col_name);

// Fetch response: header 20 i64 updateCount, 28 i32 rows; body the rows.
// Fills `out` afresh, reusing the storage of its rows.
sqldb::Result<void> read_fetch_response(dm::proto::PacketBuffer& buf, bool bulk, std::size_t columns,
                                        execRetInfo& out);

// Server side. Results are written in the row layout; `columns` and rows
// follow 160/162, update counts and generated ids follow 157..159.
struct ExecResponse {
  std::int16_t retSqlType = 0;
  std::int64_t updateCount = 0;
  std::int64_t rowid = 0;
  std::int32_t execId = 0;
  std::int32_t trxStatus = 0;
  std::string printMsg;
  std::vector<Value> outValues;
  std::vector<ColumnDesc> columns;
  bool read_base_col_name = false;
  std::vector<Row> rows;  // slot 0 the 8 row-id bytes
  std::optional<std::vector<std::int64_t>> updateCounts;
  std::optional<std::vector<std::int64_t>> generatedIds;
  std::string sessionText;  // 149 explain, 153 schema
};
void write_exec_response(dm::proto::PacketBuffer& buf, std::int16_t command, std::int32_t stmt_handle,
                         const ExecResponse& resp);
void write_prepare_response(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle, const PrepareResponse& resp,
                            bool read_base_col_name);
void write_fetch_response(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle, std::int64_t update_count,
                          const std::vector<Row>& rows);
// The allocation response: the new handle in the header, byte 20 = 1 when
// column descriptors carry base names.
void write_alloc_stmt_response(dm::proto::PacketBuffer& buf, std::int32_t handle, bool read_base_col_name);

}  // namespace dm::session
