#pragma once
// Execution responses: the record every executing request yields
// (execRetInfo), the prepare response, and the fetch response, with the
// server-side writers. The rows inside them travel in the row layout
// (row_layout.h) or the bulk layout (bulk_layout.h).
//
// Execution response header (offsets in the 64-byte frame header):
//   20 i16 retSqlType        22 i16 column count     24 i64 updateCount
//   32 u16 out-param count   34 u8  rsUpdatable      35 i16 row count
//   39 i32 printLen
//   43 i64 rowid, or for the types with rows (160, 162): 43 u8 bulk
//      layout (2) and 44 i16 row-id column of a bulk block (-1 none)
//   51 i32 execId            55 i32 rsCacheOffset
//   59 u8 flags (1 update counts follow, 2 generated ids follow)
//   60 i32 transaction status
// Prepare response header: 20 i16 retSqlType, 22 u16 parameter count,
//   24 i16 column count, 34 i32 transaction status.
// Fetch response header: 20 i64 updateCount, 28 i32 rows in this window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dm/session/bulk_layout.h"
#include "dm/session/descriptor_wire.h"
#include "dm/session/received_rows.h"
#include "dm/session/row_layout.h"
#include "dm/session/sql_type.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::int32_t EC_BP_WITH_ERROR_CODE = 121;

// Bits of the execution response's flags byte.
inline constexpr std::uint8_t kUpdateCountsFollow = 1;
inline constexpr std::uint8_t kGeneratedIdsFollow = 2;

// The execution response header as one record; one field table writes it
// and reads it back.
struct ExecHeader {
  std::int16_t retSqlType = 0;
  std::int16_t columnCount = 0;
  std::int64_t updateCount = 0;
  std::uint16_t outCount = 0;
  bool updatable = false;
  std::int16_t rowCount = 0;
  std::int32_t printLen = 0;
  std::int64_t rowid = 0;         // types without rows
  bool bulk = false;              // types with rows
  std::int16_t rowidColumn = -1;  // types with rows
  std::int32_t execId = 0;
  std::int32_t rsCacheOffset = 0;
  std::uint8_t flags = 0;
  std::int32_t trxStatus = 0;
};
void write_exec_header(dm::proto::PacketBuffer& buf, const ExecHeader& h);
ExecHeader read_exec_header(const dm::proto::PacketBuffer& buf);

struct PrepareHeader {
  std::int16_t retSqlType = 0;
  std::uint16_t paramCount = 0;
  std::int16_t columnCount = 0;
  std::int32_t trxStatus = 0;
};
void write_prepare_header(dm::proto::PacketBuffer& buf, const PrepareHeader& h);
PrepareHeader read_prepare_header(const dm::proto::PacketBuffer& buf);

struct FetchHeader {
  std::int64_t updateCount = 0;
  std::int32_t rowCount = 0;
};
void write_fetch_header(dm::proto::PacketBuffer& buf, const FetchHeader& h);
FetchHeader read_fetch_header(const dm::proto::PacketBuffer& buf);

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
  std::optional<std::string> FormatDate, FormatTime, FormatTimestamp, FormatTimestampTZ,
      FormatTimeTZ;
  std::optional<std::int8_t> OracleDateLanguage;
};

// What decoding needs from the statement.
struct ExecContext {
  std::vector<std::int16_t> param_io_types;    // ioType of every parameter, in order
  std::vector<ColumnDesc>* columns = nullptr;  // replaced by the response's descriptors
  bool read_base_col_name = false;
  std::int32_t msg_version = 8;      // the server's
  bool execute_type_request = true;  // execute, execute-opt or direct prepare
  std::int32_t return_code = 0;      // the response's (121: batch errors follow)
  TypeDescriptionReader read_type_description;  // of object-typed descriptors
};

// Reads an execution response whose read offset is at the first body byte
// (after Message::decodeHeader).
sqldb::Result<execRetInfo> read_exec_response(dm::proto::PacketBuffer& buf, ExecContext& ctx,
                                              SessionChanges& changes);

// Rows in either layout, replacing what `out` held; `columns` is the number
// of the statement's columns; `rowid_column` the bulk layout's row-id
// position (-1 none). Every count and length is checked against the frame
// before use, and storage that cannot be had is a malformed response, never
// an exception; on failure `out` is left empty. The bulk layout's blank
// padding of character values is written into `buf` in place.
sqldb::Result<void> read_rows(dm::proto::PacketBuffer& buf, bool bulk, std::int32_t rows,
                              std::size_t columns, std::int16_t rowid_column, ReceivedRows& out);

struct PrepareResponse {
  std::int16_t retSqlType = 0;
  std::vector<ServerParamDesc> params;
  std::vector<ColumnDesc> columns;
  std::int32_t trxStatus = 0;
};
sqldb::Result<PrepareResponse> read_prepare_response(
    dm::proto::PacketBuffer& buf, bool read_base_col_name,
    const TypeDescriptionReader& read_type_description = {});

// Fetch response: header 20 i64 updateCount, 28 i32 rows; body the rows.
// Fills `out` afresh, reusing the storage of its rows.
sqldb::Result<void> read_fetch_response(dm::proto::PacketBuffer& buf, bool bulk,
                                        std::size_t columns, execRetInfo& out);

// Appends rows in a response's layout and returns how many it wrote: a
// server that keeps its rows encoded writes them without building Rows.
using RowsWriter = std::function<std::size_t(dm::proto::PacketBuffer&)>;

// Server side. `columns` and rows follow 160/162, update counts and
// generated ids follow 157..159. Rows are `rows` in the row layout unless
// `writeRows` is given.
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
  // Rows of a batch the server rejected and went on past; when not empty
  // they follow the counts and the return code is EC_BP_WITH_ERROR_CODE.
  std::vector<execRetInfo::BatchError> batchErrors;
  std::string sessionText;        // 149 explain, 153 schema, 251..255 format
  std::int8_t dateLanguage = 0;   // 256
  bool bulk = false;              // the rows are in the bulk layout
  std::int16_t rowidColumn = -1;  // of a bulk block
  RowsWriter writeRows;
};
void write_exec_response(dm::proto::PacketBuffer& buf, std::int16_t command,
                         std::int32_t stmt_handle, const ExecResponse& resp);
void write_prepare_response(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                            const PrepareResponse& resp, bool read_base_col_name);
void write_fetch_response(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                          std::int64_t update_count, const std::vector<Row>& rows);
void write_fetch_response(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                          std::int64_t update_count, const RowsWriter& rows);
// The allocation response: the new handle in the header, byte 20 = 1 when
// column descriptors carry base names.
void write_alloc_stmt_response(dm::proto::PacketBuffer& buf, std::int32_t handle,
                               bool read_base_col_name);

}  // namespace dm::session
