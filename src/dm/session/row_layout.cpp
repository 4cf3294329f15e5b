/*
 * Reads and writes rows of column values. Each row has a 2-byte prefix, a row id, a 2-byte word
 * per column and then one value per column. A value starts with a 16-bit length word that can mark
 * null or announce a 32-bit length. read_row_layout records each value as an offset and length
 * into the frame and hands the bytes to ReceivedRowsReader once. The write functions emit the same
 * layout for the server side.
 */
#include "dm/session/row_layout.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "dm/proto/byte_codec.h"
#include "dm/proto/wire_error.h"
#include "dm/session/fixed_fields.h"
#include "dm/session/value_words.h"

namespace dm::session {

using dm::proto::ByteView;
using dm::proto::malformedFrame;
using dm::proto::PacketBuffer;
using Extent = ReceivedRowsReader::Extent;

namespace {

constexpr std::size_t kRowPrefix = 2;

sqldb::Error short_rows(std::string_view what, std::size_t row, std::size_t at, std::size_t need,
                        std::size_t have) {
  return malformedFrame(
      fmt::format("{} of row {}: {} bytes needed at {}, {} left", what, row, need, at, have));
}

}  // namespace

// Every value becomes an extent into the frame's bytes, which are then
// copied once.
sqldb::Result<void> read_row_layout(PacketBuffer& buf, std::size_t rows, std::size_t columns,
                                    ReceivedRows& out) {
  const std::uint8_t* base = buf.data() + buf.offset();
  const std::size_t avail = buf.remaining();
  // A row takes at least its prefix, row id, column prefix and one length
  // field per column, which bounds the count before anything is sized.
  const std::size_t fixed = kRowPrefix + kRowIdSize + 2 * columns;
  // Each row needs its fixed part plus at least a 2-byte length per column. A count above avail /
  // least fails before start sizes any storage, so a frame cannot claim a million rows in 100
  // bytes.
  const std::size_t least = fixed + 2 * columns;
  // Capping the bytes keeps every offset and length within the 32-bit extents.
  if (avail > std::numeric_limits<std::uint32_t>::max() - 1 || rows > avail / least) {
    return sqldb::fail(malformedFrame(fmt::format("row count {} for {} bytes", rows, avail)));
  }
  ReceivedRowsReader::start(out, rows, columns + 1);
  std::size_t pos = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (avail - pos < fixed)
      return sqldb::fail(short_rows("row header", r, pos, fixed, avail - pos));
    Extent* slot = ReceivedRowsReader::row(out, r);
    // Slot 0 is the row id, after the 2-byte prefix. Columns use slots 1 to columns, which is why
    // start reserves columns + 1 slots per row. The per-column words after the row id are skipped.
    slot[0] = Extent{static_cast<std::uint32_t>(pos + kRowPrefix), kRowIdSize};
    pos += fixed;
    for (std::size_t c = 1; c <= columns; ++c) {
      if (avail - pos < 2) return sqldb::fail(short_rows("value length", r, pos, 2, avail - pos));
      const auto n = dm::proto::codec::load<std::uint16_t>(base + pos);
      pos += 2;
      // A null leaves its slot as start set it.
      if (n == words::kNullValue) continue;
      std::size_t len = n;
      if (n == words::kLongValue) {
        if (avail - pos < 4)
          return sqldb::fail(short_rows("long value length", r, pos, 4, avail - pos));
        const auto l = dm::proto::codec::load<std::int32_t>(base + pos);
        if (l < 0) return sqldb::fail(malformedFrame("negative value length"));
        len = static_cast<std::size_t>(l);
        pos += 4;
      }
      if (avail - pos < len)
        return sqldb::fail(short_rows("column value", r, pos, len, avail - pos));
      slot[c] = Extent{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(len)};
      pos += len;
    }
  }
  // pos is the number of bytes the rows used, so the buffer offset moves past exactly those bytes.
  ReceivedRowsReader::finish(out, base, pos, rows);
  buf.setOffset(buf.offset() + pos);
  return sqldb::ok();
}

sqldb::Result<Value> read_row_value(PacketBuffer& buf) {
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t n, buf.readUint16());
  if (n == words::kNullValue) return Value{};
  std::size_t len = n;
  if (n == words::kLongValue) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t l, buf.readInt32());
    if (l < 0) return sqldb::fail(malformedFrame("negative value length"));
    len = static_cast<std::size_t>(l);
  }
  SQLDB_ASSIGN_OR_RETURN(auto bytes, buf.readView(len, "column value"));
  return Value{fields::str(bytes)};
}

void write_row_head(PacketBuffer& buf, ByteView rowid, std::size_t columns) {
  buf.writeInt16(0);
  // A row id shorter than kRowIdSize is padded with zero bytes; a longer one is cut.
  std::uint8_t id[kRowIdSize] = {};
  std::copy_n(rowid.begin(), std::min(rowid.size(), kRowIdSize), id);
  buf.writeBytes(ByteView(id, kRowIdSize));
  for (std::size_t c = 0; c < columns; ++c) buf.writeInt16(0);
}

void write_row_value(PacketBuffer& buf, std::optional<ByteView> v) {
  if (!v) {
    buf.writeUint16(words::kNullValue);
    return;
  }
  // Sizes below kNullValue fit in the 16-bit word. Any larger size writes kLongValue followed by a
  // 32-bit length.
  if (v->size() < words::kNullValue) {
    buf.writeUint16(static_cast<std::uint16_t>(v->size()));
  } else {
    buf.writeUint16(words::kLongValue);
    buf.writeInt32(static_cast<std::int32_t>(v->size()));
  }
  buf.writeBytes(*v);
}

void write_row_value(PacketBuffer& buf, const Value& v) {
  write_row_value(buf, v ? std::optional<ByteView>(fields::view(*v)) : std::nullopt);
}

void write_row_layout(PacketBuffer& buf, const std::vector<Row>& rows, std::size_t columns) {
  for (const Row& row : rows) {
    // row[0] is the row id; a missing or null id writes zeros. Columns the row lacks are written
    // as null.
    write_row_head(buf, row.empty() || !row[0] ? ByteView() : fields::view(*row[0]), columns);
    for (std::size_t c = 1; c <= columns; ++c)
      write_row_value(buf, c < row.size() ? row[c] : Value{});
  }
}

}  // namespace dm::session
