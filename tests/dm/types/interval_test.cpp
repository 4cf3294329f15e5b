/*
 * Checks how day-time and year-month intervals are read from literal text, printed, encoded to and
 * decoded from their wire form, converted between field layouts with rounding, bound as
 * parameters, read from columns and scanned. A wire value is a run of little-endian 32-bit fields
 * followed by a 32-bit scale word. The tests build scale words as X * 256 + lead precision * 16 +
 * fraction precision. The printed DAY(2) TO SECOND(6) of the first test matches 0x626 in that
 * layout.
 */
#include "dm/types/dm_interval.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/interval_value.h"
#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"
#include "dm/types/write_value.h"

namespace dm::types {
namespace {

using proto::Bytes;
using testing::errCode;
using testing::param;

// Error code that every rejected literal, text or wire input must give in these tests.
const std::int32_t kInvalid = ECGO_INVALID_TIME_INTERVAL.code;

// Encodes into a fresh buffer; a failure is only a non-fatal expectation, and the partial bytes
// are still returned. With scale 0 the trailing word is the value's own scaleForSvr, as the first
// test's wire shows.
Bytes encodedDT(const DmIntervalDT& v, std::int32_t scale = 0) {
  Bytes out;
  auto r = v.encode(scale, out);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out;
}

TEST(IntervalDT, LiteralFieldsTextAndWire) {
  auto v = NewDmIntervalDTByString("interval '3 04:05:06.5' day to second");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->days, 3);
  EXPECT_EQ(v->hours, 4);
  EXPECT_EQ(v->minutes, 5);
  EXPECT_EQ(v->seconds, 6);
  // The fraction is kept in microseconds, so .5 becomes 500000.
  EXPECT_EQ(v->fraction, 500000);
  EXPECT_EQ(v->scaleForSvr, 0x626);
  EXPECT_EQ(v->String(), "INTERVAL '03 04:05:06.500000' DAY(2) TO SECOND(6)");
  // Days, hours, minutes and seconds as little-endian int32; then 500000 = 0x07A120 as 20 A1 07
  // 00; then the scale word 0x626 as 26 06 00 00.
  const Bytes wire = {3, 0, 0, 0, 4,    0,    0,    0,    5,    0,    0,    0,
                      6, 0, 0, 0, 0x20, 0xA1, 0x07, 0x00, 0x26, 0x06, 0x00, 0x00};
  EXPECT_EQ(encodedDT(*v), wire);
  auto back = newDmIntervalDTByBytes(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->String(), v->String());
}

TEST(IntervalDT, SignsAndNegativeWire) {
  auto a = NewDmIntervalDTByString("INTERVAL '-1 02' DAY TO HOUR");
  auto b = NewDmIntervalDTByString("INTERVAL -'1 02' DAY TO HOUR");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(a->negative);
  // The minus inside or outside the quotes gives the same value. On the wire each field carries
  // the sign, so 1 day becomes FF FF FF FF and 2 hours FE FF FF FF.
  const Bytes wire = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
                      0,    0,    0,    0,    0,    0,    0,    0,    0x26, 0x04, 0x00, 0x00};
  EXPECT_EQ(encodedDT(*a), wire);
  EXPECT_EQ(encodedDT(*b), wire);
  EXPECT_EQ(newDmIntervalDTByBytes(wire)->String(), "INTERVAL -'01 02' DAY(2) TO HOUR");
}

TEST(IntervalDT, Literals) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: rejected
  };
  // A trailing field past its range (25 hours after a day, 60 minutes after an hour) is rejected,
  // while a leading field is not held to it. A leading value wider than a stated precision is
  // rejected, but with none stated the printed precision grows to fit. Fraction digits past six
  // are cut, not rounded.
  const std::vector<Case> cases = {
      {"INTERVAL '25' HOUR", "INTERVAL '25' HOUR(2)"},
      {"INTERVAL '1 25' DAY TO HOUR", nullptr},
      // Zero has no sign on the wire, so it has none in the text either.
      {"INTERVAL '-0' DAY", "INTERVAL '00' DAY(2)"},
      {"INTERVAL -'0 00:00:00' DAY TO SECOND(0)", "INTERVAL '00 00:00:00' DAY(2) TO SECOND(0)"},
      {"INTERVAL '123' DAY(2)", nullptr},
      {"INTERVAL '123' DAY", "INTERVAL '123' DAY(3)"},
      {"INTERVAL '1.5' SECOND(2, 3)", "INTERVAL '01.500' SECOND(2, 3)"},
      // Six fraction digits read as an integer: 249 µs, not 248.
      {"INTERVAL '0.000249' SECOND", "INTERVAL '00.000249' SECOND(2, 6)"},
      {"INTERVAL '0.1234567' SECOND", "INTERVAL '00.123456' SECOND(2, 6)"},
      {"INTERVAL '7:08' HOUR TO MINUTE", "INTERVAL '07:08' HOUR(2) TO MINUTE"},
      {"INTERVAL '100:59.25' MINUTE TO SECOND(2)", "INTERVAL '100:59.25' MINUTE(3) TO SECOND(2)"},
      {"INTERVAL '1:60' HOUR TO MINUTE", nullptr},
      {"INTERVAL '1 2:3:4:5' DAY TO SECOND", nullptr},
      {"INTERVAL '1' DAY(10)", nullptr},
      {"INTERVAL 1 DAY", nullptr},
      {"INTERVAL 'x' DAY", nullptr},
      {"'1' DAY", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto v = NewDmIntervalDTByString(c.text);
    if (c.printed == nullptr) {
      EXPECT_EQ(errCode(v), kInvalid) << c.text;
      continue;
    }
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->String(), c.printed) << c.text;
  }
  EXPECT_EQ(NewDmIntervalDTByString("INTERVAL '0.000249' SECOND")->fraction, 249);
}

TEST(IntervalDT, ConversionRounds) {
  auto dayHours = NewDmIntervalDTByString("INTERVAL '1 13' DAY TO HOUR");
  // DAY(2) in the scale-word layout. Encoding to it rounds 1 day 13 hours up to 2 days and zeroes
  // the hours, as the wire and its 0x326 trailer show.
  const std::int32_t day2 = 3 * 256 + 2 * 16 + 6;
  Bytes out;
  ASSERT_TRUE(dayHours->encode(day2, out).has_value());
  EXPECT_EQ(out,
            (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x26, 0x03, 0, 0}));
  // 99 days 12 hours rounds to 100 days, which needs three lead digits, so the encode fails with
  // an overflow.
  auto big = NewDmIntervalDTByString("INTERVAL '99 12' DAY TO HOUR");
  out.clear();
  EXPECT_EQ(errCode(big->encode(day2, out)), ECGO_INTERVAL_OVERFLOW.code);

  auto frac = NewDmIntervalDTByString("INTERVAL '1.123456' SECOND");
  // Three fraction digits keep 123 milliseconds, still stored in microseconds as 123000.
  auto three = frac->convertTo(12 * 256 + 2 * 16 + 3);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->fraction, 123000);
  auto nines = NewDmIntervalDTByString("INTERVAL '0 23:59:59.999999' DAY TO SECOND");
  // Rounding to no fraction carries through seconds, minutes and hours into the day, so
  // 23:59:59.999999 becomes one whole day.
  auto zero = nines->convertTo(6 * 256 + 2 * 16 + 0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->String(), "INTERVAL '01 00:00:00' DAY(2) TO SECOND(0)");
  // Folding days into hours gives 2 * 24 + 3 = 51, and the 30 minutes round that up to 52.
  auto hours =
      NewDmIntervalDTByString("INTERVAL '2 03:30' DAY TO MINUTE")->convertTo(7 * 256 + 2 * 16);
  EXPECT_EQ(hours->hours, 52);
}

TEST(IntervalYM, LiteralsWireAndConversion) {
  auto v = NewDmIntervalYMByString("INTERVAL '1-2' YEAR TO MONTH");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->years, 1);
  EXPECT_EQ(v->months, 2);
  // leadScale 1 matches the single year digit and the printed YEAR(1); 0x110 is 1 * 256 + 1 * 16
  // in the scale-word layout.
  EXPECT_EQ(v->leadScale, 1);
  EXPECT_EQ(v->scaleForSvr, 0x110);
  EXPECT_EQ(v->String(), "INTERVAL '1-02' YEAR(1) TO MONTH");
  Bytes out;
  ASSERT_TRUE(v->encode(0, out).has_value());
  const Bytes wire = {1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x01, 0, 0};
  EXPECT_EQ(out, wire);
  EXPECT_EQ(newDmIntervalYMByBytes(wire)->String(), v->String());

  // A month of 12 is rejected, and so is a year wider than YEAR(1), an unclosed precision or an
  // unquoted value.
  EXPECT_EQ(errCode(NewDmIntervalYMByString("INTERVAL '1-12' YEAR TO MONTH")), kInvalid);
  EXPECT_EQ(errCode(NewDmIntervalYMByString("INTERVAL '12-3' YEAR(1) TO MONTH")), kInvalid);
  EXPECT_EQ(errCode(NewDmIntervalYMByString("INTERVAL '1' YEAR(")), kInvalid);
  EXPECT_EQ(errCode(NewDmIntervalYMByString("INTERVAL 1 YEAR")), kInvalid);
  EXPECT_EQ(NewDmIntervalYMByString("INTERVAL '-15' MONTH(3)")->String(),
            "INTERVAL -'015' MONTH(3)");

  auto neg = NewDmIntervalYMByString("INTERVAL '-1-6' YEAR TO MONTH");
  ASSERT_TRUE(neg.has_value());
  // Converting -1 year 6 months to years alone rounds -1.5 to -2.
  auto year = neg->convertTo(0 * 256 + 2 * 16);
  ASSERT_TRUE(year.has_value());
  EXPECT_EQ(year->years, -2);
  out.clear();
  // Encoding to scale 0x020 rounds the same way on the wire: -2 years, 0 months, and the given
  // scale word in place of the value's own.
  ASSERT_TRUE(neg->encode(0x020, out).has_value());
  EXPECT_EQ(out, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x20, 0, 0, 0}));
}

TEST(Interval, BindingReadingAndScanning) {
  ValueSettings s;
  Bytes out;
  Parameter ym = param(INTERVAL_YM);
  // The bound bytes end with this parameter scale, not the value's own 0x110.
  ym.scale = 0x120;
  ASSERT_TRUE(writeValue(ym, sqldb::Value(std::string("INTERVAL '1-2' YEAR TO MONTH")), s, out)
                  .has_value());
  EXPECT_EQ(out, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0x20, 0x01, 0, 0}));
  // A value of the driver's own kind sets the scale of a parameter whose
  // type the server did not fix.
  auto dt = NewDmIntervalDTByString("INTERVAL '5' MINUTE");
  Parameter free = param(INTERVAL_DT);
  free.typeFlag = TYPE_FLAG_ADVISORY;
  ASSERT_TRUE(writeValue(free, dt->Value(), s, out).has_value());
  // 10 * 256 + 2 * 16 + 6 is the scale word of the MINUTE value itself.
  EXPECT_EQ(free.scale, 10 * 256 + 2 * 16 + 6);
  Parameter vc = param(VARCHAR);
  // out is not cleared between writes; the text check shows that writeValue leaves only its own
  // bytes in it.
  ASSERT_TRUE(writeValue(vc, dt->Value(), s, out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), "INTERVAL '05' MINUTE(2)");

  Column c = testing::col(INTERVAL_YM);
  auto text = intervalToString(c, Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x01, 0, 0}, s);
  EXPECT_EQ(*text, "INTERVAL '1-02' YEAR(1) TO MONTH");
  // Two bytes are too short for a year-month wire value and are rejected with kInvalid.
  EXPECT_EQ(errCode(intervalToString(c, Bytes{1, 2}, s)), kInvalid);

  DmIntervalDT d;
  ASSERT_TRUE(d.Scan(sqldb::Value(std::string("INTERVAL '1' DAY"))).has_value());
  EXPECT_EQ(d.days, 1);
  // Scan takes interval text but not an integer; a NULL leaves the value invalid, and it then
  // prints as an empty string.
  EXPECT_EQ(errCode(d.Scan(sqldb::Value(std::int64_t{1}))), UNSUPPORTED_SCAN.code);
  ASSERT_TRUE(d.Scan(sqldb::Value(sqldb::Null{})).has_value());
  EXPECT_FALSE(d.Valid);
  EXPECT_EQ(d.String(), "");
}

}  // namespace
}  // namespace dm::types
