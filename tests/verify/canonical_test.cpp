/*
 * Tests canonicalize, which turns a value from either side into a form compared with ==. Each case
 * pairs a DM-side and a MySQL-side representation under one column kind and states whether they
 * must match. Other tests pin canonical_decimal's normalised texts and refusals, compare_decimal's
 * order, the error for non-numeric text and the rendering that shown gives for reports. The
 * helpers build sqldb::Value variants, including DM driver objects for decimals, timestamps and
 * LOBs.
 */
#include "verify/canonical.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "dm/types/dm_datetime.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_lob.h"

namespace verify {
namespace {

using namespace std::chrono;
using K = ColumnKind;
using sqldb::Value;

Value text(std::string s) { return Value(std::move(s)); }
Value bytes(std::string_view s) { return Value(sqldb::Bytes(s.begin(), s.end())); }
Value null() { return Value(sqldb::Null{}); }
Value ts(sys_time<microseconds> utc, int offset = 0) {
  return Value(sqldb::Timestamp{utc, offset});
}
Value custom(std::shared_ptr<const sqldb::CustomValue> v) { return Value(std::move(v)); }
// The parse result is dereferenced without a check, so every literal passed here must be a valid
// decimal.
Value dm_decimal(std::string_view s) {
  auto d = dm::types::NewDecimalFromString(s);
  return custom(std::make_shared<dm::types::DmDecimal>(*d));
}
// Arguments fill the fields as year, month, day, hour, minute, second, nanosecond; e.g. 123456000
// ns is the .123456 fraction of the matching text case.
Value dm_time(int y, int mo, int d, int h, int mi, int s, int ns) {
  auto t = std::make_shared<dm::types::DmTimestamp>();
  t->dt = {y, mo, d, h, mi, s, ns};
  t->Valid = true;
  return custom(t);
}

// A UTC midnight; the timestamp cases add hours and fractions to it.
constexpr auto kDay = sys_days(2024y / 1 / 2);

// `dm` and `mysql` are canonicalised under the same `kind`, and `equal` is the expected outcome of
// comparing the two results.
struct Case {
  const char* name;
  ColumnKind kind;
  Value dm;
  Value mysql;
  bool equal;
};

TEST(Canonical, EqualDataComparesEqualAcrossRepresentations) {
  // In the zoned datetime case the DM stamp is 8 h earlier in UTC with a +28800 s offset, so both
  // read 2024-01-02 03:04:05.123456 on the wall clock. The 38-digit and one-ulp cases show that
  // numbers keep full precision, while float32 compares at float precision.
  const Case cases[] = {
      {"int64 and integer text", K::number, Value(std::int64_t{42}), text("42"), true},
      {"unsigned beyond int64", K::number, text("18446744073709551615"),
       dm_decimal("18446744073709551615"), true},
      {"decimal written with trailing zeros", K::number, dm_decimal("1.50"), text("1.5"), true},
      {"negative zero decimal", K::number, text("-0.000"), Value(std::int64_t{0}), true},
      {"decimal(38,10) last digit", K::number,
       dm_decimal("1234567890123456789012345678.0000000001"),
       text("1234567890123456789012345678.0000000002"), false},
      {"bit(1) bytes and boolean", K::number, Value(true), bytes("\x01"), true},
      {"bit(1) differs", K::number, Value(false), bytes("\x01"), false},
      {"year as decimal and int", K::number, dm_decimal("2024"), Value(std::int64_t{2024}), true},
      {"float widened and float text", K::float32, Value(static_cast<double>(1.1f)), Value(1.1),
       true},
      {"float differs", K::float32, Value(1.1), Value(1.2), false},
      {"double +0 and -0", K::float64, Value(0.0), Value(-0.0), true},
      {"double one ulp apart", K::float64, Value(0.1), Value(std::nextafter(0.1, 1.0)), false},
      {"double as text", K::float64, Value(0.1), text("0.1"), true},
      {"char padded on one side", K::char_text, text("ab      "), text("ab"), true},
      {"varchar keeps trailing blanks", K::text, text("ab "), text("ab"), false},
      {"empty text is not NULL", K::text, text(""), null(), false},
      {"'NULL' is not NULL", K::text, text("NULL"), null(), false},
      {"NULL equals NULL", K::text, null(), null(), true},
      {"binary padded with zero bytes", K::binary, bytes(std::string_view("ab\0\0", 4)),
       bytes("ab"), true},
      {"clob and text", K::text_lob, custom(dm::types::DmClob::newClobOfLocal("héllo")),
       text("héllo"), true},
      {"clob differs in its last byte", K::text_lob,
       custom(dm::types::DmClob::newClobOfLocal("hellp")), text("hello"), false},
      {"blob and bytes", K::blob, custom(dm::types::DmBlob::newBlobOfLocal({1, 2, 3})),
       bytes("\x01\x02\x03"), true},
      {"datetime in another zone, same wall clock", K::datetime,
       ts(kDay + 3h + 4min + 5s + 123456us - 8h, 8 * 3600), ts(kDay + 3h + 4min + 5s + 123456us),
       true},
      {"datetime one microsecond apart", K::datetime, ts(kDay + 1us), ts(kDay), false},
      {"datetime from DM fields and text", K::datetime, dm_time(2024, 1, 2, 3, 4, 5, 123456000),
       text("2024-01-02 03:04:05.123456"), true},
      {"date from a midnight time point", K::date, dm_time(2024, 1, 2, 0, 0, 0, 0), ts(kDay), true},
      {"time from DM fields and text", K::time, dm_time(1900, 1, 1, 10, 11, 12, 0),
       text("10:11:12"), true},
      {"time with a fraction", K::time, text("10:11:12.5"), text("10:11:12.500000"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = canonicalize(c.dm, c.kind);
    auto b = canonicalize(c.mysql, c.kind);
    // Both sides must canonicalise before they are compared; a failure ends the case with the
    // error text.
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    // shown renders both canonical forms, so a failure names the two differing values.
    EXPECT_EQ(*a == *b, c.equal) << shown(*a, c.kind) << " vs " << shown(*b, c.kind);
  }
}

TEST(Canonical, DecimalTextsAndTheirOrder) {
  const std::pair<const char*, const char*> forms[] = {
      {"1.50", "1.5"}, {"+007", "7"},         {"-0.00", "0"},        {".5", "0.5"},
      {"1e3", "1000"}, {"1.25E-2", "0.0125"}, {"-12.340", "-12.34"}, {" 3 ", "3"},
  };
  // Each input normalises to the shortest plain text: a sign only when negative, no leading or
  // trailing zeros, the exponent expanded, blanks trimmed, and -0 becomes 0.
  for (const auto& [in, want] : forms) {
    auto got = canonical_decimal(in);
    ASSERT_TRUE(got) << in;
    EXPECT_EQ(*got, want) << in;
  }
  // Empty text, a lone sign, two points, letters, a bare exponent and hex are all refused.
  for (const char* bad : {"", "-", "1.2.3", "abc", "1e", "0x10"}) {
    EXPECT_FALSE(canonical_decimal(bad)) << bad;
  }
  // Ascending by value.
  const char* ordered[] = {"-100", "-9.5", "-9.25", "0", "0.05", "0.5", "2", "10", "10.01"};
  // Each adjacent pair is checked both ways. -9.5 before -9.25 shows a larger negative magnitude
  // sorts lower, and 2 before 10 shows the order is numeric, not textual.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(compare_decimal(ordered[i], ordered[i + 1]), 0) << ordered[i];
    EXPECT_GT(compare_decimal(ordered[i + 1], ordered[i]), 0) << ordered[i];
  }
  EXPECT_EQ(compare_decimal("1.5", "1.5"), 0);
}

TEST(Canonical, NumberColumnRefusesText) {
  auto r = canonicalize(text("abc"), K::number);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not a number: 'abc'");
}

TEST(Canonical, ShownValues) {
  // canonicalize's result is dereferenced unchecked, so each input must be valid for its kind.
  auto show = [](const Value& v, ColumnKind k) { return shown(*canonicalize(v, k), k); };
  EXPECT_EQ(show(null(), K::text), "NULL");
  EXPECT_EQ(show(text(""), K::text), "''");
  EXPECT_EQ(show(text("a\nb"), K::text), "'a\\nb'");
  EXPECT_EQ(show(text("1.50"), K::number), "1.5");
  EXPECT_EQ(show(bytes("\x01\xAB"), K::binary), "0x01AB");
  // Text over 100 bytes is cut to its first 100 and followed by its full byte length.
  const std::string long_text(150, 'x');
  EXPECT_EQ(show(text(long_text), K::text), "'" + std::string(100, 'x') + "'...(150 bytes)");
  // A LOB by its length and the start of its SHA-256 ("abc": ba7816bf...).
  EXPECT_EQ(show(text("abc"), K::text_lob), "<3 bytes, sha256 ba7816bf>");
}

}  // namespace
}  // namespace verify
