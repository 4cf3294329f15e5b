// The mysql driver against a real MariaDB server named by MYSQL_TEST_DSN
// (scripts/mariadb.sh starts one); skipped when it is not set.
#include "drivers/mysql/driver.h"

#include <gtest/gtest.h>
#include "support/mysql_test_env.h"

#include <cstdlib>
#include <thread>

#include "sqldb/db.h"

namespace drivers::mysql {
namespace {

using sqldb::Context;
using sqldb::DB;
using sqldb::Marker;

// Each test gets a pool opened from MYSQL_TEST_DSN, a passing ping and the rt_driver_test
// database.
class MysqlDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("MYSQL_TEST_DSN");
    // Without a DSN the test is skipped rather than failed.
    if (!dsn || !*dsn) ROWTALLY_SKIP_WITHOUT_MYSQL();
    // Registers the driver before DB::open looks it up by the name "mysql".
    register_driver();
    auto db = DB::open("mysql", dsn);
    ASSERT_TRUE(db) << db.error().text();
    db_ = *db;
    ASSERT_TRUE(db_->ping(ctx_)) << "ping failed";
    ASSERT_TRUE(db_->exec(ctx_, "CREATE DATABASE IF NOT EXISTS rt_driver_test"));
  }
  void TearDown() override {
    // db_ stays empty when SetUp stopped before opening, so there is nothing to close.
    if (db_) (void)db_->close();
  }

  // An optional, because a DB exists only after DB::open succeeds.
  std::optional<DB> db_;
  Context ctx_ = Context::background();
};

TEST_F(MysqlDriverTest, ArgumentsAreBoundNotSpliced) {
  DB& db = *db_;
  ASSERT_TRUE(db.exec(ctx_, "DROP TABLE IF EXISTS rt_driver_test.t"));
  ASSERT_TRUE(
      db.exec(ctx_,
              "CREATE TABLE rt_driver_test.t (id BIGINT, name VARCHAR(20), "
              "note TEXT, raw VARBINARY(8), at DATETIME(6), d DATE, amount DECIMAL(10,2))"));
  // If this value were spliced into the SQL text, its quotes would make the WHERE clause true for
  // every row.
  const std::string evil = "x' OR '1'='1";
  std::string long_note(5000, 'n');
  // The literal DATE is a leap day, so the round trip also checks 29 February.
  ASSERT_TRUE(db.exec(ctx_,
                      "INSERT INTO rt_driver_test.t VALUES (?, ?, ?, ?, '2024-03-05 "
                      "06:07:08.123456', '2024-02-29', 12.50)",
                      1, evil, long_note, sqldb::Bytes{0, 0xff}));
  ASSERT_TRUE(
      db.exec(ctx_, "INSERT INTO rt_driver_test.t VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)"));

  // The quote-laden value matches itself only, as data.
  std::int64_t n = -1;
  ASSERT_TRUE(
      db.query_row(ctx_, "SELECT COUNT(*) FROM rt_driver_test.t WHERE name = ?", evil).scan(n));
  EXPECT_EQ(n, 1);
  // A different name gives a count of 0, so the count of 1 above matched the whole quoted string
  // as data.
  ASSERT_TRUE(
      db.query_row(ctx_, "SELECT COUNT(*) FROM rt_driver_test.t WHERE name = ?", "x").scan(n));
  EXPECT_EQ(n, 0);

  // The same row through the prepared (binary) and the text protocol.
  for (bool prepared : {true, false}) {
    // Only the query with an argument takes the prepared path; both paths must yield the same
    // Value for each column.
    auto rows = prepared
                    ? db.query(ctx_, "SELECT * FROM rt_driver_test.t WHERE id >= ? ORDER BY id", 0)
                    : db.query(ctx_, "SELECT * FROM rt_driver_test.t ORDER BY id");
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_TRUE(rows->next());
    sqldb::Value id, name, note, raw, at, d, amount;
    ASSERT_TRUE(rows->scan(id, name, note, raw, at, d, amount));
    EXPECT_EQ(id, sqldb::Value(std::int64_t{1}));
    EXPECT_EQ(name, sqldb::Value(evil));
    EXPECT_EQ(note, sqldb::Value(long_note));
    EXPECT_EQ(raw, sqldb::Value(sqldb::Bytes{0, 0xff}));
    // DECIMAL arrives as text that keeps its declared scale, "12.50" rather than 12.5.
    EXPECT_EQ(amount, sqldb::Value(std::string("12.50")));
    using namespace std::chrono;
    sqldb::Timestamp want_at;
    // DATETIME(6) keeps its microseconds and is read as a UTC time point.
    want_at.utc =
        sys_days(2024y / March / 5) + hours(6) + minutes(7) + seconds(8) + microseconds(123456);
    EXPECT_EQ(at, sqldb::Value(want_at)) << sqldb::value_text(at);
    sqldb::Timestamp want_d;
    // DATE comes back as a Timestamp at midnight UTC.
    want_d.utc = sys_days(2024y / February / 29);
    EXPECT_EQ(d, sqldb::Value(want_d));

    ASSERT_TRUE(rows->next());
    sqldb::NullString ns;
    sqldb::NullInt64 ni;
    std::int64_t id2 = 0;
    sqldb::Value v;
    // The same NullString and Value receive several NULL columns; NULL into NullInt64 leaves valid
    // false.
    ASSERT_TRUE(rows->scan(id2, ns, ns, v, v, v, ni));
    EXPECT_EQ(id2, 2);
    EXPECT_FALSE(ns.valid);
    EXPECT_FALSE(ni.valid);
    EXPECT_FALSE(rows->next());
    // err() is true once next() has returned false at a clean end of rows.
    EXPECT_TRUE(rows->err());
  }
}

// Server errors read "Error <code> (<state>): <message>" on both the text and the prepared path.
TEST_F(MysqlDriverTest, ServerErrorsCarryCodeAndState) {
  auto r = db_->query(ctx_, "SELECT COUNT(*) FROM rt_driver_test.no_such_table");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Error 1146 (42S02): Table 'rt_driver_test.no_such_table' doesn't exist");
  // The argument sends this query through the prepared path, which must format the same error.
  auto p = db_->query(ctx_, "SELECT COUNT(*) FROM rt_driver_test.no_such_table WHERE 1 = ?", 1);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(),
            "Error 1146 (42S02): Table 'rt_driver_test.no_such_table' doesn't exist");
  // The connection stays usable.
  EXPECT_EQ(db_->stats().open, 1);
  // A statement error keeps the single open connection in the pool, so ping needs no new one.
  EXPECT_TRUE(db_->ping(ctx_));
}

// A 300 ms deadline against SLEEP(20) must end the call early on both paths.
TEST_F(MysqlDriverTest, DeadlineInterruptsABlockedCallAndTheConnectionIsDropped) {
  DB& db = *db_;
  auto [short_ctx, cancel] = ctx_.with_timeout(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  for (bool prepared : {false, true}) {
    auto r = prepared ? db.query(short_ctx, "SELECT SLEEP(?)", 20)
                      : db.query(short_ctx, "SELECT SLEEP(20)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "context deadline exceeded");
    EXPECT_TRUE(r.error().is(Marker::deadline_exceeded));
  }
  // A bound of 5 s for both calls shows the client stopped waiting instead of letting the server
  // finish its sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  cancel();
  // The interrupted connections are closed, not returned to the pool.
  EXPECT_EQ(db.stats().open, 0);
  std::int64_t one = 0;
  // The pool opens a fresh connection for the next query.
  ASSERT_TRUE(db.query_row(ctx_, "SELECT 1").scan(one));
  EXPECT_EQ(one, 1);
}

// With streamResults=true, rows reach the caller as they arrive instead of after the whole result.
TEST_F(MysqlDriverTest, StreamedResultsArriveAsTheServerSendsThem) {
  const std::string dsn = std::getenv("MYSQL_TEST_DSN");
  auto opened = DB::open(
      "mysql", dsn + (dsn.find('?') == std::string::npos ? "?" : "&") + "streamResults=true");
  ASSERT_TRUE(opened) << opened.error().text();
  DB db = *opened;
  // One connection, so the later queries reuse the one whose result was abandoned.
  db.set_max_open_conns(1);
  // Ten rows a second, each too large for the server to hold back in its
  // send buffer: a client that waited for the whole result would not see
  // the first row before its deadline.
  auto [short_ctx, cancel] = ctx_.with_timeout(std::chrono::milliseconds(800));
  auto rows = db.query(
      short_ctx,
      "SELECT seq, REPEAT('x', 65536) FROM rt_driver_test.seq_1_to_100 WHERE SLEEP(0.1) = 0");
  ASSERT_TRUE(rows) << rows.error().text();
  std::int64_t first = 0;
  std::string filler;
  ASSERT_TRUE(rows->next()) << rows->err().error().text();
  ASSERT_TRUE(rows->scan(first, filler));
  EXPECT_EQ(first, 1);
  // Drains rows until the deadline ends the result early.
  while (rows->next()) {
  }
  // err() is false here because the rows stopped at the deadline, not at their end.
  ASSERT_FALSE(rows->err());
  EXPECT_EQ(rows->err().error().text(), "context deadline exceeded");
  cancel();
  // A result closed before its end leaves the connection usable.
  auto more = db.query(ctx_, "SELECT seq FROM rt_driver_test.seq_1_to_100000");
  ASSERT_TRUE(more);
  ASSERT_TRUE(more->next());
  // Closing after one row of a large result must deal with the rest, or the next query on this
  // only connection would fail.
  ASSERT_TRUE(more->close());
  std::int64_t one = 0;
  ASSERT_TRUE(db.query_row(ctx_, "SELECT 1").scan(one));
  EXPECT_EQ(one, 1);
  (void)db.close();
}

// A connection the server killed while idle must be replaced without surfacing an error.
TEST_F(MysqlDriverTest, ServerKilledConnectionIsReplacedTransparently) {
  DB& db = *db_;
  std::int64_t first = 0;
  ASSERT_TRUE(db.query_row(ctx_, "SELECT CONNECTION_ID()").scan(first));
  // One idle connection means the CONNECTION_ID query returned its connection to the pool.
  ASSERT_EQ(db.stats().idle, 1);
  // Kill the idle connection from a second pool.
  auto other = DB::open("mysql", std::getenv("MYSQL_TEST_DSN"));
  ASSERT_TRUE(other);
  // A second pool, so that the kill does not use the connection being killed.
  ASSERT_TRUE(other->exec(ctx_, "KILL CONNECTION " + std::to_string(first)));
  // Wait (bounded) until the server has let go of it.
  for (int i = 0; i < 100; ++i) {
    // Polls up to 100 times, 50 ms apart (about 5 s), until the server's process list no longer
    // shows the id.
    std::int64_t left = 1;
    ASSERT_TRUE(other
                    ->query_row(ctx_,
                                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                                first)
                    .scan(left));
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)other->close();

  std::int64_t second = 0;
  // The pool's idle connection is dead; the query must still succeed on a new one.
  auto r = db.query_row(ctx_, "SELECT CONNECTION_ID()").scan(second);
  ASSERT_TRUE(r) << r.error().text();
  // A different id proves a new connection was opened.
  EXPECT_NE(second, first);
}

TEST_F(MysqlDriverTest, ExpiredDeadlineFailsPingWithoutConnecting) {
  auto db = DB::open("mysql", std::getenv("MYSQL_TEST_DSN"));
  ASSERT_TRUE(db);
  // A zero timeout has already expired when ping is called.
  auto [expired, cancel] = ctx_.with_timeout(std::chrono::nanoseconds(0));
  auto r = db->ping(expired);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  // No connection was opened, so the deadline was checked before dialing.
  EXPECT_EQ(db->stats().open, 0);
  cancel();
}

TEST_F(MysqlDriverTest, UnreachableServerIsAClearError) {
  // Port 1 on loopback, with a 2 s connect timeout bounding the wait.
  auto db = DB::open("mysql", "u:p@tcp(127.0.0.1:1)/?timeout=2s");
  ASSERT_TRUE(db);
  auto r = db->ping(ctx_);
  ASSERT_FALSE(r);
  // The failure is reported in the same "Error <code>" form as server errors.
  EXPECT_NE(r.error().text().find("Error 2002"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace drivers::mysql
