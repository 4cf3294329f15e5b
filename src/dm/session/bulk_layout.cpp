/*
 * Reads and writes the column-major "bulk" row block: a header with the row and column counts and
 * each column's type code, then for each column a null-flag section followed by the values of its
 * non-null rows. bulk_form decides how each type code frames one value, and read_bulk_value and
 * write_bulk_value both follow it, so the two directions stay symmetric. read_bulk_layout does not
 * copy values; it records each one through ReceivedRowsReader as an offset and length from the
 * block's first byte, so the frame must stay in place while the rows are used. write_bulk_block
 * emits the same layout from stored rows.
 */
#include "dm/session/bulk_layout.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "dm/proto/byte_codec.h"
#include "dm/proto/wire_error.h"
#include "dm/types/type_code.h"

namespace dm::session {

using dm::proto::ByteView;
using dm::proto::malformedFrame;
using dm::proto::PacketBuffer;
using Extent = ReceivedRowsReader::Extent;
namespace t = dm::types;

namespace {

constexpr std::size_t kBlockSkipped = 9;

// padded is two int32 counts (padding, then length) followed by length plus padding bytes; counted
// is one int32 length and its bytes; fixed is a set width; none has no bytes on the wire, so such
// values are neither consumed nor emitted.
enum class BulkForm { padded, counted, fixed, none };

struct FormOf {
  BulkForm form;
  std::size_t width;  // fixed only
};

constexpr FormOf bulk_form(std::int32_t type) {
  switch (type) {
    case t::CHAR:
    case t::VARCHAR2:
    case t::VARCHAR:
    case t::BLOB:
    case t::BINARY:
    case t::VARBINARY:
    case t::CLOB: return {BulkForm::padded, 0};
    case t::DECIMAL: return {BulkForm::counted, 0};
    case t::BIT:
    case t::TINYINT:
    case t::SMALLINT:
    case t::INT:
    case t::REAL:
    case t::BOOLEAN:
    case t::NULL_TYPE: return {BulkForm::fixed, 4};
    case t::BIGINT:
    case t::DOUBLE: return {BulkForm::fixed, 8};
    case t::DATE:
    case t::TIME:
    case t::DATETIME:
    case t::INTERVAL_YM:
    case t::TIME_TZ:
    case t::DATETIME_TZ: return {BulkForm::fixed, 12};
    case t::INTERVAL_DT: return {BulkForm::fixed, 24};
    case t::DATETIME2:
    case t::DATETIME2_TZ: return {BulkForm::fixed, 13};
    default: return {BulkForm::none, 0};
  }
}

// Negative counts are rejected, so the cast to size_t can never turn them into huge lengths.
sqldb::Result<std::size_t> read_length(PacketBuffer& buf, std::string_view what) {
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, buf.readInt32());
  if (n < 0) return sqldb::fail(malformedFrame(fmt::format("negative {} {}", what, n)));
  return static_cast<std::size_t>(n);
}

}  // namespace

// The returned view points into the frame itself. For none, it is empty and no bytes are consumed.
sqldb::Result<ByteView> read_bulk_value(PacketBuffer& buf, std::int32_t type) {
  const FormOf f = bulk_form(type);
  switch (f.form) {
    case BulkForm::padded: {
      SQLDB_ASSIGN_OR_RETURN(std::size_t pad, read_length(buf, "bulk value padding"));
      SQLDB_ASSIGN_OR_RETURN(std::size_t len, read_length(buf, "bulk value length"));
      const std::size_t at = buf.offset();
      // With pad 3 and len 2, five bytes are consumed and the view covers all five. The last three
      // are then overwritten with spaces in the frame, so the buffer is changed as it is read.
      SQLDB_ASSIGN_OR_RETURN(ByteView v, buf.readView(pad + len, "bulk value"));
      // The padding travels as whatever bytes; it reads as blanks.
      std::fill_n(buf.data() + at + len, pad, ' ');
      return v;
    }
    case BulkForm::counted: {
      SQLDB_ASSIGN_OR_RETURN(std::size_t len, read_length(buf, "bulk decimal length"));
      return buf.readView(len, "bulk decimal");
    }
    case BulkForm::fixed: return buf.readView(f.width, "bulk value");
    case BulkForm::none: break;
  }
  return ByteView();
}

sqldb::Result<void> read_bulk_layout(PacketBuffer& buf, std::int32_t max_rows, std::size_t columns,
                                     std::int16_t rowid_column, ReceivedRows& out) {
  // Extents are stored as 32-bit offsets from start, so the rest of the frame must fit in uint32
  // for every offset and size cast below to be exact.
  const std::size_t start = buf.offset();
  if (buf.remaining() > std::numeric_limits<std::uint32_t>::max() - 1) {
    return sqldb::fail(malformedFrame("bulk block too long"));
  }
  SQLDB_ASSIGN_OR_RETURN(std::int32_t rows, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t c, buf.readUint16());
  if (rows < 0 || rows > max_rows)
    return sqldb::fail(malformedFrame(fmt::format("bulk row count {}", rows)));
  SQLDB_RETURN_IF_ERROR(buf.readView(kBlockSkipped, "bulk block header"));
  // Each type code takes two bytes, so the claimed count is checked against the bytes that arrived
  // before the types vector is sized.
  if (std::size_t{2} * c > buf.remaining()) {
    return sqldb::fail(malformedFrame(fmt::format("bulk column count {}", c)));
  }
  std::vector<std::uint16_t> types(c);
  for (auto& type : types) {
    SQLDB_ASSIGN_OR_RETURN(type, buf.readUint16());
  }
  SQLDB_RETURN_IF_ERROR(buf.readView(std::size_t{4} * c, "bulk column entries"));

  // Every row takes at least one byte for each of the block's columns and
  // each of the statement's: this bounds the index below by the bytes that
  // arrived, whatever the counts claim.
  const auto n = static_cast<std::size_t>(rows);
  // With 100 bytes left, 3 statement columns and 4 block columns, per_row is 4 and at most 25 rows
  // pass.
  const std::size_t per_row = std::max<std::size_t>({columns, c, 1});
  if (n > buf.remaining() / per_row) {
    return sqldb::fail(malformedFrame(fmt::format("bulk block of {} rows x {} columns in {} bytes",
                                                  rows, per_row, buf.remaining())));
  }

  // Block column -> row slot.
  std::vector<std::size_t> slot(c);
  // Slot 0 holds the row id and slots 1..columns hold the statement's columns. If a row-id column
  // is named and the block has exactly one extra column, that column goes to slot 0 and the ones
  // after it close the gap: with columns 3, c 4 and r 1, block columns 0..3 go to slots 1, 0, 2,
  // 3. Otherwise block column i goes to slot i + 1, so c may not exceed columns.
  const bool exact = rowid_column >= 0 && c == columns + 1;
  for (std::size_t i = 0; i < c; ++i) {
    auto r = static_cast<std::size_t>(rowid_column);
    slot[i] = !exact ? i + 1 : i == r ? 0 : i < r ? i + 1 : i;
    if (slot[i] > columns)
      return sqldb::fail(malformedFrame(fmt::format("bulk column {} beyond the row", i)));
  }
  // Without the extra column, the row id is later copied from a statement column, so that column
  // must lie within the row.
  if (!exact && rowid_column >= 0 && static_cast<std::size_t>(rowid_column) + 1 > columns) {
    return sqldb::fail(
        malformedFrame(fmt::format("row-id column {} outside the row", rowid_column)));
  }
  ReceivedRowsReader::start(out, n, columns + 1);
  // Extents count from the block's first byte: the frame does not move
  // while it is read.
  const std::uint8_t* base = buf.data() + start;
  std::vector<std::uint8_t> present(n);
  for (std::size_t i = 0; i < c; ++i) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t flag, buf.readInt32());
    // Any flag other than 1 means one byte per row follows, with nonzero marking a value; 1 means
    // every row has a value and no list is sent.
    if (flag != 1) {
      SQLDB_ASSIGN_OR_RETURN(auto nulls, buf.readView(present.size(), "bulk null flags"));
      std::copy(nulls.begin(), nulls.end(), present.begin());
    } else {
      std::fill(present.begin(), present.end(), 1);
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (present[r] == 0) continue;
      SQLDB_ASSIGN_OR_RETURN(ByteView v, read_bulk_value(buf, types[i]));
      // An empty view has no usable address, so it is recorded at offset zero.
      const std::size_t at = v.empty() ? 0 : static_cast<std::size_t>(v.data() - base);
      ReceivedRowsReader::row(out, r)[slot[i]] =
          Extent{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(v.size())};
    }
  }
  // This runs after all columns are read, so the source slot (rowid_column + 1) is already filled
  // when it is copied into slot 0.
  if (!exact && rowid_column >= 0) {
    for (std::size_t r = 0; r < n; ++r) {
      Extent* row = ReceivedRowsReader::row(out, r);
      row[0] = row[static_cast<std::size_t>(rowid_column) + 1];
    }
  }
  ReceivedRowsReader::finish(out, base, buf.offset() - start, n);
  return sqldb::ok();
}

void write_bulk_value(PacketBuffer& buf, std::int32_t type, ByteView value) {
  const FormOf f = bulk_form(type);
  switch (f.form) {
    case BulkForm::padded:
      buf.writeInt32(0);
      buf.writeInt32(static_cast<std::int32_t>(value.size()));
      buf.writeBytes(value);
      return;
    case BulkForm::counted:
      buf.writeInt32(static_cast<std::int32_t>(value.size()));
      buf.writeBytes(value);
      return;
    case BulkForm::fixed: {
      // One- or two-byte values for a four-byte type are sign-extended to int32; a single byte
      // 0xFF goes out as -1.
      if (f.width == 4 && value.size() == 1) {
        buf.writeInt32(static_cast<std::int8_t>(value[0]));
        return;
      }
      if (f.width == 4 && value.size() == 2) {
        buf.writeInt32(dm::proto::codec::load<std::int16_t>(value.data()));
        return;
      }
      // Other sizes are zero-filled to the width and cut at it: a 3-byte value in an 8-byte slot
      // gets 5 trailing zeros, and a 10-byte one loses its last 2.
      const std::size_t at = buf.length();
      buf.grow(f.width);
      std::fill_n(buf.data() + at, f.width, std::uint8_t{0});
      std::copy_n(value.begin(), std::min(value.size(), f.width), buf.data() + at);
      return;
    }
    case BulkForm::none: return;
  }
}

void write_bulk_block(PacketBuffer& buf, const ReceivedRows& rows, std::size_t first, std::size_t n,
                      std::span<const BulkColumn> columns) {
  buf.writeInt32(static_cast<std::int32_t>(n));
  buf.writeUint16(static_cast<std::uint16_t>(columns.size()));
  for (std::size_t i = 0; i < kBlockSkipped; ++i) buf.writeUint8(0);
  for (const BulkColumn& c : columns) buf.writeUint16(static_cast<std::uint16_t>(c.type));
  for (std::size_t i = 0; i < columns.size(); ++i) buf.writeInt32(0);
  for (const BulkColumn& c : columns) {
    bool any_null = false;
    for (std::size_t r = first; r < first + n; ++r) any_null = any_null || !rows.value(r, c.slot);
    // The flag is 1 only when every row in [first, first + n) has a value. Otherwise a 1-or-0 byte
    // per row follows. In both cases only the present values are written.
    buf.writeInt32(any_null ? 0 : 1);
    if (any_null) {
      for (std::size_t r = first; r < first + n; ++r) buf.writeUint8(rows.value(r, c.slot) ? 1 : 0);
    }
    for (std::size_t r = first; r < first + n; ++r) {
      if (auto v = rows.value(r, c.slot)) write_bulk_value(buf, c.type, *v);
    }
  }
}

}  // namespace dm::session
