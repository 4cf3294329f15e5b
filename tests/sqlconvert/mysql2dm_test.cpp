// The mysql2dm command as a user runs it: input file or standard input,
// --keys, output on standard output, every statement accounted for on
// standard error, positioned errors and exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

// The result of one run of the binary. status keeps -1 unless run_child reports an exit status.
struct Outcome {
  int status = -1;
  std::string out;  // standard output followed by standard error
  std::string stdout_text;
  std::string stderr_text;
};

// Runs mysql2dm with the blank-separated `args` and `stdin_text` on its
// standard input; `out` holds standard output followed by standard error.
Outcome run(const std::string& args, const std::string& stdin_text = "") {
  // Arguments are split on whitespace, so no single argument can contain a blank.
  std::vector<std::string> argv;
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  auto r = testsupport::run_child(MYSQL2DM_BIN, argv, {}, stdin_text);
  return {r.status, r.out + r.err, r.out, r.err};
}

std::string write_temp(const std::string& name, const std::string& text) {
  // The process id in the name keeps parallel test processes apart. Each caller removes the file
  // itself.
  auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path) << text;
  return path.string();
}

// With no arguments the input is read from standard input. "type" and "user" come back quoted
// while id does not, the ? placeholder becomes :v1, and SHOW TABLES becomes a query on
// user_tables.
TEST(Mysql2dm, TranslatesStandardInputAndFilesAndTerminatesEveryStatement) {
  Outcome r = run("", "select type from user where id = ?;\nshow tables;\n");
  EXPECT_EQ(r.status, 0);
  // before: the two statements followed each other without a terminator
  EXPECT_EQ(r.stdout_text,
            "select \"type\" from \"user\" where id = :v1;\nselect table_name from user_tables;\n");
  EXPECT_EQ(r.stderr_text,
            "mysql2dm: 2 translated, 0 passed through as written, 0 skipped, 0 failed\n");

  // A file whose last statement lacks a semicolon still gets one in the output.
  std::string file = write_temp("mysql2dm_sql_", "delete from t where size = 1");
  r = run(file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stdout_text, "delete from t where \"size\" = 1;\n");
  std::filesystem::remove(file);
}

TEST(Mysql2dm, GoesOnAfterAFailureAndNamesItsLine) {
  Outcome r = run("-",
                  "select 1;\nselect a,\n  from t;\n"
                  "/*!50610 ALTER TABLE t PARTITION BY HASH (a) */;\n"
                  "create table t (id int primary key);\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.stderr_text.find("syntax error at line 3, column 3"), std::string::npos) << r.out;
  EXPECT_NE(r.stderr_text.find("line 4: ALTER TABLE PARTITION BY has no DM form (line 4, "
                               "column 24)"),
            std::string::npos)
      << r.out;
  // the statements after the failures are still there
  EXPECT_NE(r.stdout_text.find("ALTER TABLE t ADD CONSTRAINT pk_t_id PRIMARY KEY (id);"),
            std::string::npos)
      << r.out;
  // The two translated statements are select 1 and the CREATE TABLE. The syntax error and the
  // partitioned ALTER are the two failures.
  EXPECT_NE(r.stderr_text.find("2 translated, 0 passed through as written, 0 skipped, 2 failed"),
            std::string::npos)
      << r.out;
}

// By default CALL and CREATE PROCEDURE are written as they stand under a comment line, and the
// procedure is followed by a "/" line. TRUNCATE gains TABLE. SET, USE and DELIMITER produce no
// output and only a report on standard error.
TEST(Mysql2dm, PassesThroughSkipsAndStrict) {
  const std::string sql =
      "SET NAMES utf8mb4;\nUSE shop;\nCALL refresh(1);\n"
      "CREATE PROCEDURE p() SELECT 1;\ntruncate t;\nDELIMITER ;\n";
  Outcome r = run("", sql);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.stdout_text,
            "-- not translated (CALL has no DM translation): passed through as written\n"
            "CALL refresh(1);\n"
            "-- not translated (CREATE PROCEDURE has no DM translation): passed through as "
            "written\n"
            "CREATE PROCEDURE p() SELECT 1;\n/\n"
            "TRUNCATE TABLE t;\n");
  EXPECT_NE(r.stderr_text.find("line 1: skipped: SET of MySQL session settings"), std::string::npos)
      << r.out;
  EXPECT_NE(r.stderr_text.find("line 2: skipped: USE"), std::string::npos) << r.out;
  // a client command is reported at its own line (before: line 1)
  EXPECT_NE(r.stderr_text.find("line 6: skipped: client command DELIMITER"), std::string::npos)
      << r.out;
  EXPECT_NE(r.stderr_text.find("1 translated, 2 passed through as written, 3 skipped, 0 failed"),
            std::string::npos)
      << r.out;

  // Under --strict the two pass-throughs count as failures and make the status 1. The three
  // skipped statements stay skipped.
  r = run("--strict", sql);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.stderr_text.find("line 3: not translated: CALL has no DM translation"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.stderr_text.find("1 translated, 0 passed through as written, 3 skipped, 2 failed"),
            std::string::npos)
      << r.out;
}

// By default a foreign key becomes an index named idx_<table>_<constraint>. A warning names the ON
// DELETE action that is dropped.
TEST(Mysql2dm, ForeignKeysAreReportedOrKept) {
  const std::string sql =
      "create table c (id int, p int, constraint fk_p foreign key (p) references par (id) on "
      "delete cascade);\ncreate table par (id int primary key);\n";
  Outcome r = run("", sql);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.stdout_text.find("CREATE INDEX idx_c_fk_p ON c(p);"), std::string::npos) << r.out;
  EXPECT_NE(r.stderr_text.find("line 1: warning: table c: FOREIGN KEY fk_p becomes a plain "
                               "index; its ON DELETE CASCADE is lost"),
            std::string::npos)
      << r.out;

  r = run("--foreign-keys keep", sql);
  EXPECT_EQ(r.status, 0) << r.out;
  // after every table, so that the referenced one exists
  const std::string fk =
      "ALTER TABLE c ADD CONSTRAINT fk_p FOREIGN KEY (p) REFERENCES par(id) ON DELETE CASCADE;\n";
  ASSERT_GE(r.stdout_text.size(), fk.size());
  EXPECT_TRUE(r.stdout_text.ends_with(fk)) << r.out;
  // With keep, the plain-index warning must not appear at all.
  EXPECT_EQ(r.stderr_text.find("plain index"), std::string::npos) << r.out;
}

// Each option and one example command line for each must appear in the --help output on standard
// output.
TEST(Mysql2dm, HelpNamesEveryOptionWithAnExample) {
  Outcome r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--keys FILE", "--foreign-keys MODE", "--strict", "--fallback", "mysql2dm --keys keys.tsv",
        "mysql2dm --foreign-keys keep", "mysql2dm --strict", "mysql2dm --fallback"}) {
    EXPECT_NE(r.stdout_text.find(option), std::string::npos) << option;
  }
}

// Key-file lines are tab-separated: table, key kind, column. The upsert needs a key lookup to find
// its match columns, so without --keys it fails with status 1.
TEST(Mysql2dm, KeyFileAnswersTheLookups) {
  const std::string sql = "insert into t (id, a) values (1, 2) on duplicate key update a = 3";
  // without keys the upsert has nothing to match on
  Outcome r = run("", sql);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("table t has no primary key or unique"), std::string::npos) << r.out;
  // with a key the lookup succeeds and the error, if any, comes from later steps
  std::string keys = write_temp("mysql2dm_keys_", "\"T\"\tprimary\tID\n");
  r = run("--keys " + keys, sql);
  // Only the missing-key message is checked here; the status of this run is left unchecked.
  EXPECT_EQ(r.out.find("has no primary key"), std::string::npos) << r.out;
  std::filesystem::remove(keys);

  // A line with two fields instead of three is rejected by its line number. The status is 1 even
  // though the input is a valid statement.
  std::string bad = write_temp("mysql2dm_badkeys_", "t\tprimary\n");
  r = run("--keys " + bad, "select 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("key file line 1"), std::string::npos) << r.out;
  std::filesystem::remove(bad);
}

// Status 2 marks a malformed command line: an unknown option, two input files, --keys with no
// file, or an unknown --foreign-keys mode. An input file that cannot be opened gives status 1
// instead.
TEST(Mysql2dm, MalformedCommandLine) {
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_EQ(run("a.sql b.sql").status, 2);
  EXPECT_EQ(run("--keys").status, 2);
  EXPECT_EQ(run("--foreign-keys drop").status, 2);
  EXPECT_EQ(run("/nonexistent/file.sql").status, 1);
}

}  // namespace
