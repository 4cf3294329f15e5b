// A seeded generator: rows over every column kind of the translation's
// type map, each value written the way the DM driver and the MySQL client
// hand it over (driver decimals against decimal texts, widened floats,
// padded CHAR, zoned time points, LOB objects against strings). One copy
// gets single-cell changes at random; each must be found and named, and
// the untouched copy must compare equal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "dm/types/dm_datetime.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_lob.h"
#include "vector_source.h"
#include "verify/row_merge.h"

namespace verify {
namespace {

using namespace std::chrono;
using sqldb::Value;
using K = ColumnKind;

constexpr int kRows = 600;
// kChanges must stay at most kRows times the 14 columns (8400), or the loop that picks distinct
// cells never ends.
constexpr int kChanges = 1000;

// One column: its kind and how to write row `r`'s value on each side;
// `changed` gives MySQL's value after a change (`variant` picks one of
// several kinds of change).
struct Column {
  const char* name;
  K kind;
  // Both writers get the same row number, and their values must canonicalize equal for the first
  // comparison to pass.
  std::function<Value(int r)> dm;
  std::function<Value(int r)> mysql;
  // For every variant 0 to 3 this must canonicalize differently from `dm(r)`, since each changed
  // cell is expected to be reported.
  std::function<Value(int r, int variant)> changed;
};

Value str(std::string s) { return Value(std::move(s)); }
Value nil() { return Value(sqldb::Null{}); }
Value bytes(const std::string& s) { return Value(sqldb::Bytes(s.begin(), s.end())); }
Value custom(std::shared_ptr<const sqldb::CustomValue> v) { return Value(std::move(v)); }

// The integer part r*7919-2000000 is negative up to r=252, and the fraction is padded to ten
// digits; e.g. r=1 gives -1992081.0000000013.
std::string decimal_text(int r) {
  return fmt::format("{}.{:010}", r * 7919 - 2000000, r * 13 % 10000000000LL);
}
// Steps of 1/7 from -30, so rows not divisible by 7 give values with no exact binary form, which
// tests the float widening.
float float_of(int r) { return static_cast<float>(r) / 7.0f - 30.0f; }
// Every 50th row is -0.0 here while the DM writer gives +0.0, so signed zeros must compare equal.
double double_of(int r) { return r % 50 == 0 ? -0.0 : std::sqrt(static_cast<double>(r)) * 1e-3; }
// Empty text, the text 'NULL', non-ASCII text and plain text all occur, so changes to NULL and
// between empty and 'NULL' can be tested.
std::string text_of(int r) {
  switch (r % 7) {
    case 0: return "";
    case 1: return "NULL";
    case 2: return "漢字 " + std::to_string(r);
    default: return "text-" + std::to_string(r);
  }
}
// A single repeated letter, 200 to 249 bytes long.
std::string lob_of(int r) {
  return std::string(static_cast<std::size_t>(200 + r % 50), static_cast<char>('a' + r % 26));
}
// r hours plus r*1234567 µs, spreading rows over days with varying fractions; e.g. r=1 is
// 2020-01-01 01:00:01.234567.
sys_time<microseconds> time_of(int r) {
  return sys_days(2020y / 1 / 1) + hours(r) + microseconds(r * 1234567LL);
}

// MySQL's TIME text: "HH:MM:SS" with the fraction only when there is one.
std::string time_text(sys_time<microseconds> t) {
  // Microseconds since that day's midnight; for r=1 this is 3601234567, which prints as
  // 01:00:01.234567.
  const long long us = (t - floor<days>(t)).count();
  std::string out =
      fmt::format("{:02}:{:02}:{:02}", us / 3600000000LL, us / 60000000 % 60, us / 1000000 % 60);
  if (us % 1000000) out += fmt::format(".{:06}", us % 1000000);
  return out;
}

// Builds the DM driver's own timestamp from a UTC time point; with date_only the time fields stay
// zero.
Value dm_datetime(sys_time<microseconds> t, bool date_only) {
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss hms(t - day);
  auto v = std::make_shared<dm::types::DmTimestamp>();
  v->dt = {static_cast<int>(ymd.year()),
           static_cast<int>(static_cast<unsigned>(ymd.month())),
           static_cast<int>(static_cast<unsigned>(ymd.day())),
           0,
           0,
           0,
           0};
  if (!date_only) {
    v->dt.hour = static_cast<int>(hms.hours().count());
    v->dt.minute = static_cast<int>(hms.minutes().count());
    v->dt.second = static_cast<int>(hms.seconds().count());
    // hh_mm_ss over microseconds gives subseconds in microseconds, so multiplying by 1000 gives
    // nanoseconds.
    v->dt.nanosecond = static_cast<int>(hms.subseconds().count() * 1000);
  }
  v->Valid = true;
  return custom(v);
}

// One entry per column kind. f writes the widened float against a double reparsed from the float's
// printed text, and its change moves one float ulp up. g's change adds 1e-9 and steps one ulp
// further.
std::vector<Column> columns() {
  return {
      {"i", K::number, [](int r) { return Value(std::int64_t{r} * 1000003); },
       [](int r) { return Value(std::int64_t{r} * 1000003); },
       [](int r, int v) { return v % 4 == 0 ? nil() : Value(std::int64_t{r} * 1000003 + 1); }},
      {"u", K::number,
       [](int r) {
         // 1844674407370955 followed by four digits of r lies above the int64 range, so the DM
         // side holds a driver decimal while MySQL gives text.
         return custom(std::make_shared<dm::types::DmDecimal>(
             *dm::types::NewDecimalFromString(fmt::format("1844674407370955{:04}", r))));
       },
       [](int r) { return str(fmt::format("1844674407370955{:04}", r)); },
       [](int r, int) { return str(fmt::format("1844674407370955{:04}", r + 1)); }},
      {"d", K::number,
       [](int r) {
         return custom(std::make_shared<dm::types::DmDecimal>(
             *dm::types::NewDecimalFromString(decimal_text(r))));
       },
       [](int r) { return str(decimal_text(r)); },
       [](int r, int) {  // the last of ten fraction digits
         std::string t = decimal_text(r);
         // Raising the last of ten fraction digits, or lowering a 9 to 8, puts the change at the
         // tenth decimal place.
         t.back() = t.back() == '9' ? '8' : static_cast<char>(t.back() + 1);
         return str(t);
       }},
      {"f", K::float32, [](int r) { return Value(static_cast<double>(float_of(r))); },
       [](int r) { return Value(std::stod(fmt::format("{}", float_of(r)))); },
       [](int r, int) { return Value(static_cast<double>(std::nextafter(float_of(r), 1e9f))); }},
      {"g", K::float64, [](int r) { return Value(double_of(r) == 0 ? 0.0 : double_of(r)); },
       [](int r) { return Value(double_of(r)); },
       [](int r, int) { return Value(std::nextafter(double_of(r) + 1e-9, 1e9)); }},
      {"v", K::text, [](int r) { return str(text_of(r)); }, [](int r) { return str(text_of(r)); },
       [](int r, int v) {
         // Each change stays distinguishable: empty text becomes NULL or 'NULL', 'NULL' becomes
         // NULL or empty, and other text gains a trailing blank or becomes NULL.
         const std::string t = text_of(r);
         if (t.empty()) return v % 2 ? nil() : str("NULL");
         if (t == "NULL") return v % 2 ? nil() : str("");
         return v % 2 ? str(t + " ") : nil();
       }},
      {"c", K::char_text, [](int r) { return str(fmt::format("{:<8}", r % 1000)); },
       [](int r) { return str(std::to_string(r % 1000)); },
       [](int r, int) { return str(std::to_string(r % 1000) + "x"); }},
      {"bin", K::binary,
       [](int r) {
         // The DM side carries three trailing zero bytes that binary comparison must ignore.
         // r%250+1 keeps the first byte nonzero, and the change adds one to it.
         return bytes(std::string(1, static_cast<char>(r % 250 + 1)) + std::string(3, '\0'));
       },
       [](int r) { return bytes(std::string(1, static_cast<char>(r % 250 + 1))); },
       [](int r, int) { return bytes(std::string(1, static_cast<char>(r % 250 + 2))); }},
      {"tx", K::text_lob,
       [](int r) { return custom(dm::types::DmClob::newClobOfLocal(lob_of(r))); },
       [](int r) { return str(lob_of(r)); },
       [](int r, int) {
         // Only the last of 200 or more bytes changes, so the LOB comparison must cover the whole
         // value.
         std::string t = lob_of(r);
         t.back() = 'Z';
         return str(t);
       }},
      {"bl", K::blob,
       [](int r) {
         // The change for this column drops the first byte, which alters both the length and the
         // content.
         const std::string c = lob_of(r);
         return custom(dm::types::DmBlob::newBlobOfLocal(sqldb::Bytes(c.begin(), c.end())));
       },
       [](int r) { return bytes(lob_of(r)); },
       [](int r, int) { return bytes(lob_of(r).substr(1)); }},
      {"dt", K::date, [](int r) { return dm_datetime(floor<days>(time_of(r)), true); },
       [](int r) {
         // A date is midnight UTC with offset 0 on MySQL's side.
         return Value(sqldb::Timestamp{floor<days>(time_of(r)), 0});
       },
       [](int r, int) {
         // The change moves the date forward by one day.
         return Value(sqldb::Timestamp{floor<days>(time_of(r)) + days(1), 0});
       }},
      {"tm", K::time, [](int r) { return dm_datetime(time_of(r), false); },
       [](int r) { return str(time_text(time_of(r))); },
       [](int r, int) { return str(time_text(time_of(r) + microseconds(1))); }},
      {"ts", K::datetime,
       // DM's side in a zone eight hours east, with the same wall clock.
       [](int r) {
         // Equality with the MySQL side therefore depends on datetime comparing wall-clock time,
         // not the UTC instant.
         return Value(sqldb::Timestamp{time_of(r) - hours(8), 8 * 3600});
       },
       [](int r) {
         return Value(sqldb::Timestamp{time_of(r), 0});
       },
       [](int r, int) {
         // One microsecond later, the smallest step these values carry.
         return Value(sqldb::Timestamp{time_of(r) + microseconds(1), 0});
       }},
      {"bt", K::number, [](int r) { return Value(r % 2 == 1); },
       [](int r) { return bytes(std::string(1, static_cast<char>(r % 2))); },
       [](int r, int) { return bytes(std::string(1, static_cast<char>(1 - r % 2))); }},
  };
}

TEST(GeneratedChanges, EveryChangeIsFoundAndEqualDataPasses) {
  const std::vector<Column> cols = columns();
  TablePlan plan;
  plan.columns.push_back({"id", "ID", K::number});
  plan.key_count = 1;
  // id is the single key column at index 0, so data column c sits at plan index c+1.
  for (const Column& c : cols) plan.columns.push_back({c.name, c.name, c.kind});

  std::vector<std::vector<Value>> dm, mysql;
  for (int r = 0; r < kRows; ++r) {
    // The key is an int64 on DM's side and text on MySQL's, and the two forms must match for the
    // rows to pair up.
    std::vector<Value> a{Value(std::int64_t{r})}, b{str(std::to_string(r))};
    for (const Column& c : cols) {
      a.push_back(c.dm(r));
      b.push_back(c.mysql(r));
    }
    dm.push_back(std::move(a));
    mysql.push_back(std::move(b));
  }
  {
    testing::VectorSource a(dm), b(mysql);
    auto equal = merge_keyed(a, b, plan, {});
    ASSERT_TRUE(equal) << equal.error().text();
    // The unchanged copy must report nothing; on failure the first differing key and column are
    // printed.
    EXPECT_TRUE(equal->ok()) << equal->word() << ": "
                             << (equal->diffs.empty() ? ""
                                                      : equal->diffs[0].key + " " +
                                                            equal->diffs[0].columns[0].column);
  }

  // The fixed seed picks the same cells and variants on every run.
  std::mt19937 rng(20240611);
  std::set<std::pair<int, std::size_t>> cells;  // (row, column index in plan)
  while (cells.size() < kChanges) {
    const int r = static_cast<int>(rng() % kRows);
    const std::size_t c = rng() % cols.size();
    // A repeated cell is skipped, so each chosen cell gets exactly one change.
    if (!cells.insert({r, c + 1}).second) continue;
    // rng()%4 picks the kind of change; e.g. variant 0 of column i turns it NULL.
    mysql[static_cast<std::size_t>(r)][c + 1] = cols[c].changed(r, static_cast<int>(rng() % 4));
  }
  std::map<int, std::set<std::string>> expected;
  // A row with several changed cells is one entry, matching how `changed` counts rows.
  for (const auto& [r, c] : cells) expected[r].insert(plan.columns[c].name);

  testing::VectorSource a(dm), b(mysql);
  auto found = merge_keyed(a, b, plan, {kChanges});
  ASSERT_TRUE(found) << found->word();
  // Keys are never changed, so no row may be reported missing on either side.
  EXPECT_EQ(found->missing_on_dm + found->missing_on_mysql, 0u);
  EXPECT_EQ(found->changed, expected.size());
  std::map<int, std::set<std::string>> named;
  for (const RowDiff& d : found->diffs) {
    // substr(4) skips "(id=", and stoi stops at the closing parenthesis.
    const int r = std::stoi(d.key.substr(4));  // "(id=N)"
    for (const ColumnDiff& c : d.columns) {
      // Each reported column must render differently on the two sides.
      EXPECT_NE(c.dm, c.mysql) << d.key << " " << c.column;
      named[r].insert(c.column);
    }
  }
  // Map equality means every changed cell was named and no unchanged cell was.
  EXPECT_EQ(named, expected);
}

}  // namespace
}  // namespace verify
