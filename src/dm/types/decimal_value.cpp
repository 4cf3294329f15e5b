/*
 * Connects DECIMAL columns and binds to DmDecimal. Reads decode the wire bytes with the column's
 * precision and scale and return plain text, a shared DmDecimal, or a double on request. Writes
 * build a DmDecimal from an int64, double or string using the bind's precision and scale and
 * append its wire form. fromDecimal sends an existing DmDecimal to a bind of any family,
 * converting it to text, a flag byte, an integer, a float or unchanged wire bytes.
 */
#include "dm/types/decimal_value.h"

#include <charconv>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace dm::types {

namespace {

// Used only by decimalToFloat64; the other readers always pass the column's precision and scale.
sqldb::Result<DmDecimal> decodeColumn(const Column& col, proto::ByteView bytes,
                                      const ValueSettings& s) {
  // Oracle compatibility keeps no precision or scale on the value.
  if (s.compatibleMode == 1) return decodeDecimal(bytes, -1, -1);
  return decodeDecimal(bytes, col.prec, col.scale);
}

sqldb::Result<Written> appendDecimal(const DmDecimal& d, proto::Bytes& out) {
  SQLDB_RETURN_IF_ERROR(encodeDecimal(d, out));
  return Written{};
}

}  // namespace

sqldb::Result<sqldb::Value> readDecimal(const Column& col, proto::ByteView bytes,
                                        const ValueSettings&) {
  SQLDB_ASSIGN_OR_RETURN(DmDecimal d, decodeDecimal(bytes, col.prec, col.scale));
  // Built in place: moving a finished variant into the result trips GCC's
  // uninitialised-use analysis under the sanitizers.
  return sqldb::Result<sqldb::Value>(std::in_place, std::in_place_type<std::string>, d.String());
}

sqldb::Result<sqldb::Value> decimalOutValue(const Column& col, proto::ByteView bytes,
                                            const ValueSettings&) {
  SQLDB_ASSIGN_OR_RETURN(DmDecimal d, decodeDecimal(bytes, col.prec, col.scale));
  return sqldb::Result<sqldb::Value>(std::in_place,
                                     std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>,
                                     std::make_shared<DmDecimal>(std::move(d)));
}

sqldb::Result<std::string> decimalToString(const Column& col, proto::ByteView bytes,
                                           const ValueSettings&) {
  SQLDB_ASSIGN_OR_RETURN(DmDecimal d, decodeDecimal(bytes, col.prec, col.scale));
  return d.String();
}

sqldb::Result<double> decimalToFloat64(const Column& col, proto::ByteView bytes,
                                       const ValueSettings& s) {
  SQLDB_ASSIGN_OR_RETURN(DmDecimal d, decodeColumn(col, bytes, s));
  return d.ToFloat64();
}

sqldb::Result<Written> writeDecimal(const Parameter& bind, const sqldb::Value& value,
                                    const ValueSettings&, proto::Bytes& out) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    // 24 bytes hold any int64 in decimal, the longest being the 20 characters of its minimum with
    // sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, *i);
    // The integer path counts digits, so more than bind.prec when that is positive, or more than
    // 38, fails as too long.
    SQLDB_ASSIGN_OR_RETURN(
        DmDecimal d, newDecimalFromInt(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
                                       bind.prec, bind.scale));
    return appendDecimal(d, out);
  }
  if (const auto* x = std::get_if<double>(&value)) {
    SQLDB_ASSIGN_OR_RETURN(DmDecimal d, newDecimalFromFloat(*x, bind.prec, bind.scale));
    return appendDecimal(d, out);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    SQLDB_ASSIGN_OR_RETURN(DmDecimal d, newDecimalFromText(*text, bind.prec, bind.scale));
    return appendDecimal(d, out);
  }
  return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR, "\tto DECIMAL"));
}

sqldb::Result<Written> fromDecimal(const DmDecimal& v, const Parameter& bind,
                                   const ValueSettings& s, proto::Bytes& out) {
  switch (familyOf(bind.colType)) {
    case Family::Character:
    case Family::Clob: return fromString(v.String(), bind, s, out);
    case Family::Bit:
    // Any nonzero value writes 1.
    case Family::Boolean: out.push_back(v.isZero() ? 0 : 1); return Written{};
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      // The integer part is compared exactly: one that does not fit 64 bits
      // is out of every integer range.
      const std::string whole = v.ToBigInt();
      std::int64_t i = 0;
      const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), i);
      if (r.ec != std::errc() || r.ptr != whole.data() + whole.size()) {
        return sqldb::fail(raise(ECGO_DATA_OVERFLOW, fmt::format("\t{}", whole)));
      }
      return fromInt64(i, bind, s, out);
    }
    // Re-encoded as stored; the bind's precision and scale are not applied here.
    case Family::Decimal: return appendDecimal(v, out);
    case Family::Real:
    // Passes through a double, so digits beyond its precision are lost.
    case Family::Double: return fromFloat64(v.ToFloat64(), bind, s, out);
    default:
      return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                               fmt::format("\tdecimal to type code {}", bind.colType)));
  }
}

}  // namespace dm::types
