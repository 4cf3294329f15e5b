// DECIMAL, date-time and interval values between the driver and dmsim in
// their own wire forms, in both row layouts: written by literals and by
// bound arguments, read back as text unchanged; and the session's date
// formats, changed by statement, applied to what the driver reads.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dm/dm_driver.h"
#include "dm/errors/dm_error.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_interval.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"

namespace {

using dmserver::testing::DmsimProcess;

const char* kTable =
    "create table T (ID int, D decimal(38,10), DT date, TM time(6), TS datetime(6), "
    "TZ datetime with time zone, YM interval year to month, DS interval day to second)";

std::vector<std::string> row_text(sqldb::Rows& rows) {
  std::vector<std::string> out(7);
  if (!rows.next()) {
    ADD_FAILURE() << "no row";
    return out;
  }
  auto s = rows.scan(out[0], out[1], out[2], out[3], out[4], out[5], out[6]);
  if (!s) ADD_FAILURE() << s.error().text();
  return out;
}

template <typename T>
sqldb::Value own(T v) {
  return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(std::make_shared<T>(std::move(v))));
}

// dmsim started with `args`, and a pool of driver connections to it
// opened with the DSN options `query`; with `one_session` the pool keeps a
// single connection, so that session settings hold for every statement.
// Fails the test when either does not come up; check with
// ASSERT_NO_FATAL_FAILURE.
struct SimDb {
  std::unique_ptr<DmsimProcess> sim;
  std::optional<sqldb::DB> db;

  void open(std::vector<std::string> args, const std::string& query = "",
            bool one_session = false) {
    dm::registerDmDriver();
    std::string why;
    sim = DmsimProcess::start(std::move(args), &why);
    ASSERT_TRUE(sim) << why;
    auto opened =
        sqldb::DB::open("dm", "dm://SYSDBA:" + sim->password() + "@" + sim->address() + query);
    ASSERT_TRUE(opened) << opened.error().text();
    db.emplace(std::move(*opened));
    if (one_session) db->set_max_open_conns(1);
  }
};

// The DSN options of a layout: the row layout, or the bulk layout.
class ExactValues : public ::testing::TestWithParam<const char*> {};

TEST_P(ExactValues, WrittenByLiteralsAndArgumentsReadBackUnchanged) {
  SimDb s;
  ASSERT_NO_FATAL_FAILURE(s.open({"--time-zone", "+08:00"}, GetParam()));
  sqldb::DB& db = *s.db;
  const auto ctx = sqldb::Context::background();
  auto created = db.exec(ctx, kTable);
  ASSERT_TRUE(created) << created.error().text();

  // 30 digits: more than SQLite keeps of a number it reads itself.
  const std::vector<std::string> literal = {"-98765432109876543210.0123456789",
                                            "2024-02-29",
                                            "07:08:09.123456",
                                            "0001-01-01 00:00:00.000001",
                                            "2024-05-06 07:08:09.500000 -12:00",
                                            "INTERVAL -'01-06' YEAR(2) TO MONTH",
                                            "INTERVAL '03 04:05:06.000249' DAY(2) TO SECOND(6)"};
  auto inserted = db.exec(ctx, "insert into T values (1, " + literal[0] + ", '" + literal[1] +
                                   "', '" + literal[2] + "', '" + literal[3] + "', '" + literal[4] +
                                   "', '" + "INTERVAL -''01-06'' YEAR(2) TO MONTH', '" +
                                   "INTERVAL ''03 04:05:06.000249'' DAY(2) TO SECOND(6)')");
  ASSERT_TRUE(inserted) << inserted.error().text();

  const std::string digits38 = "-1234567890123456789012345678.9012345678";
  const std::vector<std::string> bound = {digits38,
                                          "9999-12-31",
                                          "23:59:59.999999",
                                          "9999-12-31 23:59:59.999999",
                                          "2024-05-06 07:08:09.000001 +14:00",
                                          "INTERVAL '99-11' YEAR(2) TO MONTH",
                                          "INTERVAL -'99 23:59:59.999999' DAY(2) TO SECOND(6)"};
  std::vector<sqldb::Value> args = {sqldb::Value(std::int64_t{2}),
                                    own(*dm::types::NewDecimalFromString(digits38)),
                                    sqldb::Value(bound[1]),
                                    sqldb::Value(bound[2]),
                                    sqldb::Value(bound[3]),
                                    sqldb::Value(bound[4]),
                                    own(*dm::types::NewDmIntervalYMByString(bound[5])),
                                    own(*dm::types::NewDmIntervalDTByString(bound[6]))};
  auto put = db.exec_values(ctx, "insert into T values (?, ?, ?, ?, ?, ?, ?, ?)", args);
  ASSERT_TRUE(put) << put.error().text();

  auto rows = db.query(ctx, "select D, DT, TM, TS, TZ, YM, DS from T order by ID");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(row_text(*rows), literal);
  // dmsim types each marker with its column, so the driver brings a bound
  // value with a zone to the client's zone (+08:00 by the DSN): the same
  // point in time.
  std::vector<std::string> bound_read = bound;
  bound_read[4] = "2024-05-06 01:08:09.000001 +08:00";
  EXPECT_EQ(row_text(*rows), bound_read);

  // A date-time column arrives as a date-time value, not as text.
  sqldb::Value ts;
  auto one = db.query_row(ctx, "select TS from T where ID = 1").scan(ts);
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const sqldb::CustomValue>>(ts));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExactValues,
                         ::testing::Values("?timeZone=480", "?timeZone=480&isBdtaRS=true"));

TEST(SessionDateFormats, ChangedByStatementAppliedToText) {
  // One connection: the formats belong to the session that set them.
  SimDb s;
  ASSERT_NO_FATAL_FAILURE(s.open({"--time-zone", "+08:00"}, "", /*one_session=*/true));
  sqldb::DB& db = *s.db;
  const auto ctx = sqldb::Context::background();
  for (const char* sql :
       {"create table F (DT date, TS datetime(6), TM time)",
        "insert into F values ('2024-05-06', '2024-05-06 13:08:09.123456', '00:30:00')"}) {
    auto done = db.exec(ctx, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
  }
  auto read = [&] {
    std::vector<std::string> out(3);
    auto got = db.query_row(ctx, "select DT, TS, TM from F").scan(out[0], out[1], out[2]);
    if (!got) ADD_FAILURE() << got.error().text();
    return out;
  };
  EXPECT_EQ(read(),
            (std::vector<std::string>{"2024-05-06", "2024-05-06 13:08:09.123456", "00:30:00"}));
  for (const char* sql : {"alter session set nls_date_format = 'YYYY/MM/DD'",
                          "alter session set nls_timestamp_format = 'DD.MM.YYYY HH:MI:SS.FF3 AM'",
                          "alter session set nls_time_format = 'HH12:MI AM'"}) {
    auto done = db.exec(ctx, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
  }
  EXPECT_EQ(read(),
            (std::vector<std::string>{"2024/05/06", "06.05.2024 01:08:09.123 下午", "12:30 上午"}));
  for (const char* sql : {"alter session set nls_date_language = 'ENGLISH'",
                          "alter session set nls_date_format = 'DD MONTH YYYY'"}) {
    auto done = db.exec(ctx, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
  }
  EXPECT_EQ(read(),
            (std::vector<std::string>{"06 MAY 2024", "06.05.2024 01:08:09.123 PM", "12:30 AM"}));
  // A setting dmsim does not know is refused, and changes nothing.
  EXPECT_FALSE(db.exec(ctx, "alter session set nls_sort = 'BINARY'"));
  EXPECT_EQ(read()[0], "06 MAY 2024");
}

// A marker of a plain INSERT is described with its column's type, so the
// driver reads a bound text for a DATE column with the session's pattern.
TEST(SessionDateFormats, BoundTextParsedWithTheSessionPattern) {
  SimDb s;
  ASSERT_NO_FATAL_FAILURE(s.open({}, "", /*one_session=*/true));
  sqldb::DB& db = *s.db;
  const auto ctx = sqldb::Context::background();
  for (const char* sql :
       {"create table P (ID int, DT date)", "alter session set nls_date_format = 'YYYY/MM/DD'"}) {
    auto done = db.exec(ctx, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
  }
  auto insert = [&](const char* sql, std::int64_t id, std::string date) {
    const std::vector<sqldb::Value> args = {sqldb::Value(id), sqldb::Value(std::move(date))};
    return db.exec_values(ctx, sql, args);
  };
  auto put = insert("insert into P (ID, DT) values (?, ?)", 1, "2024/03/05");
  ASSERT_TRUE(put) << put.error().text();
  auto bad = insert("insert into P values (?, ?)", 2, "March 5, 2024");
  ASSERT_FALSE(bad);
  const dm::DmError* err = dm::as_dm_error(bad.error());
  ASSERT_NE(err, nullptr) << bad.error().text();
  EXPECT_EQ(err->ErrCode, dm::ECGO_INVALID_DATETIME_FORMAT.code) << bad.error().text();

  // Read back with the plain text form, and as a value with its fields.
  auto reset = db.exec(ctx, "alter session set nls_date_format = 'YYYY-MM-DD'");
  ASSERT_TRUE(reset) << reset.error().text();
  std::string text;
  sqldb::Value value;
  std::int64_t count = 0;
  auto got = db.query_row(ctx, "select DT, DT, (select count(*) from P) from P where ID = 1")
                 .scan(text, value, count);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(text, "2024-03-05");
  EXPECT_EQ(count, 1);
  const auto* held = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&value);
  ASSERT_NE(held, nullptr);
  const auto* ts = dynamic_cast<const dm::types::DmTimestamp*>(held->get());
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->dt.year, 2024);
  EXPECT_EQ(ts->dt.month, 3);
  EXPECT_EQ(ts->dt.day, 5);
}

}  // namespace
