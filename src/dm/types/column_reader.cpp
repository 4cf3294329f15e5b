/*
 * Builds a reader for one column that decides once, at construction, how later calls decode that
 * column's wire values, and supplies the date-time and decimal-to-text decoders. Character columns
 * get a fast kind only when the session charset is exactly "UTF-8"; other charsets fall back to
 * Other. Codes without a direct case are classified through familyOf.
 */
#include "dm/types/column_reader.h"

#include <utility>

#include "dm/types/datetime_value.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/type_code.h"

namespace dm::types {

// Fixed-width numbers map straight to a kind. DECIMAL and date-time codes are reached through
// familyOf, and only date-time also stores valueWidth(column_) in width_ for later reads.
ColumnReader::ColumnReader(Column column, const ValueSettings& settings)
    : column_(std::move(column)) {
  const bool utf8 = settings.sessionCharset() == "UTF-8";
  switch (column_.colType) {
    case SMALLINT: kind_ = Kind::Int16; break;
    case INT: kind_ = Kind::Int32; break;
    case BIGINT: kind_ = Kind::Int64; break;
    case REAL: kind_ = Kind::Float32; break;
    case DOUBLE: kind_ = Kind::Float64; break;
    case CHAR: kind_ = utf8 ? Kind::Utf8Char : Kind::Other; break;
    case VARCHAR:
    case VARCHAR2: kind_ = utf8 ? Kind::Utf8Text : Kind::Other; break;
    default:
      switch (familyOf(column_.colType)) {
        case Family::Decimal: kind_ = Kind::Decimal; break;
        case Family::DateTime:
          kind_ = Kind::DateTime;
          width_ = valueWidth(column_);
          break;
        default: kind_ = Kind::Other; break;
      }
  }
}

sqldb::Result<void> ColumnReader::dateTime(proto::ByteView bytes, const ValueSettings& settings,
                                           sqldb::Value& dest) const {
  // The lambda itself only returns ok. As in decimalText, the guard turns whatever
  // readDateTimeInto raises into an error labelled "value".
  return proto::guardDecode("value", [&]() -> sqldb::Result<void> {
    readDateTimeInto(column_, bytes, settings, dest);
    return sqldb::ok();
  });
}

std::optional<sqldb::Result<void>> ColumnReader::decimalText(proto::ByteView bytes,
                                                             sqldb::Value& dest) {
  // A refused value leaves dest as it was: readColumn gives its error.
  if (bytes.empty() || bytes.size() > kMaxDecimalWireBytes) return std::nullopt;
  // As readColumn, an allocation that fails is an error, not an exception.
  return proto::guardDecode("value", [&]() -> sqldb::Result<void> {
    // Reuses a string dest already holds, so its capacity is kept across rows; otherwise dest is
    // switched to an empty string before decimalWireText writes into it.
    auto* held = std::get_if<std::string>(&dest);
    if (held == nullptr) held = &dest.emplace<std::string>();
    decimalWireText(bytes, *held);
    return sqldb::ok();
  });
}

}  // namespace dm::types
