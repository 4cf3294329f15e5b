#pragma once
// The bulk layout of result rows: one block, column by column.
//
//   i32 rows | u16 columns (c) | 9 skipped (4, 4, 1) | c x u16 type code |
//   c x i32 unused | per column: i32 null flag; when it is not 1, one byte
//   per row (0: null); then the value of every non-null row, in row order,
//   in the bulk form of the column's type:
//
//   CHAR, VARCHAR2, VARCHAR, BLOB, BINARY, VARBINARY, CLOB:
//            i32 pad count p, i32 length n, p + n bytes (the last p read
//            as blanks)
//   DECIMAL  i32 length n, n bytes
//   BIT, TINYINT, SMALLINT, INT, REAL, BOOLEAN, NULL    4 bytes
//   BIGINT, DOUBLE                                      8 bytes
//   DATE, TIME, DATETIME, INTERVAL_YM, TIME_TZ, DATETIME_TZ    12 bytes
//   INTERVAL_DT                                         24 bytes
//   DATETIME2, DATETIME2_TZ                             13 bytes
//   any other code                                      no bytes
//
// A block answers a request whose prepare asked for it (byte 35 of the
// prepare request) and is announced by byte 43 of the execution response.

#include <cstddef>
#include <cstdint>
#include <span>

#include "dm/proto/packet_buffer.h"
#include "dm/session/received_rows.h"
#include "sqldb/result.h"

namespace dm::session {

// The value of the bulk-layout bytes of the prepare request and the
// execution response.
inline constexpr std::uint8_t kBulkLayout = 2;

// Reads one block at the read offset into `out` (replacing what it held)
// and advances past it; rows get 1 + `columns` slots (`columns`: the
// statement's). `max_rows` is the row count the response announced;
// `rowid_column` the block column holding the row id (-1 none). Counts are
// checked against the bytes present before anything is sized: every row
// takes at least one byte per column.
sqldb::Result<void> read_bulk_layout(dm::proto::PacketBuffer& buf, std::int32_t max_rows,
                                     std::size_t columns, std::int16_t rowid_column,
                                     ReceivedRows& out);

// The value of a bulk column of `type` for one row, as a view into `buf`
// (a character value's padding overwritten with blanks in place).
sqldb::Result<dm::proto::ByteView> read_bulk_value(dm::proto::PacketBuffer& buf, std::int32_t type);

// Writers, for servers and tests.
// One block column: its type code and the row slot its values come from.
struct BulkColumn {
  std::int32_t type = 0;
  std::size_t slot = 0;
};
// Rows [first, first + n) of `rows` as one block of `columns`; a column
// without nulls gets flag 1 and no null bytes.
void write_bulk_block(dm::proto::PacketBuffer& buf, const ReceivedRows& rows, std::size_t first,
                      std::size_t n, std::span<const BulkColumn> columns);
// One value in the bulk form of `type`. Character values go without
// padding; an integer narrower than its 4-byte form is widened with its
// sign; other fixed-width values are given in their bulk form (cut or
// zero-filled to its width).
void write_bulk_value(dm::proto::PacketBuffer& buf, std::int32_t type, dm::proto::ByteView value);

}  // namespace dm::session
