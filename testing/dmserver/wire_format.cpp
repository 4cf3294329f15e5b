/*
 * Encodes statement responses in the layouts that wire_format.h describes. decode_param turns one
 * parameter's bytes into a BindValue according to its type code, and write_column and
 * write_unknown_param emit descriptors. EncodedRows is the engine's row sink: columns() must come
 * first, then each row() appends one row in the row layout to data_ and records its start in
 * offsets_. Later, window() picks how many rows from a given start fit a byte budget. append()
 * copies those bytes straight into a frame, while append_bulk() re-reads the same rows and
 * regroups them column by column into the bulk layout.
 */
#include "wire_format.h"

#include <cstring>

#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/proto/wire_error.h"
#include "dm/types/type_code.h"

namespace dmserver::wire {
namespace {


// Copies the host's bytes of `v` as they lie in memory, sizeof(T) of them.
template <typename T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));  // the host is little-endian, as the wire
  out.insert(out.end(), b, b + sizeof(T));
}

// Reads sizeof(T) bytes from the start of `bytes`; the caller must make sure that many are
// present.
template <typename T>
T get_le(std::string_view bytes) {
  T v;
  std::memcpy(&v, bytes.data(), sizeof(T));
  return v;
}


}  // namespace

// Any statement that returns columns reports as a select, whatever its kind; transaction and other
// fall through to kSqlOther.
std::int16_t sql_type_of(StatementKind kind, bool has_columns) {
  if (has_columns) return kSqlSelect;
  switch (kind) {
    case StatementKind::query: return kSqlSelect;
    case StatementKind::insert: return kSqlInsert;
    case StatementKind::update:
    case StatementKind::merge: return kSqlUpdate;
    case StatementKind::delete_: return kSqlDelete;
    case StatementKind::set_schema: return kSqlSetSchema;
    case StatementKind::call: return kSqlCall;
    case StatementKind::create_schema:
    case StatementKind::ddl: return kSqlDdl;
    case StatementKind::transaction:
    case StatementKind::other: break;
  }
  return kSqlOther;
}

SimResult<BindValue> decode_param(const ParamDesc& desc, std::string_view bytes) {
  // The width check requires the exact size: an INT sent with 3 bytes fails with kBadMessage.
  auto width = [&](std::size_t n) -> SimResult<void> {
    if (bytes.size() == n) return {};
    return server_fail(errc::kBadMessage, "parameter of type " + std::to_string(desc.type) +
                                              " with " + std::to_string(bytes.size()) + " bytes");
  };
  switch (desc.type) {
    case dm::types::CHAR:
    case dm::types::VARCHAR2:
    case dm::types::VARCHAR:
    case dm::types::CLOB:
    case dm::types::NULL_TYPE:
    // Text-like and unknown types are bound as their raw bytes; any charset conversion is the
    // caller's job.
    case dm::types::UNKNOWN: return BindValue::text(std::string(bytes));
    case dm::types::BIT:
    case dm::types::TINYINT:
    case dm::types::BOOLEAN: {
      auto w = width(1);
      if (!w) return std::unexpected(w.error());
      // One byte is read as signed, so 0xFF binds as -1 for BIT and BOOLEAN as well as TINYINT.
      return BindValue::integer(static_cast<std::int8_t>(bytes[0]));
    }
    case dm::types::SMALLINT: {
      auto w = width(2);
      if (!w) return std::unexpected(w.error());
      return BindValue::integer(get_le<std::int16_t>(bytes));
    }
    case dm::types::INT: {
      auto w = width(4);
      if (!w) return std::unexpected(w.error());
      return BindValue::integer(get_le<std::int32_t>(bytes));
    }
    case dm::types::BIGINT: {
      auto w = width(8);
      if (!w) return std::unexpected(w.error());
      return BindValue::integer(get_le<std::int64_t>(bytes));
    }
    case dm::types::REAL: {
      auto w = width(4);
      if (!w) return std::unexpected(w.error());
      return BindValue::real(get_le<float>(bytes));
    }
    case dm::types::DOUBLE: {
      auto w = width(8);
      if (!w) return std::unexpected(w.error());
      return BindValue::real(get_le<double>(bytes));
    }
    case dm::types::BINARY:
    case dm::types::VARBINARY:
    case dm::types::BLOB: return BindValue::bytes(std::string(bytes));
    // Types not listed above, such as DECIMAL, DATE, TIME and DATETIME, end in an unsupported-type
    // error.
    default: break;
  }
  return server_fail(errc::kUnsupportedType,
                     "dmsim does not take parameters of type " + std::to_string(desc.type));
}

void write_column(dm::proto::PacketBuffer& buf, const Column& col) {
  // Order on the wire: code, precision, scale, nullable, flags and six zero bytes, then the four
  // name lengths as int16, and only after all four lengths the four names' bytes.
  buf.writeInt32(col.type.code);
  buf.writeInt32(col.type.prec);
  buf.writeInt32(col.type.scale);
  buf.writeInt32(col.nullable ? 1 : 0);
  buf.writeInt16(0);  // flags: not identity, not LOB, not read-only
  for (int i = 0; i < 6; ++i) buf.writeUint8(0);
  const std::string* names[] = {&col.name, &col.type.type_name, &col.table, &col.schema};
  for (const std::string* n : names) buf.writeInt16(static_cast<std::int16_t>(n->size()));
  for (const std::string* n : names)
    buf.writeBytes(dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(n->data()), n->size()));
}

void write_unknown_param(dm::proto::PacketBuffer& buf) {
  // A parameter described as UNKNOWN, with zero precision and scale.
  buf.writeInt32(dm::types::UNKNOWN);
  buf.writeInt32(0);
  buf.writeInt32(0);
  buf.writeInt32(1);     // nullable
  buf.writeInt16(0x08);  // the type is only advisory: the bound value decides
  buf.writeInt32(0);
  buf.writeInt16(0);     // input parameter
  for (int i = 0; i < 4; ++i) buf.writeInt16(0);
}

// ---- EncodedRows ----

void EncodedRows::columns(const std::vector<Column>& cols) { cols_ = cols; }

void EncodedRows::put_value(std::string_view bytes) {
  // 0xFFFE marks null, so only lengths below it fit the u16 prefix. A 70000-byte value is written
  // as FFFF followed by 70000 as an int32.
  if (bytes.size() < 0xFFFE) {
    put_le<std::uint16_t>(data_, static_cast<std::uint16_t>(bytes.size()));
  } else {
    put_le<std::uint16_t>(data_, 0xFFFF);
    put_le<std::int32_t>(data_, static_cast<std::int32_t>(bytes.size()));
  }
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void EncodedRows::row(const RowReader& r) {
  // The offset is recorded before anything is written, so offsets_[i] always points at row i's
  // first byte and rows lie back to back.
  offsets_.push_back(data_.size());
  put_le<std::uint16_t>(data_, 0);
  put_le<std::int64_t>(data_, next_rowid_++);
  // Two zero bytes per column, followed by the values themselves.
  data_.insert(data_.end(), 2 * cols_.size(), 0);
  std::string scratch;
  // Column types come from cols_, so columns() must be called before the first row.
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    int c = static_cast<int>(i);
    if (r.storage(c) == StorageClass::null) {
      put_le<std::uint16_t>(data_, 0xFFFE);
      continue;
    }
    const ColumnType& t = cols_[i].type;
    switch (t.code) {
      case dm::types::BIT:
      case dm::types::TINYINT:
        put_le<std::uint16_t>(data_, 1);
        // Integers are narrowed to the column's width by the cast; values out of range wrap.
        put_le<std::int8_t>(data_, static_cast<std::int8_t>(r.integer(c)));
        break;
      case dm::types::SMALLINT:
        put_le<std::uint16_t>(data_, 2);
        put_le<std::int16_t>(data_, static_cast<std::int16_t>(r.integer(c)));
        break;
      case dm::types::INT:
        put_le<std::uint16_t>(data_, 4);
        put_le<std::int32_t>(data_, static_cast<std::int32_t>(r.integer(c)));
        break;
      case dm::types::BIGINT:
        put_le<std::uint16_t>(data_, 8);
        put_le<std::int64_t>(data_, r.integer(c));
        break;
      case dm::types::REAL:
        put_le<std::uint16_t>(data_, 4);
        put_le<float>(data_, static_cast<float>(r.real(c)));
        break;
      case dm::types::DOUBLE:
        put_le<std::uint16_t>(data_, 8);
        put_le<double>(data_, r.real(c));
        break;
      case dm::types::BINARY:
      case dm::types::VARBINARY: put_value(r.bytes(c)); break;
      default: {
        std::string_view text = r.text(c);
        // Text other than UTF-8 is converted to the session charset; if the conversion fails, the
        // UTF-8 bytes are sent unchanged.
        if (charset_ != "UTF-8") {
          auto enc = dm::proto::encodeText(text, charset_, nullptr);
          scratch = enc ? std::string(enc->begin(), enc->end()) : std::string(text);
          text = scratch;
        }
        // Padding counts bytes after conversion. A CHAR(5) holding "ab" goes out as "ab" followed
        // by three spaces.
        if (t.pad_to_prec && text.size() < static_cast<std::size_t>(t.prec)) {
          // When text still points at the row's own storage rather than at scratch, it is copied
          // into scratch before spaces are appended.
          if (scratch.data() != text.data()) scratch.assign(text);
          scratch.append(static_cast<std::size_t>(t.prec) - scratch.size(), ' ');
          text = scratch;
        }
        put_value(text);
      }
    }
  }
}

std::size_t EncodedRows::window(std::size_t first, std::size_t budget, std::size_t max_rows) const {
  std::size_t n = 0;
  // start stays at the first row's offset, so end - start measures every row taken so far.
  std::size_t start = first < offsets_.size() ? offsets_[first] : data_.size();
  while (first + n < offsets_.size() && n < max_rows) {
    std::size_t end = first + n + 1 < offsets_.size() ? offsets_[first + n + 1] : data_.size();
    // The first row is always taken, even when it alone exceeds the budget. With 100-byte rows and
    // a budget of 250, two rows fit (200) and a third would not (300).
    if (n > 0 && end - start > budget) break;
    ++n;
  }
  return n;
}

void EncodedRows::append(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n) const {
  if (n == 0 || first >= offsets_.size()) return;
  std::size_t start = offsets_[first];
  // Rows are contiguous, so one copy covers the whole range, up to the next row's offset or the
  // end of data_.
  std::size_t end = first + n < offsets_.size() ? offsets_[first + n] : data_.size();
  buf.writeBytes(dm::proto::ByteView(data_.data() + start, end - start));
}

namespace {

// The value slots of one row in the row layout: nullopt for null.
std::vector<std::optional<std::string_view>> split_row(const std::uint8_t* p, std::size_t ncols) {
  std::vector<std::optional<std::string_view>> out;
  // Skips the row's header: the leading 2 bytes, the 8-byte row id and 2 bytes per column. This
  // relies on the layout that row() writes.
  p += 2 + 8 + 2 * ncols;
  for (std::size_t c = 0; c < ncols; ++c) {
    std::uint16_t n;
    std::memcpy(&n, p, 2);
    p += 2;
    if (n == 0xFFFE) {
      out.emplace_back();
      continue;
    }
    std::size_t len = n;
    if (n == 0xFFFF) {
      std::int32_t big;
      std::memcpy(&big, p, 4);
      p += 4;
      len = static_cast<std::size_t>(big);
    }
    out.emplace_back(std::string_view(reinterpret_cast<const char*>(p), len));
    p += len;
  }
  return out;
}

// Sign-extends a 1, 2, 4 or 8-byte value; any other width yields 0.
std::int64_t signed_value(std::string_view v) {
  switch (v.size()) {
    case 1: return static_cast<std::int8_t>(v[0]);
    case 2: return get_le<std::int16_t>(v);
    case 4: return get_le<std::int32_t>(v);
    case 8: return get_le<std::int64_t>(v);
    default: return 0;
  }
}

}  // namespace

void EncodedRows::append_bulk(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n,
                              bool row_id_first) const {
  std::size_t ncols = cols_.size();
  std::vector<std::vector<std::optional<std::string_view>>> rows;
  std::vector<std::int64_t> row_ids;
  for (std::size_t r = first; r < first + n && r < offsets_.size(); ++r) {
    const std::uint8_t* p = data_.data() + offsets_[r];
    // The row id sits 2 bytes into each row, after the leading two bytes.
    row_ids.push_back(get_le<std::int64_t>(std::string_view(reinterpret_cast<const char*>(p) + 2, 8)));
    rows.push_back(split_row(p, ncols));
  }
  std::size_t block_cols = ncols + (row_id_first ? 1 : 0);
  buf.writeInt32(static_cast<std::int32_t>(rows.size()));
  buf.writeUint16(static_cast<std::uint16_t>(block_cols));
  // Block header: row count, column count, nine zero bytes, one type code per block column (BIGINT
  // first for the row id), then a zero int32 per column.
  for (int i = 0; i < 9; ++i) buf.writeUint8(0);
  if (row_id_first) buf.writeUint16(static_cast<std::uint16_t>(dm::types::BIGINT));
  for (const Column& c : cols_) buf.writeUint16(static_cast<std::uint16_t>(c.type.code));
  for (std::size_t i = 0; i < block_cols; ++i) buf.writeInt32(0);
  if (row_id_first) {
    // Row ids are never null, so their null flag is 1 and the ids follow as int64.
    buf.writeInt32(1);
    for (std::int64_t id : row_ids) buf.writeInt64(id);
  }
  for (std::size_t c = 0; c < ncols; ++c) {
    bool any_null = false;
    for (const auto& row : rows) any_null = any_null || !row[c];
    // A single null anywhere in the column forces a flag byte for every row: 1 for a value, 0 for
    // null.
    buf.writeInt32(any_null ? 0 : 1);
    if (any_null)
      for (const auto& row : rows) buf.writeUint8(row[c] ? 1 : 0);
    std::int32_t code = cols_[c].type.code;
    for (const auto& row : rows) {
      if (!row[c]) continue;
      std::string_view v = *row[c];
      switch (code) {
        case dm::types::BIT:
        case dm::types::TINYINT:
        case dm::types::SMALLINT:
        // Integers up to INT widen to int32 through signed_value, so a 2-byte SMALLINT goes out as
        // 4 bytes.
        case dm::types::INT: buf.writeInt32(static_cast<std::int32_t>(signed_value(v))); break;
        case dm::types::REAL:
        case dm::types::BIGINT:
        case dm::types::DOUBLE:
          // REAL, BIGINT and DOUBLE are copied as stored, 4 or 8 bytes.
          buf.writeBytes(dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
          break;
        default:
          // Everything else goes out as a zero pad count, an int32 length and the bytes row()
          // stored, already converted and padded.
          buf.writeInt32(0);
          buf.writeInt32(static_cast<std::int32_t>(v.size()));
          buf.writeBytes(dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
      }
    }
  }
}

}  // namespace dmserver::wire
