// The mysql2dm command as a user runs it: input file or standard input,
// --keys, output on standard output, positioned errors and exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs mysql2dm with the blank-separated `args` and `stdin_text` on its
// standard input; `out` holds standard output followed by standard error.
Outcome run(const std::string& args, const std::string& stdin_text = "") {
  std::vector<std::string> argv;
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  auto r = testsupport::run_child(MYSQL2DM_BIN, argv, {}, stdin_text);
  return {r.status, r.out + r.err};
}

std::string write_temp(const std::string& name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
  std::ofstream(path) << text;
  return path.string();
}

TEST(Mysql2dm, TranslatesStandardInputAndFiles) {
  Outcome r = run("", "select type from user where id = ?;\nshow tables;\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "select \"type\" from \"user\" where id = :v1\nselect table_name from user_tables;\n");

  std::string file = write_temp("mysql2dm_sql_", "delete from t where size = 1");
  r = run(file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "delete from t where \"size\" = 1\n");
  std::filesystem::remove(file);
}

TEST(Mysql2dm, UnreadableStatementNamesItsPosition) {
  Outcome r = run("-", "select 1;\nselect a,\n  from t;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("syntax error at line 3, column 3"), std::string::npos) << r.out;
}

TEST(Mysql2dm, KeyFileAnswersTheLookups) {
  const std::string sql = "insert into t (id, a) values (1, 2) on duplicate key update a = 3";
  // without keys the upsert has nothing to match on
  Outcome r = run("", sql);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("table t has no primary key or unique"), std::string::npos) << r.out;
  // with a key the lookup succeeds and the error, if any, comes from later steps
  std::string keys = write_temp("mysql2dm_keys_", "\"T\"\tprimary\tID\n");
  r = run("--keys " + keys, sql);
  EXPECT_EQ(r.out.find("has no primary key"), std::string::npos) << r.out;
  std::filesystem::remove(keys);

  std::string bad = write_temp("mysql2dm_badkeys_", "t\tprimary\n");
  r = run("--keys " + bad, "select 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("key file line 1"), std::string::npos) << r.out;
  std::filesystem::remove(bad);
}

TEST(Mysql2dm, MalformedCommandLine) {
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_EQ(run("a.sql b.sql").status, 2);
  EXPECT_EQ(run("--keys").status, 2);
  EXPECT_EQ(run("/nonexistent/file.sql").status, 1);
}

}  // namespace
