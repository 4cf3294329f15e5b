/*
 * Covers the base-100 decimal type. NewDecimalFromString and the other constructors build a
 * DmDecimal, encodeDecimal writes its wire bytes, and decodeDecimal reads them back with a given
 * precision and scale. kWire pins text-to-bytes pairs that are checked in both directions, and
 * later tests reuse kWire[8] and its last entry as known wire values. Other tests check text
 * normalisation, precision and exponent limits, malformed wire input, and number conversions. They
 * also check Scan and Value, binding through writeValue, and decimals supplied through
 * sqldb::DecimalDecomposer.
 */
#include "dm/types/dm_decimal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/decimal_value.h"
#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"
#include "dm/types/write_value.h"
#include "sqldb/decimal.h"

namespace dm::types {
namespace {

using proto::Bytes;
using testing::errCode;
using testing::param;

// Thirty-eight digits is the largest coefficient accepted; Limits shows that one more digit is
// refused.
const std::string k38Digits = "12345678901234567890123456789012345678";

// Records a failed encode without stopping the test and returns whatever bytes were written. The
// error text is built only when the check fails.
Bytes encoded(const DmDecimal& d) {
  Bytes out;
  auto r = encodeDecimal(d, out);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out;
}

// Pairs a decimal text with the exact bytes it must encode to and decode from.
struct WireCase {
  std::string text;
  Bytes wire;
};

// Bytes built by hand from the base-100 layout.
const std::vector<WireCase> kWire = {
    {"0", {0x80}},
    {"1.5", {0xC1, 0x02, 0x33}},
    {"-1.5", {0x3E, 0x64, 0x33, 0x66}},
    {"5", {0xC1, 0x06}},
    {"100", {0xC2, 0x02}},
    {"0.05", {0xC0, 0x06}},
    {"0.00000000000000000000000000000000000001", {0xAE, 0x02}},
    {k38Digits, {0xD3, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F,
                 0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F}},
    // DECIMAL(38,10) at full precision.
    {"1234567890123456789012345678.9012345678",
     {0xCE, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F,
      0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F}},
    {"-9999999999999999999999999999.9999999999",
     {0x31, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
      0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x66}},
    // A negative DECIMAL(38,37) needs 20 pairs: 21 bytes, no room and no
    // need for the terminator. Its last digit (8) must survive.
    {"-1.2345678901234567890123456789012345678",
     {0x3E, 0x64, 0x4E, 0x38, 0x22, 0x0C, 0x64, 0x4E, 0x38, 0x22, 0x0C,
      0x64, 0x4E, 0x38, 0x22, 0x0C, 0x64, 0x4E, 0x38, 0x22, 0x15}},
};

TEST(DmDecimal, TextToWireAndBack) {
  for (const auto& c : kWire) {
    auto d = NewDecimalFromString(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(encoded(*d), c.wire) << c.text;
    // All entries decode with precision 38 and scale 10. The texts with longer fractions still
    // come back whole, so this scale neither pads nor cuts the printed digits.
    auto back = decodeDecimal(c.wire, 38, 10);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->String(), c.text);
  }
}

// Decoding 1.5 yields the digit string "0150" at weight -2.
TEST(DmDecimal, FieldsOfOneAndAHalf) {
  auto d = decodeDecimal(Bytes{0xC1, 0x02, 0x33}, 10, 2);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->digits, "0150");
  EXPECT_EQ(d->weight, -2);
  EXPECT_EQ(d->sign, 1);
  // Precision and scale come from the call's arguments, not from the bytes.
  EXPECT_EQ(d->prec, 10);
  EXPECT_EQ(d->scale, 2);
}

// Accepted inputs include surrounding blanks, exponents, 0x/0b/0o integer prefixes, and a leading
// or trailing bare point. The output drops redundant zeros and any sign on zero.
TEST(DmDecimal, TextForms) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0.5", "0.5"},    {"0.005", "0.005"}, {"10", "10"},
      {"12.30", "12.3"}, {"-0", "0"},        {"+7", "7"},
      {"  42  ", "42"},  {"1e3", "1000"},    {"1.5E-3", "0.0015"},
      {"0x1F", "31"},    {"0b101", "5"},     {"0o17", "15"},
      {".5", "0.5"},     {"5.", "5"},        {"000123.4500", "123.45"},
  };
  for (const auto& [in, want] : cases) {
    auto d = NewDecimalFromString(in);
    ASSERT_TRUE(d.has_value()) << in;
    EXPECT_EQ(d->String(), want) << in;
  }
  // Each malformed text gives a conversion error, including a prefix with no digits, a dangling
  // exponent and infinities.
  for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "0x", "inf", "NaN", "1 2"}) {
    EXPECT_EQ(errCode(NewDecimalFromString(bad)), ECGO_DATA_CONVERTION_ERROR.code) << bad;
  }
}

// A 30-digit text must not pass through a binary float.
TEST(DmDecimal, LongTextKeepsEveryDigit) {
  // Thirty digits exceed a double's precision, so an exact round trip shows the digits are kept as
  // text.
  const std::string thirty = "123456789012345678901234567890";
  auto d = NewDecimalFromString(thirty);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->String(), thirty);
  // A negative value with twenty integer and eighteen fraction digits must also come back
  // unchanged.
  auto neg = NewDecimalFromString("-" + k38Digits.substr(0, 20) + "." + k38Digits.substr(20));
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->String(), "-" + k38Digits.substr(0, 20) + "." + k38Digits.substr(20));
}

TEST(DmDecimal, Limits) {
  // Thirty-nine digits are too long, while thirty-eight with a minus sign fit, so the sign does
  // not count toward the limit.
  EXPECT_EQ(errCode(NewDecimalFromBigInt(k38Digits + "9")), ECGO_DATA_TOO_LONG.code);
  EXPECT_TRUE(NewDecimalFromBigInt("-" + k38Digits).has_value());
  // newDecimalFromInt checks the digits against the given precision: five digits exceed precision
  // 4.
  EXPECT_EQ(errCode(newDecimalFromInt("12345", 4, 0)), ECGO_DATA_TOO_LONG.code);
  // 12000 has five digits against precision 2, so it also fails.
  EXPECT_TRUE(newDecimalFromInt("12000", 2, 0).has_value() == false);

  Bytes out;
  // Past the largest base-100 exponent, encoding refuses with DATA_TOO_LONG instead of producing
  // bytes.
  auto big = NewDecimalFromString("1e126");  // base-100 exponent 64
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(errCode(encodeDecimal(*big, out)), ECGO_DATA_TOO_LONG.code);
  auto top = NewDecimalFromString("9e123");  // exponent 62, the largest
  ASSERT_TRUE(top.has_value());
  EXPECT_TRUE(encodeDecimal(*top, out).has_value());
  // Fifty pairs do not fit: refused rather than cut.
  auto wide = NewDecimalFromString(std::string(100, '7'));
  ASSERT_TRUE(wide.has_value());
  // Clears the bytes of the successful encode above, so the failing encode starts from an empty
  // buffer.
  out.clear();
  EXPECT_EQ(errCode(encodeDecimal(*wide, out)), ECGO_DATA_TOO_LONG.code);
}

TEST(DmDecimal, DecodeErrorsAndOddInput) {
  // Empty input is fatal, and so is 22 bytes, one more than the 21-byte longest entry in kWire.
  EXPECT_EQ(errCode(decodeDecimal(Bytes{}, 0, 0)), ECGO_FATAL_ERROR.code);
  EXPECT_EQ(errCode(decodeDecimal(Bytes(22, 0xC1), 0, 0)), ECGO_FATAL_ERROR.code);
  // One byte is zero whatever it holds; a value without pairs too.
  EXPECT_EQ(decodeDecimal(Bytes{0xC5}, 0, 0)->String(), "0");
  EXPECT_EQ(decodeDecimal(Bytes{0x3E, 0x66}, 0, 0)->String(), "0");
}

// ToBigInt truncates toward zero: -2.5 gives -2 and 0.9 gives 0.
TEST(DmDecimal, Conversions) {
  EXPECT_EQ(NewDecimalFromString("-2.5")->ToBigInt(), "-2");
  EXPECT_EQ(NewDecimalFromString("1e20")->ToBigInt(), "100000000000000000000");
  EXPECT_EQ(NewDecimalFromString("0.9")->ToBigInt(), "0");
  EXPECT_EQ(NewDecimalFromString("0.1")->ToFloat64(), 0.1);
  EXPECT_EQ(NewDecimalFromFloat64(0.1)->String(), "0.1");
  // A float widened to double keeps its binary error, and String prints that error in full,
  // whereas the double 0.1 prints as 0.1.
  EXPECT_EQ(NewDecimalFromFloat64(static_cast<float>(0.1))->String(), "0.10000000149011612");
  EXPECT_EQ(NewDecimalFromInt64(INT64_MIN)->String(), "-9223372036854775808");
  // 1.0 / 0.0 is positive infinity, which has no decimal form.
  EXPECT_EQ(errCode(NewDecimalFromFloat64(1.0 / 0.0)), ECGO_DATA_CONVERTION_ERROR.code);
}

TEST(DmDecimal, ScanAndValue) {
  DmDecimal d;
  ASSERT_TRUE(d.Scan(sqldb::Value(std::string("12.30"))).has_value());
  EXPECT_EQ(d.String(), "12.3");
  EXPECT_TRUE(d.Valid);
  // A failed Scan leaves the previous value in place.
  EXPECT_EQ(errCode(d.Scan(sqldb::Value(sqldb::Bytes{1}))), UNSUPPORTED_SCAN.code);
  EXPECT_EQ(d.String(), "12.3");  // unchanged on error
  ASSERT_TRUE(d.Scan(sqldb::Value(std::int64_t{-7})).has_value());
  EXPECT_EQ(d.String(), "-7");
  // Scanning its own Value is a lossless round trip.
  ASSERT_TRUE(d.Scan(d.Value()).has_value());
  EXPECT_EQ(d.String(), "-7");
  // Scanning null clears Valid, and Value then returns null.
  ASSERT_TRUE(d.Scan(sqldb::Value(sqldb::Null{})).has_value());
  EXPECT_FALSE(d.Valid);
  EXPECT_TRUE(sqldb::is_null(d.Value()));
}

// Binding: text and decimals reach a DECIMAL parameter digit for digit, and
// a decimal reaches character and integer parameters exactly.
TEST(DmDecimal, Binding) {
  ValueSettings s;
  Bytes out;
  const std::string text = "-1.2345678901234567890123456789012345678";
  // Precision 38 with scale 37 matches the last kWire entry, whose bytes must come out digit for
  // digit.
  Parameter dec = param(DECIMAL, 38);
  dec.scale = 37;
  ASSERT_TRUE(writeValue(dec, sqldb::Value(text), s, out).has_value());
  EXPECT_EQ(out, kWire.back().wire);

  auto d = NewDecimalFromString(text);
  Parameter vc = param(VARCHAR, 100);
  // Bound to VARCHAR, the decimal is written as its exact text.
  ASSERT_TRUE(writeValue(vc, d->Value(), s, out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  Parameter dec2 = param(DECIMAL);
  // A DECIMAL parameter without an explicit precision still takes all 38 digits unchanged.
  ASSERT_TRUE(writeValue(dec2, d->Value(), s, out).has_value());
  EXPECT_EQ(out, kWire.back().wire);

  Parameter big = param(BIGINT);
  // -2.9 reaches BIGINT truncated toward zero, the same way ToBigInt truncates.
  ASSERT_TRUE(writeValue(big, NewDecimalFromString("-2.9")->Value(), s, out).has_value());
  EXPECT_EQ(out, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // One past the largest int64 overflows rather than wrapping.
  EXPECT_EQ(errCode(writeValue(big, NewDecimalFromString("9223372036854775808")->Value(), s, out)),
            ECGO_DATA_OVERFLOW.code);
  Parameter tiny = param(TINYINT);
  EXPECT_EQ(errCode(writeValue(tiny, NewDecimalFromString("128.5")->Value(), s, out)),
            ECGO_DATA_OVERFLOW.code);

  // At precision 4, the five-digit integer is too long and non-numeric text is a conversion error.
  // 1.5 fits and matches kWire's 1.5 bytes.
  Parameter p = param(DECIMAL, 4);
  EXPECT_EQ(errCode(writeValue(p, sqldb::Value(std::int64_t{12345}), s, out)),
            ECGO_DATA_TOO_LONG.code);
  EXPECT_EQ(errCode(writeValue(p, sqldb::Value(std::string("x1")), s, out)),
            ECGO_DATA_CONVERTION_ERROR.code);
  ASSERT_TRUE(writeValue(p, sqldb::Value(std::string("1.5")), s, out).has_value());
  EXPECT_EQ(out, (Bytes{0xC1, 0x02, 0x33}));
}

TEST(DmDecimal, ReadingAColumn) {
  ValueSettings s;
  Column c = testing::col(DECIMAL, 38);
  c.scale = 10;
  auto v = readDecimal(c, kWire[8].wire, s);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::get<std::string>(*v), kWire[8].text);
  auto f = decimalToFloat64(c, Bytes{0x3E, 0x64, 0x33, 0x66}, s);
  EXPECT_EQ(*f, -1.5);
}

}  // namespace
}  // namespace dm::types

namespace dm::types {
namespace {

// An application decimal handed over by its parts.
class Parts final : public sqldb::DecimalDecomposer {
 public:
  // Holds the sign, the coefficient digits and the base-10 exponent exactly as given.
  Parts(bool negative, std::string coefficient, std::int32_t exponent)
      : negative_(negative), coefficient_(std::move(coefficient)), exponent_(exponent) {}
  // Copies the parts into the caller's out-parameters. The value is coefficient × 10^exponent, so
  // (true, "15", -1) is -1.5, as the DECIMAL binding below confirms.
  void decompose(bool& negative, std::string& coefficient, std::int32_t& exponent) const override {
    negative = negative_;
    coefficient = coefficient_;
    exponent = exponent_;
  }
  // Returns only the coefficient, without sign or exponent.
  std::string to_string() const override { return coefficient_; }

 private:
  bool negative_;
  std::string coefficient_;
  std::int32_t exponent_;
};

// Wraps a Parts object as a shared CustomValue, which is how writeValue and naturalCode receive
// it.
sqldb::Value parts(bool negative, std::string coefficient, std::int32_t exponent) {
  return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(
      std::make_shared<Parts>(negative, std::move(coefficient), exponent)));
}

TEST(DmDecimal, DecomposedDecimalsAreEncodedExactly) {
  ValueSettings s;
  Bytes out;
  Parameter server = param(DECIMAL);
  // naturalCode maps a decomposed decimal to DECIMAL.
  EXPECT_EQ(*naturalCode(parts(false, "15", -1), server), DECIMAL);
  Parameter dec = param(DECIMAL);
  ASSERT_TRUE(writeValue(dec, parts(true, "15", -1), s, out).has_value());
  EXPECT_EQ(out, (Bytes{0x3E, 0x64, 0x33, 0x66}));
  Parameter vc = param(VARCHAR);
  // k38Digits × 10^-37 prints as "1." followed by the remaining 37 digits, with no rounding.
  ASSERT_TRUE(writeValue(vc, parts(false, k38Digits, -37), s, out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), "1." + k38Digits.substr(1));
  // A non-digit in the coefficient gives a conversion error.
  EXPECT_EQ(errCode(writeValue(dec, parts(false, "1x", 0), s, out)),
            ECGO_DATA_CONVERTION_ERROR.code);
}

}  // namespace
}  // namespace dm::types
