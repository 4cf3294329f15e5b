// The comparison over the SQLite stand-in for DM and a real MariaDB server
// (MYSQL_TEST_DSN; the tests that need it are skipped without it).
#include "comparecounts/compare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "support/mysql_test_env.h"
#include <unistd.h>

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
    schema_ = "rtcc_" + std::to_string(::getpid());
    owner_ = to_upper(schema_);
    cli::set_log_sink([this](std::string_view line) {
      logs_.emplace_back(line.substr(20, line.size() - 21));  // prefix and line feed off
      if (on_log_) on_log_(logs_.back());
    });
  }
  void TearDown() override {
    cli::set_log_sink({});
    if (mysql_) {
      (void)mysql_->exec(ctx_, "DROP DATABASE IF EXISTS " + quote_mysql_identifier(schema_));
      (void)mysql_->close();
    }
    std::filesystem::remove_all(dir_);
  }

  DB dm(const std::string& options = "") {
    auto db = DB::open("dm", "sqlite://" + dir_ + options);
    EXPECT_TRUE(db) << db.error().text();
    return *db;
  }

  // The MySQL side; skips the test when no server is configured.
  bool open_mysql(const std::vector<std::string>& statements) {
    const char* dsn = std::getenv("MYSQL_TEST_DSN");
    if (!dsn || !*dsn) return false;
    auto db = DB::open("mysql", dsn);
    EXPECT_TRUE(db) << db.error().text();
    mysql_ = *db;
    std::string q = quote_mysql_identifier(schema_);
    EXPECT_TRUE(mysql_->exec(ctx_, "DROP DATABASE IF EXISTS " + q));
    EXPECT_TRUE(mysql_->exec(ctx_, "CREATE DATABASE " + q));
    for (const auto& s : statements) {
      auto r = mysql_->exec(ctx_, s);
      EXPECT_TRUE(r) << s << ": " << r.error().text();
    }
    return true;
  }

  void dm_schema(const std::string& owner, const std::vector<std::string>& statements) {
    ASSERT_EQ(testsupport::write_sqlite_schema(dir_, owner, statements), "");
  }

  std::string my(const std::string& table) { return quote_mysql_identifier(schema_) + "." + table; }

  std::string dir_, schema_, owner_;
  std::optional<DB> mysql_;
  Context ctx_ = Context::background();
  std::vector<std::string> logs_;
  std::function<void(const std::string&)> on_log_;
};

#define REQUIRE_MYSQL(...) \
  if (!open_mysql(__VA_ARGS__)) ROWTALLY_SKIP_WITHOUT_MYSQL()

TEST_F(CompareTest, ListingLeavesViewsOutUnlessTheViewQueryFails) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE TABLE \"t_Mixed\"(x)",
                     "CREATE VIEW V1 AS SELECT * FROM T1"});
  dm_schema("OTHER", {"CREATE TABLE ELSEWHERE(x)"});
  auto tables = listDMBaseTables(ctx_, dm(), owner_);
  ASSERT_TRUE(tables) << tables.error().text();
  EXPECT_THAT(*tables, ElementsAre("T1", "t_Mixed"));

  auto unfiltered = listDMBaseTables(ctx_, dm("?noviews=1"), owner_);
  ASSERT_TRUE(unfiltered) << unfiltered.error().text();
  EXPECT_THAT(*unfiltered, ElementsAre("T1", "V1", "t_Mixed"));
}

TEST_F(CompareTest, QuotingDoublesTheQuoteCharacter) {
  EXPECT_EQ(quote_dm_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_mysql_identifier("a`b"), "`a``b`");
}

TEST_F(CompareTest, ComparesInByteOrderWithTheCaseRules) {
  dm_schema(owner_, {"CREATE TABLE b(x)", "INSERT INTO b VALUES (1), (2)", "CREATE TABLE A(x)",
                     "INSERT INTO A VALUES (1), (2), (3)", "CREATE TABLE C(x)",
                     "INSERT INTO C VALUES (1)", "CREATE VIEW V AS SELECT * FROM A"});
  dm_schema("RTCC_EMPTY", {});
  REQUIRE_MYSQL({"CREATE TABLE " + my("a") + " (x INT)",
                 "INSERT INTO " + my("a") + " VALUES (1), (2), (3)",
                 "CREATE TABLE " + my("b") + " (x INT)",
                 "INSERT INTO " + my("b") + " VALUES (1), (2), (3), (4), (5)",
                 "CREATE TABLE " + my("c") + " (x INT)", "INSERT INTO " + my("c") + " VALUES (1)"});
  std::vector<std::string> schemas{schema_, "rtcc_empty"};
  auto results = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_TRUE(results) << results.error().text();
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

  auto missing = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "统计 MySQL 表 " + schema_ +
                                        ".T2 行数失败: Error 1146 (42S02): Table '" + schema_ +
                                        ".t2' doesn't exist");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->text(),
            "Error 1146 (42S02): Table '" + schema_ + ".t2' doesn't exist");

  auto null_count = CompareSchemas(ctx_, dm("?nullcount=1"), *mysql_, schemas);
  ASSERT_FALSE(null_count);
  EXPECT_EQ(null_count.error().text(), "统计 DM 表 " + owner_ + ".T1 行数失败: COUNT(*) 返回 NULL");

  auto [expired, cancel] = ctx_.with_timeout(std::chrono::nanoseconds(0));
  auto listing = CompareSchemas(expired, dm(), *mysql_, schemas);
  cancel();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text(), "列出 DM 表失败(" + owner_ + "): context deadline exceeded");
  EXPECT_TRUE(listing.error().is(sqldb::Marker::deadline_exceeded));

  auto none = CompareSchemas(ctx_, dm(), *mysql_, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "至少需要提供一个 schema");
}

// A catalogue name holding a line feed cannot start a line of its own in
// the log or in an error, and neither can the server's error text quoting it.
TEST_F(CompareTest, HostileTableNamesAreEscapedInLogsAndErrors) {
  dm_schema(owner_, {"CREATE TABLE \"A\tB\"(x)", "INSERT INTO \"A\tB\" VALUES (1)",
                     "CREATE TABLE \"Z\n2024/01/01 00:00:00 forged\"(x)"});
  REQUIRE_MYSQL(
      {"CREATE TABLE " + my("`a\tb`") + " (x INT)", "INSERT INTO " + my("`a\tb`") + " VALUES (1)"});
  std::vector<std::string> schemas{schema_};
  auto results = CompareSchemas(ctx_, dm(), *mysql_, schemas);
  ASSERT_FALSE(results);
  EXPECT_THAT(logs_,
              ElementsAre("开始对比 schema " + owner_, "✔ " + schema_ + ".A\\tB 行数一致: 1"));
  std::string text = results.error().text();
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
  auto results = CompareSchemas(ctx_, dm("?noviews=1"), *mysql_, schemas);
  ASSERT_TRUE(results) << results.error().text();
  EXPECT_THAT(*results, ElementsAre(Result{schema_, "T1", 0, 0}, Result{schema_, "V1", 0, 0}));
}

TEST_F(CompareTest, DeadlinePassingBetweenTablesEndsTheRunUnwrapped) {
  dm_schema(owner_, {"CREATE TABLE T1(x)", "CREATE TABLE T2(x)"});
  REQUIRE_MYSQL({"CREATE TABLE " + my("t1") + " (x INT)", "CREATE TABLE " + my("t2") + " (x INT)"});
  // Generous enough for the first table on a loaded machine.
  auto deadline = Context::Clock::now() + std::chrono::seconds(2);
  auto [ctx, cancel] = ctx_.with_deadline(deadline);
  // The first table's result line is logged after both counts; let the
  // deadline pass right there.
  on_log_ = [&](const std::string& line) {
    if (line.starts_with("✔"))
      std::this_thread::sleep_until(deadline + std::chrono::milliseconds(20));
  };
  std::vector<std::string> schemas{schema_};
  auto results = CompareSchemas(ctx, dm(), *mysql_, schemas);
  cancel();
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().text(), "context deadline exceeded");
  EXPECT_EQ(results.error().cause(), nullptr);
  EXPECT_EQ(std::count_if(logs_.begin(), logs_.end(), [](auto& l) { return l.starts_with("✔"); }),
            1);
}

}  // namespace
}  // namespace comparecounts
