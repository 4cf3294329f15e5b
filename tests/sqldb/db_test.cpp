/*
 * Runs the sqldb pool (DB) against scripted in-memory drivers and checks driver lookup, connection
 * reuse, the bad-connection retry policy, argument passing, row iteration and scanning, context
 * deadlines and closing. Every FakeConnector and FakeConn shares one Script, which counts
 * connects, closes and driver calls, holds canned results keyed by SQL text, and lists failures
 * that the next calls return in order, whichever connection makes them. Each test scripts its
 * failures or results before calling DB, then checks the counters and db.stats().
 */
#include "sqldb/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>

namespace sqldb {
namespace {

// A scripted driver: every connection answers queries from a shared table
// and fails the next calls listed in `failures` (one entry per call, in
// order, across all connections).
struct Script {
  // Pre-incremented in connect, so its new value becomes the connection's id: the first connection
  // gets 1.
  std::atomic<int> connects{0};
  std::atomic<int> closes{0};
  // Counted before a scripted failure is taken, so failed attempts count too.
  std::atomic<int> calls{0};
  std::deque<Error> failures;  // consumed one per call
  // Looked up with operator[], so SQL that was never scripted gets an empty entry and yields zero
  // rows.
  std::map<std::string, std::vector<std::vector<Value>>> results;
  // Gets one entry per query that passed call(); exec records nothing.
  std::vector<std::vector<Value>> last_args;
  // When set, each connect fails before the counter moves.
  std::optional<Error> connect_error;
};

class FakeRows final : public driver::Rows {
 public:
  explicit FakeRows(std::vector<std::vector<Value>> rows) : rows_(std::move(rows)) {}
  // Names are fixed whatever the row width; the scan error text in ScanErrors depends on the name
  // "a".
  std::vector<std::string> columns() const override { return {"a", "b"}; }
  Result<void> next(std::vector<Value>& dest) override {
    // The end is reported as a failure carrying end_of_rows_error, not as ok.
    if (i_ >= rows_.size()) return fail(end_of_rows_error());
    dest = rows_[i_++];
    return ok();
  }
  Result<void> close() override { return ok(); }

 private:
  std::vector<std::vector<Value>> rows_;
  std::size_t i_ = 0;
};

class FakeConn final : public driver::Conn {
 public:
  FakeConn(Script& s, int id) : s_(s), id_(id) {}
  // Gate shared by ping, query and exec: it takes the front scripted failure if there is one,
  // otherwise it succeeds.
  Result<void> call() {
    ++s_.calls;
    if (s_.failures.empty()) return ok();
    Error e = s_.failures.front();
    s_.failures.pop_front();
    return fail(e);
  }
  Result<void> ping(const Context&) override { return call(); }
  Result<std::unique_ptr<driver::Stmt>> prepare(const Context&, std::string_view) override {
    return fail(Error("unsupported"));
  }
  Result<std::unique_ptr<driver::Rows>> query(const Context&, std::string_view sql,
                                              std::span<const NamedValue> args) override {
    SQLDB_RETURN_IF_ERROR(call());
    std::vector<Value> a;
    for (const auto& nv : args) a.push_back(nv.value);
    s_.last_args.push_back(a);
    // Answers with this connection's id, so tests can tell which pooled connection served them;
    // the first connection yields (1, NULL).
    if (sql == "SELECT id") {
      return std::unique_ptr<driver::Rows>(std::make_unique<FakeRows>(
          std::vector<std::vector<Value>>{{Value(std::int64_t{id_}), Value(Null{})}}));
    }
    return std::unique_ptr<driver::Rows>(std::make_unique<FakeRows>(s_.results[std::string(sql)]));
  }
  Result<driver::ExecResult> exec(const Context&, std::string_view,
                                  std::span<const NamedValue>) override {
    SQLDB_RETURN_IF_ERROR(call());
    return driver::ExecResult{1, 0, false};
  }
  Result<std::unique_ptr<driver::Tx>> begin(const Context&, const driver::TxOptions&) override {
    return fail(Error("unsupported"));
  }
  // Tests compare this count with how many bad answers were scripted.
  Result<void> close() override {
    ++s_.closes;
    return ok();
  }

 private:
  Script& s_;
  int id_;
};

class FakeConnector final : public driver::Connector {
 public:
  explicit FakeConnector(Script& s) : s_(s) {}
  Result<std::unique_ptr<driver::Conn>> connect(const Context& ctx) override {
    // The context is checked before connect_error and before counting, so an expired context
    // leaves connects at 0.
    if (auto e = ctx.err()) return fail(*e);
    if (s_.connect_error) return fail(*s_.connect_error);
    int id = ++s_.connects;
    return std::unique_ptr<driver::Conn>(std::make_unique<FakeConn>(s_, id));
  }

 private:
  Script& s_;
};

class FakeDriver final : public driver::Driver {
 public:
  explicit FakeDriver(Script& s) : s_(s) {}
  Result<std::shared_ptr<driver::Connector>> open_connector(std::string_view dsn) override {
    // Only this DSN fails to parse; open_connector never connects.
    if (dsn == "bad") return fail(Error("fake: malformed DSN"));
    return std::shared_ptr<driver::Connector>(std::make_shared<FakeConnector>(s_));
  }

 private:
  Script& s_;
};

class DBTest : public ::testing::Test {
 protected:
  // Builds a DB straight over a connector that shares the fixture's script, without the driver
  // registry.
  DB open() { return DB::open_connector(std::make_shared<FakeConnector>(script)); }
  Script script;
  Context ctx = Context::background();
};

TEST_F(DBTest, OpenFindsDriversByNameAndOnlyParses) {
  // A name used by no other test, so no other registration interferes.
  driver::register_driver("fake-open", std::make_shared<FakeDriver>(script));
  auto db = DB::open("fake-open", "good");
  ASSERT_TRUE(db);
  // Opening only resolves the driver and parses the DSN; no connection is made yet.
  EXPECT_EQ(script.connects, 0);

  auto bad = DB::open("fake-open", "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "fake: malformed DSN");

  auto missing = DB::open("no-such-driver", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "sql: unknown driver \"no-such-driver\" (forgotten import?)");
}

// Each scan reads the single row and releases the connection, so all three rounds reuse connection
// 1 and leave it idle.
TEST_F(DBTest, ConnectionIsReusedAfterRowsClose) {
  DB db = open();
  for (int i = 0; i < 3; ++i) {
    std::int64_t id = 0;
    NullString b;
    ASSERT_TRUE(db.query_row(ctx, "SELECT id").scan(id, b));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(b.valid);
  }
  EXPECT_EQ(script.connects, 1);
  EXPECT_EQ(db.stats().idle, 1);
}

// A bad connection is retried twice on pooled-or-new connections and then
// once on a fresh connection; each bad one is closed, never reused.
TEST_F(DBTest, BadConnectionRetryPolicy) {
  struct Case {
    int bad_answers;
    bool want_ok;
    int want_calls;
  };
  // Trace for 2 bad answers: two attempts fail and their connections are closed, and a third
  // attempt on a fresh connection succeeds, giving 3 calls, 2 closes and 1 open. With 3 bad
  // answers, all three attempts fail, the error keeps the bad_connection marker and nothing stays
  // open.
  const Case cases[] = {{0, true, 1}, {1, true, 2}, {2, true, 3}, {3, false, 3}};
  for (const auto& c : cases) {
    // A fresh script per case keeps counters and failures from leaking between cases.
    Script s;
    for (int i = 0; i < c.bad_answers; ++i) s.failures.push_back(bad_connection_error());
    DB db = DB::open_connector(std::make_shared<FakeConnector>(s));
    auto r = db.ping(ctx);
    EXPECT_EQ(static_cast<bool>(r), c.want_ok) << c.bad_answers;
    if (!r) {
      EXPECT_TRUE(r.error().is(Marker::bad_connection));
    }
    EXPECT_EQ(s.calls, c.want_calls);
    EXPECT_EQ(s.closes, c.bad_answers);
    EXPECT_EQ(db.stats().open, c.want_ok ? 1 : 0);
  }
}

TEST_F(DBTest, RetryOnFreshConnectionSkipsIdleOnes) {
  DB db = open();
  // Raised so that all three released connections are kept idle.
  db.set_max_idle_conns(5);
  // Three idle connections in the pool.
  {
    // Holding three result sets at once forces three distinct connections, which go back idle when
    // the scope ends.
    auto r1 = db.query(ctx, "SELECT id");
    auto r2 = db.query(ctx, "SELECT id");
    auto r3 = db.query(ctx, "SELECT id");
    ASSERT_TRUE(r1 && r2 && r3);
  }
  ASSERT_EQ(db.stats().idle, 3);
  ASSERT_EQ(script.connects, 3);
  // One bad answer for each of the three attempts the exec makes.
  for (int i = 0; i < 3; ++i) script.failures.push_back(bad_connection_error());
  auto r = db.exec(ctx, "UPDATE t SET a = 1");
  ASSERT_FALSE(r);
  // Two idle connections were tried, the third try made a new connection
  // although one idle connection was still there.
  EXPECT_EQ(script.connects, 4);
  // Two idle connections were closed after failing, and the new one failed and was closed too, so
  // one of the three idle connections remains.
  EXPECT_EQ(db.stats().idle, 1);
}

TEST_F(DBTest, OtherErrorsAreNotRetriedAndKeepTheConnection) {
  DB db = open();
  // Not a bad-connection error, so the single call is not retried and the connection returns to
  // idle.
  script.failures.push_back(Error("syntax error"));
  auto r = db.query(ctx, "SELEC");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "syntax error");
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(script.closes, 0);
  EXPECT_EQ(db.stats().idle, 1);
}

TEST_F(DBTest, ArgumentsReachTheDriverInOrder) {
  DB db = open();
  // The std::string arrives as a string, the int as int64 and nullptr as Null, in call order.
  auto rows = db.query(ctx, "SELECT ?", std::string("PROJECT"), 7, nullptr);
  ASSERT_TRUE(rows);
  ASSERT_EQ(script.last_args.size(), 1u);
  EXPECT_EQ(script.last_args[0], (std::vector<Value>{Value(std::string("PROJECT")),
                                                     Value(std::int64_t{7}), Value(Null{})}));
}

TEST_F(DBTest, RowsIterationScanAndClose) {
  DB db = open();
  script.results["q"] = {{Value(std::string("x")), Value(std::int64_t{1})},
                         {Value(std::string("y")), Value(Null{})}};
  auto rows = db.query(ctx, "q");
  ASSERT_TRUE(rows);
  // The open result set holds its connection until it is drained or closed.
  EXPECT_EQ(db.stats().in_use, 1);
  std::vector<std::string> names;
  std::vector<NullInt64> nums;
  while (rows->next()) {
    std::string a;
    NullInt64 b;
    ASSERT_TRUE(rows->scan(a, b));
    names.push_back(a);
    nums.push_back(b);
  }
  // A normal end leaves err() ok; end-of-rows is not reported as an error.
  EXPECT_TRUE(rows->err());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(nums[0].valid);
  EXPECT_FALSE(nums[1].valid);
  // Reading to the end gave the connection back.
  EXPECT_EQ(db.stats().in_use, 0);
  // Closing after the connection was already released still succeeds.
  EXPECT_TRUE(rows->close());
}

TEST_F(DBTest, ScanErrors) {
  DB db = open();
  script.results["q"] = {{Value(Null{}), Value(std::int64_t{1})}};
  auto rows = db.query(ctx, "q");
  ASSERT_TRUE(rows);
  std::string a;
  // The message reports scanning before next().
  EXPECT_EQ(rows->scan(a, a).error().text(), "sql: Scan called without calling Next");
  ASSERT_TRUE(rows->next());
  // Both columns must have a destination.
  EXPECT_EQ(rows->scan(a).error().text(), "sql: expected 2 destination arguments in Scan, not 1");
  std::int64_t b = 0;
  // The first column is NULL, and a plain std::string cannot hold it.
  EXPECT_EQ(
      rows->scan(a, b).error().text(),
      "sql: Scan error on column index 0, name \"a\": converting NULL to string is unsupported");
  ASSERT_TRUE(rows->close());
  // Closing after scan errors still releases the connection.
  EXPECT_EQ(db.stats().in_use, 0);
}

TEST_F(DBTest, QueryRowDistinguishesNoRowsFromQueryErrors) {
  DB db = open();
  std::string a, b;
  // "empty" was never scripted, so it returns zero rows.
  auto none = db.query_row(ctx, "empty").scan(a, b);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(Marker::no_rows));
  EXPECT_EQ(none.error().text(), "sql: no rows in result set");

  // Taken by the query call itself, so the failure comes from the query rather than from
  // iteration.
  script.failures.push_back(Error("boom"));
  auto failed = db.query_row(ctx, "q").scan(a, b);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is(Marker::no_rows));
  EXPECT_EQ(failed.error().text(), "boom");
  EXPECT_EQ(db.stats().in_use, 0);
}

// The rows here yield one row and then report a bad connection while iterating.
TEST_F(DBTest, IterationErrorIsReportedAndConnectionDiscardedWhenBad) {
  class BrokenRows final : public driver::Rows {
   public:
    std::vector<std::string> columns() const override { return {"a"}; }
    Result<void> next(std::vector<Value>& d) override {
      // The post-increment lets only the first call produce a row.
      if (n_++ == 0) {
        d = {Value(std::int64_t{1})};
        return ok();
      }
      return fail(bad_connection_error());
    }
    Result<void> close() override { return ok(); }
    int n_ = 0;
  };
  class Conn final : public driver::Conn {
   public:
    explicit Conn(int* closes) : closes_(closes) {}
    Result<void> ping(const Context&) override { return ok(); }
    Result<std::unique_ptr<driver::Stmt>> prepare(const Context&, std::string_view) override {
      return fail(Error("x"));
    }
    Result<std::unique_ptr<driver::Rows>> query(const Context&, std::string_view,
                                                std::span<const NamedValue>) override {
      return std::unique_ptr<driver::Rows>(std::make_unique<BrokenRows>());
    }
    Result<driver::ExecResult> exec(const Context&, std::string_view,
                                    std::span<const NamedValue>) override {
      return fail(Error("x"));
    }
    Result<std::unique_ptr<driver::Tx>> begin(const Context&, const driver::TxOptions&) override {
      return fail(Error("x"));
    }
    Result<void> close() override {
      ++*closes_;
      return ok();
    }
    // Points into the connector, so the count outlives each Conn.
    int* closes_;
  };
  class Connector final : public driver::Connector {
   public:
    Result<std::unique_ptr<driver::Conn>> connect(const Context&) override {
      return std::unique_ptr<driver::Conn>(std::make_unique<Conn>(&closes));
    }
    int closes = 0;
  };
  auto connector = std::make_shared<Connector>();
  DB db = DB::open_connector(connector);
  auto rows = db.query(ctx, "q");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->next());
  EXPECT_FALSE(rows->next());
  ASSERT_FALSE(rows->err());
  EXPECT_TRUE(rows->err().error().is(Marker::bad_connection));
  // The connection that failed during iteration was closed and not pooled.
  EXPECT_EQ(connector->closes, 1);
  EXPECT_EQ(db.stats().open, 0);
}

TEST_F(DBTest, ExpiredContextFailsBeforeConnecting) {
  DB db = open();
  // A zero timeout makes the context already expired; cancel is still called below.
  auto [expired, cancel] = ctx.with_timeout(std::chrono::nanoseconds(0));
  auto r = db.ping(expired);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_EQ(script.connects, 0);
  cancel();
}

// With one open connection held by the result set, ping has to wait until the 100 ms deadline.
TEST_F(DBTest, WaitingForABusyPoolEndsAtTheDeadline) {
  DB db = open();
  db.set_max_open_conns(1);
  auto held = db.query(ctx, "q");
  ASSERT_TRUE(held);
  auto [short_ctx, cancel] = ctx.with_timeout(std::chrono::milliseconds(100));
  auto r = db.ping(short_ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(Marker::deadline_exceeded));
  cancel();
  ASSERT_TRUE(held->close());
  // Once the held rows are closed, the same connection serves ping, so connects stays 1.
  EXPECT_TRUE(db.ping(ctx));
  EXPECT_EQ(script.connects, 1);
}

TEST_F(DBTest, ClosedPoolRefusesCalls) {
  DB db = open();
  ASSERT_TRUE(db.ping(ctx));
  // Closing the pool closes its idle connection, which makes closes 1.
  ASSERT_TRUE(db.close());
  EXPECT_EQ(script.closes, 1);
  auto r = db.ping(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sql: database is closed");
}

}  // namespace
}  // namespace sqldb
