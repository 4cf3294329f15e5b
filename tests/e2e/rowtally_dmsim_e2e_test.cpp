// rowtally run as a user runs it, against a real dmsim process and the
// MariaDB named by MYSQL_TEST_DSN: stdout, stderr and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "drivers/mysql/driver.h"
#include "sqldb/db.h"
#include "dmsim_process.h"
#include "mariadb_fixture.h"
#include "support/child_process.h"
#include "support/mysql_test_env.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr const char* kLogPrefix = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

using Run = testsupport::ChildRun;
using e2e::Dmsim;
using e2e::kPassword;
using testsupport::slurp;

Run run_rowtally(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
  Run r = testsupport::run_child(ROWTALLY_BIN, std::move(args), {env, {"DM_DSN", "MYSQL_DSN"}});
  if (!r.started) ADD_FAILURE() << "cannot start rowtally";
  if (r.started && !r.in_time) ADD_FAILURE() << "rowtally did not finish in time";
  return r;
}

// The last log line (the fatal one), without its prefix.
std::string fatal_text(const Run& r) {
  static const std::regex line(std::string("(^|\n)") + kLogPrefix + "([^\n]*)\n$");
  std::smatch m;
  if (!std::regex_search(r.err, m, line)) return "unexpected stderr: " + r.err;
  return m[2];
}

// The log without its time prefixes, so that two runs compare line by line.
std::string unstamped(const std::string& err) {
  static const std::regex prefix(std::string("(^|\n)") + kLogPrefix);
  return std::regex_replace(err, prefix, "$1");
}

// The tool's own log lines, unstamped, without the driver's diagnostic
// blocks in between: work cancelled after a failure in a parallel run
// writes some that the sequential run, which never starts that work, has not.
std::string log_lines(const std::string& err) {
  static const std::regex stamped(std::string("^") + kLogPrefix + "(.*)$");
  std::string out, line;
  std::istringstream in(err);
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, stamped)) out += std::string(m[1]) + "\n";
  }
  return out;
}

// Runs rowtally with its standard error on a pseudo-terminal (standard
// output in a file) and returns what the terminal received.
std::string run_on_terminal(const std::string& dir, std::vector<std::string> args,
                            const std::map<std::string, std::string>& env) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  const std::string slave = ::ptsname(master);
  std::string seen;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(n));
  });
  // The slave stays open here until the child has ended, so the reader
  // never sees a hang-up in between.
  const int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  const pid_t pid = testsupport::spawn_child(
      ROWTALLY_BIN, std::move(args), {env, {"DM_DSN", "MYSQL_DSN"}}, dir + "/tty.out", slave);
  if (pid > 0)
    testsupport::wait_child(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(keep);
  reader.join();
  ::close(master);
  return seen;
}

// The DM side of every run: three base tables (one empty, one with a
// mixed-case name) and a view, which must be left out.
constexpr const char* kDmScript = R"(
CREATE TABLE ORDERS (ID INT, NOTE VARCHAR(32));
INSERT INTO ORDERS VALUES (1, 'a'), (2, 'b'), (3, 'c');
CREATE TABLE "MixedCase" (ID INT);
INSERT INTO "MixedCase" VALUES (7);
CREATE TABLE EMPTY_T (ID INT);
CREATE VIEW V_ORDERS AS SELECT ID FROM ORDERS;
)";

class RowtallyDmsimTest : public e2e::MariaDbTest {
 protected:
  RowtallyDmsimTest() : MariaDbTest("rt_dmsim_dir", "rtdm") {}

  void SetUp() override {
    MariaDbTest::SetUp();
    std::ofstream(dir_ + "/dm.sql") << kDmScript;
    if (!mysql_ || HasFatalFailure()) return;
    my({"CREATE TABLE " + t("orders") + " (id INT, note VARCHAR(32))",
        "INSERT INTO " + t("orders") + " VALUES (1, 'a'), (2, 'b'), (3, 'c')",
        "CREATE TABLE " + t("mixedcase") + " (id INT)",
        "INSERT INTO " + t("mixedcase") + " VALUES (7)",
        "CREATE TABLE " + t("empty_t") + " (id INT)"});
  }

  std::vector<std::string> load() const { return {"--load", owner_ + "=" + dir_ + "/dm.sql"}; }
  std::map<std::string, std::string> env(const Dmsim& dm, const std::string& query = "") const {
    return {{"DM_DSN", dm.dsn(query)}, {"MYSQL_DSN", mysql_dsn_}};
  }
  std::string equalReport() const {
    return "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ + "\tempty_t\t0\t0\tOK\n" +
           schema_ + "\tmixedcase\t1\t1\tOK\n" + schema_ + "\torders\t3\t3\tOK\n";
  }
};

TEST_F(RowtallyDmsimTest, EqualCountsInEverySessionMode) {
  REQUIRE_MYSQL();
  struct Mode {
    const char* name;
    std::vector<std::string> flags;
    std::string dsn_query;
  };
  const Mode modes[] = {
      {"plain", {"--encrypt", "none"}, "?loginEncrypt=false"},
      {"encrypted", {"--encrypt", "all"}, ""},
      {"login encryption only", {"--encrypt", "login"}, ""},
      {"zlib compression", {"--compress", "1", "--compress-id", "0"}, ""},
      {"snappy compression with checksums", {"--compress", "1", "--compress-id", "1", "--crc"}, ""},
  };
  int n = 0;
  for (const auto& [name, flags, dsn_query] : modes) {
    SCOPED_TRACE(name);
    auto args = load();
    args.insert(args.end(), flags.begin(), flags.end());
    Dmsim dm(dir_ + "/mode" + std::to_string(n++), args);
    ASSERT_TRUE(dm.up());
    auto r = run_rowtally({"-schema", schema_}, env(dm, dsn_query));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, equalReport());
    EXPECT_THAT(r.err, MatchesRegex(std::string("(.|\n)*") + kLogPrefix +
                                    "所有指定 schema 的表行数均一致\n"));
  }
}

// A self-signed certificate for 127.0.0.1 made with the openssl command:
// STEM.pem and STEM.key.
bool make_cert(const std::string& stem) {
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=dmsim -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      stem + ".key -out " + stem + ".pem >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST_F(RowtallyDmsimTest, TlsModesWithAVerifiedServer) {
  REQUIRE_MYSQL();
  const std::string server = dir_ + "/server", stranger = dir_ + "/stranger";
  if (!make_cert(server) || !make_cert(stranger)) GTEST_SKIP() << "openssl command not available";
  // The client presents a certificate of its own and trusts the server's
  // through OpenSSL's default verify file.
  const std::string client_files = "?sslCertPath=" + server + ".pem&sslKeyPath=" + server + ".key";
  int n = 0;
  for (const char* mode : {"1", "2"}) {
    SCOPED_TRACE(std::string("--tls ") + mode);
    auto args = load();
    args.insert(args.end(), {"--tls", mode, "--tls-cert", server + ".pem", "--tls-key",
                             server + ".key", "--encrypt", "all"});
    Dmsim dm(dir_ + "/tls" + std::to_string(n++), args);
    ASSERT_TRUE(dm.up());

    auto trusted = env(dm, client_files);
    trusted["SSL_CERT_FILE"] = server + ".pem";
    auto r = run_rowtally({"-schema", schema_}, trusted);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, equalReport());

    // A server whose certificate the client does not trust is never talked to.
    auto untrusting = env(dm, client_files);
    untrusting["SSL_CERT_FILE"] = stranger + ".pem";
    auto refused = run_rowtally({"-schema", schema_}, untrusting);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("DM 连通性检测失败: Error 20002: 初始化SSL环境失败"));
  }
}

TEST_F(RowtallyDmsimTest, DifferenceInBothReportModes) {
  REQUIRE_MYSQL();
  ASSERT_TRUE(mysql_->exec(ctx_, "INSERT INTO " + t("orders") + " VALUES (4, 'd')"));
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());

  auto full = run_rowtally({"-schema", schema_}, env(dm));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ +
                          "\tempty_t\t0\t0\tOK\n" + schema_ + "\tmixedcase\t1\t1\tOK\n" + schema_ +
                          "\torders\t3\t4\tDIFF\n");
  EXPECT_THAT(full.err,
              HasSubstr(" ================ 行数不一致汇总（共 1 张表） ================\n"));
  EXPECT_THAT(full.err, HasSubstr("    " + schema_ + ".orders: DM=3, MySQL=4\n"));

  auto diff = run_rowtally({"-schema", schema_, "-diff-only"}, env(dm));
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "存在行数不一致的表:\n" + schema_ + ".orders\tDM=3\tMySQL=4\n");
  EXPECT_THAT(diff.err, HasSubstr("    " + schema_ + ".orders: DM=3, MySQL=4\n"));
}

TEST_F(RowtallyDmsimTest, TableMissingOnMySqlIsFatal) {
  REQUIRE_MYSQL();
  ASSERT_TRUE(mysql_->exec(ctx_, "DROP TABLE " + t("empty_t")));
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-schema", schema_}, env(dm));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fatal_text(r), "对比失败: 统计 MySQL 表 " + schema_ +
                               ".EMPTY_T 行数失败: Error 1146 (42S02): Table '" + schema_ +
                               ".empty_t' doesn't exist");
}

TEST_F(RowtallyDmsimTest, DeadlinePassingMidRunEndsTheRun) {
  REQUIRE_MYSQL();
  // A session of our own holds every MySQL table locked, so the first
  // MySQL count waits for as long as the lock is held: the pings and the
  // listing fit in the time limit with seconds to spare, however busy the
  // machine, and the run cannot finish before it.
  auto opened = sqldb::DB::open("mysql", mysql_dsn_);
  ASSERT_TRUE(opened) << opened.error().text();
  struct Locker {
    sqldb::DB db;
    ~Locker() { (void)db.close(); }
  } locker{*opened};
  locker.db.set_max_open_conns(1);
  auto locked = locker.db.exec(ctx_, "LOCK TABLES " + t("empty_t") + " WRITE, " + t("mixedcase") +
                                         " WRITE, " + t("orders") + " WRITE");
  ASSERT_TRUE(locked) << locked.error().text();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-schema", schema_, "-timeout", "5s"}, env(dm));
  EXPECT_EQ(r.status, 1);
  // No report; at most the failing query's diagnostic.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("dm_count")));
  EXPECT_THAT(fatal_text(r), StartsWith("对比失败: "));
  EXPECT_THAT(fatal_text(r), HasSubstr("context deadline exceeded"));
  // Ended by the deadline: not before it, and long before the test would
  // have given up on the run.
  EXPECT_GE(r.took, std::chrono::seconds(5));
  EXPECT_LT(r.took, std::chrono::seconds(50));
}

TEST_F(RowtallyDmsimTest, ConnectionClosedInTheMiddleOfACountNeverGivesAWrongCount) {
  REQUIRE_MYSQL();
  // The server drops every session after nine answers (startup, login, the
  // ping's two, the two listings' four, the first count): the second count
  // gets no answer. Its failure is printed, the pool discards the broken
  // connection and the count runs again on a fresh one; the report holds
  // the true counts.
  auto args = load();
  args.insert(args.end(), {"--fault", "close-after-frames=9"});
  Dmsim dm(dir_, args);
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-schema", schema_}, env(dm));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string count = "SELECT COUNT(*) FROM \"" + owner_ + "\".\"MixedCase\"";
  EXPECT_EQ(r.out, "+++++++++++++++++\nquery ctx error sql: " + count + ", oldQuery: " + count +
                       "\n+++++++++++++++++\n" + equalReport());
}

TEST_F(RowtallyDmsimTest, WrongPasswordIsFatalWithoutLeakingIt) {
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  std::string dsn = dm.dsn();
  dsn.replace(dsn.find(kPassword), std::string(kPassword).size(), "Wr0ng-secret");
  auto r =
      run_rowtally({"-schema", schema_}, {{"DM_DSN", dsn}, {"MYSQL_DSN", "u:p@tcp(127.0.0.1:1)/"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The server's refusal, followed by the driver's stack lines.
  EXPECT_THAT(r.err, MatchesRegex(std::string("^") + kLogPrefix +
                                  "DM 连通性检测失败: Error -2501: 用户名或密码错误\n(.|\n)*"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Wr0ng-secret")));
}

TEST_F(RowtallyDmsimTest, DsnOfAnotherSchemeIsFatalWithItsText) {
  // Nothing is dialled: the DSN is refused when the pool opens, and the
  // refusal reads as text even though no connector has loaded a catalog yet.
  auto r =
      run_rowtally({"-schema", schema_}, {{"DM_DSN", "mysql://SYSDBA:Wr0ng-secret@127.0.0.1:1"},
                                          {"MYSQL_DSN", "u:p@tcp(127.0.0.1:1)/"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err,
              MatchesRegex(std::string("^") + kLogPrefix +
                           "连接 DM 失败: Error 9001: DSN串必须以dm://开头\nstack info:\n(.|\n)*"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Wr0ng-secret")));
}

// The options change what is compared and how it is shown; each run
// below is checked against what the same data must give.
class RowtallyOptionsTest : public RowtallyDmsimTest {
 protected:
  void SetUp() override {
    RowtallyDmsimTest::SetUp();
    if (!mysql_) return;
    // A difference among the tables, beside the view the listing leaves out.
    ASSERT_TRUE(mysql_->exec(ctx_, "INSERT INTO " + t("orders") + " VALUES (4, 'd')"));
  }
};

TEST_F(RowtallyOptionsTest, ParallelRunsGiveTheSequentialOutput) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  for (bool diff_only : {false, true}) {
    std::vector<std::string> args = {"-schema", schema_};
    if (diff_only) args.push_back("-diff-only");
    auto one = run_rowtally(args, env(dm));
    args.insert(args.begin(), {"-parallel", "4"});
    auto four = run_rowtally(args, env(dm));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(unstamped(four.err), unstamped(one.err));
    EXPECT_THAT(one.err, HasSubstr("    " + schema_ + ".orders: DM=3, MySQL=4\n"));
    // Not a terminal: no progress line.
    EXPECT_THAT(four.err, ::testing::Not(HasSubstr("\x1b[K")));
  }
}

TEST_F(RowtallyOptionsTest, ParallelCountFailureEndsTheRunWithTheFatalText) {
  REQUIRE_MYSQL();
  ASSERT_TRUE(mysql_->exec(ctx_, "DROP TABLE " + t("mixedcase")));
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-parallel", "4", "-schema", schema_}, env(dm));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fatal_text(r), "对比失败: 统计 MySQL 表 " + schema_ +
                               ".MixedCase 行数失败: Error 1146 (42S02): Table '" + schema_ +
                               ".mixedcase' doesn't exist");
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr(".MixedCase 行数一致")));
}

TEST_F(RowtallyOptionsTest, JsonCarriesTheCountsOfTheTextReport) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto text = run_rowtally({"-schema", schema_}, env(dm));
  auto json = run_rowtally({"-schema", schema_, "-format", "json", "-parallel", "2"}, env(dm));
  EXPECT_EQ(json.status, text.status);
  EXPECT_EQ(unstamped(json.err), unstamped(text.err));
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(json.out)) << json.out;
  std::string rebuilt = "schema\ttable\tdm_count\tmysql_count\tmatch\n";
  for (const auto& t : doc["tables"]) {
    rebuilt += t["schema"].get<std::string>() + "\t" + t["table"].get<std::string>() + "\t" +
               std::to_string(t["dm_count"].get<long>()) + "\t" +
               std::to_string(t["mysql_count"].get<long>()) + "\t" + t["match"].get<std::string>() +
               "\n";
    EXPECT_GE(t["seconds"].get<double>(), 0.0);
  }
  // Exact names in JSON; the text report writes them in lower case.
  std::string lowered = rebuilt;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string expected = text.out;
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lowered, expected);
  EXPECT_EQ(doc["summary"]["diff"], 1);
  EXPECT_EQ(doc["summary"]["consistent"], false);
}

TEST_F(RowtallyOptionsTest, JsonStandardOutputHoldsOnlyTheDocument) {
  REQUIRE_MYSQL();
  // The first count of a table loses its connection: the driver's
  // diagnostic goes to standard error, the document stays alone.
  auto args = load();
  args.insert(args.end(), {"--fault", "close-after-frames=9"});
  Dmsim dm(dir_, args);
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-schema", schema_, "-format", "json"}, env(dm));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  EXPECT_THAT(r.err, HasSubstr("query ctx error sql: "));
}

TEST_F(RowtallyOptionsTest, KeepGoingReportsAMissingTableAndTheRest) {
  REQUIRE_MYSQL();
  ASSERT_TRUE(mysql_->exec(ctx_, "DROP TABLE " + t("empty_t")));
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  for (const char* parallel : {"1", "3"}) {
    auto r = run_rowtally({"-keep-going", "-parallel", parallel, "-schema", schema_}, env(dm));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ +
                         "\tempty_t\t0\t-\tERROR\n" + schema_ + "\tmixedcase\t1\t1\tOK\n" +
                         schema_ + "\torders\t3\t4\tDIFF\n");
    EXPECT_THAT(r.err, HasSubstr("统计 MySQL 表 " + schema_ + ".EMPTY_T 行数失败: Error 1146"));
    EXPECT_THAT(r.err, HasSubstr("（共 2 张表）"));
    EXPECT_THAT(r.err, HasSubstr("    " + schema_ + ".empty_t: DM=0, MySQL=- (ERROR)\n"));

    auto diff = run_rowtally(
        {"-keep-going", "-diff-only", "-parallel", parallel, "-schema", schema_}, env(dm));
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "存在行数不一致的表:\n" + schema_ + ".empty_t\tDM=0\tMySQL=-\tERROR\n" +
                            schema_ + ".orders\tDM=3\tMySQL=4\n");
  }
}

TEST_F(RowtallyOptionsTest, BothSidesShowsAMySqlOnlyTableAsADifference) {
  REQUIRE_MYSQL();
  ASSERT_TRUE(mysql_->exec(ctx_, "DELETE FROM " + t("orders") + " WHERE id = 4"));
  ASSERT_TRUE(mysql_->exec(ctx_, "CREATE TABLE " + t("Only_Mysql") + " (id INT)"));
  ASSERT_TRUE(mysql_->exec(ctx_, "INSERT INTO " + t("Only_Mysql") + " VALUES (1), (2)"));
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  // Without the option the table is invisible and the run consistent.
  auto plain = run_rowtally({"-schema", schema_, "-diff-only"}, env(dm));
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "所有表行数均一致\n");

  auto both = run_rowtally({"-both-sides", "-schema", schema_}, env(dm));
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, equalReport() + schema_ + "\tonly_mysql\t-\t2\tMISSING_DM\n");
  auto diff = run_rowtally({"-both-sides", "-diff-only", "-schema", schema_}, env(dm));
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out,
            "存在行数不一致的表:\n" + schema_ + ".only_mysql\tDM=-\tMySQL=2\tMISSING_DM\n");
  // Excluded, it is gone again.
  auto excluded = run_rowtally({"-both-sides", "-exclude", "ONLY_*", "-schema", schema_}, env(dm));
  EXPECT_EQ(excluded.status, 0);
  EXPECT_EQ(excluded.out, equalReport());
}

TEST_F(RowtallyOptionsTest, StrictTreatsAnEmptyDmSchemaAsADifference) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  // DM has no table under this schema's owner; MySQL has three.
  ASSERT_TRUE(mysql_->exec(ctx_, "CREATE DATABASE `" + schema_ + "_typo`"));
  ASSERT_TRUE(mysql_->exec(ctx_, "CREATE TABLE `" + schema_ + "_typo`.t1 (id INT)"));
  auto lenient = run_rowtally({"-diff-only", "-schema", schema_ + "_typo"}, env(dm));
  auto strict = run_rowtally({"-strict", "-diff-only", "-schema", schema_ + "_typo"}, env(dm));
  auto strict_full = run_rowtally({"-strict", "-schema", schema_ + "_typo"}, env(dm));
  (void)mysql_->exec(ctx_, "DROP DATABASE `" + schema_ + "_typo`");
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.out, "所有表行数均一致\n");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "存在行数不一致的表:\n" + schema_ + "_typo.*\tDM=-\tMySQL=-\tEMPTY_DM\n");
  EXPECT_THAT(strict.err,
              HasSubstr("   " + schema_ + "_typo: DM 中没有表，MySQL 中有 1 张表 (EMPTY_DM)\n"));
  EXPECT_EQ(strict_full.status, 1);
  EXPECT_EQ(strict_full.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ +
                                 "_typo\t*\t-\t-\tEMPTY_DM\n");
}

TEST_F(RowtallyOptionsTest, FiltersOnMixedCaseNames) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto only = run_rowtally(
      {"-include", "mixed*", "-include", schema_ + ".EMPTY_?", "-schema", schema_}, env(dm));
  EXPECT_EQ(only.status, 0) << only.err;
  EXPECT_EQ(only.out, "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ +
                          "\tempty_t\t0\t0\tOK\n" + schema_ + "\tmixedcase\t1\t1\tOK\n");
  auto rest = run_rowtally({"-exclude", "MIXEDCASE,orders", "-schema", schema_}, env(dm));
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(rest.out,
            "schema\ttable\tdm_count\tmysql_count\tmatch\n" + schema_ + "\tempty_t\t0\t0\tOK\n");
}

TEST_F(RowtallyOptionsTest, IgnoredArgumentsAreNamedInTheLog) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  auto r = run_rowtally({"-schema", schema_, "-diff-only", "false", "-schema", "x"}, env(dm));
  EXPECT_THAT(r.err, MatchesRegex(std::string("^") + kLogPrefix +
                                  "以下命令行参数未被读取（选项在第一个非选项参数处结束）: false "
                                  "-schema x\n(.|\n)*"));
  // -diff-only was read as true, "false" ended the options.
  EXPECT_THAT(r.out, StartsWith("存在行数不一致的表:\n"));
}

TEST_F(RowtallyOptionsTest, ProgressLineOnlyOnATerminal) {
  REQUIRE_MYSQL();
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());
  const std::string seen = run_on_terminal(dir_, {"-parallel", "2", "-schema", schema_}, env(dm));
  EXPECT_THAT(seen, HasSubstr("\r\x1b[K[0/0] 连接 DM dm://SYSDBA:"));
  EXPECT_THAT(seen, ::testing::Not(HasSubstr(kPassword)));
  EXPECT_THAT(seen, HasSubstr("连接 MySQL "));
  EXPECT_THAT(seen, HasSubstr("列出 schema " + owner_ + " 的表"));
  EXPECT_THAT(seen, MatchesRegex("(.|\n)*\\[[0-3]/3\\] 统计 " + schema_ + "\\.[A-Za-z_]+(.|\n)*"));
  EXPECT_THAT(seen, HasSubstr("已用 "));
  // The log still reads line by line: every log line starts after an erase.
  EXPECT_THAT(seen, HasSubstr("\r\x1b[K" + std::string("20")));
  EXPECT_EQ(testsupport::slurp(dir_ + "/tty.out").find('\x1b'), std::string::npos);

  const std::string off = run_on_terminal(dir_, {"-progress=false", "-schema", schema_}, env(dm));
  EXPECT_EQ(off.find("\x1b[K"), std::string::npos);
  EXPECT_THAT(off, HasSubstr("行数不一致汇总"));
}

// Every combination of -keep-going, -both-sides and -strict, sequential and
// parallel, in the four ways of showing the result: the full report, the
// differences alone, JSON and JSON of the differences. On one set of data
// they must agree with each other and with the rows expected: same exit
// status, same log, the same tables in the same order.
TEST_F(RowtallyDmsimTest, OptionCombinationsAgreeInEveryReportForm) {
  REQUIRE_MYSQL();
  // DM: ORDERS 3 rows, "MixedCase" 1, EMPTY_T 0, "CustomerOrders" 2. MySQL:
  // orders has a row more, empty_t is missing, CustomerOrders keeps its
  // case (a case-sensitive server never finds it as customerorders), and
  // Only_Mysql exists on MySQL alone. A second schema has tables on MySQL
  // only.
  std::ofstream(dir_ + "/dm.sql", std::ios::app)
      << "CREATE TABLE \"CustomerOrders\" (ID INT);\n"
         "INSERT INTO \"CustomerOrders\" VALUES (1), (2);\n";
  const std::string typo = schema_ + "_typo";
  for (const std::string& s :
       {"INSERT INTO " + t("orders") + " VALUES (4, 'd')", "DROP TABLE " + t("empty_t"),
        "CREATE TABLE " + t("CustomerOrders") + " (id INT)",
        "INSERT INTO " + t("CustomerOrders") + " VALUES (1), (2)",
        "CREATE TABLE " + t("Only_Mysql") + " (id INT)",
        "INSERT INTO " + t("Only_Mysql") + " VALUES (1), (2)", "DROP DATABASE IF EXISTS " + typo,
        "CREATE DATABASE " + typo, "CREATE TABLE " + typo + ".t1 (id INT)"}) {
    ASSERT_TRUE(mysql_->exec(ctx_, s)) << s;
  }
  if (mysql_->exec(ctx_, "SELECT 1 FROM " + t("customerorders"))) {
    (void)mysql_->exec(ctx_, "DROP DATABASE " + typo);
    GTEST_SKIP() << "this MySQL server folds table names to lower case";
  }
  Dmsim dm(dir_, load());
  ASSERT_TRUE(dm.up());

  struct Row {
    std::string schema, table, dm, mysql, match;
  };
  for (int flags = 0; flags < 8; ++flags) {
    const bool keep_going = flags & 1, both_sides = flags & 2, strict = flags & 4;
    // The rows these options must give, in the report's order.
    std::vector<Row> rows = {{schema_, "customerorders", "2", "2", "OK"},
                             {schema_, "empty_t", "0", "-", "ERROR"},
                             {schema_, "mixedcase", "1", "1", "OK"},
                             {schema_, "orders", "3", "4", "DIFF"}};
    if (both_sides) {
      rows.push_back({schema_, "only_mysql", "-", "2", "MISSING_DM"});
      rows.push_back({typo, "t1", "-", "0", "MISSING_DM"});
    }
    std::string full = "schema\ttable\tdm_count\tmysql_count\tmatch\n";
    std::string diffs, summary;
    std::size_t differing = 0;
    for (const Row& r : rows) {
      full += r.schema + "\t" + r.table + "\t" + r.dm + "\t" + r.mysql + "\t" + r.match + "\n";
      if (r.match == "OK") continue;
      ++differing;
      const std::string word = r.match == "DIFF" ? "" : r.match;
      diffs += r.schema + "." + r.table + "\tDM=" + r.dm + "\tMySQL=" + r.mysql +
               (word.empty() ? "" : "\t" + word) + "\n";
      summary += "   " + r.schema + "." + r.table + ": DM=" + r.dm + ", MySQL=" + r.mysql +
                 (word.empty() ? "" : " (" + word + ")") + "\n";
    }
    if (strict) {
      full += typo + "\t*\t-\t-\tEMPTY_DM\n";
      diffs += typo + ".*\tDM=-\tMySQL=-\tEMPTY_DM\n";
      summary += "   " + typo + ": DM 中没有表，MySQL 中有 1 张表 (EMPTY_DM)\n";
      ++differing;
    }

    std::string sequential_log;
    for (const char* parallel : {"1", "3"}) {
      std::vector<std::string> base = {"-parallel", parallel, "-schema", schema_ + "," + typo};
      if (keep_going) base.push_back("-keep-going");
      if (both_sides) base.push_back("-both-sides");
      if (strict) base.push_back("-strict");
      SCOPED_TRACE(::testing::PrintToString(base));
      auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return run_rowtally(extra, env(dm));
      };
      const testsupport::ChildRun text = with({}), text_diffs = with({"-diff-only"});
      const testsupport::ChildRun json = with({"-format", "json"}),
                                  json_diffs = with({"-format", "json", "-diff-only"});
      // The log of the sequential run, whatever the number of workers.
      if (sequential_log.empty()) sequential_log = log_lines(text.err);
      EXPECT_EQ(log_lines(text.err), sequential_log);
      for (const testsupport::ChildRun* r : {&text, &text_diffs, &json, &json_diffs}) {
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(log_lines(r->err), log_lines(text.err));
      }
      if (!keep_going) {
        // The table missing on MySQL ends every form of the run alike.
        for (const testsupport::ChildRun* r : {&text, &text_diffs, &json, &json_diffs})
          EXPECT_EQ(r->out, "");
        EXPECT_EQ(fatal_text(json_diffs), "对比失败: 统计 MySQL 表 " + schema_ +
                                              ".EMPTY_T 行数失败: Error 1146 (42S02): Table '" +
                                              schema_ + ".empty_t' doesn't exist");
        continue;
      }
      EXPECT_EQ(text.out, full);
      EXPECT_EQ(text_diffs.out, "存在行数不一致的表:\n" + diffs);
      EXPECT_THAT(log_lines(text.err),
                  HasSubstr("================ 行数不一致汇总（共 " + std::to_string(differing) +
                            " 张表） " + "================\n" + summary));

      // JSON: the same tables (exact names there), with the error text of
      // the failed one, and a summary that counts what the report shows.
      for (const testsupport::ChildRun* r : {&json, &json_diffs}) {
        nlohmann::json doc;
        ASSERT_NO_THROW(doc = nlohmann::json::parse(r->out)) << r->out;
        const bool only_diffs = r == &json_diffs;
        std::vector<Row> expected;
        for (const Row& row : rows) {
          if (!only_diffs || row.match != "OK") expected.push_back(row);
        }
        ASSERT_EQ(doc["tables"].size(), expected.size()) << r->out;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          const auto& t = doc["tables"][i];
          auto count = [](const nlohmann::json& v) {
            return v.is_null() ? std::string("-") : std::to_string(v.get<long>());
          };
          std::string table = t["table"].get<std::string>();
          for (char& c : table) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          EXPECT_EQ(t["schema"], expected[i].schema);
          EXPECT_EQ(table, expected[i].table);
          EXPECT_EQ(count(t["dm_count"]), expected[i].dm);
          EXPECT_EQ(count(t["mysql_count"]), expected[i].mysql);
          EXPECT_EQ(t["match"], expected[i].match);
          EXPECT_EQ(t.contains("error"), expected[i].match == "ERROR");
        }
        ASSERT_EQ(doc["errors"].size(), 1u);
        EXPECT_EQ(doc["errors"][0]["table"], "EMPTY_T");
        EXPECT_THAT(doc["errors"][0]["error"].get<std::string>(), HasSubstr("Error 1146"));
        EXPECT_EQ(doc["empty_on_dm"].size(), strict ? 1u : 0u);
        const auto& s = doc["summary"];
        EXPECT_EQ(s["tables"], rows.size());
        EXPECT_EQ(s["ok"], 2);
        EXPECT_EQ(s["diff"], 1);
        EXPECT_EQ(s["error"], 1);
        EXPECT_EQ(s["missing_dm"], both_sides ? 2 : 0);
        EXPECT_EQ(s["empty_on_dm"], strict ? 1 : 0);
        EXPECT_EQ(s["consistent"], false);
      }
    }
  }
  (void)mysql_->exec(ctx_, "DROP DATABASE " + typo);
}

}  // namespace
