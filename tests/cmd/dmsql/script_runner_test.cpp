/*
 * Drives run_script over fake connection and row types and captures what it writes to its output
 * and error streams in temporary files. FakeConn answers each query with a FakeRows built from a
 * copy of its sets, and it records every query and exec text in order. The tests check result-set
 * printing, affected-row counts in verbose mode, stopping at the first failure, and carrying on
 * under force until the connection reports itself invalid. They also check the location prefix
 * that statement_location builds for a failed statement.
 */
#include "dmsql/script_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

namespace dmsql {
namespace {

using ::testing::ElementsAre;

using ResultSet = std::pair<std::vector<std::string>, std::vector<std::vector<sqldb::Value>>>;

// Result sets handed out in order; `fail_after` rows of the first set, then
// an error, when set.
class FakeRows final : public sqldb::driver::Rows {
 public:
  FakeRows(std::deque<ResultSet> sets, int fail_after)
      : sets_(std::move(sets)), fail_after_(fail_after) {}
  std::vector<std::string> columns() const override { return sets_.front().first; }
  sqldb::Result<void> next(std::vector<sqldb::Value>& dest) override {
    // served_ is not reset by next_result_set, so the failure comes after fail_after_ rows in
    // total. A negative fail_after_ never fails.
    if (fail_after_ >= 0 && served_ == fail_after_) return sqldb::fail(sqldb::Error("fetch broke"));
    auto& rows = sets_.front().second;
    // run_script treats this error as the normal end of the current set, as the first test's
    // success shows.
    if (row_ >= rows.size()) return sqldb::fail(sqldb::end_of_rows_error());
    dest = rows[row_++];
    ++served_;
    return sqldb::ok();
  }
  sqldb::Result<void> close() override { return sqldb::ok(); }
  // The front of sets_ is the current set, so another set exists while more than one remains.
  // next_result_set drops the front and restarts at row 0.
  bool has_next_result_set() override { return sets_.size() > 1; }
  sqldb::Result<void> next_result_set() override {
    sets_.pop_front();
    row_ = 0;
    return sqldb::ok();
  }

 private:
  std::deque<ResultSet> sets_;
  int fail_after_;
  std::size_t row_ = 0;
  int served_ = 0;
};

// Records every text; texts starting with "bad" fail (and with "dead" also
// leave the connection unusable); queries answer `sets`.
class FakeConn final : public sqldb::driver::Conn {
 public:
  std::vector<std::string> queried, executed;
  std::deque<ResultSet> sets;
  int fail_after = -1;
  bool valid = true;

  sqldb::Result<void> ping(const sqldb::Context&) override { return sqldb::ok(); }
  sqldb::Result<std::unique_ptr<sqldb::driver::Stmt>> prepare(const sqldb::Context&,
                                                              std::string_view) override {
    return sqldb::fail(sqldb::Error("not used"));
  }
  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> query(
      const sqldb::Context&, std::string_view sql, std::span<const sqldb::NamedValue>) override {
    queried.emplace_back(sql);
    // sets is copied into each FakeRows, so every query sees all the sets from the start and
    // conn.sets is never consumed.
    return std::unique_ptr<sqldb::driver::Rows>(std::make_unique<FakeRows>(sets, fail_after));
  }
  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context&, std::string_view sql,
                                                std::span<const sqldb::NamedValue>) override {
    executed.emplace_back(sql);
    // A text starting with "dead" both fails and marks the connection invalid, which is what ends
    // a forced run.
    if (sql.starts_with("dead")) valid = false;
    if (sql.starts_with("bad") || sql.starts_with("dead")) {
      return sqldb::fail(sqldb::Error("refused: " + std::string(sql)));
    }
    return sqldb::driver::ExecResult{.rows_affected = static_cast<std::int64_t>(sql.size() % 3)};
  }
  sqldb::Result<std::unique_ptr<sqldb::driver::Tx>> begin(
      const sqldb::Context&, const sqldb::driver::TxOptions&) override {
    return sqldb::fail(sqldb::Error("not used"));
  }
  bool is_valid() const override { return valid; }
  sqldb::Result<void> close() override { return sqldb::ok(); }
};

struct Captured {
  bool ok = false;
  std::string out, err;
};

// Reads back everything written to f from the start, then closes it, so f must not be used
// afterwards.
std::string drain(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

Captured run(FakeConn& conn, std::vector<std::string_view> statements, RunSettings settings = {}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Captured c;
  c.ok = run_script(conn, sqldb::Context::background(), statements, settings, out, err);
  c.out = drain(out);
  c.err = drain(err);
  return c;
}

TEST(RunScript, QueriesPrintEveryResultSetAndUpdatesPrintNothing) {
  FakeConn conn;
  conn.sets = {
      {{"A", "B"}, {{std::int64_t{1}, sqldb::Null{}}, {std::int64_t{2}, std::string("x")}}},
      {{"C"}, {}}};
  // Affected rows are the text's length modulo 3 in the fake.
  auto c = run(conn, {"INSERT 1", "select a, b", "UPDATE 22"}, {.verbose = true});
  EXPECT_TRUE(c.ok);
  EXPECT_THAT(conn.queried, ElementsAre("select a, b"));
  EXPECT_THAT(conn.executed, ElementsAre("INSERT 1", "UPDATE 22"));
  EXPECT_EQ(c.out, "A\tB\n1\tNULL\n2\tx\nC\n");
  // "INSERT 1" is 8 characters and "UPDATE 22" is 9, so the counts are 8 % 3 = 2 and 9 % 3 = 0.
  // The select adds no count line.
  EXPECT_EQ(c.err, "2 rows affected\n0 rows affected\n");
}

TEST(RunScript, FetchErrorKeepsTheRowsBeforeItAndStopsTheRun) {
  FakeConn conn;
  conn.sets = {{{"N"}, {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}}}};
  // Rows 1 and 2 are fetched, then the third next call fails. The two printed rows remain, and
  // "INSERT after" is never sent.
  conn.fail_after = 2;
  auto c = run(conn, {"SELECT n", "INSERT after"});
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, "N\n1\n2\n");
  EXPECT_EQ(c.err, "dmsql: fetch broke\n");
  EXPECT_TRUE(conn.executed.empty());
}

TEST(RunScript, ForceGoesOnUntilTheConnectionIsGone) {
  FakeConn conn;
  auto stopped = run(conn, {"bad one", "INSERT two"});
  EXPECT_FALSE(stopped.ok);
  EXPECT_THAT(conn.executed, ElementsAre("bad one"));

  FakeConn forced;
  // With force, the run continues past "bad one". After "dead three", is_valid is false, so
  // "INSERT four" is not sent and the run still reports failure.
  auto c = run(forced, {"bad one", "INSERT two", "dead three", "INSERT four"}, {.force = true});
  EXPECT_FALSE(c.ok);
  EXPECT_THAT(forced.executed, ElementsAre("bad one", "INSERT two", "dead three"));
  EXPECT_EQ(c.err, "dmsql: refused: bad one\ndmsql: refused: dead three\n");
}

TEST(RunScript, FailingStatementSaysWhereItStarts) {
  const std::string script = "INSERT 1;\n-- note\nbad\n  one;\n" + std::string(70, 'x');
  const std::string_view all(script);
  EXPECT_EQ(statement_location(all, all.substr(0, 8), 1), "at line 1 (statement 1: INSERT 1): ");
  // The line feed and the spaces after it show as one space in the location. Text longer than 60
  // bytes is cut to 60 and followed by "...".
  EXPECT_EQ(statement_location(all, all.substr(18, 9), 2), "at line 3 (statement 2: bad one): ");
  EXPECT_EQ(statement_location(all, all.substr(29), 3),
            "at line 5 (statement 3: " + std::string(60, 'x') + "...): ");
  // Cut at a character boundary, never inside one.
  const std::string wide = std::string(59, 'a') + "表";
  // 59 a's plus the 3-byte 表 make 62 bytes. A cut at 60 would split 表, so the text stops after the
  // a's.
  EXPECT_EQ(statement_location(wide, wide, 1),
            "at line 1 (statement 1: " + std::string(59, 'a') + "...): ");

  FakeConn conn;
  std::vector<std::string_view> statements = {all.substr(0, 8), all.substr(18, 9)};
  auto c = run(conn, statements, {.script = all});
  EXPECT_FALSE(c.ok);
  // The location uses the script's line numbers. The error text after it echoes the raw statement
  // with its line feed, because the fake quotes sql as given.
  EXPECT_EQ(c.err, "dmsql: at line 3 (statement 2: bad one): refused: bad\n  one\n");
}

}  // namespace
}  // namespace dmsql
