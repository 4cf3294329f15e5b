/*
 * Checks the scan-side conversions that turn a column's wire bytes into C++ values: integers of
 * every width, bool, float, string, bytes and time. Each test builds a Column with col(), wraps
 * the wire bytes in a ByteView and calls a conversion with the settings of a GB18030 Session. It
 * then compares either the value or the DmError code that errCode pulls out of a failed result.
 * The integer table sends every destination through toDest, so one expected long double covers
 * signed and unsigned widths alike. A std::nullopt ByteView stands for SQL NULL.
 */
#include "dm/types/scan.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"

namespace dm::types {
namespace {

using proto::Bytes;
using testing::bytesOf;
using testing::col;
using testing::errCode;
using testing::Session;

// One tag per integer conversion under test: U8 picks toByte, and each other tag picks the toIntN
// or toUIntN of matching width and sign.
enum class Dest { U8, I8, I16, U16, I32, U32, I64, U64 };

// Every integer destination widened to one type so that one table holds them.
sqldb::Result<long double> toDest(Dest d, const Column& c, ValueBytes b, const ValueSettings& s) {
  // Passes a failed conversion's error through unchanged and widens only a success, so one long
  // double field can hold the expected value for every width.
  auto widen = [](auto r) -> sqldb::Result<long double> {
    if (!r) return std::unexpected(r.error());
    return static_cast<long double>(*r);
  };
  switch (d) {
    case Dest::U8: return widen(toByte(c, b, s));
    case Dest::I8: return widen(toInt8(c, b, s));
    case Dest::I16: return widen(toInt16(c, b, s));
    case Dest::U16: return widen(toUInt16(c, b, s));
    case Dest::I32: return widen(toInt32(c, b, s));
    case Dest::U32: return widen(toUInt32(c, b, s));
    case Dest::I64: return widen(toInt64(c, b, s));
    case Dest::U64: return widen(toUInt64(c, b, s));
  }
  // Reached only by a Dest value outside the eight enumerators, which the switch above all
  // handles.
  return 0;
}

// One row of the integer table: the column type and wire bytes fed in, the destination width, and
// either the widened value or the expected error code.
struct IntCase {
  const char* what;
  Column column;
  Bytes wire;
  Dest dest;
  long double want;  // when err is 0
  std::int32_t err;  // expected DmError code, 0 for success
};

// Integer wire bytes are little-endian two's complement. For example {0x9C, 0xFF} is 0xFF9C, which
// is -100 as a 16-bit value, and {0xFF, 0xFF} is -1.
const Bytes kSmall100{100, 0}, kSmall200{200, 0}, kSmallMinus100{0x9C, 0xFF},
    kSmallMinus1{0xFF, 0xFF};
// 65535 and 65536 sit on either side of the uint16 limit, so they test the upper bound, while INT
// -1 tests the lower bound.
const Bytes kIntMinus1{0xFF, 0xFF, 0xFF, 0xFF}, kInt65535{0xFF, 0xFF, 0, 0}, kInt65536{0, 0, 1, 0};
// The int64 maximum: seven 0xFF bytes, then 0x7F as the most significant byte.
const Bytes kBigMax{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
// Out-of-range values fail with the overflow code. Types or text that cannot be read as a number
// fail with the conversion code.
const std::int32_t kOverflow = ECGO_DATA_OVERFLOW.code;
const std::int32_t kConvert = ECGO_DATA_CONVERTION_ERROR.code;

// Out-of-range results must fail, never wrap: SMALLINT -1 read as uint16 would otherwise be 65535.
// TINYINT and BIT are read signed, so 0xFF is -1 and fails for uint8. VARBINARY is big-endian, and
// a 9-byte value converts when its leading byte is zero. Text is parsed as a number, ignoring
// trailing pad blanks, and truncated toward zero before the range check, so -0.5 gives 0 for
// uint8. 1e19 exceeds int64 max (about 9.22e18) but fits uint64 (about 1.84e19).
TEST(ScanInteger, RangesAndSources) {
  const IntCase cases[] = {
      {"SMALLINT 100 to int8", col(SMALLINT), kSmall100, Dest::I8, 100, 0},
      {"SMALLINT 200 to int8", col(SMALLINT), kSmall200, Dest::I8, 0, kOverflow},
      {"SMALLINT -100 to int8", col(SMALLINT), kSmallMinus100, Dest::I8, -100, 0},
      {"SMALLINT -1 to uint16 does not wrap", col(SMALLINT), kSmallMinus1, Dest::U16, 0, kOverflow},
      {"SMALLINT -1 to uint32", col(SMALLINT), kSmallMinus1, Dest::U32, 0, kOverflow},
      {"SMALLINT -1 to uint64", col(SMALLINT), kSmallMinus1, Dest::U64, 0, kOverflow},
      {"INT -1 to uint16", col(INT), kIntMinus1, Dest::U16, 0, kOverflow},
      {"INT 65535 to uint16", col(INT), kInt65535, Dest::U16, 65535, 0},
      {"INT 65536 to uint16", col(INT), kInt65536, Dest::U16, 0, kOverflow},
      {"BIGINT max to int64", col(BIGINT), kBigMax, Dest::I64, 9223372036854775807.0L, 0},
      {"BIGINT max to int32", col(BIGINT), kBigMax, Dest::I32, 0, kOverflow},
      {"BIGINT max to uint64", col(BIGINT), kBigMax, Dest::U64, 9223372036854775807.0L, 0},
      {"TINYINT FF to int16 is signed", col(TINYINT), {0xFF}, Dest::I16, -1, 0},
      {"TINYINT FF to int8", col(TINYINT), {0xFF}, Dest::I8, -1, 0},
      {"TINYINT FF to uint8", col(TINYINT), {0xFF}, Dest::U8, 0, kOverflow},
      {"TINYINT 7F to uint8", col(TINYINT), {0x7F}, Dest::U8, 127, 0},
      {"BIT FF to int64", col(BIT), {0xFF}, Dest::I64, -1, 0},
      {"BOOLEAN 01 to uint8", col(BOOLEAN), {0x01}, Dest::U8, 1, 0},
      {"VARBINARY 9 bytes, leading zero",
       col(VARBINARY),
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       Dest::I32,
       1,
       0},
      {"VARBINARY 9 bytes, leading one",
       col(VARBINARY),
       {1, 0, 0, 0, 0, 0, 0, 0, 0},
       Dest::I32,
       0,
       kConvert},
      {"VARBINARY big-endian", col(BINARY), {0x01, 0x00}, Dest::U16, 256, 0},
      {"VARBINARY all ones to int64", col(VARBINARY), Bytes(8, 0xFF), Dest::I64, -1, 0},
      {"VARBINARY all ones to uint32", col(VARBINARY), Bytes(8, 0xFF), Dest::U32, 0, kOverflow},
      {"VARCHAR 12.9 truncated", col(VARCHAR), bytesOf("12.9"), Dest::I32, 12, 0},
      {"VARCHAR -12.9 truncated", col(VARCHAR), bytesOf("-12.9"), Dest::I32, -12, 0},
      {"VARCHAR2 padded text parsed unpadded", col(VARCHAR2, 8), bytesOf("12      "), Dest::I64, 12,
       0},
      {"CHAR padded", col(CHAR, 4), bytesOf("7   "), Dest::U8, 7, 0},
      {"VARCHAR exponent", col(VARCHAR), bytesOf("1e3"), Dest::I16, 1000, 0},
      {"VARCHAR letters", col(VARCHAR), bytesOf("abc"), Dest::I32, 0, kConvert},
      {"VARCHAR empty", col(VARCHAR), {}, Dest::I32, 0, kConvert},
      {"VARCHAR 300 to uint8", col(VARCHAR), bytesOf("300"), Dest::U8, 0, kOverflow},
      {"VARCHAR -1 to uint64 does not wrap", col(VARCHAR), bytesOf("-1"), Dest::U64, 0, kOverflow},
      {"VARCHAR -0.5 to uint8 truncates to 0", col(VARCHAR), bytesOf("-0.5"), Dest::U8, 0, 0},
      {"VARCHAR 1e19 to int64", col(VARCHAR), bytesOf("1e19"), Dest::I64, 0, kOverflow},
      {"VARCHAR 1e19 to uint64", col(VARCHAR), bytesOf("1e19"), Dest::U64, 1e19L, 0},
      {"DOUBLE 1e300 to int64",
       col(DOUBLE),
       {0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E},
       Dest::I64,
       0,
       kOverflow},
      {"DOUBLE NaN to int32", col(DOUBLE), {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, Dest::I32, 0, kOverflow},
      {"REAL 2.5 to int32", col(REAL), {0x00, 0x00, 0x20, 0x40}, Dest::I32, 2, 0},
      {"REAL -2.5 to uint32", col(REAL), {0x00, 0x00, 0x20, 0xC0}, Dest::U32, 0, kOverflow},
      {"DECIMAL is not an integer source", col(DECIMAL), {0x81}, Dest::I64, 0, kConvert},
      {"DATE is not an integer source", col(DATE), {1, 2, 3}, Dest::I64, 0, kConvert},
      {"short INT", col(INT), {1, 2}, Dest::I64, 0, ECGO_MSG_CHECK_ERROR.code},
  };
  // Every case uses the same GB18030 settings. The text rows are ASCII digits, so the encoding
  // leaves their bytes as they are.
  Session gb("GB18030");
  for (const auto& c : cases) {
    auto got = toDest(c.dest, c.column, proto::ByteView(c.wire), gb.settings);
    // An error row checks only the code. A wrong success also fails here, because errCode returns
    // 0 for a value.
    if (c.err != 0) {
      EXPECT_EQ(errCode(got), c.err) << c.what;
      continue;
    }
    // ASSERT ends the whole test on a failed success row, so *got is never read from an error. The
    // message carries the error's text.
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(ScanInteger, ExtremesAndNull) {
  Session gb("GB18030");
  // The eight 0xFF bytes that the table reads as -1 for int64 must give the full uint64 maximum
  // here, so the unsigned conversion keeps all 64 bits.
  auto u = toUInt64(col(VARBINARY), proto::ByteView(Bytes(8, 0xFF)), gb.settings);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(*u, std::numeric_limits<std::uint64_t>::max());
  auto minimum =
      toInt64(col(BIGINT), proto::ByteView(Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}), gb.settings);
  ASSERT_TRUE(minimum.has_value());
  EXPECT_EQ(*minimum, std::numeric_limits<std::int64_t>::min());

  // NULL input converts to 0 for every integer width rather than failing.
  for (Dest d :
       {Dest::U8, Dest::I8, Dest::I16, Dest::U16, Dest::I32, Dest::U32, Dest::I64, Dest::U64}) {
    auto got = toDest(d, col(INT), std::nullopt, gb.settings);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 0);
  }
  // The Null variant reports NULL as valid == false. A present INT 5 comes back valid with value
  // 5.
  auto nullInt = toNullInt64(col(INT), std::nullopt, gb.settings);
  ASSERT_TRUE(nullInt.has_value());
  EXPECT_FALSE(nullInt->valid);
  auto someInt = toNullInt64(col(INT), proto::ByteView(Bytes{5, 0, 0, 0}), gb.settings);
  ASSERT_TRUE(someInt.has_value());
  EXPECT_TRUE(someInt->valid);
  EXPECT_EQ(someInt->value, 5);
}

// Text is trimmed of blanks; "1" and "TRUE" are true, while "yes" reads as false rather than
// failing. A numeric source is true when it is non-zero, so TINYINT 0xFF and BIGINT -1 are true, a
// DOUBLE NaN counts as non-zero, and an empty BIT is false.
TEST(ScanBool, Sources) {
  struct Case {
    const char* what;
    Column column;
    Bytes wire;
    bool want;
  };
  const Case cases[] = {
      {"text 1 with blanks", col(VARCHAR), bytesOf(" 1 "), true},
      {"text 0", col(VARCHAR), bytesOf("0"), false},
      {"text TRUE", col(VARCHAR), bytesOf("TRUE"), true},
      {"text yes", col(VARCHAR), bytesOf("yes"), false},
      {"VARCHAR2 padded true", col(VARCHAR2, 8), bytesOf("true    "), true},
      {"TINYINT FF", col(TINYINT), {0xFF}, true},
      {"BOOLEAN 0", col(BOOLEAN), {0x00}, false},
      {"BIT empty", col(BIT), {}, false},
      {"INT 0", col(INT), {0, 0, 0, 0}, false},
      {"BIGINT -1", col(BIGINT), Bytes(8, 0xFF), true},
      {"DOUBLE NaN", col(DOUBLE), {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, true},
  };
  Session gb("GB18030");
  for (const auto& c : cases) {
    auto got = toBool(c.column, proto::ByteView(c.wire), gb.settings);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  // BINARY, DECIMAL and DATE are no bool source; each fails with the conversion code.
  for (std::int32_t code : {BINARY, DECIMAL, DATE}) {
    EXPECT_EQ(errCode(toBool(col(code), proto::ByteView(Bytes{1, 2, 3}), gb.settings)), kConvert)
        << code;
  }
}

// Text may carry an exponent and trailing pad blanks. TINYINT is read signed, so 0xFE gives -2.
// REAL widens to the exact double of 0.1f, not to the double 0.1.
TEST(ScanFloat, Sources) {
  Session gb("GB18030");
  struct Case {
    const char* what;
    Column column;
    Bytes wire;
    double want;
  };
  const Case cases[] = {
      {"text", col(VARCHAR), bytesOf("-1.25e2"), -125.0},
      {"padded VARCHAR2", col(VARCHAR2, 6), bytesOf("0.5   "), 0.5},
      {"TINYINT signed", col(TINYINT), {0xFE}, -2.0},
      {"BIGINT", col(BIGINT), {0x0A, 0, 0, 0, 0, 0, 0, 0}, 10.0},
      {"REAL widened", col(REAL), {0xCD, 0xCC, 0xCC, 0x3D}, static_cast<double>(0.1f)},
  };
  for (const auto& c : cases) {
    auto got = toFloat64(c.column, proto::ByteView(c.wire), gb.settings);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  // The text "-Infinity" parses to negative infinity rather than failing.
  auto inf = toFloat64(col(VARCHAR), proto::ByteView(bytesOf("-Infinity")), gb.settings);
  ASSERT_TRUE(inf.has_value());
  EXPECT_TRUE(std::isinf(*inf) && *inf < 0);
  // DOUBLE 0.1 narrowed by toFloat32 must equal the literal 0.1f, the nearest single-precision
  // value.
  auto narrowed =
      toFloat32(col(DOUBLE), proto::ByteView(Bytes{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}),
                gb.settings);
  ASSERT_TRUE(narrowed.has_value());
  EXPECT_EQ(*narrowed, 0.1f);
  // A comma is not read as a decimal point, and VARBINARY is no float source; both fail with the
  // conversion code.
  EXPECT_EQ(errCode(toFloat64(col(VARCHAR), proto::ByteView(bytesOf("1,5")), gb.settings)),
            kConvert);
  EXPECT_EQ(errCode(toFloat64(col(VARBINARY), proto::ByteView(Bytes{1}), gb.settings)), kConvert);
  // DECIMAL is a float source even though the integer table rejects it. This line compares the
  // Result itself with -1.5, which holds only when the Result carries that value.
  EXPECT_EQ(toFloat64(col(DECIMAL), proto::ByteView(Bytes{0x3E, 0x64, 0x33, 0x66}), gb.settings),
            -1.5);
}

// VARCHAR2 is padded with blanks up to prec, counted in session-encoding bytes: 订单 is 4 GB18030
// bytes, so prec 6 adds 2 blanks. A negative prec gives no padding, and a prec above 65535 pads
// only to 65535, so "ab" gets 65533 blanks. Binary becomes upper-case hex, and small integers read
// signed. Doubles print in plain digits, not exponent form. An unrecognised code yields its bytes
// as text.
TEST(ScanString, TextForms) {
  Session gb("GB18030");
  struct Case {
    const char* what;
    Column column;
    Bytes wire;
    std::string want;
  };
  const Case cases[] = {
      {"VARCHAR2 padded to prec", col(VARCHAR2, 5), bytesOf("ab"), "ab   "},
      {"VARCHAR2 padding counts session bytes",
       col(VARCHAR2, 6),
       {0xB6, 0xA9, 0xB5, 0xA5},
       "订单  "},
      {"VARCHAR2 of a negative prec not padded", col(VARCHAR2, -1), bytesOf("ab"), "ab"},
      {"VARCHAR2 of the lowest prec not padded", col(VARCHAR2, INT32_MIN), bytesOf("ab"), "ab"},
      {"VARCHAR2 of a huge prec padded to 65535", col(VARCHAR2, INT32_MAX), bytesOf("ab"),
       "ab" + std::string(65533, ' ')},
      {"VARCHAR not padded", col(VARCHAR, 5), bytesOf("ab"), "ab"},
      {"VARBINARY hex", col(VARBINARY), {0x0A, 0xFF}, "0AFF"},
      {"TINYINT signed", col(TINYINT), {0xFF}, "-1"},
      {"BOOLEAN", col(BOOLEAN), {0x01}, "1"},
      {"BIGINT min", col(BIGINT), {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
      {"DOUBLE 0.1", col(DOUBLE), {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
      {"DOUBLE 1e21 in plain digits",
       col(DOUBLE),
       {0x50, 0xEF, 0xE2, 0xD6, 0xE4, 0x1A, 0x4B, 0x44},
       "1000000000000000000000"},
      {"REAL 0.1 shortest as single", col(REAL), {0xCD, 0xCC, 0xCC, 0x3D}, "0.1"},
      {"unrecognised code: its bytes", col(4), {0x41, 0x42}, "AB"},
  };
  for (const auto& c : cases) {
    auto got = toString(c.column, proto::ByteView(c.wire), gb.settings);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  // NULL text comes back as valid == false.
  auto nullText = toNullString(col(VARCHAR), std::nullopt, gb.settings);
  ASSERT_TRUE(nullText.has_value());
  EXPECT_FALSE(nullText->valid);
  // A DATE is formatted as year-month-day with zero-padded fields.
  EXPECT_EQ(*toString(col(DATE), proto::ByteView(Bytes{0xE8, 0x87, 0x32}), gb.settings),
            "2024-05-06");
}

TEST(ScanOther, BytesAndTime) {
  Session gb("GB18030");
  // toBytes fails with the conversion code for each of VARCHAR, VARBINARY and INT.
  for (std::int32_t code : {VARCHAR, VARBINARY, INT}) {
    EXPECT_EQ(errCode(toBytes(col(code), proto::ByteView(Bytes{0, 0, 0, 0}), gb.settings)),
              kConvert)
        << code;
  }
  EXPECT_EQ(errCode(toTime(col(INT), proto::ByteView(Bytes{0, 0, 0, 0}), gb.settings)), kConvert);
  // Year 0 lies outside what a point in time holds.
  EXPECT_EQ(errCode(toTime(col(DATETIME), proto::ByteView(Bytes(8, 0)), gb.settings)),
            ECGO_DATETIME_OVERFLOW.code);
}

}  // namespace
}  // namespace dm::types
