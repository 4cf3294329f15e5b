// dmsql run as a user runs it, against a real dmsim process: standard
// output, standard error and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>

#include "dmserver/test_fixture.h"
#include "support/child_process.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

using Outcome = testsupport::ChildRun;

// Runs dmsql with `args`, `input` on its standard input, our environment
// without DM_DSN and with `env` set over it; gives up (and fails the test)
// after 60 s.
Outcome run_dmsql(std::vector<std::string> args, const std::string& input = "",
                  const std::map<std::string, std::string>& env = {}) {
  Outcome r = testsupport::run_child(DMSQL_BIN, std::move(args), {env, {"DM_DSN"}}, input);
  if (!r.started) ADD_FAILURE() << "cannot start dmsql";
  if (r.started && !r.in_time) ADD_FAILURE() << "dmsql did not finish in time";
  return r;
}

// One dmsim per test with an empty schema APP, which the DSN selects.
class DmsqlTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(std::vector<std::string> extra) {
    empty_ = (fs::temp_directory_path() / ("dmsql_empty_" + std::to_string(::getpid()) + ".sql"))
                 .string();
    std::ofstream{empty_};
    std::vector<std::string> args{"--load", "APP=" + empty_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string why;
    sim_ = dmserver::testing::DmsimProcess::start(args, &why);
    ASSERT_TRUE(sim_) << why;
  }
  void TearDown() override { fs::remove(empty_); }

  std::string dsn(const std::string& password) const {
    return "dm://SYSDBA:" + password + "@" + sim_->address() + "?schema=APP";
  }
  std::string dsn() const { return dsn(sim_->password()); }

  Outcome sql(const std::string& text, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"-dm-dsn", dsn(), "-e", text};
    args.insert(args.end(), more.begin(), more.end());
    return run_dmsql(args);
  }

  std::unique_ptr<dmserver::testing::DmsimProcess> sim_;
  std::string empty_;
};

TEST_F(DmsqlTest, ResultIsTabSeparatedWithHeaderNullAndEscapes) {
  // A tab and a line feed inside the literal, a MySQL backslash escape, a
  // NUL byte, NULL, and a name that needs a quote in MySQL.
  auto r =
      sql("select 'a\tb' as x, 'c\\\\d' as y, 'e\nf' as z, NULL as n, char(112, 0, 113) as c, "
          "7 as `order`");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "X\tY\tZ\tN\tC\torder\na\\tb\tc\\\\d\te\\nf\tNULL\tp\\0q\t7\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DmsqlTest, ScriptFromStandardInputInMySqlDialect) {
  const std::string script =
      "-- set up; the comment holds a delimiter\n"
      "CREATE TABLE `items` (id INT, note VARCHAR(40));\n"
      "INSERT INTO `items` VALUES (1, 'semi;colon'), (2, '-- not a comment'), (3, \"dq;\");"
      "  # trailing; comment\n"
      "/* block; comment */ ;;\n"
      "SELECT id, note FROM `items` ORDER BY id DESC LIMIT 2;\n"
      "SELECT COUNT(*) AS n FROM items WHERE note LIKE '%;%'";
  // The DSN comes from the environment this time.
  auto r = run_dmsql({"-v"}, script, {{"DM_DSN", dsn()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ID\tNOTE\n3\tdq;\n2\t-- not a comment\nN\n2\n");
  EXPECT_EQ(r.err, "0 rows affected\n3 rows affected\n");
}

TEST_F(DmsqlTest, EveryResultSetOfABlockIsPrinted) {
  const std::string script =
      "CREATE TABLE t2 (id INT, note VARCHAR(10));\n"
      "INSERT INTO t2 VALUES (1, 'a'), (2, 'b');\n"
      "DELIMITER //\n"
      "BEGIN SELECT id FROM t2 ORDER BY id; SELECT note, id FROM t2 WHERE id = 2; END//\n"
      "BEGIN INSERT INTO t2 VALUES (3, 'c'); END//\n"
      "DELIMITER ;\n"
      "SELECT COUNT(*) AS n FROM t2";
  auto r = run_dmsql({}, script, {{"DM_DSN", dsn()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ID\n1\n2\nNOTE\tID\nb\t2\nN\n3\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DmsqlTest, FailingStatementEndsTheRunWithTheServersError) {
  auto r =
      sql("CREATE TABLE t1 (id INT); INSERT INTO t1 VALUES (1); SELECT id FROM t1;\n\n"
          "SELECT *\n  FROM nosuch; INSERT INTO t1 VALUES (2)");
  EXPECT_EQ(r.status, 1);
  // The rows before the failure, and nothing else: the driver's own
  // diagnostic for the failed query goes to standard error.
  EXPECT_EQ(r.out, "ID\n1\n");
  // Where the failing statement starts, as the mysql client says it.
  EXPECT_THAT(r.err,
              HasSubstr("\ndmsql: at line 3 (statement 4: SELECT * FROM nosuch): Error -2106: "));
  EXPECT_THAT(r.err, HasSubstr("no such table: NOSUCH\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("stack info")));

  auto count = sql("SELECT COUNT(*) AS n FROM t1");
  EXPECT_EQ(count.out, "N\n1\n") << "the statement after the failing one ran";
}

// The server's error text quotes a name the server chose to send back; its
// escape sequences and line feeds reach the terminal as escapes.
TEST_F(DmsqlTest, ServerTextsReachTheTerminalEscaped) {
  auto r = sql("SELECT * FROM `no\x1b[2J\r\n2024/01/01 00:00:00 forged`");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The driver's own diagnostic before it echoes the statement, which is
  // the user's text; the server's message is the line dmsql writes.
  auto line = r.err.substr(r.err.find("dmsql: "));
  EXPECT_EQ(line.substr(line.find(": no such table")),
            ": no such table: no\\x1b[2J\\r\\n2024/01/01 00:00:00 forged\n");
  EXPECT_THAT(line, StartsWith("dmsql: at line 1 (statement 1: SELECT * FROM `no\\x1b[2J "
                               "2024/01/01 00:00:00 forged`): Error -2106: "));

  // A carriage return in a value is escaped like the other separators.
  auto value = sql("SELECT 'a\rb' AS v");
  EXPECT_EQ(value.out, "V\na\\rb\n");
}

TEST_F(DmsqlTest, ForceGoesOnPastErrorsButStillFails) {
  auto r =
      sql("CREATE TABLE t1 (id INT); SELECT * FROM nosuch; selec 1; INSERT INTO t1 VALUES (2);"
          "SELECT id FROM t1",
          {"-force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ID\n2\n");
  // Server texts arrive in the session encoding (UTF-8 here) and read as such.
  EXPECT_THAT(r.err, AllOf(HasSubstr("(statement 2: SELECT * FROM nosuch): Error -2106: "),
                           HasSubstr("(statement 3: selec 1): Error -2007: 语法分析出错")));
}

TEST_F(DmsqlTest, ConnectionFailuresNeverShowThePassword) {
  const std::string secret = "Wr0ng-secret";
  struct Case {
    const char* name;
    std::string dsn;
    const char* error;
  } cases[] = {
      {"wrong password", dsn(secret), "Error -2501: "},
      {"nothing listening", "dm://SYSDBA:" + secret + "@127.0.0.1:1", "Error 6001: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_dmsql({"-dm-dsn", c.dsn, "-e", "select 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("dmsql: connecting to dm://SYSDBA:xxxxx@"));
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(secret)));
  }
}

// Counting to two billion keeps dmsim busy for minutes, so the deadline
// always passes while that statement runs, and seconds after the first one
// ended, however busy the machine.
TEST_F(DmsqlTest, DeadlineEndsASlowRun) {
  auto r =
      sql("select 1 as a; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
          "2000000000) SELECT COUNT(*) FROM c; select 3",
          {"-timeout", "5s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "A\n1\n");
  EXPECT_THAT(r.err, HasSubstr("(statement 2: WITH RECURSIVE"));
  EXPECT_THAT(r.err, HasSubstr("context deadline exceeded"));
  // Not before the deadline, and long before the count would have ended.
  EXPECT_GE(r.took, std::chrono::seconds(5));
  EXPECT_LT(r.took, std::chrono::seconds(50));
}

TEST(DmsqlCommandLine, MalformedCommandLineExitsWithTwoAndHelpWithZero) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"-nosuch"}, 2},
      {{"-e"}, 2},
      {{"-timeout", "soon", "-e", "select 1"}, 2},
      {{"-e", "select 1", "extra"}, 2},
      {{"-h"}, 0},
      {{"--help"}, 0},
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(args.front());
    auto r = run_dmsql(args, "", {{"DM_DSN", "dm://SYSDBA:Usage-secret@127.0.0.1:1"}});
    EXPECT_EQ(r.status, status);
    // Asked for, the listing is the output; after a mistake, the complaint.
    const std::string& listing = status == 0 ? r.out : r.err;
    EXPECT_EQ(status == 0 ? r.err : r.out, "");
    EXPECT_THAT(listing, HasSubstr("Usage of dmsql:\n"));
    // The listing shows the DSN default masked.
    EXPECT_THAT(listing, HasSubstr("(default \"dm://SYSDBA:xxxxx@127.0.0.1:1\")"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("Usage-secret")));
  }
}

TEST(DmsqlCommandTest, HelpAndVersionGoToStandardOutput) {
  for (const char* h : {"-h", "--help"}) {
    auto r = run_dmsql({h});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("Usage of dmsql:\n"));
    EXPECT_THAT(r.out, HasSubstr("-version"));
    EXPECT_EQ(r.err, "");
  }
  auto v = run_dmsql({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_THAT(v.out, ::testing::MatchesRegex("dmsql [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

// An interrupt cancels the statement the server is working on; the run
// ends with 130 long before the statement would have. (A second interrupt
// while the first is handled quits at once: interrupt_test.cpp, where the
// run can be held from ending.)
TEST_F(DmsqlTest, InterruptCancelsTheRunningStatement) {
  const std::string out = empty_ + ".out", err = empty_ + ".err";
  const pid_t pid = testsupport::spawn_child(
      DMSQL_BIN,
      {"-dm-dsn", dsn(), "-e",
       "SELECT 1 AS a; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
       "2000000000) SELECT COUNT(*) FROM c"},
      {{}, {"DM_DSN"}}, out, err);
  ASSERT_GT(pid, 0);
  // Each statement's result is out when the next one starts: once the
  // first is there, the long statement is running.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testsupport::slurp(out) != "A\n1\n" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  auto [status, in_time] =
      testsupport::wait_child(pid, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_TRUE(in_time);
  EXPECT_EQ(status, 130);
  const std::string said = testsupport::slurp(err);
  EXPECT_THAT(said, HasSubstr("dmsql: interrupted, cancelling the running statement"));
  EXPECT_THAT(said, HasSubstr("(statement 2: WITH RECURSIVE"));
  EXPECT_THAT(said, HasSubstr("context canceled"));
  EXPECT_THAT(said, Not(HasSubstr("interrupted again")));
  fs::remove(out);
  fs::remove(err);
}

// DECIMAL, every date-time type and both interval families, stored by a
// DM-dialect script and printed in their text forms.
TEST(DmsqlExactValues, PrintedInTheirTextForms) {
  const std::string script =
      (fs::temp_directory_path() / ("dmsql_exact_" + std::to_string(::getpid()) + ".sql")).string();
  std::ofstream(script)
      << "create table V (ID int, D decimal(38,10), DT date, TM time(6), TS datetime(6), "
         "T2 datetime(9), TTZ time(3) with time zone, TZ datetime(6) with time zone, "
         "YM interval year(2) to month, DS interval day(3) to second(2));\n"
         "insert into V values (1, -1234567890123456789012345678.9012345678, '-0001-05-06', "
         "'23:59:59.999999', '2024-02-29 00:00:00.000001', '9999-12-31 23:59:59.123456789', "
         "'12:30:00.5 +05:30', '2024-05-06 07:08:09 -12:00', "
         "'INTERVAL -''01-06'' YEAR(2) TO MONTH', "
         "'INTERVAL ''123 04:05:06.25'' DAY(3) TO SECOND(2)');\n"
         "insert into V values (2, 0, '0001-01-01', '00:00:00', '0001-01-01 00:00:00', "
         "'2024-05-06 07:08:09', '00:00:00 +14:00', '2024-05-06 07:08:09.5 +14:00', "
         "'INTERVAL ''99-11'' YEAR(2) TO MONTH', 'INTERVAL -''0 00:00:00.01'' DAY(3) TO "
         "SECOND(2)');\n";
  std::string why;
  auto sim = dmserver::testing::DmsimProcess::start({"--load", "APP=" + script}, &why);
  fs::remove(script);
  ASSERT_TRUE(sim) << why;
  const std::string dsn = "dm://SYSDBA:" + sim->password() + "@" + sim->address() + "?schema=APP";
  auto r = run_dmsql(
      {"-dm-dsn", dsn, "-e", "SELECT D, DT, TM, TS, T2, TTZ, TZ, YM, DS FROM V ORDER BY ID"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "D\tDT\tTM\tTS\tT2\tTTZ\tTZ\tYM\tDS\n"
            "-1234567890123456789012345678.9012345678\t-0001-05-06\t23:59:59.999999\t"
            "2024-02-29 00:00:00.000001\t9999-12-31 23:59:59.123456789\t12:30:00.500 +05:30\t"
            "2024-05-06 07:08:09.000000 -12:00\tINTERVAL -'01-06' YEAR(2) TO MONTH\t"
            "INTERVAL '123 04:05:06.25' DAY(3) TO SECOND(2)\n"
            "0\t0001-01-01\t00:00:00.000000\t0001-01-01 00:00:00.000000\t"
            "2024-05-06 07:08:09.000000000\t00:00:00.000 +14:00\t"
            "2024-05-06 07:08:09.500000 +14:00\tINTERVAL '99-11' YEAR(2) TO MONTH\t"
            "INTERVAL -'000 00:00:00.01' DAY(3) TO SECOND(2)\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
