// Runs the rowtally executables and checks stdout, stderr and the exit
// status. Runs that reach MySQL use MYSQL_TEST_DSN and are skipped without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "comparecounts/compare.h"
#include "drivers/mysql/driver.h"
#include "sqldb/db.h"
#include "support/child_process.h"
#include "support/mysql_test_env.h"
#include "support/sqlite_dm/sqlite_schema.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

using Run = testsupport::ChildRun;

// Runs `bin` with `args`; the environment is ours without DM_DSN and
// MYSQL_DSN, with `env` set over it. Killed after 60 s.
Run run(const char* bin, std::vector<std::string> args,
        std::map<std::string, std::string> env = {}) {
  // The caller's map is applied as overrides, and the two DSN names are removed from the inherited
  // environment, so a DSN set where the tests run cannot reach the child. Failures are recorded,
  // not asserted, so the returned run is still checked by the caller.
  Run r = testsupport::run_child(bin, std::move(args), {std::move(env), {"DM_DSN", "MYSQL_DSN"}});
  // ADD_FAILURE is used rather than an ASSERT macro because ASSERT needs a void function. A run
  // that never started or timed out still comes back and fails the later checks too.
  if (!r.started) ADD_FAILURE() << "cannot start " << bin;
  if (r.started && !r.in_time) ADD_FAILURE() << bin << " did not finish in time";
  return r;
}

// Matches the timestamp every log line starts with: a four-digit year, a slash-separated month and
// day, then hh:mm:ss and one space.
constexpr const char* kLogPrefix = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// The one fatal log line, without its prefix.
std::string fatal_text(const Run& r) {
  // In ECMAScript regex, [^]* matches any character, including newline. Together with regex_match
  // and the trailing \n$, stderr must be exactly one prefixed line. Two log lines, or a line
  // without the prefix, fall through to the "unexpected stderr" text.
  static const std::regex line(std::string("^") + kLogPrefix + "([^]*)\n$");
  std::smatch m;
  // The raw stderr is embedded in the returned text, so the caller's failed equality check shows
  // what was actually written.
  if (!std::regex_match(r.err, m, line)) return "unexpected stderr: " + r.err;
  return m[1];
}

TEST(RowtallyCommandTest, HelpPrintsUsageAndExitsZero) {
  // All three help spellings must behave the same: exit 0, nothing on stdout, and the usage text
  // on stderr.
  for (const char* h : {"-h", "-help", "--help"}) {
    auto r = run(ROWTALLY_BIN, {h});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("Usage of rowtally:\n"));
    // Each listed option, with its value hint where it has one, must appear somewhere in the usage
    // text.
    for (const char* opt :
         {"-DM_HOME string", "-diff-only", "-dm-dsn string", "-mysql-dsn string", "-schema value",
          "-timeout duration", "-parallel n", "-format text|json", "-include list", "-exclude list",
          "-keep-going", "-both-sides", "-strict", "-progress", "-version"}) {
      EXPECT_THAT(r.err, HasSubstr(opt));
    }
    EXPECT_THAT(r.err, Not(HasSubstr("Vexlamp")));
  }
}

TEST(RowtallyCommandTest, MalformedCommandLinesExitTwo) {
  // Each case pairs a bad argument list with the first line expected on stderr. Exit status 2
  // separates these parse errors from runtime failures, which exit 1.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope\n"},
      {{"-timeout", "10"},
       "invalid value \"10\" for flag -timeout: time: missing unit in duration \"10\"\n"},
      {{"-schema"}, "flag needs an argument: -schema\n"},
      {{"-diff-only=maybe"}, "invalid boolean value \"maybe\" for -diff-only: parse error\n"},
      {{"-parallel", "0"},
       "invalid value \"0\" for flag -parallel: want a whole number from 1 to 64\n"},
      {{"-format", "xml"}, "invalid value \"xml\" for flag -format: want text or json\n"},
  };
  for (const auto& [args, want] : cases) {
    auto r = run(ROWTALLY_BIN, args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(want));
    // The error line must be followed by the full usage text.
    EXPECT_THAT(r.err, HasSubstr("Usage of rowtally:\n"));
  }
}

TEST(RowtallyCommandTest, UnreachableDmServerFailsThePing) {
  // Port 1 on loopback is expected to refuse the connection. The 5 s timeout bounds the attempt
  // well inside run's 60 s limit.
  auto r = run(ROWTALLY_BIN, {"-schema", "a", "-timeout", "5s"},
               {{"DM_DSN", "dm://SYSDBA:Hidden-pw9@127.0.0.1:1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(fatal_text(r), StartsWith("DM 连通性检测失败: "));
  // The password in the DSN must not be echoed in the error.
  EXPECT_THAT(r.err, Not(HasSubstr("Hidden-pw9")));
}

class RowtallyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("rt_e2e_dm_");
    ASSERT_FALSE(dir_.empty());
    // The process id makes the schema name unique, so concurrent runs against one MySQL server do
    // not collide. owner_, the upper-case form, names the schema on the DM side.
    schema_ = "rte2e_" + std::to_string(::getpid());
    owner_ = comparecounts::to_upper(schema_);
    dm_dsn_ = "sqlite://" + dir_;
  }
  void TearDown() override {
    // Cleanup happens only if open_mysql connected. Errors are ignored so that TearDown still
    // removes the directory.
    if (mysql_) {
      (void)mysql_->exec(ctx_, "DROP DATABASE IF EXISTS `" + schema_ + "`");
      (void)mysql_->close();
    }
    std::filesystem::remove_all(dir_);
  }

  // Returns false without touching anything when MYSQL_TEST_DSN is unset or empty, which is what
  // lets REQUIRE_MYSQL skip the test. Otherwise it recreates the schema from scratch and runs each
  // statement, using EXPECT so every failing statement is reported.
  bool open_mysql(const std::vector<std::string>& statements) {
    const char* dsn = std::getenv("MYSQL_TEST_DSN");
    if (!dsn || !*dsn) return false;
    mysql_dsn_ = dsn;
    drivers::mysql::register_driver();
    auto db = sqldb::DB::open("mysql", dsn);
    EXPECT_TRUE(db);
    mysql_ = *db;
    EXPECT_TRUE(mysql_->exec(ctx_, "DROP DATABASE IF EXISTS `" + schema_ + "`"));
    EXPECT_TRUE(mysql_->exec(ctx_, "CREATE DATABASE `" + schema_ + "`"));
    for (const auto& s : statements) {
      auto r = mysql_->exec(ctx_, s);
      EXPECT_TRUE(r) << s << ": " << r.error().text();
    }
    return true;
  }

  // Only the schema is backtick-quoted. The table name is used as passed.
  std::string t(const std::string& table) { return "`" + schema_ + "`." + table; }

  std::string dir_, schema_, owner_, dm_dsn_, mysql_dsn_;
  std::optional<sqldb::DB> mysql_;
  sqldb::Context ctx_ = sqldb::Context::background();
};

TEST_F(RowtallyRunTest, ExpiredTimeoutFailsTheDmPing) {
  // A zero or negative timeout has already expired, so the DM ping fails with a deadline error
  // before any query runs.
  for (const char* timeout : {"0", "-5s"}) {
    auto r = run(ROWTALLY_SQLITE_DM_BIN, {"-timeout", timeout}, {{"DM_DSN", dm_dsn_}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fatal_text(r), "DM 连通性检测失败: context deadline exceeded");
  }
}

TEST_F(RowtallyRunTest, DsnPrecedence) {
  const std::string bad_dm = "连接 DM 失败: dm(sqlite): invalid DSN, want sqlite://DIR[?options]";
  const std::string unreachable_mysql = "u:p@tcp(127.0.0.1:1)/?timeout=5s";
  // An empty DM_DSN counts as unset: the built-in dm:// default is used,
  // which the stand-in rejects.
  auto empty = run(ROWTALLY_SQLITE_DM_BIN, {}, {{"DM_DSN", ""}});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(fatal_text(empty), bad_dm);
  EXPECT_THAT(empty.err, Not(HasSubstr("Vexlamp")));

  // A set DM_DSN is used; the run gets past DM to the MySQL ping.
  auto set =
      run(ROWTALLY_SQLITE_DM_BIN, {}, {{"DM_DSN", dm_dsn_}, {"MYSQL_DSN", unreachable_mysql}});
  EXPECT_EQ(set.status, 1);
  EXPECT_THAT(fatal_text(set), StartsWith("MySQL 连通性检测失败: Error 2002 (HY000): "));
  EXPECT_THAT(set.err, Not(HasSubstr(":p@")));

  // The option wins over the environment.
  auto option = run(ROWTALLY_SQLITE_DM_BIN, {"-dm-dsn", "nonsense"}, {{"DM_DSN", dm_dsn_}});
  EXPECT_EQ(option.status, 1);
  EXPECT_EQ(fatal_text(option), bad_dm);

  // This DSN has no "/", so it fails to parse before any connection is attempted.
  auto bad_mysql = run(ROWTALLY_SQLITE_DM_BIN, {"-mysql-dsn", "root:secret@tcp(127.0.0.1:3306)"},
                       {{"DM_DSN", dm_dsn_}});
  EXPECT_EQ(bad_mysql.status, 1);
  EXPECT_EQ(fatal_text(bad_mysql),
            "连接 MySQL 失败: invalid DSN: missing the slash separating the database name");
}

// Expands to an if statement. When open_mysql returns false, the test is skipped at that point,
// after the DM side has been written.
#define REQUIRE_MYSQL(...) \
  if (!open_mysql(__VA_ARGS__)) ROWTALLY_SKIP_WITHOUT_MYSQL()

TEST_F(RowtallyRunTest, FullRunsReportAndExitStatus) {
  // write_sqlite_schema returns an empty string on success. The DM side uses the upper-case owner
  // and mixed-case table names, while MySQL uses lower-case names. The report lists lower-case
  // names in order, so orders comes before t_user.
  ASSERT_EQ(testsupport::write_sqlite_schema(
                dir_, owner_,
                {"CREATE TABLE T_User(x)", "INSERT INTO T_User VALUES (1), (2)",
                 "CREATE TABLE ORDERS(x)", "INSERT INTO ORDERS VALUES (1)"}),
            "");
  // A schema with no tables. It is requested below as "rte2e_empty", which shows that a lower-case
  // name on the command line finds the upper-case DM owner.
  ASSERT_EQ(testsupport::write_sqlite_schema(dir_, "RTE2E_EMPTY", {}), "");
  REQUIRE_MYSQL({"CREATE TABLE " + t("t_user") + " (x INT)",
                 "INSERT INTO " + t("t_user") + " VALUES (1), (2)",
                 "CREATE TABLE " + t("orders") + " (x INT)",
                 "INSERT INTO " + t("orders") + " VALUES (1)"});
  std::map<std::string, std::string> env{{"DM_DSN", dm_dsn_}, {"MYSQL_DSN", mysql_dsn_}};

  auto same = run(ROWTALLY_SQLITE_DM_BIN, {"-schema", schema_}, env);
  EXPECT_EQ(same.status, 0) << same.err;
  // The output is a tab-separated header followed by one row per table.
  EXPECT_EQ(same.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ +
                          "\torders\t1\t1\tOK\n" + schema_ + "\tt_user\t2\t2\tOK\n");
  // The all-match message must be the last line on stderr.
  EXPECT_THAT(same.err, MatchesRegex(std::string("(.|\n)*") + kLogPrefix +
                                     "所有指定 schema 的表行数均一致\n"));

  auto empty = run(ROWTALLY_SQLITE_DM_BIN, {"-schema", "rte2e_empty"}, env);
  EXPECT_EQ(empty.status, 0) << empty.err;
  // A schema with no tables still prints the header and exits 0.
  EXPECT_EQ(empty.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n");

  // Adds a row on MySQL only, so t_user now counts 2 on DM and 3 on MySQL.
  ASSERT_TRUE(mysql_->exec(ctx_, "INSERT INTO " + t("t_user") + " VALUES (3)"));
  // With -diff-only, stdout carries only the mismatched tables, and the mismatch makes the exit
  // status 1.
  auto diff = run(ROWTALLY_SQLITE_DM_BIN, {"-schema", schema_, "-diff-only"}, env);
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "存在行数不一致的表:\n" + schema_ + ".t_user\tDM=2\tMySQL=3\n");
  EXPECT_THAT(diff.err,
              HasSubstr(" ================ 行数不一致汇总（共 1 张表） ================\n"));
  EXPECT_THAT(diff.err, HasSubstr("    " + schema_ + ".t_user: DM=2, MySQL=3\n"));

  // A list made only of blanks and a comma yields no schema names, which is fatal.
  auto none = run(ROWTALLY_SQLITE_DM_BIN, {"-schema", " , "}, env);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(fatal_text(none), "至少指定一个 schema");

  // With orders gone from MySQL, counting fails and nothing reaches stdout. The error names the
  // table by its DM spelling, ORDERS.
  ASSERT_TRUE(mysql_->exec(ctx_, "DROP TABLE " + t("orders")));
  auto failed = run(ROWTALLY_SQLITE_DM_BIN, {"-schema", schema_}, env);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("对比失败: 统计 MySQL 表 " + schema_ +
                                    ".ORDERS 行数失败: Error 1146 (42S02): "));
}

}  // namespace
