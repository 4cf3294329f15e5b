#pragma once
// The row layout of result rows, row by row:
//
//   +---------+------------+----------------+----------------------------+
//   | 2 bytes | row id (8) | 2 x columns    | per column: value          |
//   | skipped |            | skipped        |                            |
//   +---------+------------+----------------+----------------------------+
//   value: u16 n; FFFE null (no bytes); FFFF then i32 length and bytes;
//          otherwise n bytes.
//
// The same value form carries output parameter values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dm/session/received_rows.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::size_t kRowIdSize = 8;

using Value = std::optional<std::string>;  // none: null
using Row = std::vector<Value>;            // slot 0: row id bytes, then the columns

// Reads `rows` rows of `columns` values at the read offset into `out`
// (replacing what it held) and advances past them. The count is checked
// against the bytes present before anything is sized: a row takes at least
// 10 + 4 x columns bytes.
sqldb::Result<void> read_row_layout(dm::proto::PacketBuffer& buf, std::size_t rows,
                                    std::size_t columns, ReceivedRows& out);

// One value at the read offset (none: null).
sqldb::Result<Value> read_row_value(dm::proto::PacketBuffer& buf);

// Writers, for servers and tests.
// The row's prefix: the skipped words and `rowid`, cut or zero-filled to 8
// bytes.
void write_row_head(dm::proto::PacketBuffer& buf, dm::proto::ByteView rowid, std::size_t columns);
// One value (none: null), in the short form below 0xFFFE bytes.
void write_row_value(dm::proto::PacketBuffer& buf, std::optional<dm::proto::ByteView> value);
void write_row_value(dm::proto::PacketBuffer& buf, const Value& value);
// Whole rows; slots missing from a row are written as null.
void write_row_layout(dm::proto::PacketBuffer& buf, const std::vector<Row>& rows,
                      std::size_t columns);

}  // namespace dm::session
