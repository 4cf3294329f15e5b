// The comparison over the SQLite stand-in for DM and a real MariaDB server
// (MYSQL_TEST_DSN; the tests that need it are skipped without it).
#include "comparecounts/compare.h"
#include "comparecounts/compare_run.h"
#include "comparecounts/name_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "support/mysql_test_env.h"
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "cli/logger.h"
#include "drivers/mysql/driver.h"
#include "support/sqlite_dm/sqlite_dm_driver.h"
#include "support/sqlite_dm/sqlite_schema.h"

namespace comparecounts {
namespace {

using sqldb::Context;
using sqldb::DB;
using ::testing::ElementsAre;

class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::register_sqlite_dm_driver();
    drivers::mysql::register_driver();
    dir_ = testsupport::make_temp_dir("rt_cc_");
    ASSERT_FALSE(dir_.empty());
    // The process id keeps runs that share one MySQL server apart. owner_ is the upper-case form
    // the DM side is created under.
    schema_ = "rtcc_" + std::to_string(::getpid());
    owner_ = to_upper(schema_);
    cli::set_log_sink([this](std::string_view line) {
      // Drops the first 20 bytes and the trailing line feed and keeps the message. on_log_ then
      // sees each stored line, so a test can act at a chosen point in a run.
      logs_.emplace_back(line.substr(20, line.size() - 21));  // prefix and line feed off
      if (on_log_) on_log_(logs_.back());
    });
  }
  void TearDown() override {
    // The sink is cleared so no later logging writes into this fixture's vector.
    cli::set_log_sink({});
    if (mysql_) {
      (void)mysql_->exec(ctx_, "DROP DATABASE IF EXISTS " + quote_mysql_identifier(schema_));
      (void)mysql_->close();
    }
    std::filesystem::remove_all(dir_);
  }

  // options is appended to the URL. The tests use ?noviews=1, which makes the view query fail, and
  // ?nullcount=1, which makes counts come back NULL.
  DB dm(const std::string& options = "") {
    auto db = DB::open("dm", "sqlite://" + dir_ + options);
    EXPECT_TRUE(db) << db.error().text();
    return *db;
  }

  // The MySQL side; skips the test when no server is configured.
  bool open_mysql(const std::vector<std::string>& statements) {
    const char* dsn = std::getenv("MYSQL_TEST_DSN");
    // Returning false lets REQUIRE_MYSQL skip the test.
    if (!dsn || !*dsn) return false;
    auto db = DB::open("mysql", dsn);
    EXPECT_TRUE(db) << db.error().text();
    mysql_ = *db;
    std::string q = quote_mysql_identifier(schema_);
    // Dropping first gives each test an empty database even after an aborted run.
    EXPECT_TRUE(mysql_->exec(ctx_, "DROP DATABASE IF EXISTS " + q));
    EXPECT_TRUE(mysql_->exec(ctx_, "CREATE DATABASE " + q));
    for (const auto& s : statements) {
      auto r = mysql_->exec(ctx_, s);
      EXPECT_TRUE(r) << s << ": " << r.error().text();
    }
    return true;
  }

  void dm_schema(const std::string& owner, const std::vector<std::string>& statements) {
    // An empty returned string means the schema was written.
    ASSERT_EQ(testsupport::write_sqlite_schema(dir_, owner, statements), "");
  }

  // Only the schema is quoted here. A name that needs quoting is passed in backticks already, as
  // the tab-holding name below is.
  std::string my(const std::string& table) { return quote_mysql_identifier(schema_) + "." + table; }

  std::string dir_, schema_, owner_;
  std::optional<DB> mysql_;
  Context ctx_ = Context::background();
  std::vector<std::string> logs_;
  std::function<void(const std::string&)> on_log_;
};

// Variadic, so a brace list holding commas passes through as one argument.
#define REQUIRE_MYSQL(...) \
  if (!open_mysql(__VA_ARGS__)) ROWTALLY_SKIP_WITHOUT_MYSQL()

TEST_F(CompareTest, ListingLeavesViewsOutUnlessTheViewQueryFails) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE TABLE \"t_Mixed\"(x)",
                     "CREATE VIEW V1 AS SELECT * FROM T1"});
  dm_schema("OTHER", {"CREATE TABLE ELSEWHERE(x)"});
  auto tables = listDMBaseTables(ctx_, dm(), owner_);
  ASSERT_TRUE(tables) << tables.error().text();
  // Only base tables of the requested owner appear: the view and the OTHER schema are left out, in
  // byte order.
  EXPECT_THAT(*tables, ElementsAre("T1", "t_Mixed"));

  auto unfiltered = listDMBaseTables(ctx_, dm("?noviews=1"), owner_);
  ASSERT_TRUE(unfiltered) << unfiltered.error().text();
  // When the view query fails the listing keeps everything, the view included.
  EXPECT_THAT(*unfiltered, ElementsAre("T1", "V1", "t_Mixed"));
}

TEST_F(CompareTest, QuotingDoublesTheQuoteCharacter) {
  EXPECT_EQ(quote_dm_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_mysql_identifier("a`b"), "`a``b`");
}

// DM holds A, b and C plus a view; MySQL holds a, b and c. Results follow DM byte order (A, C, b),
// because upper-case letters sort before lower-case ones.
TEST_F(CompareTest, ComparesInByteOrderWithTheCaseRules) {
  dm_schema(owner_, {"CREATE TABLE b(x)", "INSERT INTO b VALUES (1), (2)", "CREATE TABLE A(x)",
                     "INSERT INTO A VALUES (1), (2), (3)", "CREATE TABLE C(x)",
                     "INSERT INTO C VALUES (1)", "CREATE VIEW V AS SELECT * FROM A"});
  // Requested below as rtcc_empty: the lookup upper-cases the name, and a schema with no tables
  // only logs a line.
  dm_schema("RTCC_EMPTY", {});
  REQUIRE_MYSQL({"CREATE TABLE " + my("a") + " (x INT)",
                 "INSERT INTO " + my("a") + " VALUES (1), (2), (3)",
                 "CREATE TABLE " + my("b") + " (x INT)",
                 "INSERT INTO " + my("b") + " VALUES (1), (2), (3), (4), (5)",
                 "CREATE TABLE " + my("c") + " (x INT)", "INSERT INTO " + my("c") + " VALUES (1)"});
  std::vector<std::string> schemas{schema_, "rtcc_empty"};
  auto results = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_TRUE(results) << results.error().text();
  // Result carries the schema as requested and the table as DM spells it, so b shows 2 on DM
  // against 5 on MySQL.
  EXPECT_THAT(*results, ElementsAre(Result{schema_, "A", 3, 3}, Result{schema_, "C", 1, 1},
                                    Result{schema_, "b", 2, 5}));
  EXPECT_THAT(logs_,
              ElementsAre("开始对比 schema " + owner_, "✔ " + schema_ + ".A 行数一致: 3",
                          "✔ " + schema_ + ".C 行数一致: 1",
                          "!!! 行数不一致 !!! " + schema_ + ".b -> DM=2 | MySQL=5",
                          "开始对比 schema RTCC_EMPTY", "schema RTCC_EMPTY 没有需要对比的表"));
}

TEST_F(CompareTest, FailuresArriveWrappedWithTheirCause) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE TABLE T2(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("t1") + " (x INT)"});
  std::vector<std::string> schemas{schema_};

  // T2 is missing on MySQL, and the first failure ends the run. Its text wraps the driver error
  // with the table name, and cause() returns the driver error unwrapped.
  auto missing = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "统计 MySQL 表 " + schema_ +
                                        ".T2 行数失败: Error 1146 (42S02): Table '" + schema_ +
                                        ".t2' doesn't exist");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->text(),
            "Error 1146 (42S02): Table '" + schema_ + ".t2' doesn't exist");

  // A NULL count is an error, never zero.
  auto null_count = CompareSchemas(ctx_, dm("?nullcount=1"), *mysql_, schemas);
  ASSERT_FALSE(null_count);
  EXPECT_EQ(null_count.error().text(), "统计 DM 表 " + owner_ + ".T1 行数失败: COUNT(*) 返回 NULL");

  // A zero timeout is already expired when listing starts. The marker lets callers test the cause
  // without matching text.
  auto [expired, cancel] = ctx_.with_timeout(std::chrono::nanoseconds(0));
  auto listing = CompareSchemas(expired, dm(), *mysql_, schemas);
  cancel();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text(), "列出 DM 表失败(" + owner_ + "): context deadline exceeded");
  EXPECT_TRUE(listing.error().is(sqldb::Marker::deadline_exceeded));

  auto none = CompareSchemas(ctx_, dm(), *mysql_, {});
  ASSERT_FALSE(none);
  // An empty schema list is refused before any query runs.
  EXPECT_EQ(none.error().text(), "至少需要提供一个 schema");
}

// A catalogue name holding a line feed cannot start a line of its own in
// the log or in an error, and neither can the server's error text quoting it.
TEST_F(CompareTest, HostileTableNamesAreEscapedInLogsAndErrors) {
  // One table name holds a tab; the other holds a line feed followed by text laid out like a log
  // line prefix. Only the first exists on MySQL, so counting the second fails.
  dm_schema(owner_, {"CREATE TABLE \"A\tB\"(x)", "INSERT INTO \"A\tB\" VALUES (1)",
                     "CREATE TABLE \"Z\n2024/01/01 00:00:00 forged\"(x)"});
  REQUIRE_MYSQL(
      {"CREATE TABLE " + my("`a\tb`") + " (x INT)", "INSERT INTO " + my("`a\tb`") + " VALUES (1)"});
  std::vector<std::string> schemas{schema_};
  auto results = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_FALSE(results);
  // The tab is logged as \t, and the failing table gets no line of its own.
  EXPECT_THAT(logs_,
              ElementsAre("开始对比 schema " + owner_, "✔ " + schema_ + ".A\\tB 行数一致: 1"));
  std::string text = results.error().text();
  // Neither the name nor the server's error text quoting it leaves a raw line feed.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("统计 MySQL 表 " + schema_ +
                               ".Z\\n2024/01/01 00:00:00 forged 行数失败: Error 1146"))
      << text;
}

TEST_F(CompareTest, FailedViewQueryKeepsEveryTable) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE VIEW V1 AS SELECT * FROM T1"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("t1") + " (x INT)",
                 "CREATE VIEW " + my("v1") + " AS SELECT * FROM " + my("t1")});
  std::vector<std::string> schemas{schema_};
  // With the view query failing, V1 is counted like a table. On MySQL v1 is a view, so its count
  // works too, and both show 0.
  auto results = CompareSchemas(ctx_, dm("?noviews=1"), *mysql_, schemas);
  ASSERT_TRUE(results) << results.error().text();
  EXPECT_THAT(*results, ElementsAre(Result{schema_, "T1", 0, 0}, Result{schema_, "V1", 0, 0}));
}

// A deadline that passes between tables ends the run with the bare context error: no table
// wrapping and no cause.
TEST_F(CompareTest, DeadlinePassingBetweenTablesEndsTheRunUnwrapped) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE TABLE T2(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("t1") + " (x INT)", "CREATE TABLE " + my("t2") + " (x INT)"});
  // Generous enough for the first table on a loaded machine.
  auto deadline = Context::Clock::now() + std::chrono::seconds(2);
  auto [ctx, cancel] = ctx_.with_deadline(deadline);
  // The first table's result line is logged after both counts; let the
  // deadline pass right there.
  on_log_ = [&](const std::string& line) {
    // Blocks the logging call past the deadline once the first table's result line is logged, so
    // the second table starts with an expired context.
    if (line.starts_with("✔"))
      std::this_thread::sleep_until(deadline + std::chrono::milliseconds(20));
  };
  std::vector<std::string> schemas{schema_};
  auto results = CompareSchemas(ctx, dm(), *mysql_, schemas);
  cancel();
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().text(), "context deadline exceeded");
  EXPECT_EQ(results.error().cause(), nullptr);
  // Exactly one result line proves the second table was never logged.
  EXPECT_EQ(std::count_if(logs_.begin(), logs_.end(), [](auto& l) { return l.starts_with("✔"); }),
            1);
}

TEST(NameFilterTest, WildcardsIgnoreCaseAndADotAddsTheSchema) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  };
  // '*' matches any run, '?' exactly one character, case is ignored, and the whole text must
  // match: "t?" fails on T12 and "x" on xy. An empty pattern does not match "x".
  const Case cases[] = {
      {"orders", "ORDERS", true},
      {"ord*", "Orders_2024", true},
      {"*_log", "audit_LOG", true},
      {"t?", "T1", true},
      {"t?", "T12", false},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "x", false},
      {"**x", "abx", true},
      {"x", "xy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
  }
  // The first list includes and the second excludes. A dotted pattern tests schema and table
  // together.
  NameFilter f{{"Demo.cust*", "ORDERS"}, {"*_BAK"}};
  EXPECT_TRUE(f.passes("demo", "CustomerOrders"));
  EXPECT_TRUE(f.passes("other", "orders"));
  EXPECT_FALSE(f.passes("other", "CustomerOrders"));  // the dotted pattern names demo
  EXPECT_FALSE(f.passes("demo", "customer_bak"));     // excluded wins
  EXPECT_FALSE(f.passes("demo", "items"));
  // An empty include list passes everything not excluded.
  EXPECT_TRUE((NameFilter{{}, {"x"}}).passes("s", "y"));
}

// Runs Compare with CompareOptions over the fixture's schema and returns the whole Comparison, not
// just the Result list.
class CompareRunTest : public CompareTest {
 protected:
  // Twelve tables on both sides; T03 and T07 differ.
  void twelve_tables() {
    std::vector<std::string> dm_sql, my_sql;
    for (int i = 1; i <= 12; ++i) {
      const std::string name = fmt::format("T{:02}", i);
      // Rows cycle 1, 2, 3, 0 with i. T03 and T07 get one extra MySQL row, so T03 has 3 on DM and
      // 4 on MySQL.
      const int rows = i % 4;
      dm_sql.push_back("CREATE TABLE " + name + "(x)");
      my_sql.push_back("CREATE TABLE " + my(to_lower(name)) + " (x INT)");
      for (int r = 0; r < rows; ++r) dm_sql.push_back("INSERT INTO " + name + " VALUES (1)");
      for (int r = 0; r < rows + (i == 3 || i == 7); ++r) {
        my_sql.push_back("INSERT INTO " + my(to_lower(name)) + " VALUES (1)");
      }
    }
    dm_schema(owner_, dm_sql);
    // Kept for REQUIRE_MYSQL, which must run after the DM side is written.
    statements_ = my_sql;
  }
  sqldb::Result<Comparison> run(const CompareOptions& options, const std::string& dm_options = "") {
    // Cleared so each run's log can be compared on its own.
    logs_.clear();
    std::vector<std::string> schemas{schema_};
    return Compare(ctx_, dm(dm_options), *mysql_, schemas, options);
  }
  std::vector<std::string> statements_;
};

TEST_F(CompareRunTest, ParallelCountsKeepTheSequentialOrderOfLogAndResults) {
  twelve_tables();
  REQUIRE_MYSQL(statements_);
  auto sequential = run({});
  ASSERT_TRUE(sequential) << sequential.error().text();
  const auto sequential_logs = logs_;
  ASSERT_EQ(sequential->tables.size(), 12u);
  // One start line plus one line per table: 1 + 12.
  EXPECT_EQ(sequential_logs.size(), 13u);
  for (int parallel : {2, 4, 8}) {
    // Options left out keep their defaults.
    auto concurrent = run({.parallel = parallel});
    ASSERT_TRUE(concurrent) << concurrent.error().text();
    // However many tables run at once, the log comes out in the sequential order.
    EXPECT_EQ(logs_, sequential_logs) << parallel;
    ASSERT_EQ(concurrent->tables.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(concurrent->tables[i].counts, sequential->tables[i].counts) << i;
    }
  }
}

TEST_F(CompareRunTest, ParallelFailureEndsWithTheSequentialErrorAndNoLineForTheTable) {
  twelve_tables();
  REQUIRE_MYSQL(statements_);
  // Without t06, its MySQL count fails.
  ASSERT_TRUE(mysql_->exec(ctx_, "DROP TABLE " + my("t06")));
  auto sequential = run({});
  ASSERT_FALSE(sequential);
  const auto sequential_logs = logs_;
  auto concurrent = run({.parallel = 4});
  ASSERT_FALSE(concurrent);
  // The parallel run reports the same first failure, T06, even when workers further along have
  // finished.
  EXPECT_EQ(concurrent.error().text(), sequential.error().text());
  EXPECT_THAT(concurrent.error().text(),
              ::testing::StartsWith("统计 MySQL 表 " + schema_ + ".T06"));
  // What is logged is the sequential log up to some table before T06.
  ASSERT_LE(logs_.size(), sequential_logs.size());
  // The parallel log is a prefix of the sequential one. No line names T06, because without
  // keep_going a failure is returned, not logged.
  for (std::size_t i = 0; i < logs_.size(); ++i) EXPECT_EQ(logs_[i], sequential_logs[i]);
  for (const auto& line : logs_) EXPECT_EQ(line.find("T06"), std::string::npos) << line;
}

TEST_F(CompareRunTest, KeepGoingReportsTheFailedTableAndGoesOn) {
  dm_schema(owner_, {"CREATE TABLE A(x)", "INSERT INTO A VALUES (1)", "CREATE TABLE GONE(x)",
                     "CREATE TABLE Z(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("a") + " (x INT)", "INSERT INTO " + my("a") + " VALUES (1)",
                 "CREATE TABLE " + my("z") + " (x INT)"});
  for (int parallel : {1, 3}) {
    // keep_going turns GONE's missing MySQL table into a failed entry. The run succeeds and logs
    // the error in that table's place.
    auto r = run({.parallel = parallel, .keep_going = true});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->tables.size(), 3u);
    const TableResult& gone = r->tables[1];
    EXPECT_EQ(gone.outcome, Outcome::failed);
    EXPECT_TRUE(gone.dm_counted);
    EXPECT_FALSE(gone.mysql_counted);
    EXPECT_EQ(gone.error, "统计 MySQL 表 " + schema_ +
                              ".GONE 行数失败: Error 1146 (42S02): Table '" + schema_ +
                              ".gone' doesn't exist");
    EXPECT_TRUE(r->tables[2].matches());
    EXPECT_THAT(logs_, ElementsAre("开始对比 schema " + owner_, "✔ " + schema_ + ".A 行数一致: 1",
                                   gone.error, "✔ " + schema_ + ".Z 行数一致: 0"));
  }
  // A failed DM count leaves MySQL uncounted too.
  auto dm_failing = run({.keep_going = true}, "?nullcount=1");
  // When the DM count fails, MySQL is never counted: every entry has both sides uncounted.
  ASSERT_TRUE(dm_failing) << dm_failing.error().text();
  for (const TableResult& t : dm_failing->tables) {
    EXPECT_EQ(t.outcome, Outcome::failed);
    EXPECT_FALSE(t.dm_counted);
    EXPECT_FALSE(t.mysql_counted);
    EXPECT_EQ(t.error,
              "统计 DM 表 " + owner_ + "." + t.counts.Table + " 行数失败: COUNT(*) 返回 NULL");
  }
}

// MariaDB on Linux keeps table names case-sensitive: a table created as
// CustomerOrders is not found as customerorders.
TEST_F(CompareRunTest, MySqlTableInAnotherCaseIsFoundThroughTheCatalogue) {
  // The DM name is quoted to keep its case, and MySQL gets the same spelling.
  dm_schema(owner_, {"CREATE TABLE \"CustomerOrders\"(x)",
                     "INSERT INTO \"CustomerOrders\" VALUES (1)", "CREATE TABLE plain(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("CustomerOrders") + " (x INT)",
                 "INSERT INTO " + my("CustomerOrders") + " VALUES (1), (2)",
                 "CREATE TABLE " + my("plain") + " (x INT)"});
  auto probe = mysql_->exec(ctx_, "SELECT COUNT(*) FROM " + my("customerorders"));
  // If the lower-case name resolves, the server folds case and the catalogue lookup cannot be
  // shown.
  if (probe) GTEST_SKIP() << "this MySQL server folds table names to lower case";
  std::vector<std::string> schemas{schema_};
  auto results = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_TRUE(results) << results.error().text();
  // The name is found through the catalogue, so the counts are 1 against 2, not a missing-table
  // error.
  EXPECT_THAT(*results,
              ElementsAre(Result{schema_, "CustomerOrders", 1, 2}, Result{schema_, "plain", 0, 0}));

  // Two MySQL tables that differ only in case: neither is guessed.
  ASSERT_TRUE(mysql_->exec(ctx_, "CREATE TABLE " + my("CUSTOMERORDERS") + " (x INT)"));
  // Two candidates that differ only in case fail the table, listing both names in byte order.
  auto ambiguous = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().text(),
            "统计 MySQL 表 " + schema_ +
                ".CustomerOrders 行数失败: MySQL 中有多张表的名称与 CustomerOrders 只差大小写: "
                "CUSTOMERORDERS, CustomerOrders");
}

TEST_F(CompareRunTest, BothSidesListsMySqlOnlyBaseTablesAfterTheDmOnes) {
  dm_schema(owner_, {"CREATE TABLE \"Mixed\"(x)", "CREATE TABLE B(x)"});
  dm_schema("RTCC_DMEMPTY", {});
  REQUIRE_MYSQL({"CREATE TABLE " + my("Mixed") + " (x INT)", "CREATE TABLE " + my("b") + " (x INT)",
                 "CREATE TABLE " + my("extra") + " (x INT)",
                 "INSERT INTO " + my("extra") + " VALUES (1), (2)",
                 "CREATE TABLE " + my("Another") + " (x INT)",
                 "CREATE VIEW " + my("v_extra") + " AS SELECT * FROM " + my("extra")});
  auto r = run({.both_sides = true});
  ASSERT_TRUE(r) << r.error().text();
  // DM tables come first (B, Mixed), then the MySQL-only base tables in byte order (Another,
  // extra). The view v_extra is not listed.
  ASSERT_EQ(r->tables.size(), 4u);
  EXPECT_EQ(r->tables[0].counts.Table, "B");
  EXPECT_EQ(r->tables[1].counts.Table, "Mixed");
  EXPECT_TRUE(r->tables[1].matches());
  // A MySQL-only table shows 0 for DM, with dm_counted false and the missing_dm outcome.
  EXPECT_EQ(r->tables[2].counts, (Result{schema_, "Another", 0, 0}));
  EXPECT_EQ(r->tables[2].outcome, Outcome::missing_dm);
  EXPECT_FALSE(r->tables[2].dm_counted);
  EXPECT_EQ(r->tables[3].counts, (Result{schema_, "extra", 0, 2}));
  EXPECT_EQ(logs_.back(), "!!! 仅 MySQL 有此表 !!! " + schema_ + ".extra -> MySQL=2");

  // Filtered out on both sides alike.
  auto filtered = run({.filter = {{}, {"ext*", "b"}}, .both_sides = true});
  ASSERT_TRUE(filtered) << filtered.error().text();
  ASSERT_EQ(filtered->tables.size(), 2u);
  EXPECT_EQ(filtered->tables[0].counts.Table, "Mixed");
  EXPECT_EQ(filtered->tables[1].counts.Table, "Another");
}

TEST_F(CompareRunTest, StrictMakesAnEmptyDmSchemaADifference) {
  dm_schema(owner_, {});
  REQUIRE_MYSQL({"CREATE TABLE " + my("t1") + " (x INT)", "CREATE TABLE " + my("t2") + " (x INT)",
                 "CREATE VIEW " + my("v1") + " AS SELECT * FROM " + my("t1")});
  auto lenient = run({});
  ASSERT_TRUE(lenient);
  EXPECT_TRUE(lenient->empty_on_dm.empty());
  // Without strict, an empty DM schema is only logged.
  EXPECT_EQ(logs_.back(), "schema " + owner_ + " 没有需要对比的表");

  auto strict = run({.strict = true});
  ASSERT_TRUE(strict) << strict.error().text();
  EXPECT_TRUE(strict->tables.empty());
  ASSERT_EQ(strict->empty_on_dm.size(), 1u);
  EXPECT_EQ(strict->empty_on_dm[0].schema, schema_);
  // The MySQL side counts its two base tables; the view is not counted.
  EXPECT_EQ(strict->empty_on_dm[0].mysql_tables, 2);
  EXPECT_EQ(logs_.back(), "!!! schema " + owner_ + " 在 DM 中没有表，MySQL 中有 2 张表 !!!");

  // Filters decide what "has tables" means.
  auto none_left = run({.filter = {{"nothing*"}, {}}, .strict = true});
  // An include filter that no MySQL table passes leaves nothing to miss, so no empty schema is
  // reported.
  ASSERT_TRUE(none_left);
  EXPECT_TRUE(none_left->empty_on_dm.empty());
}

TEST_F(CompareRunTest, FiltersDecideWhatIsCountedWhateverTheCase) {
  dm_schema(owner_, {"CREATE TABLE \"Orders\"(x)", "CREATE TABLE ORDER_ITEMS(x)",
                     "CREATE TABLE AUDIT_LOG(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("orders") + " (x INT)",
                 "CREATE TABLE " + my("order_items") + " (x INT)"});
  // audit_log is missing on MySQL: counting it would fail the run.
  auto r = run({.filter = {{"order*", schema_ + ".AUDIT*"}, {"*_LOG"}}});
  // order* matches Orders and ORDER_ITEMS whatever the case. AUDIT_LOG passes the dotted include
  // but *_LOG excludes it, and exclusion wins.
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->tables.size(), 2u);
  // In byte order ORDER_ITEMS comes before Orders, because 'R' sorts before 'r'.
  EXPECT_EQ(r->tables[0].counts.Table, "ORDER_ITEMS");
  EXPECT_EQ(r->tables[1].counts.Table, "Orders");
}

}  // namespace
}  // namespace comparecounts
