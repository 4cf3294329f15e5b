// mysql2dm with the upsert and DDL rewrites: schema-qualified key-file
// entries, and --fallback for texts the main translator refuses.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

// The exit status and the combined output: standard output followed by standard error.
struct Outcome {
  int status = -1;
  std::string out;
};

std::string writeTemp(const std::string& name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
  std::ofstream(path) << text;
  return path.string();
}

// Runs mysql2dm with the blank-separated `args` on a file holding `input`;
// `out` holds standard output followed by standard error.
Outcome run(const std::string& args, const std::string& input) {
  const std::string in = writeTemp("mysql2dm_rw_in_", input);
  std::vector<std::string> argv;
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  argv.push_back(in);
  auto r = testsupport::run_child(MYSQL2DM_BIN, argv);
  std::filesystem::remove(in);
  return {r.status, r.out + r.err};
}

// The key file names both the bare cart and shop.cart. A qualified insert must match on the
// qualified entry's CODE, and an unqualified insert on ID.
TEST(Mysql2dmRewrite, SchemaEntryOfTheKeyFileWins) {
  const std::string keys =
      writeTemp("mysql2dm_rw_keys_", "cart\tprimary\tID\nshop.cart\tprimary\tCODE\n");
  Outcome r = run(
      "--keys " + keys,
      "insert into shop.cart (id, code, n) values (1, 'c', 2) on duplicate key update n = n + 1;");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MERGE INTO shop.cart o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ON (o.CODE = s.CODE)"), std::string::npos) << r.out;
  r = run("--keys " + keys, "insert ignore into cart (id, n) values (1, 2)");
  EXPECT_NE(r.out.find("ON (o.ID = s.ID)"), std::string::npos) << r.out;
  std::filesystem::remove(keys);
}

// Without --fallback, INSERT ... SELECT with no column list fails by line with status 1, yet the
// next statement is still written. With --fallback it becomes a MERGE that takes its columns from
// the select aliases and its match from the key file's A.
TEST(Mysql2dmRewrite, FallbackTakesRefusedTexts) {
  const std::string keys = writeTemp("mysql2dm_rw_fb_keys_", "t\tprimary\tA\n");
  const std::string sql =
      "INSERT INTO t SELECT x AS a, y AS b FROM s ON DUPLICATE KEY UPDATE b = 'z';\n"
      "select 1;";
  Outcome r = run("--keys " + keys, sql);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("line 1: INSERT ... SELECT without a column list is not translated"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("select 1;\n"), std::string::npos) << r.out;
  r = run("--fallback --keys " + keys, sql);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(
      r.out.starts_with("MERGE INTO t o USING (select x as a, y as b from s) s ON "
                        "(o.A = s.A) WHEN MATCHED THEN UPDATE SET o.b='z' WHEN NOT "
                        "MATCHED THEN INSERT (a, b) VALUES (s.a, s.b);\nselect 1;\n"))
      << r.out;
  EXPECT_NE(r.out.find("2 translated, 0 passed through as written, 0 skipped, 0 failed"),
            std::string::npos)
      << r.out;
  std::filesystem::remove(keys);
}

}  // namespace
