/*
 * Encodes one bound sqldb::Value into the wire bytes of a parameter's server type. writeValue
 * clears the output, then dispatches on the value's alternative to one of the from* converters.
 * Each converter switches on the family of bind.colType, appends to out, and returns a Written
 * that says whether the bytes go inline, as null, or off the row through a binder. BLOB and CLOB
 * results pass through finishLob, which moves data above kOffRowThreshold into an off-row binder.
 * Range checks shared by the converters raise ECGO_DATA_OVERFLOW, and unsupported pairings raise
 * ECGO_DATA_CONVERTION_ERROR naming the value kind and the target code.
 */
#include "dm/types/write_value.h"

#include <chrono>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/types/datetime_value.h"
#include "dm/types/decimal_value.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_value.h"
#include "dm/types/interval_value.h"
#include "dm/types/lob_value.h"
#include "dm/types/number_text.h"
#include "dm/types/object_value.h"
#include "dm/types/type_code.h"
#include "sqldb/decimal.h"

namespace dm::types {

namespace {

using proto::codec::append;

// Symmetric bound used by checkReal for REAL targets.
constexpr double kRealLimit = 3.3999999521443642e38;
// Limits on the directory part and the file-name part of a BFILE text, checked by isValidBFileStr.
constexpr std::size_t kBFileDirLimit = 128;
constexpr std::size_t kBFileNameLimit = 256;

const Written kInline{WireForm::Inline, nullptr};
const Written kNull{WireForm::Null, nullptr};

// Falls back to the numeric code for codes typeCodeName does not name, for example "type code
// 999".
std::string codeText(std::int32_t code) {
  const std::string_view name = typeCodeName(code);
  return name.empty() ? fmt::format("type code {}", code) : std::string(name);
}

sqldb::Error cannotConvert(std::string_view kind, const Parameter& bind) {
  return raise(ECGO_DATA_CONVERTION_ERROR, fmt::format("\t{} to {}", kind, codeText(bind.colType)));
}

sqldb::Error overflow(std::int32_t code) {
  return raise(ECGO_DATA_OVERFLOW, fmt::format("\tvalue out of range for {}", codeText(code)));
}

sqldb::Result<void> checkRange(double x, double lo, double hi, std::int32_t code) {
  if (x < lo || x > hi) return sqldb::fail(overflow(code));  // NaN passes
  return sqldb::ok();
}

// Integer codes: the range check of the code's width on a signed value.
sqldb::Result<void> checkIntegerRange(std::int64_t v, std::int32_t code) {
  // Codes other than TINYINT, SMALLINT and INT keep the full int64 range, so the check can never
  // fail for them. For example, 200 into TINYINT fails because 200 > 127.
  std::int64_t lo = INT64_MIN, hi = INT64_MAX;
  switch (code) {
    case TINYINT:
      lo = INT8_MIN;
      hi = INT8_MAX;
      break;
    case SMALLINT:
      lo = INT16_MIN;
      hi = INT16_MAX;
      break;
    case INT:
      lo = INT32_MIN;
      hi = INT32_MAX;
      break;
    default: break;
  }
  if (v < lo || v > hi) return sqldb::fail(overflow(code));
  return sqldb::ok();
}

// Appends v, already range checked, in the width of the integer code.
void appendInteger(std::int64_t v, std::int32_t code, proto::Bytes& out) {
  // The value is narrowed by a plain cast, so it must already have passed checkIntegerRange for
  // the same code.
  switch (code) {
    case TINYINT: append<std::int8_t>(out, static_cast<std::int8_t>(v)); break;
    case SMALLINT: append<std::int16_t>(out, static_cast<std::int16_t>(v)); break;
    case INT: append<std::int32_t>(out, static_cast<std::int32_t>(v)); break;
    default: append<std::int64_t>(out, v); break;
  }
}

void appendAscii(std::string_view text, proto::Bytes& out) {
  out.insert(out.end(), text.begin(), text.end());
}

sqldb::Result<void> appendEncoded(std::string_view text, const ValueSettings& s,
                                  proto::Bytes& out) {
  // Empty text appends nothing. With shared text state the encoder returns a view that is copied
  // into out at once.
  if (text.empty()) return sqldb::ok();
  const std::string_view charset = s.sessionCharset();
  if (s.text != nullptr) {
    SQLDB_ASSIGN_OR_RETURN(proto::ByteView enc, proto::encodeTextShared(text, charset, *s.text));
    out.insert(out.end(), enc.begin(), enc.end());
    return sqldb::ok();
  }
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes enc, proto::encodeText(text, charset, nullptr));
  out.insert(out.end(), enc.begin(), enc.end());
  return sqldb::ok();
}

// BLOB and CLOB data longer than the inline limit goes off the row.
sqldb::Result<Written> finishLob(const Parameter& bind, const ValueSettings& s, proto::Bytes& out) {
  // Non-LOB codes and LOB data at or below the threshold stay inline with out untouched.
  if ((bind.colType != BLOB && bind.colType != CLOB) || out.size() <= kOffRowThreshold)
    return kInline;
  SQLDB_ASSIGN_OR_RETURN(auto binder, offRowBytesBinder(bind, std::move(out), s));
  // The bytes now belong to the binder; out is cleared so that nothing is also sent inline.
  out.clear();
  return Written{WireForm::OffRow, std::move(binder)};
}

// Server types to which an empty text is bound as null.
bool emptyTextIsNull(std::int32_t code) {
  // Character, binary, LOB and object families are absent, so for them an empty text stays an
  // empty value rather than null.
  switch (familyOf(code)) {
    case Family::Bit:
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt:
    case Family::Decimal:
    case Family::Real:
    case Family::Double:
    case Family::Boolean:
    case Family::DateTime:
    case Family::Interval: return true;
    default: return false;
  }
}

// The driver's own value for a custom argument: a decimal given by its parts
// becomes a DmDecimal, so that it is encoded exactly.
sqldb::Result<std::shared_ptr<const DmValue>> ownValue(
    const std::shared_ptr<const sqldb::CustomValue>& v) {
  // A value that is already a DmValue is returned as it is.
  if (auto own = std::dynamic_pointer_cast<const DmValue>(v)) return own;
  if (const auto* parts = dynamic_cast<const sqldb::DecimalDecomposer*>(v.get())) {
    bool negative = false;
    std::string coefficient;
    std::int32_t exponent = 0;
    // For example, negative = true, coefficient "123" and exponent -2 give the text "-123e-2",
    // which NewDecimalFromString parses.
    parts->decompose(negative, coefficient, exponent);
    SQLDB_ASSIGN_OR_RETURN(
        DmDecimal d,
        NewDecimalFromString(fmt::format("{}{}e{}", negative ? "-" : "", coefficient, exponent)));
    return std::shared_ptr<const DmValue>(std::make_shared<DmDecimal>(std::move(d)));
  }
  return sqldb::fail(raise(ECGO_UNSUPPORTED_INPARAM_TYPE));
}

}  // namespace

sqldb::Result<void> checkTinyint(double x) { return checkRange(x, -128, 127, TINYINT); }
sqldb::Result<void> checkSmallint(double x) { return checkRange(x, -32768, 32767, SMALLINT); }
sqldb::Result<void> checkInt(double x) { return checkRange(x, -2147483648.0, 2147483647.0, INT); }
sqldb::Result<void> checkBigint(double x) {
  // 2^63 is exact as a double but one past INT64_MAX, so the upper bound is exclusive, while -2^63
  // is itself a valid int64 and allowed.
  if (x < -9223372036854775808.0 || x >= 9223372036854775808.0)
    return sqldb::fail(overflow(BIGINT));
  return sqldb::ok();
}
sqldb::Result<void> checkReal(double x) { return checkRange(x, -kRealLimit, kRealLimit, REAL); }

void ToBinary(std::int64_t x, std::int32_t prec, proto::Bytes& out) {
  const auto u = static_cast<std::uint64_t>(x);
  // Big-endian, keeping the low prec bytes when prec is 1 to 7, otherwise all 8. For example, 258
  // with prec 2 gives 01 02, and -1 with prec 2 gives FF FF.
  const int count = (prec >= 1 && prec <= 7) ? prec : 8;
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

bool isValidBFileStr(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // Exactly one colon is required. For example, "dir:file" has the colon at 3, so the directory is
  // 3 bytes and the name 4.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return false;
  }
  return colon <= kBFileDirLimit && text.size() - colon - 1 <= kBFileNameLimit;
}

std::string timeText(const sqldb::Timestamp& t) {
  using namespace std::chrono;
  // The wall-clock fields are computed from UTC shifted by the offset, so the printed time is
  // local to that offset.
  const auto local = t.utc + seconds(t.offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{local - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  long long frac = tod.subseconds().count();
  if (frac != 0) {
    int digits = 9;
    // Trailing zeros are dropped and the width shrinks to match. For example, 5000000 ns becomes 5
    // with 3 digits, printing ".005".
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    out += fmt::format(".{:0{}}", frac, digits);
  }
  // The offset is shown in whole minutes with its sign. For example, -19800 s gives -330 minutes,
  // printed as "-05:30".
  const int minutes = t.offset_seconds / 60;
  const int absMinutes = minutes < 0 ? -minutes : minutes;
  out += fmt::format(" {}{:02}:{:02}", minutes < 0 ? '-' : '+', absMinutes / 60, absMinutes % 60);
  return out;
}

sqldb::Result<Written> fromInt64(std::int64_t v, const Parameter& bind, const ValueSettings& s,
                                 proto::Bytes& out) {
  const std::int32_t code = bind.colType;
  switch (familyOf(code)) {
    case Family::Character:
    // The decimal text is plain ASCII; a CLOB target may still be moved off the row.
    case Family::Clob: appendAscii(fmt::format("{}", v), out); return finishLob(bind, s, out);
    case Family::Bit:
    case Family::Boolean: out.push_back(v != 0 ? 1 : 0); return kInline;
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt:
      SQLDB_RETURN_IF_ERROR(checkIntegerRange(v, code));
      appendInteger(v, code, out);
      return kInline;
    case Family::Decimal: return writeDecimal(bind, sqldb::Value(v), s, out);
    case Family::Real:
      SQLDB_RETURN_IF_ERROR(checkReal(static_cast<double>(v)));
      append<float>(out, static_cast<float>(v));
      return kInline;
    case Family::Double: append<double>(out, static_cast<double>(v)); return kInline;
    case Family::Blob:
    case Family::Binary: ToBinary(v, bind.prec, out); return kInline;
    case Family::DateTime:
      // Only these date-time codes take an integer, and it must fit 32 bits. Other date-time codes
      // fall through to the conversion error.
      if (code != DATE && code != TIME && code != DATETIME && code != DATETIME2) break;
      SQLDB_RETURN_IF_ERROR(checkInt(static_cast<double>(v)));
      return writeDateTime(bind, sqldb::Value(v), s, out);
    default: break;
  }
  return sqldb::fail(cannotConvert("int64", bind));
}

sqldb::Result<Written> fromBool(bool v, const Parameter& bind, const ValueSettings& s,
                                proto::Bytes& out) {
  switch (familyOf(bind.colType)) {
    case Family::Blob:
    case Family::Binary: out.push_back(v ? 1 : 0); return kInline;
    case Family::Character:
    case Family::Bit:
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt:
    case Family::Decimal:
    case Family::Real:
    case Family::Double:
    case Family::Boolean:
    // Every family here goes through fromInt64 as 0 or 1, so a character target gets the text "1"
    // or "0".
    case Family::Clob: return fromInt64(v ? 1 : 0, bind, s, out);
    default: return sqldb::fail(cannotConvert("bool", bind));
  }
}

namespace {

template <typename F>
sqldb::Result<Written> fromFloating(F v, std::string_view kind, const Parameter& bind,
                                    const ValueSettings& s, proto::Bytes& out) {
  const std::int32_t code = bind.colType;
  const auto d = static_cast<double>(v);
  switch (familyOf(code)) {
    case Family::Character:
    case Family::Clob: {
      std::string text;
      // The width of F picks the plain text form, so a float32 prints its own shortest digits
      // rather than those of its widened double.
      if constexpr (sizeof(F) == 4) {
        appendPlainFloat32(text, v);
      } else {
        appendPlainFloat64(text, v);
      }
      appendAscii(text, out);
      return finishLob(bind, s, out);
    }
    case Family::Bit:
    case Family::Boolean: out.push_back(d == 0 ? 0 : 1); return kInline;
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      // NaN passes the range checks but has no integer value.
      if (std::isnan(d)) return sqldb::fail(cannotConvert(kind, bind));
      switch (code) {
        // The range is checked before truncation, so 127.5 into TINYINT overflows even though its
        // truncation, 127, would fit.
        case TINYINT: SQLDB_RETURN_IF_ERROR(checkTinyint(d)); break;
        case SMALLINT: SQLDB_RETURN_IF_ERROR(checkSmallint(d)); break;
        case INT: SQLDB_RETURN_IF_ERROR(checkInt(d)); break;
        default: SQLDB_RETURN_IF_ERROR(checkBigint(d)); break;
      }
      // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
      appendInteger(static_cast<std::int64_t>(std::trunc(d)), code, out);
      return kInline;
    }
    case Family::Decimal: return writeDecimal(bind, sqldb::Value(d), s, out);
    case Family::Real:
      SQLDB_RETURN_IF_ERROR(checkReal(d));
      // The narrowing starts from v, so a float32 argument is written back unchanged.
      append<float>(out, static_cast<float>(v));
      return kInline;
    case Family::Double: append<double>(out, d); return kInline;
    default: return sqldb::fail(cannotConvert(kind, bind));
  }
}

}  // namespace

sqldb::Result<Written> fromFloat32(float v, const Parameter& bind, const ValueSettings& s,
                                   proto::Bytes& out) {
  return fromFloating(v, "float32", bind, s, out);
}

sqldb::Result<Written> fromFloat64(double v, const Parameter& bind, const ValueSettings& s,
                                   proto::Bytes& out) {
  return fromFloating(v, "float64", bind, s, out);
}

sqldb::Result<Written> fromString(std::string_view v, const Parameter& bind, const ValueSettings& s,
                                  proto::Bytes& out) {
  const std::int32_t code = bind.colType;
  switch (familyOf(code)) {
    case Family::Character:
      // With the BFILE mask, the text must pass isValidBFileStr before encoding.
      if (bind.mask == MASK_BFILE && !isValidBFileStr(v)) {
        return sqldb::fail(raise(ECGO_INVALID_BFILE_STR));
      }
      SQLDB_RETURN_IF_ERROR(appendEncoded(v, s, out));
      return kInline;
    case Family::Bit:
    case Family::Boolean: out.push_back(textToBool(v) ? 1 : 0); return kInline;
    case Family::TinyInt:
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      const std::optional<long double> x = parseBigFloat(v);
      if (!x || std::isnan(*x)) return sqldb::fail(cannotConvert("text", bind));
      // Half away from zero; an integral value is kept as it is, since near
      // 2^63 adding one half would round up to the next power of two.
      long double rounded = *x;
      if (std::trunc(*x) != *x) rounded = std::trunc(*x < 0 ? *x - 0.5L : *x + 0.5L);
      // -2^63 and 2^63 are exact in the 64-bit mantissa.
      if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L)) {
        return sqldb::fail(overflow(code));
      }
      const auto i = static_cast<std::int64_t>(rounded);
      SQLDB_RETURN_IF_ERROR(checkIntegerRange(i, code));
      appendInteger(i, code, out);
      return kInline;
    }
    case Family::Decimal: return writeDecimal(bind, sqldb::Value(std::string(v)), s, out);
    case Family::Real:
    case Family::Double: {
      const std::optional<long double> x = parseBigFloat(v);
      if (!x) return sqldb::fail(cannotConvert("text", bind));
      const auto d = static_cast<double>(*x);
      if (code == DOUBLE) {
        append<double>(out, d);
        return kInline;
      }
      // NaN passes checkReal and is written as a float NaN.
      SQLDB_RETURN_IF_ERROR(checkReal(d));
      append<float>(out, static_cast<float>(d));
      return kInline;
    }
    case Family::Blob:
    // The hex text becomes raw bytes, which may then go off the row for a BLOB.
    case Family::Binary: hexTextToBytes(v, out); return finishLob(bind, s, out);
    case Family::Clob:
      SQLDB_RETURN_IF_ERROR(appendEncoded(v, s, out));
      return finishLob(bind, s, out);
    case Family::DateTime: return writeDateTime(bind, sqldb::Value(std::string(v)), s, out);
    case Family::Interval: return writeInterval(bind, sqldb::Value(std::string(v)), s, out);
    default: return sqldb::fail(cannotConvert("text", bind));
  }
}

sqldb::Result<Written> fromBytes(proto::ByteView v, const Parameter& bind, const ValueSettings& s,
                                 proto::Bytes& out) {
  switch (familyOf(bind.colType)) {
    case Family::Character:
    case Family::Clob: {
      std::string hex;
      // Bytes bound to a character or CLOB target are sent as their hexadecimal text.
      appendHex(hex, v);
      appendAscii(hex, out);
      return finishLob(bind, s, out);
    }
    case Family::Blob:
    case Family::Binary: out.insert(out.end(), v.begin(), v.end()); return finishLob(bind, s, out);
    case Family::Object: return writeObjectBytes(bind, v, s, out);
    default: return sqldb::fail(cannotConvert("bytes", bind));
  }
}

sqldb::Result<Written> fromTime(const sqldb::Timestamp& v, const Parameter& bind,
                                const ValueSettings& s, proto::Bytes& out) {
  switch (familyOf(bind.colType)) {
    case Family::Character:
    case Family::Clob: appendAscii(timeText(v), out); return finishLob(bind, s, out);
    case Family::DateTime: return writeDateTime(bind, sqldb::Value(v), s, out);
    default: return sqldb::fail(cannotConvert("time", bind));
  }
}

// Gives the type code a value has on its own, as opposed to the parameter's server code. The
// server code matters only for empty text, which maps to NULL_TYPE under the same rule writeValue
// applies.
sqldb::Result<std::int32_t> naturalCode(const sqldb::Value& value, const Parameter& server) {
  struct Visitor {
    const Parameter& server;
    sqldb::Result<std::int32_t> operator()(const sqldb::Null&) const { return NULL_TYPE; }
    sqldb::Result<std::int32_t> operator()(std::int64_t) const { return BIGINT; }
    sqldb::Result<std::int32_t> operator()(double) const { return DOUBLE; }
    sqldb::Result<std::int32_t> operator()(bool) const { return TINYINT; }
    sqldb::Result<std::int32_t> operator()(const std::string& v) const {
      if (v.empty() && emptyTextIsNull(server.colType)) return NULL_TYPE;
      // Text shorter than kInlineLimit counts as VARCHAR and longer text as CLOB; bytes follow the
      // same split into VARBINARY and BLOB.
      return v.size() < kInlineLimit ? VARCHAR : CLOB;
    }
    sqldb::Result<std::int32_t> operator()(const sqldb::Bytes& v) const {
      return v.size() < kInlineLimit ? VARBINARY : BLOB;
    }
    sqldb::Result<std::int32_t> operator()(const sqldb::Timestamp&) const { return DATETIME; }
    sqldb::Result<std::int32_t> operator()(
        const std::shared_ptr<const sqldb::CustomValue>& v) const {
      SQLDB_ASSIGN_OR_RETURN(auto own, ownValue(v));
      return own->naturalCode();
    }
  };
  return std::visit(Visitor{server}, value);
}

sqldb::Result<Written> writeValue(Parameter& bind, const sqldb::Value& value,
                                  const ValueSettings& s, proto::Bytes& out) {
  // Clearing first means every result starts from empty, and a null result leaves out empty.
  out.clear();
  struct Visitor {
    Parameter& bind;
    const ValueSettings& s;
    proto::Bytes& out;
    sqldb::Result<Written> operator()(const sqldb::Null&) const { return kNull; }
    sqldb::Result<Written> operator()(std::int64_t v) const { return fromInt64(v, bind, s, out); }
    sqldb::Result<Written> operator()(double v) const { return fromFloat64(v, bind, s, out); }
    sqldb::Result<Written> operator()(bool v) const { return fromBool(v, bind, s, out); }
    sqldb::Result<Written> operator()(const std::string& v) const {
      if (v.empty() && emptyTextIsNull(bind.colType)) return kNull;
      return fromString(v, bind, s, out);
    }
    sqldb::Result<Written> operator()(const sqldb::Bytes& v) const {
      return fromBytes(v, bind, s, out);
    }
    sqldb::Result<Written> operator()(const sqldb::Timestamp& v) const {
      return fromTime(v, bind, s, out);
    }
    sqldb::Result<Written> operator()(const std::shared_ptr<const sqldb::CustomValue>& v) const {
      SQLDB_ASSIGN_OR_RETURN(auto own, ownValue(v));
      // prepareBind may change the parameter before encodeTo writes it, which is why bind is taken
      // by non-const reference.
      own->prepareBind(bind);
      return own->encodeTo(bind, s, out);
    }
  };
  return std::visit(Visitor{bind, s, out}, value);
}

}  // namespace dm::types
