/*
 * Turns one column value's wire bytes into a generic sqldb::Value, in three forms. readValue
 * builds a fresh value; readColumn writes into an existing destination and checks fixed widths;
 * readOutputValue handles procedure output parameters under stricter type rules. Each public entry
 * wraps its decoder in proto::guardDecode, so anything a decoder throws becomes an error result.
 * Decoding dispatches on the column's type family: simple families are read through the raw_value
 * helpers, while decimals, date-times, intervals, LOBs and complex types go to their own modules.
 */
#include "dm/types/read_value.h"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/wire_error.h"
#include "dm/types/datetime_value.h"
#include "dm/types/decimal_value.h"
#include "dm/types/interval_value.h"
#include "dm/types/lob_value.h"
#include "dm/types/number_text.h"
#include "dm/types/object_value.h"
#include "dm/types/raw_value.h"
#include "dm/types/scan.h"
#include "dm/types/type_code.h"

namespace dm::types {

namespace {

// Builds the value inside the result; moving a finished variant into it
// trips GCC's uninitialised-use analysis under the sanitizers.
template <typename T, typename... Args>
sqldb::Result<sqldb::Value> valueOf(Args&&... args) {
  return sqldb::Result<sqldb::Value>(std::in_place, std::in_place_type<T>,
                                     std::forward<Args>(args)...);
}

// Passes the bytes through untouched as a string, for kinds that have no decoding here.
sqldb::Result<sqldb::Value> rawText(proto::ByteView bytes) {
  return valueOf<std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

sqldb::Result<sqldb::Value> blobValue(const Column& col, proto::ByteView bytes,
                                      const ValueSettings& s) {
  // Complex types carried in BLOB form are decoded as objects first. With lobLocator set, a
  // locator value is returned instead of the content.
  if (isComplexType(col.colType, col.scale)) return readComplexType(col, bytes, s);
  if (s.lobLocator) return lobOutValue(col, bytes, s);
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes content, blobContent(col, bytes, s));
  return valueOf<sqldb::Bytes>(std::move(content));
}

sqldb::Result<sqldb::Value> clobValue(const Column& col, proto::ByteView bytes,
                                      const ValueSettings& s) {
  if (s.lobLocator) return lobOutValue(col, bytes, s);
  SQLDB_ASSIGN_OR_RETURN(std::string text, clobText(col, bytes, s));
  // An empty CLOB reads as an empty byte string, a non-empty one as text.
  if (text.empty()) return valueOf<sqldb::Bytes>();
  return valueOf<std::string>(std::move(text));
}

sqldb::Error unsupportedOut(const Column& col) {
  const std::string_view name = typeCodeName(col.colType);
  return raise(ECGO_UNSUPPORTED_OUTPARAM_TYPE,
               fmt::format("\t{}", name.empty() ? fmt::format("type code {}", col.colType)
                                                : std::string(name)));
}

// Unlike decodeColumn, this keeps the trailing blanks of CHAR text, and it checks no width beyond
// what the detail readers check.
sqldb::Result<sqldb::Value> decodeValue(const Column& col, ValueBytes value,
                                        const ValueSettings& s) {
  // A missing value yields Null before the family is looked at.
  if (!value) return valueOf<sqldb::Null>();
  const proto::ByteView bytes = *value;
  switch (familyOf(col.colType)) {
    case Family::Character: {
      SQLDB_ASSIGN_OR_RETURN(std::string_view text, detail::decodeChars(bytes, s));
      return valueOf<std::string>(text);
    }
    case Family::Binary: return valueOf<sqldb::Bytes>(bytes.begin(), bytes.end());
    case Family::Bit:
    case Family::TinyInt:
    case Family::Boolean: {
      if (bytes.empty()) {
        return sqldb::fail(
            raise(ECGO_MSG_CHECK_ERROR,
                  fmt::format("\t{} value of 0 bytes, 1 expected", typeCodeName(col.colType))));
      }
      // A BIT column reads as bool only when its type name says boolean. Any non-zero first byte
      // is true.
      if (col.colType == BOOLEAN || (col.colType == BIT && detail::isBooleanBit(col))) {
        return valueOf<bool>(bytes[0] != 0);
      }
      return valueOf<std::int64_t>(detail::firstByteValue(col, bytes));
    }
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      return valueOf<std::decay_t<decltype(v)>>(v);
    }
    case Family::Real:
    case Family::Double: {
      SQLDB_ASSIGN_OR_RETURN(double v, detail::readFloating(col, bytes));
      return valueOf<std::decay_t<decltype(v)>>(v);
    }
    case Family::Decimal: return readDecimal(col, bytes, s);
    case Family::DateTime: return readDateTime(col, bytes, s);
    case Family::Interval: {
      SQLDB_ASSIGN_OR_RETURN(std::string text, intervalToString(col, bytes, s));
      return valueOf<std::string>(std::move(text));
    }
    case Family::Blob: return blobValue(col, bytes, s);
    case Family::Clob: return clobValue(col, bytes, s);
    case Family::Object:
    case Family::Cursor:
    // Object, cursor and unknown codes come back as the raw text of their bytes.
    case Family::Unrecognised: return rawText(bytes);
  }
  return rawText(bytes);
}

// Writes into dest in place, so a reused row buffer keeps its string capacity. A fixed-width
// column whose byte count differs from valueWidth fails before any decoding.
sqldb::Result<void> decodeColumn(const Column& col, ValueBytes value, const ValueSettings& s,
                                 sqldb::Value& dest) {
  if (!value) {
    dest.emplace<sqldb::Null>();
    return sqldb::ok();
  }
  const proto::ByteView bytes = *value;
  const std::size_t width = valueWidth(col);
  if (width != 0 && bytes.size() != width) {
    return sqldb::fail(
        raise(ECGO_MSG_CHECK_ERROR, fmt::format("\tcolumn {} of type {}: {} bytes, {} expected",
                                                col.name, col.colType, bytes.size(), width)));
  }
  // The common kinds are written in place; the rest go through readValue.
  switch (familyOf(col.colType)) {
    case Family::Character: {
      SQLDB_ASSIGN_OR_RETURN(std::string_view text, detail::decodeChars(bytes, s));
      // CHAR values are trimmed of trailing blanks only on this path.
      if (col.colType == CHAR) text = trimTrailingBlanks(text);
      // Reuses the string dest already holds rather than replacing the variant.
      if (auto* held = std::get_if<std::string>(&dest)) {
        held->assign(text);
      } else {
        dest.emplace<std::string>(text);
      }
      return sqldb::ok();
    }
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      dest.emplace<std::int64_t>(v);
      return sqldb::ok();
    }
    case Family::Real:
    case Family::Double: {
      SQLDB_ASSIGN_OR_RETURN(double v, detail::readFloating(col, bytes));
      dest.emplace<double>(v);
      return sqldb::ok();
    }
    case Family::DateTime: readDateTimeInto(col, bytes, s, dest); return sqldb::ok();
    default: {
      // Every other family decodes to a fresh value that replaces dest.
      SQLDB_ASSIGN_OR_RETURN(dest, decodeValue(col, value, s));
      return sqldb::ok();
    }
  }
}

// Unknown codes fail outright. The object and cursor check comes before the null check, so a null
// cursor or object still fails without an accepting destination.
sqldb::Result<sqldb::Value> decodeOutputValue(const Column& col, ValueBytes value,
                                              const ValueSettings& s, bool hasDestination) {
  const Family family = familyOf(col.colType);
  if (family == Family::Unrecognised) return sqldb::fail(unsupportedOut(col));
  // Only the ARRAY and CLASS object codes can be delivered.
  const bool deliverable = col.colType == ARRAY || col.colType == CLASS;
  if (family == Family::Object || family == Family::Cursor) {
    // Cursors are opened by the statement layer itself; object values need a
    // destination that takes any value.
    if (!hasDestination || !deliverable) return sqldb::fail(unsupportedOut(col));
    if (!value) return valueOf<sqldb::Null>();
    return readComplexType(col, *value, s);
  }
  if (!value) return valueOf<sqldb::Null>();
  const proto::ByteView bytes = *value;
  switch (family) {
    case Family::Character: {
      // Character output goes through toString, so a VARCHAR2 is blank-padded to its precision.
      SQLDB_ASSIGN_OR_RETURN(std::string text, toString(col, value, s));
      return valueOf<std::string>(std::move(text));
    }
    case Family::Binary: {
      // Binary output is the hex text that toString produces, not the raw bytes.
      std::string hex;
      SQLDB_ASSIGN_OR_RETURN(hex, toString(col, value, s));
      return valueOf<std::string>(std::move(hex));
    }
    case Family::Decimal: return decimalOutValue(col, bytes, s);
    case Family::Blob:
    // LOB outputs go to lobOutValue whatever s.lobLocator says.
    case Family::Clob: return lobOutValue(col, bytes, s);
    case Family::Interval: return intervalOutValue(col, bytes, s);
    default: return decodeValue(col, value, s);
  }
}

}  // namespace

// A width of 0 marks a variable-length type and skips the length check in decodeColumn.
std::size_t valueWidth(const Column& col) {
  // A date-time value of a bulk block comes in its bulk form.
  if (col.isBdta && familyOf(col.colType) == Family::DateTime)
    return col.colType == DATETIME2 || col.colType == DATETIME2_TZ ? 13 : 12;
  return fixedWidth(col.colType);
}

// A value's bytes are the peer's: whatever they make a decoder throw (an
// allocation that fails, as a rule) is a malformed-frame error, not an
// exception out of the driver.
sqldb::Result<sqldb::Value> readValue(const Column& col, ValueBytes value, const ValueSettings& s) {
  return proto::guardDecode("value", [&] { return decodeValue(col, value, s); });
}

sqldb::Result<void> readColumn(const Column& col, ValueBytes value, const ValueSettings& s,
                               sqldb::Value& dest) {
  return proto::guardDecode("value", [&] { return decodeColumn(col, value, s, dest); });
}

sqldb::Result<sqldb::Value> readOutputValue(const Column& col, ValueBytes value,
                                            const ValueSettings& s, bool hasDestination) {
  return proto::guardDecode("value",
                            [&] { return decodeOutputValue(col, value, s, hasDestination); });
}

sqldb::Result<std::string_view> readTextView(const Column& col, proto::ByteView bytes,
                                             const ValueSettings& s) {
  // Only character types have a text view. The view comes from decodeChars and shares its
  // lifetime.
  if (!isCharacter(col.colType)) {
    return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                             fmt::format("\t{} is not a character type", col.colType)));
  }
  return detail::decodeChars(bytes, s);
}

}  // namespace dm::types
