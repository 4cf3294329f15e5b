// Fuzz target over the value decoders and writers: whatever the bytes, the
// descriptor and the session encoding, every conversion either succeeds
// with a value of the right shape or fails with an error.
//
// Input: byte 0 picks the type code, byte 1 the session encoding and the
// type name, byte 2 the precision (negative and extreme ones included); the
// rest is the value (or, for the writers, the argument text and bytes).

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dm/types/column_reader.h"
#include "dm/types/date_format.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_interval.h"
#include "dm/types/read_value.h"
#include "dm/types/scan.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace {

using namespace dm::types;

class FixedCharset : public dm::proto::TextConnection {
 public:
  explicit FixedCharset(std::string_view charset) : charset(charset) {}
  std::string_view effectiveCharset() const override { return charset; }
  std::string_view charset;
};

constexpr std::int32_t kCodes[] = {
    CHAR,    VARCHAR2,    VARCHAR,   BIT,          TINYINT, SMALLINT,    INT,
    BIGINT,  DECIMAL,     REAL,      DOUBLE,       BLOB,    BOOLEAN,     DATE,
    TIME,    DATETIME,    BINARY,    VARBINARY,    CLOB,    INTERVAL_YM, INTERVAL_DT,
    TIME_TZ, DATETIME_TZ, DATETIME2, DATETIME2_TZ, ARRAY,   CLASS,       CURSOR,
    RECORD,  SARRAY,      4,         NULL_TYPE,    UNKNOWN};
constexpr std::string_view kCharsets[] = {"GB18030", "UTF-8", "EUC-KR"};

void check(bool ok) {
  if (!ok) std::abort();
}

// The column reader's shortcuts give what readColumn gives, into a
// destination that held a text before.
void readColumnBothWays(const Column& c, ValueBytes v, const ValueSettings& s) {
  sqldb::Value viaReader = std::string("earlier"), viaColumn = std::string("earlier");
  auto byReader = ColumnReader(c, s).read(v, s, viaReader);
  auto byColumn = readColumn(c, v, s, viaColumn);
  check(byReader.has_value() == byColumn.has_value());
  const auto* a = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&viaReader);
  const auto* b = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&viaColumn);
  const auto* x = std::get_if<double>(&viaReader);
  const auto* y = std::get_if<double>(&viaColumn);
  if (a != nullptr && b != nullptr) {
    check((*a)->to_string() == (*b)->to_string());
  } else if (x != nullptr && y != nullptr) {
    check(*x == *y || (std::isnan(*x) && std::isnan(*y)));  // NaN is not equal to itself
  } else {
    check(viaReader == viaColumn);
  }
}

void readAll(const Column& c, ValueBytes v, const ValueSettings& s) {
  readColumnBothWays(c, v, s);
  auto value = readValue(c, v, s);
  if (value && !v) check(sqldb::is_null(*value));
  (void)readOutputValue(c, v, s, true);
  (void)readOutputValue(c, v, s, false);
  (void)toBool(c, v, s);
  (void)toByte(c, v, s);
  (void)toInt8(c, v, s);
  (void)toInt16(c, v, s);
  (void)toUInt16(c, v, s);
  (void)toInt32(c, v, s);
  (void)toUInt32(c, v, s);
  (void)toInt64(c, v, s);
  (void)toUInt64(c, v, s);
  (void)toFloat32(c, v, s);
  (void)toFloat64(c, v, s);
  (void)toBytes(c, v, s);
  (void)toTime(c, v, s);
  (void)toNullInt64(c, v, s);
  auto text = toString(c, v, s);
  // A VARCHAR2 is never padded past 65535 bytes whatever prec says; other
  // texts grow at most fourfold (hex, decoding) or are short number texts.
  if (text && v) check(text->size() <= 65535 + 4 * v->size() + 400);
}

void writeAll(const Parameter& p, std::string_view text, dm::proto::ByteView bytes,
              const ValueSettings& s) {
  dm::proto::Bytes out;
  const sqldb::Value args[] = {sqldb::Value(std::string(text)),
                               sqldb::Value(sqldb::Bytes(bytes.begin(), bytes.end())),
                               sqldb::Value(static_cast<std::int64_t>(text.size()) - 100),
                               sqldb::Value(static_cast<double>(text.size()) / 7.0)};
  for (const auto& arg : args) {
    Parameter bind = p;
    auto w = writeValue(bind, arg, s, out);
    if (!w || w->form != WireForm::Inline) continue;
    const std::size_t width = fixedWidth(bind.colType);
    const Family f = familyOf(bind.colType);
    const bool fixedNumber = f == Family::Bit || f == Family::TinyInt || f == Family::SmallInt ||
                             f == Family::Int || f == Family::BigInt || f == Family::Real ||
                             f == Family::Double || f == Family::Boolean;
    if (fixedNumber) check(out.size() == width);
  }
}

// The text readers: decimals, the general date-time syntax, interval
// literals and session patterns. What they accept must print and travel
// back unchanged.
void readTexts(std::string_view text, std::int32_t language) {
  if (auto d = NewDecimalFromString(text)) {
    dm::proto::Bytes wire;
    if (encodeDecimal(*d, wire)) {
      auto back = decodeDecimal(wire, 0, 0);
      check(back.has_value() && back->String() == d->String());
    }
  }
  DateTimeFields f;
  if (auto code = toDTFromString(text, f)) {
    DateTimeFields again;
    check(toDTFromString(dateTimeText(f, *code, 9), again).has_value() && again == f);
  }
  if (auto dt = NewDmIntervalDTByString(text)) {
    dm::proto::Bytes wire;
    if (dt->encode(0, wire)) check(newDmIntervalDTByBytes(wire)->String() == dt->String());
  }
  if (auto ym = NewDmIntervalYMByString(text)) {
    dm::proto::Bytes wire;
    if (ym->encode(0, wire)) check(newDmIntervalYMByBytes(wire)->String() == ym->String());
  }
  // Pattern, a line feed, then the text.
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return;
  const std::string_view pattern = text.substr(0, nl);
  auto parsed = parseDateTime(text.substr(nl + 1), pattern, language);
  (void)formatDateTime(parsed ? *parsed : f, pattern, 6, language);
}

}  // namespace

// g++ reports floating-point comparisons too; libFuzzer 14 has no hooks for
// them, so they are ignored.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  FixedCharset conn(kCharsets[data[1] % 3]);
  ValueSettings settings;
  settings.text = &conn;

  Parameter p;
  p.colType = kCodes[data[0] % std::size(kCodes)];
  // Precision as the server sends it, taken on no trust: a byte below 0x80
  // is a usual one, the rest are negative, with the two extremes.
  const auto precByte = static_cast<std::int8_t>(data[2]);
  p.prec = precByte >= 0      ? precByte * 37
           : precByte == -128 ? std::numeric_limits<std::int32_t>::min()
           : precByte == -127 ? std::numeric_limits<std::int32_t>::max()
                              : precByte;
  p.scale = data[0] >> 6;
  p.typeName = (data[1] & 0x80) ? "boolean" : "";
  p.mask = (data[1] & 0x40) ? MASK_BFILE : MASK_NONE;
  const dm::proto::ByteView value(data + 3, size - 3);

  const std::string_view valueText(reinterpret_cast<const char*>(value.data()), value.size());
  if (data[1] & 0x20) {
    // The session patterns shape the date-time texts.
    settings.FormatDate = settings.FormatTime = settings.FormatTimestamp = valueText.substr(0, 24);
    settings.FormatTimeTZ = settings.FormatTimestampTZ = valueText.substr(0, 24);
    settings.OracleDateLanguage = data[1] & 1;
  }
  readTexts(valueText, data[1] & 1);
  readAll(p, value, settings);
  readAll(p, std::nullopt, settings);
  writeAll(p, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()), value,
           settings);
  return 0;
}
