/*
 * Checks writeValue, which encodes a bound sqldb::Value into the wire bytes of a Parameter's
 * column type, together with naturalCode, which picks a type for a value, and the range checks.
 * runCases feeds each row through a shared output buffer and expects either an Inline result with
 * exact bytes or a DmError code. Separate tests cover the other forms: Null for sqldb::Null and
 * for empty text bound to number or time types, and OffRow with a binder for LOB data over 2048
 * bytes. Text is transcoded to the charset of the Session whose settings are passed.
 */
#include "dm/types/write_value.h"

#include <chrono>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dm/types/dm_value.h"
#include "dm/types/off_row_binder.h"
#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"

namespace dm::types {
namespace {

using proto::Bytes;
using sqldb::Value;
using testing::bytesOf;
using testing::errCode;
using testing::param;
using testing::Session;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::int32_t kOverflow = ECGO_DATA_OVERFLOW.code;
const std::int32_t kConvert = ECGO_DATA_CONVERTION_ERROR.code;
// Expected for an ARRAY target, a type the writer does not encode yet. It is kept apart from
// kConvert, which marks a pair of types that never converts.
const std::int32_t kNotYet = ECGO_UNSUPPORTED_TYPE.code;

// One writeValue row: the source value, the target parameter, and either the inline bytes or the
// expected error code.
struct WriteCase {
  const char* what;
  Value value;
  Parameter bind;
  Bytes want;        // inline bytes when err is 0
  std::int32_t err;  // expected DmError code
};

void runCases(const std::vector<WriteCase>& cases, const ValueSettings& s) {
  Bytes out{0xEE, 0xEE};  // stale contents must not leak into a value
  for (const auto& c : cases) {
    // The row's Parameter is copied because writeValue takes it mutable; a DmValue's prepareBind
    // may change fields such as scale.
    Parameter bind = c.bind;
    auto got = writeValue(bind, c.value, s, out);
    if (c.err != 0) {
      EXPECT_EQ(errCode(got), c.err) << c.what << (got ? "" : ": " + got.error().text());
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
    // A success here must also be inline. The Null and OffRow forms are checked in their own
    // tests.
    EXPECT_EQ(got->form, WireForm::Inline) << c.what;
    EXPECT_EQ(out, c.want) << c.what;
  }
}

// These helpers pin the Value alternative, so a literal such as 300 binds as int64_t and text
// binds as std::string.
Value i64(std::int64_t v) { return Value(v); }
Value text(std::string v) { return Value(std::move(v)); }

// Range limits are exact: -128 fits TINYINT and -129 fails. Integers go little-endian into numeric
// types, but big-endian into binary types, keeping the low prec bytes. -2 to BINARY(2) gives FF
// FE, and prec 0 keeps all eight bytes. For BLOB(1), 258 is 0x0102, so only 0x02 is written. BIT
// writes 1 for any non-zero value. For DATE, 2^31 first fails the int32 range with the overflow
// code, while 2958464 days passes that check and fails the date limit.
TEST(WriteValue, Integers) {
  const std::vector<WriteCase> cases = {
      {"300 to TINYINT", i64(300), param(TINYINT), {}, kOverflow},
      {"-128 to TINYINT", i64(-128), param(TINYINT), {0x80}, 0},
      {"-129 to TINYINT", i64(-129), param(TINYINT), {}, kOverflow},
      {"-32768 to SMALLINT", i64(-32768), param(SMALLINT), {0x00, 0x80}, 0},
      {"32768 to SMALLINT", i64(32768), param(SMALLINT), {}, kOverflow},
      {"INT min", i64(-2147483648LL), param(INT), {0, 0, 0, 0x80}, 0},
      {"2^31 to INT", i64(2147483648LL), param(INT), {}, kOverflow},
      {"BIGINT min",
       i64(std::numeric_limits<std::int64_t>::min()),
       param(BIGINT),
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       0},
      {"BIGINT max",
       i64(std::numeric_limits<std::int64_t>::max()),
       param(BIGINT),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       0},
      {"-2 to BINARY(2)", i64(-2), param(BINARY, 2), {0xFF, 0xFE}, 0},
      {"-2 to BINARY(0)",
       i64(-2),
       param(BINARY, 0),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
       0},
      {"-2 to VARBINARY(8)",
       i64(-2),
       param(VARBINARY, 8),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
       0},
      {"258 to BLOB(1) inline", i64(258), param(BLOB, 1), {0x02}, 0},
      {"-42 to VARCHAR", i64(-42), param(VARCHAR), bytesOf("-42"), 0},
      {"5 to BIT", i64(5), param(BIT), {0x01}, 0},
      {"0 to BOOLEAN", i64(0), param(BOOLEAN), {0x00}, 0},
      {"3 to REAL", i64(3), param(REAL), {0x00, 0x00, 0x40, 0x40}, 0},
      {"3 to DOUBLE", i64(3), param(DOUBLE), {0, 0, 0, 0, 0, 0, 0x08, 0x40}, 0},
      {"2^31 to DATE fails its range first", i64(2147483648LL), param(DATE), {}, kOverflow},
      {"days to DATE past the limit", i64(2958464), param(DATE), {}, ECGO_DATETIME_OVERFLOW.code},
      {"to TIME_TZ", i64(3), param(TIME_TZ), {}, kConvert},
      {"3 to DECIMAL", i64(3), param(DECIMAL), {0xC1, 0x04}, 0},
      {"to unrecognised code", i64(3), param(4), {}, kConvert},
      {"to INTERVAL_YM", i64(3), param(INTERVAL_YM), {}, kConvert},
      {"true to TINYINT", Value(true), param(TINYINT), {0x01}, 0},
      {"true to VARCHAR", Value(true), param(VARCHAR), bytesOf("1"), 0},
      {"false to VARBINARY", Value(false), param(VARBINARY), {0x00}, 0},
      {"true to BIGINT", Value(true), param(BIGINT), {1, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"true to DATE", Value(true), param(DATE), {}, kConvert},
  };
  Session gb("GB18030");
  runCases(cases, gb.settings);
}

// To text, doubles print in plain digits with no exponent. To integers they truncate toward zero,
// but the range is checked before truncation, so 127.9 fails for TINYINT although 127 fits. 2^63
// is one past BIGINT max. NaN fails for INT, yet it is true for BOOLEAN and passes into REAL
// unchanged. The REAL limit lies below 3.4e38: 3.3999999521443642e38 passes and 1e39 overflows.
TEST(WriteValue, Floats) {
  const std::vector<WriteCase> cases = {
      {"0.1 to VARCHAR", Value(0.1), param(VARCHAR), bytesOf("0.1"), 0},
      {"1e21 to VARCHAR in plain digits", Value(1e21), param(VARCHAR),
       bytesOf("1000000000000000000000"), 0},
      {"-0.000001 to VARCHAR", Value(-1e-6), param(VARCHAR), bytesOf("-0.000001"), 0},
      {"2.9 to INT truncates", Value(2.9), param(INT), {2, 0, 0, 0}, 0},
      {"-2.9 to INT truncates", Value(-2.9), param(INT), {0xFE, 0xFF, 0xFF, 0xFF}, 0},
      {"1e10 to INT", Value(1e10), param(INT), {}, kOverflow},
      {"127.9 to TINYINT", Value(127.9), param(TINYINT), {}, kOverflow},
      {"2^63 to BIGINT", Value(9223372036854775808.0), param(BIGINT), {}, kOverflow},
      {"NaN to INT", Value(kNaN), param(INT), {}, kConvert},
      {"NaN to BOOLEAN", Value(kNaN), param(BOOLEAN), {0x01}, 0},
      {"0 to BIT", Value(0.0), param(BIT), {0x00}, 0},
      {"1.5 to REAL", Value(1.5), param(REAL), {0x00, 0x00, 0xC0, 0x3F}, 0},
      {"largest REAL passes",
       Value(3.3999999521443642e38),
       param(REAL),
       {0x9E, 0xC9, 0x7F, 0x7F},
       0},
      {"1e39 to REAL", Value(1e39), param(REAL), {}, kOverflow},
      {"NaN to REAL passes", Value(kNaN), param(REAL), {0x00, 0x00, 0xC0, 0x7F}, 0},
      {"0.1 to DOUBLE",
       Value(0.1),
       param(DOUBLE),
       {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F},
       0},
      {"0.1 to DECIMAL", Value(0.1), param(DECIMAL), {0xC0, 0x0B}, 0},
      {"to VARBINARY", Value(0.1), param(VARBINARY), {}, kConvert},
  };
  Session gb("GB18030");
  runCases(cases, gb.settings);

  // A single-precision value is written with the shortest single-precision text.
  Bytes out;
  // fromFloat32 prints 0.1f as "0.1", its shortest single-precision text. Widened to double first,
  // the same value would print with many more digits.
  ASSERT_TRUE(fromFloat32(0.1f, param(VARCHAR), gb.settings, out).has_value());
  EXPECT_EQ(out, bytesOf("0.1"));
}

// Text to integers rounds half away from zero, unlike the truncation of doubles: 2.5 gives 3 and
// -2.5 gives -3. Blanks around a number are rejected for numeric targets but trimmed for BOOLEAN
// and BIT. Mantissas may use a 0x, 0b or 0o prefix, with a decimal or binary exponent: 0x1p4 is 1
// × 2^4 = 16. The rounded value is range-checked, so 127.5 becomes 128 and overflows TINYINT.
// "nan" is not a number, while "-inf" reaches the range check and overflows.
TEST(WriteValue, TextToNumbersAndFlags) {
  const std::vector<WriteCase> cases = {
      {"2.5 rounds away from zero", text("2.5"), param(INT), {3, 0, 0, 0}, 0},
      {"-2.5 rounds away from zero", text("-2.5"), param(INT), {0xFD, 0xFF, 0xFF, 0xFF}, 0},
      {"2.4 rounds down", text("2.4"), param(INT), {2, 0, 0, 0}, 0},
      {"letters", text("abc"), param(INT), {}, kConvert},
      {"surrounding blanks", text(" 1"), param(INT), {}, kConvert},
      {"twenty nines to BIGINT", text("99999999999999999999"), param(BIGINT), {}, kOverflow},
      {"BIGINT max as text",
       text("9223372036854775807"),
       param(BIGINT),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       0},
      {"BIGINT min as text",
       text("-9223372036854775808"),
       param(BIGINT),
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       0},
      {"hexadecimal mantissa", text("0x10"), param(INT), {0x10, 0, 0, 0}, 0},
      {"binary mantissa", text("0b101"), param(TINYINT), {0x05}, 0},
      {"octal mantissa", text("0o17"), param(SMALLINT), {0x0F, 0x00}, 0},
      {"exponent", text("1e2"), param(TINYINT), {0x64}, 0},
      {"binary exponent", text("0x1p4"), param(TINYINT), {0x10}, 0},
      {"127.5 rounds to 128 for TINYINT", text("127.5"), param(TINYINT), {}, kOverflow},
      {"-inf to INT", text("-inf"), param(INT), {}, kOverflow},
      {"nan is no number", text("nan"), param(DOUBLE), {}, kConvert},
      {"text to DOUBLE", text("-1.25e2"), param(DOUBLE), {0, 0, 0, 0, 0, 0x40, 0x5F, 0xC0}, 0},
      {"text to REAL", text("0.5"), param(REAL), {0x00, 0x00, 0x00, 0x3F}, 0},
      {"text beyond REAL", text("1e39"), param(REAL), {}, kOverflow},
      {"yes to BOOLEAN", text("yes"), param(BOOLEAN), {0x00}, 0},
      {"yes with blanks to BOOLEAN", text("  yes "), param(BOOLEAN), {0x00}, 0},
      {"TRUE to BOOLEAN", text("TRUE"), param(BOOLEAN), {0x01}, 0},
      {"1 with blanks to BIT", text(" 1 "), param(BIT), {0x01}, 0},
      {"text to DECIMAL", text("1.5"), param(DECIMAL), {0xC1, 0x02, 0x33}, 0},
      {"unreadable text to DECIMAL", text("x"), param(DECIMAL), {}, kConvert},
      {"text to DATE", text("2024-05-06"), param(DATE), {0xE8, 0x87, 0x32}, 0},
      {"text to INTERVAL_DT, not a literal",
       text("1 2:3:4"),
       param(INTERVAL_DT),
       {},
       ECGO_INVALID_TIME_INTERVAL.code},
      {"text to CURSOR", text("x"), param(CURSOR), {}, kConvert},
  };
  Session gb("GB18030");
  runCases(cases, gb.settings);
}

// Bytes go to binary targets as they are. Text for a binary target is trimmed of blanks and an
// optional 0x or 0X prefix, then read as hex. An odd digit count gets a leading zero, so 0A1 gives
// 00 A1. Text that is not hex is written as its own bytes, and after a prefix only the rest
// remains, so "0xzz" gives the bytes of "zz". Bytes bound to VARCHAR become upper-case hex text.
TEST(WriteValue, BinaryTargetsAndHexText) {
  const std::vector<WriteCase> cases = {
      {"bytes go out unchanged",
       Value(sqldb::Bytes{0x43, 0x41, 0x46, 0x45}),
       param(VARBINARY),
       {0x43, 0x41, 0x46, 0x45},
       0},
      {"bytes to BINARY", Value(sqldb::Bytes{0x00, 0xFF}), param(BINARY), {0x00, 0xFF}, 0},
      {"text is read as hex", text("CAFE"), param(VARBINARY), {0xCA, 0xFE}, 0},
      {"odd digit count", text("0x0A1"), param(VARBINARY), {0x00, 0xA1}, 0},
      {"prefix and blanks", text(" 0Xcafe "), param(BINARY), {0xCA, 0xFE}, 0},
      {"not hex: its own bytes", text("zz"), param(VARBINARY), {0x7A, 0x7A}, 0},
      {"not hex after the prefix", text("0xzz"), param(VARBINARY), {0x7A, 0x7A}, 0},
      {"empty text", text(""), param(VARBINARY), {}, 0},
      {"bytes to VARCHAR as hex text", Value(sqldb::Bytes{0x0A, 0xFF}), param(VARCHAR),
       bytesOf("0AFF"), 0},
      {"empty bytes to VARCHAR", Value(sqldb::Bytes{}), param(VARCHAR), {}, 0},
      {"bytes to INT", Value(sqldb::Bytes{1}), param(INT), {}, kConvert},
      {"bytes to ARRAY not built yet", Value(sqldb::Bytes{1}), param(ARRAY), {}, kNotYet},
  };
  Session gb("GB18030");
  runCases(cases, gb.settings);
}

TEST(WriteValue, TextInTheSessionEncoding) {
  Session gb("GB18030");
  Session utf("UTF-8");
  Session kr("EUC-KR");
  // Text is transcoded into the session charset: 订单 becomes 4 GB18030 bytes, a Hangul syllable
  // takes 4 bytes, and a UTF-8 session passes the bytes through unchanged.
  runCases({{"订单 in GB18030", text("订单"), param(VARCHAR), {0xB6, 0xA9, 0xB5, 0xA5}, 0},
            {"Hangul in GB18030", text("한"), param(VARCHAR2), {0x83, 0x36, 0x84, 0x33}, 0},
            {"empty VARCHAR is an empty value", text(""), param(VARCHAR), {}, 0}},
           gb.settings);
  runCases({{"UTF-8 passes through", text("订单"), param(CHAR), bytesOf("订单"), 0}}, utf.settings);
  runCases({{"euro in EUC-KR", text("€"), param(VARCHAR), {0xA2, 0xE6}, 0}}, kr.settings);

  Bytes out;
  Parameter bind = param(VARCHAR);
  // Both calls must fail: an emoji has no EUC-KR form, and "a\xC3" ends in the middle of a UTF-8
  // sequence.
  EXPECT_FALSE(writeValue(bind, text("😀"), kr.settings, out).has_value());
  EXPECT_FALSE(writeValue(bind, text("a\xC3"), gb.settings, out).has_value());

  // Long text inline to a character parameter, every byte converted.
  std::string longText;
  // 5000 copies of a 3-byte UTF-8 character give 15000 input bytes and 10000 GB18030 bytes, two
  // per character. The checks on the first and last byte show that the whole text was converted.
  for (int i = 0; i < 5000; ++i) longText += "中";
  ASSERT_TRUE(writeValue(bind, text(longText), gb.settings, out).has_value());
  ASSERT_EQ(out.size(), 10000u);
  EXPECT_EQ(out[0], 0xD6);
  EXPECT_EQ(out[9999], 0xD0);
}

// Where the target is a number, boolean, date-time or interval, empty text binds NULL rather than
// zero or a parse error, and naturalCode agrees by picking NULL_TYPE. Character, binary and CLOB
// targets get an empty inline value instead.
TEST(WriteValue, EmptyTextBindsNullWhereANumberOrTimeIsExpected) {
  Session gb("GB18030");
  Bytes out;
  for (std::int32_t code :
       {BIT, TINYINT, SMALLINT, INT, BIGINT, DECIMAL, REAL, DOUBLE, BOOLEAN, DATE, TIME, DATETIME,
        INTERVAL_YM, INTERVAL_DT, TIME_TZ, DATETIME_TZ, DATETIME2, DATETIME2_TZ}) {
    Parameter bind = param(code);
    auto got = writeValue(bind, text(""), gb.settings, out);
    ASSERT_TRUE(got.has_value()) << code;
    EXPECT_EQ(got->form, WireForm::Null) << code;
    auto natural = naturalCode(text(""), bind);
    ASSERT_TRUE(natural.has_value());
    EXPECT_EQ(*natural, NULL_TYPE) << code;
  }
  for (std::int32_t code : {VARCHAR, CHAR, VARBINARY, CLOB}) {
    Parameter bind = param(code);
    auto got = writeValue(bind, text(""), gb.settings, out);
    ASSERT_TRUE(got.has_value()) << code;
    EXPECT_EQ(got->form, WireForm::Inline) << code;
    EXPECT_TRUE(out.empty()) << code;
  }
  Parameter bind = param(INT);
  auto null = writeValue(bind, Value(sqldb::Null{}), gb.settings, out);
  ASSERT_TRUE(null.has_value());
  EXPECT_EQ(null->form, WireForm::Null);
}

// With MASK_BFILE the text must be exactly one directory:file pair, with a directory of at most
// 128 bytes and a file name of at most 256. Each failure gives the BFILE code. The same text
// passes a plain VARCHAR(512) unchecked.
TEST(WriteValue, BFileText) {
  Session gb("GB18030");
  const std::string dir128(128, 'd'), dir129(129, 'd'), file256(256, 'f'), file257(257, 'f');
  const Parameter bfile = param(VARCHAR, 512, MASK_BFILE);
  runCases({{"dir:file", text("DIR:a.txt"), bfile, bytesOf("DIR:a.txt"), 0},
            {"limits", text(dir128 + ":" + file256), bfile, bytesOf(dir128 + ":" + file256), 0},
            {"no colon", text("a.txt"), bfile, {}, ECGO_INVALID_BFILE_STR.code},
            {"two colons", text("a:b:c"), bfile, {}, ECGO_INVALID_BFILE_STR.code},
            {"long directory", text(dir129 + ":f"), bfile, {}, ECGO_INVALID_BFILE_STR.code},
            {"long file name", text("d:" + file257), bfile, {}, ECGO_INVALID_BFILE_STR.code},
            {"plain VARCHAR(512) takes anything", text("a:b:c"), param(VARCHAR, 512),
             bytesOf("a:b:c"), 0}},
           gb.settings);
}

TEST(WriteValue, LobDataInlineUpToTheLimit) {
  Session gb("GB18030");
  const std::string limit(2048, 'a');
  // 2048 bytes is the largest value written inline for CLOB and BLOB, whether it comes from text,
  // from bytes, or from hex text read into bytes.
  runCases(
      {{"2048 bytes of CLOB text inline", text(limit), param(CLOB), bytesOf(limit), 0},
       {"2048 BLOB bytes inline", Value(sqldb::Bytes(2048, 7)), param(BLOB), Bytes(2048, 7), 0},
       {"hex text to BLOB", text("0A0B"), param(BLOB), {0x0A, 0x0B}, 0}},
      gb.settings);
  // Beyond the limit the value streams after the execute request, whole.
  for (const Value& v : {text(std::string(3000, 'a')), Value(sqldb::Bytes(2049, 7))}) {
    // The Value alternative picks the target: CLOB for text, BLOB for bytes.
    Parameter bind = param(std::holds_alternative<std::string>(v) ? CLOB : BLOB);
    Bytes out;
    auto got = writeValue(bind, v, gb.settings, out);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->form, WireForm::OffRow);
    ASSERT_TRUE(got->binder);
    // readAll must return the value whole from the binder: 3000 bytes of text or 2049 bytes of
    // binary.
    auto all = got->binder->readAll();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), bind.colType == CLOB ? 3000u : 2049u);
  }
}

TEST(WriteValue, PointInTime) {
  using namespace std::chrono;
  Session gb("GB18030");
  // 2024-05-06 07:08:09.5 at +08:00.
  sqldb::Timestamp t;
  // utc is the local 07:08:09.5 minus the +8 h offset, which is 2024-05-05 23:08:09.5 UTC.
  t.utc = sys_days{2024y / 5 / 6} + 7h + 8min + 9s + 500ms - 8h;
  t.offset_seconds = 8 * 3600;
  sqldb::Timestamp west;
  // For offset -05:30, the local 23:59:59.123456789 is moved forward by 5 h 30 min to reach UTC.
  west.utc = sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 123456789ns + 5h + 30min;
  west.offset_seconds = -(5 * 3600 + 30 * 60);
  // Text shows the local time, then only the fraction digits needed (1 for .5, 9 for nanoseconds),
  // then the offset. DATETIME stores the time brought to the settings' local zone, which is UTC
  // here.
  runCases({{"text form", Value(t), param(VARCHAR), bytesOf("2024-05-06 07:08:09.5 +08:00"), 0},
            {"negative offset, nine digits", Value(west), param(VARCHAR),
             bytesOf("1999-12-31 23:59:59.123456789 -05:30"), 0},
            {"to DATETIME, brought to the local zone UTC: 05-05 23:08:09.5",
             Value(t),
             param(DATETIME),
             {0xE8, 0x87, 0x2A, 0x17, 0x49, 0x40, 0x42, 0x0F},
             0},
            {"to INT", Value(t), param(INT), {}, kConvert}},
           gb.settings);
  sqldb::Timestamp whole;
  whole.utc = sys_days{2024y / 1 / 2};
  // A whole second prints no fraction, and a zero offset prints +00:00.
  EXPECT_EQ(timeText(whole), "2024-01-02 00:00:00 +00:00");
}

// A value object of this driver: it picks its own code and encodes itself.
class FixedValue : public DmValue {
 public:
  std::string to_string() const override { return "fixed"; }
  // naturalCode reports this code in place of one derived from the Value's alternative.
  std::int32_t naturalCode() const override { return INTERVAL_YM; }
  // Sets scale to 42 unless the bind's type flag is TYPE_FLAG_FIXED, so the written byte shows
  // whether prepareBind changed a non-fixed bind.
  void prepareBind(Parameter& bind) const override {
    if (bind.typeFlag != TYPE_FLAG_FIXED) bind.scale = 42;
  }
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings&,
                                  proto::Bytes& out) const override {
    // Writes scale as one byte. An output of 42 therefore shows that writeValue ran prepareBind on
    // the bind before encodeTo.
    out.push_back(static_cast<std::uint8_t>(bind.scale));
    return Written{};
  }
};

// A CustomValue that is not a DmValue, so it has no code or encoding of its own.
class ForeignValue : public sqldb::CustomValue {
 public:
  std::string to_string() const override { return "foreign"; }
};

// naturalCode picks the type for a parameter whose server type is UNKNOWN. Text and bytes of up to
// 8187 bytes stay VARCHAR or VARBINARY, and 8188 or more go to CLOB or BLOB. A bool becomes
// TINYINT, an int64 BIGINT, and a timestamp DATETIME. A DmValue supplies its own code.
TEST(WriteValue, NaturalCodesAndCustomValues) {
  const Parameter server = param(UNKNOWN);
  struct Case {
    const char* what;
    Value value;
    std::int32_t want;
  };
  const Case cases[] = {
      {"null", Value(sqldb::Null{}), NULL_TYPE},
      {"bool", Value(true), TINYINT},
      {"int64", i64(1), BIGINT},
      {"double", Value(1.0), DOUBLE},
      {"short text", text(std::string(8187, 'a')), VARCHAR},
      {"long text", text(std::string(8188, 'a')), CLOB},
      {"empty text to UNKNOWN", text(""), VARCHAR},
      {"short bytes", Value(sqldb::Bytes(8187, 1)), VARBINARY},
      {"long bytes", Value(sqldb::Bytes(8188, 1)), BLOB},
      {"time", Value(sqldb::Timestamp{}), DATETIME},
      {"own value",
       Value(std::shared_ptr<const sqldb::CustomValue>(std::make_shared<FixedValue>())),
       INTERVAL_YM},
  };
  for (const auto& c : cases) {
    auto got = naturalCode(c.value, server);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }

  Session gb("GB18030");
  Bytes out;
  Parameter bind = param(INTERVAL_YM);
  // An advisory flag lets prepareBind set scale to 42, which encodeTo then writes as the only
  // byte.
  bind.typeFlag = TYPE_FLAG_ADVISORY;
  auto own = writeValue(
      bind, Value(std::shared_ptr<const sqldb::CustomValue>(std::make_shared<FixedValue>())),
      gb.settings, out);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(out, Bytes{42});

  // A foreign custom value fails with the unsupported input type code both when a code is picked
  // and when it is written.
  const Value foreign(std::shared_ptr<const sqldb::CustomValue>(std::make_shared<ForeignValue>()));
  EXPECT_EQ(errCode(naturalCode(foreign, server)), ECGO_UNSUPPORTED_INPARAM_TYPE.code);
  EXPECT_EQ(errCode(writeValue(bind, foreign, gb.settings, out)),
            ECGO_UNSUPPORTED_INPARAM_TYPE.code);
}

// Checks take a double and test it before any rounding, so 127.5 fails TINYINT. The INT and BIGINT
// minimums pass, and one past each maximum fails. The REAL bound lies between
// 3.3999999521443642e38, which passes as a negative value, and 3.4e38, which fails.
TEST(RangeChecks, Limits) {
  EXPECT_TRUE(checkTinyint(-128).has_value());
  EXPECT_EQ(errCode(checkTinyint(127.5)), kOverflow);
  EXPECT_TRUE(checkSmallint(32767).has_value());
  EXPECT_EQ(errCode(checkSmallint(-32769)), kOverflow);
  EXPECT_TRUE(checkInt(-2147483648.0).has_value());
  EXPECT_EQ(errCode(checkInt(2147483648.0)), kOverflow);
  EXPECT_TRUE(checkBigint(-9223372036854775808.0).has_value());
  EXPECT_EQ(errCode(checkBigint(9223372036854775808.0)), kOverflow);
  EXPECT_TRUE(checkReal(-3.3999999521443642e38).has_value());
  EXPECT_EQ(errCode(checkReal(3.4e38)), kOverflow);
  // NaN passes every range check, so conversions to these types decide for themselves how a NaN is
  // treated.
  for (auto check : {checkTinyint, checkSmallint, checkInt, checkBigint, checkReal}) {
    EXPECT_TRUE(check(kNaN).has_value());
  }
}

}  // namespace
}  // namespace dm::types
