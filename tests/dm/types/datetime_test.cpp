/*
 * Exercises the binary and text forms of date/time values. The pinned layouts in kLayouts are
 * encoded with encodeDateTime and decoded with dmdtDecodeFast, and later tests reuse entries of
 * that table by index as known wire values. Further tests cover zone shifting and year limits on
 * encode, and the bulk-row decoder dmdtDecodeBdta. They also cover the general text syntax of
 * toDTFromString and the plain text form. The rest check values passed through
 * ValueSettings-driven readValue and writeValue, including the DmTimestamp custom value.
 */
#include "dm/types/dm_datetime.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/datetime_value.h"
#include "sqldb/convert.h"
#include "dm/types/read_value.h"
#include "dm/types/scan.h"
#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"
#include "dm/types/write_value.h"

namespace dm::types {
namespace {

using proto::Bytes;
using testing::at;
using testing::errCode;
using testing::param;

// what labels the case in failure messages; code selects the layout that encodeDateTime writes and
// that the wire bytes must match.
struct LayoutCase {
  const char* what;
  std::int32_t code;
  DateTimeFields fields;
  Bytes wire;
};

// Bytes packed by hand from the bit layouts.
const std::vector<LayoutCase> kLayouts = {
    {"DATETIME",
     DATETIME,
     at(2024, 5, 6, 7, 8, 9, 123456000),
     {0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03}},
    {"DATETIME2",
     DATETIME2,
     at(2024, 5, 6, 7, 8, 9, 123456789),
     {0xE8, 0x87, 0x32, 0x07, 0x49, 0x2A, 0x9A, 0xB7, 0x0E}},
    {"DATE", DATE, at(2024, 5, 6), {0xE8, 0x87, 0x32}},
    {"DATE year -1", DATE, at(-1, 5, 6), {0xFF, 0xFF, 0x32}},
    {"DATE year 1", DATE, at(1, 1, 1), {0x01, 0x80, 0x08}},
    {"DATE year 9999", DATE, at(9999, 12, 31), {0x0F, 0x27, 0xFE}},
    {"DATE leap day", DATE, at(2024, 2, 29), {0xE8, 0x07, 0xE9}},
    {"TIME", TIME, at(0, 0, 0, 7, 8, 9, 500000000), {0x07, 0x49, 0x40, 0x42, 0x0F}},
    {"TIME_TZ +14:00",
     TIME_TZ,
     at(0, 0, 0, 12, 30, 0, 0, 840),
     {0xCC, 0x03, 0x00, 0x00, 0x00, 0x48, 0x03}},
    {"DATETIME_TZ -12:00",
     DATETIME_TZ,
     at(2024, 5, 6, 7, 8, 9, 0, -720),
     {0xE8, 0x87, 0x32, 0x07, 0x49, 0x00, 0x00, 0x00, 0x30, 0xFD}},
    {"DATETIME_TZ +05:30",
     DATETIME_TZ,
     at(2024, 5, 6, 7, 8, 9, 100000000, 330),
     {0xE8, 0x87, 0x32, 0x07, 0x49, 0x40, 0x0D, 0x03, 0x4A, 0x01}},
    {"DATETIME2_TZ",
     DATETIME2_TZ,
     at(9999, 12, 31, 23, 59, 59, 999999999, 330),
     {0x0F, 0x27, 0xFE, 0x77, 0xDF, 0xFF, 0x93, 0x35, 0x77, 0x4A, 0x01}},
};

TEST(DateTimeLayout, EncodeAndDecodePinnedBytes) {
  for (const auto& c : kLayouts) {
    Bytes out;
    // The local zone equals the value's, so no shift happens.
    const auto ltz = static_cast<std::int16_t>(c.fields.zone == kNoZone ? 0 : c.fields.zone);
    // Zones are in minutes: the fourth argument is the local zone and the fifth the database zone,
    // as the ZonesAndYearLimits cases show.
    ASSERT_TRUE(encodeDateTime(c.fields, c.code, MASK_NONE, ltz, 0, out).has_value()) << c.what;
    EXPECT_EQ(out, c.wire) << c.what;
    // Each layout is checked in both directions, so the decoder must rebuild exactly the fields
    // that produced the bytes, zone included.
    EXPECT_EQ(dmdtDecodeFast(c.wire), c.fields) << c.what;
  }
}

TEST(DateTimeLayout, LengthPicksTheLayoutAndOddLengthsAreEmpty) {
  // A 10-byte value reads as DATETIME_TZ whatever the column says.
  Column c = testing::col(DATE);
  // Index 9 is the DATETIME_TZ -12:00 entry. Its -720 minutes come out as -43200 offset seconds
  // even though the column is typed DATE.
  auto t = toTime(c, proto::ByteView(kLayouts[9].wire), ValueSettings{});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->offset_seconds, -720 * 60);
  // Four bytes match no layout, and the result is default fields rather than an error.
  EXPECT_EQ(dmdtDecodeFast(Bytes{1, 2, 3, 4}), DateTimeFields{});
}

TEST(DateTimeLayout, ZonesAndYearLimits) {
  Bytes out;
  // A zoned value is brought to the local zone first.
  ASSERT_TRUE(
      encodeDateTime(at(2024, 5, 6, 7, 8, 9, 0, -720), DATETIME_TZ, MASK_NONE, 480, 0, out));
  // 07:08:09 at -12:00 is 19:08:09 UTC, which at +08:00 is 03:08:09 on the next day, hence May 7
  // with zone 480.
  EXPECT_EQ(dmdtDecodeFast(out), at(2024, 5, 7, 3, 8, 9, 0, 480));
  out.clear();
  // A value without zone keeps its wall clock and takes the database zone.
  ASSERT_TRUE(encodeDateTime(at(2024, 5, 6, 10), DATETIME_TZ, MASK_NONE, 480, 60, out));
  EXPECT_EQ(dmdtDecodeFast(out), at(2024, 5, 6, 10, 0, 0, 0, 60));
  out.clear();
  // Years 10000 and -4713 lie outside the DATE range and report ECGO_DATETIME_OVERFLOW, while the
  // pinned years -1, 1 and 9999 encode.
  EXPECT_EQ(errCode(encodeDateTime(at(10000, 1, 1), DATE, MASK_NONE, 0, 0, out)),
            ECGO_DATETIME_OVERFLOW.code);
  EXPECT_EQ(errCode(encodeDateTime(at(-4713, 1, 1), DATE, MASK_NONE, 0, 0, out)),
            ECGO_DATETIME_OVERFLOW.code);
  // Local time zone column: local UTC, database UTC+8.
  const Bytes stored = {0xE8, 0x87, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00};
  // With MASK_LOCAL_TZ, the stored wall clock is moved from the database zone 480 to the local
  // zone 0, and the decoded value carries zone 0.
  EXPECT_EQ(decodeDateTime(stored, false, MASK_LOCAL_TZ, 0, 480), at(2024, 2, 29, 21, 0, 0, 0, 0));
}

TEST(DateTimeLayout, BulkRowsReadTheWholeFraction) {
  // year 2024, 5, 6, 07:08:09, fraction 123456 µs = 0x01E240, zone +08:00.
  const Bytes micro = {0xE8, 0x07, 5, 6, 7, 8, 9, 0x40, 0xE2, 0x01, 0xE0, 0x01};
  // The bulk form's fraction is scaled up on decode, so 123456 µs compares equal to 123456000 ns.
  EXPECT_EQ(dmdtDecodeBdta(micro), at(2024, 5, 6, 7, 8, 9, 123456000, 480));
  // Thirteen bytes carry nanoseconds: 123456789 = 0x075BCD15.
  const Bytes nano = {0xE8, 0x07, 5, 6, 7, 8, 9, 0x15, 0xCD, 0x5B, 0xE0, 0x01, 0x07};
  // The thirteen-byte form is used without scaling, so all nine fraction digits survive.
  EXPECT_EQ(dmdtDecodeBdta(nano), at(2024, 5, 6, 7, 8, 9, 123456789, 480));
}

TEST(DateTimeText, GeneralSyntax) {
  struct Case {
    const char* text;
    std::int32_t code;  // 0: rejected
    DateTimeFields want;
  };
  // The edge cases show the rules. Zones run from -12:59 to +14:00. A time alone gets the date
  // 1900-01-01, and so does the empty string, which counts as a DATE, while blanks alone are
  // rejected. Times need seconds, hour 24 is refused, and a fraction needs one to nine digits.
  const std::vector<Case> cases = {
      {"2024-02-29", DATE, at(2024, 2, 29)},
      {"2024-02-30", 0, {}},
      {"2023-02-29", 0, {}},
      {"2024/01/02 10:00:00.5", DATETIME, at(2024, 1, 2, 10, 0, 0, 500000000)},
      {"2024.01.02", DATE, at(2024, 1, 2)},
      {"-1-05-06", DATE, at(-1, 5, 6)},
      {"10:00", 0, {}},
      {"24:00:00", 0, {}},
      {"12:30:00 +14:00", TIME_TZ, at(1900, 1, 1, 12, 30, 0, 0, 840)},
      {"12:30:00 +14:01", 0, {}},
      {"12:30:00 -12:59", TIME_TZ, at(1900, 1, 1, 12, 30, 0, 0, -779)},
      {"12:30:00 -13:00", 0, {}},
      {"2024-05-06 07:08:09.123456789 +05:30", DATETIME_TZ,
       at(2024, 5, 6, 7, 8, 9, 123456789, 330)},
      {"07:08:09.1234567890", 0, {}},
      {"07:08:09.", 0, {}},
      {"", DATE, at(1900, 1, 1)},
      {"   ", 0, {}},
      {"2024-05-06 07:08:09 +08:00 x", 0, {}},
      {"2024--05", 0, {}},
      {"x-y-z", 0, {}},
  };
  for (const auto& c : cases) {
    DateTimeFields f;
    // toDTFromString fills f and returns the type code implied by the text's shape: a date, a
    // date-time, or a time with zone.
    auto got = toDTFromString(c.text, f);
    if (c.code == 0) {
      EXPECT_EQ(errCode(got), ECGO_INVALID_DATETIME_FORMAT.code) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.code) << c.text;
    EXPECT_EQ(f, c.want) << c.text;
  }
}

// The third argument is the number of fraction digits. 6 prints .123456, 3 prints .000 even for a
// zero fraction, and 0 prints no point at all.
TEST(DateTimeText, PlainFormReadsBack) {
  EXPECT_EQ(dateTimeText(at(2024, 5, 6, 7, 8, 9, 123456000), DATETIME, 6),
            "2024-05-06 07:08:09.123456");
  EXPECT_EQ(dateTimeText(at(2024, 5, 6), DATE, 0), "2024-05-06");
  EXPECT_EQ(dateTimeText(at(0, 0, 0, 7, 8, 9), TIME, 0), "07:08:09");
  EXPECT_EQ(dateTimeText(at(2024, 5, 6, 7, 8, 9, 0, -330), DATETIME_TZ, 3),
            "2024-05-06 07:08:09.000 -05:30");
  // Negative years keep the minus sign and are padded to four digits.
  EXPECT_EQ(dateTimeText(at(-44, 3, 15), DATE, 0), "-0044-03-15");
}

// A new connection has no session patterns: a DATETIME output value as text
// is its plain form, not an empty text; BLOB has no text form at all.
TEST(DateTimeText, ToStringWithoutSessionPattern) {
  Column c = testing::col(DATETIME);
  c.scale = 6;
  // kLayouts[0] is the DATETIME entry, and scale 6 on the column makes the plain form show six
  // fraction digits.
  auto s = toString(c, proto::ByteView(kLayouts[0].wire), ValueSettings{});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "2024-05-06 07:08:09.123456");
  // BLOB bytes have no text form and give a conversion error rather than an empty string.
  EXPECT_EQ(errCode(toString(testing::col(BLOB), proto::ByteView(Bytes{1}), ValueSettings{})),
            ECGO_DATA_CONVERTION_ERROR.code);
  ValueSettings withPattern;
  withPattern.FormatTimestamp = "YYYY/MM/DD HH24.MI";
  // A FormatTimestamp pattern in the settings replaces the plain form, here dropping the seconds
  // and the fraction.
  EXPECT_EQ(*toString(c, proto::ByteView(kLayouts[0].wire), withPattern), "2024/05/06 07.08");
}

TEST(DateTimeValue, PointsInTime) {
  using namespace std::chrono;
  ValueSettings s;
  s.localTimezone = 480;
  Column c = testing::col(DATETIME);
  // With localTimezone 480, a zoneless DATETIME is read as UTC+8 wall clock, so the UTC instant is
  // eight hours before 07:08:09.
  auto t = dateTimeToTime(c, kLayouts[0].wire, s);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->offset_seconds, 8 * 3600);
  EXPECT_EQ(t->utc, sys_days{2024y / 5 / 6} + hours(7 - 8) + minutes(8) + seconds(9) +
                        microseconds(123456));
  // Read and written back at UTC+8, the wall clock is unchanged.
  Parameter p = param(DATETIME);
  Bytes out;
  // writeValue turns the time point back into wall clock at the same local zone, so the bytes
  // equal the pinned DATETIME entry.
  ASSERT_TRUE(writeValue(p, sqldb::Value(*t), s, out).has_value());
  EXPECT_EQ(out, kLayouts[0].wire);
  // A TIME value lies in year 0: beyond a point in time, but its result-set
  // value keeps it.
  EXPECT_EQ(errCode(dateTimeToTime(testing::col(TIME), kLayouts[7].wire, s)),
            ECGO_DATETIME_OVERFLOW.code);
  // kLayouts[7] is the TIME entry. readValue returns it as text where dateTimeToTime overflowed.
  auto v = readValue(testing::col(TIME), proto::ByteView(kLayouts[7].wire), s);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(sqldb::value_text(*v), "07:08:09");
  // kLayouts[4] holds year 1, which reads back as a zero-padded four-digit year.
  auto old = readValue(testing::col(DATE), proto::ByteView(kLayouts[4].wire), s);
  EXPECT_EQ(sqldb::value_text(*old), "0001-01-01");
}

// A DmTimestamp read at UTC+8 and bound back keeps 10:00.
TEST(DateTimeValue, TimestampBoundBackKeepsItsWallClock) {
  ValueSettings s;
  s.localTimezone = 480;
  s.DbTimezone = 480;
  const Bytes ten = {0xE8, 0x87, 0x32, 0x0A, 0x00, 0x00, 0x00, 0x00};
  // The timestamp is built from DATETIME wire bytes, with the local and database zones both at
  // 480.
  DmTimestamp ts = newDmTimestampFromBytes(ten, testing::col(DATETIME), s);
  Parameter p = param(DATETIME);
  Bytes out;
  auto value =
      sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(std::make_shared<DmTimestamp>(ts)));
  ASSERT_TRUE(writeValue(p, value, s, out).has_value());
  EXPECT_EQ(out, ten);
  Parameter vc = param(VARCHAR);
  // Bound to VARCHAR, the same value becomes text with nine fraction digits. out holds only that
  // text afterwards, so writeValue replaced the earlier bytes.
  ASSERT_TRUE(writeValue(vc, value, s, out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), "2024-05-06 10:00:00.000000000");
}

TEST(DateTimeValue, TextsAndIntegersBound) {
  ValueSettings s;
  Bytes out;
  Parameter dt = param(DATETIME);
  // Without a session pattern, text uses the general syntax and yields the same bytes as
  // kLayouts[0].
  ASSERT_TRUE(writeValue(dt, sqldb::Value(std::string("2024-05-06 07:08:09.123456")), s, out));
  EXPECT_EQ(out, kLayouts[0].wire);
  // Month 13 in bound text counts as a format error, unlike parseDateTime, which gives a value
  // error for the same month.
  EXPECT_EQ(errCode(writeValue(dt, sqldb::Value(std::string("2024-13-01")), s, out)),
            ECGO_INVALID_DATETIME_FORMAT.code);
  Parameter tz = param(TIME_TZ);
  // An integer has no conversion to TIME_TZ.
  EXPECT_EQ(errCode(writeValue(tz, sqldb::Value(std::int64_t{1}), s, out)),
            ECGO_DATA_CONVERTION_ERROR.code);
  Parameter date = param(DATE);
  // An integer this large bound to DATE is refused as an overflow.
  EXPECT_EQ(errCode(writeValue(date, sqldb::Value(std::int64_t{2958464}), s, out)),
            ECGO_DATETIME_OVERFLOW.code);
  ValueSettings patterned;
  patterned.FormatDate = "DD.MM.YYYY";
  // With FormatDate set, text is read through that pattern, and the bytes equal the pinned DATE
  // entry for 2024-05-06.
  ASSERT_TRUE(writeValue(date, sqldb::Value(std::string("06.05.2024")), patterned, out));
  EXPECT_EQ(out, (Bytes{0xE8, 0x87, 0x32}));
}

}  // namespace
}  // namespace dm::types
