/*
 * Checks three conversions: declared column-type text into an exact type code, precision and
 * scale; stored text into wire bytes and back; and time-zone offset text into minutes. Each
 * conversion reports a declaration it does not handle, or malformed input, as an empty optional
 * rather than an error.
 */
#include "dmserver/exact_values.h"

#include <gtest/gtest.h>

#include "dm/types/type_code.h"
#include "dmserver/time_zone_option.h"

namespace dmserver {
namespace {

namespace t = dm::types;
using dm::proto::Bytes;

TEST(ExactValues, DeclaredTypes) {
  struct Case {
    const char* decl;
    std::int32_t code, prec, scale;
  };
  // Each row gives the code, precision and scale that exact_column_type must return for that
  // declaration.
  const Case cases[] = {
      {"DECIMAL(38,10)", t::DECIMAL, 38, 10},
      {"NUMBER", t::DECIMAL, 38, 0},
      {"DATE", t::DATE, 3, 0},
      {"TIME(3)", t::TIME, 5, 3},
      {"TIME WITH TIME ZONE", t::TIME_TZ, 7, 0},
      {"DATETIME(6)", t::DATETIME, 8, 6},
      {"TIMESTAMP WITH TIME ZONE", t::DATETIME_TZ, 10, 6},
      {"DATETIME(9)", t::DATETIME2, 9, 9},
      {"TIMESTAMP(8) WITH TIME ZONE", t::DATETIME2_TZ, 11, 8},
      {"INTERVAL YEAR TO MONTH", t::INTERVAL_YM, 12, 0x120},
      {"INTERVAL DAY(3) TO SECOND(2)", t::INTERVAL_DT, 24, 0x632},
  };
  for (const auto& c : cases) {
    auto type = exact_column_type(c.decl);
    ASSERT_TRUE(type.has_value()) << c.decl;
    EXPECT_EQ(type->code, c.code) << c.decl;
    EXPECT_EQ(type->prec, c.prec) << c.decl;
    EXPECT_EQ(type->scale, c.scale) << c.decl;
  }
  // A character type is not an exact type, so it yields no value.
  EXPECT_FALSE(exact_column_type("VARCHAR(10)").has_value());
  // A known keyword followed by extra letters is rejected rather than matched by its prefix.
  EXPECT_FALSE(exact_column_type("DATETIMEX").has_value());
}

TEST(ExactValues, StoredTextToWireAndBack) {
  ColumnType dec{t::DECIMAL, 38, 10, "DECIMAL", false};
  EXPECT_EQ(*encode_exact(dec, "1.5", 0), (Bytes{0xC1, 0x02, 0x33}));
  // Text that is not a number yields no bytes.
  EXPECT_FALSE(encode_exact(dec, "abc", 0).has_value());
  ColumnType dt{t::DATETIME, 8, 6, "DATETIME", false};
  EXPECT_EQ(*encode_exact(dt, "2024-05-06 07:08:09.123456", 0),
            (Bytes{0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03}));
  // A zoned column writes the server's zone for a value stored without one.
  ColumnType tz{t::DATETIME_TZ, 10, 6, "DATETIME WITH TIME ZONE", false};
  // A zoned column without a zone in the text gets the same eight bytes as the unzoned value,
  // followed by two bytes for the 480-minute offset passed in.
  EXPECT_EQ(*encode_exact(tz, "2024-05-06 07:08:09.123456", 480),
            (Bytes{0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03, 0xE0, 0x01}));
  const std::string date("\xE8\x87\x32", 3);
  EXPECT_EQ(*decode_exact(t::DATE, date), "2024-05-06");
  EXPECT_EQ(*decode_exact(t::DECIMAL, std::string("\x3E\x64\x33\x66", 4)), "-1.5");
  // A one-byte input is too short for a date, so it decodes to nothing.
  EXPECT_FALSE(decode_exact(t::DATE, "\x01").has_value());
}

TEST(ExactValues, TimeZoneOption) {
  // The result is in minutes: +08:00 gives 8 × 60 = 480.
  EXPECT_EQ(parse_time_zone("+08:00"), 480);
  // The sign covers the minutes as well: -(5 × 60 + 30) = -330.
  EXPECT_EQ(parse_time_zone("-05:30"), -330);
  EXPECT_EQ(parse_time_zone("+14:00"), 840);
  // +14:00 (840) is accepted but one minute past it is not.
  EXPECT_FALSE(parse_time_zone("+14:01").has_value());
  // A bare hour without a sign and minutes is rejected.
  EXPECT_FALSE(parse_time_zone("8").has_value());
}

}  // namespace
}  // namespace dmserver
