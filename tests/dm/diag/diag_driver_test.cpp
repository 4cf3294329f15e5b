// The log and statistics filters in a driver's chains against dmsim: the
// lines each level writes, the counts and tables of a scripted session,
// and ping passing down the chain.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <regex>

#include "diag_test_util.h"
#include "dm/diag/log_filter.h"
#include "dm/diag/stat_filter.h"
#include "dm/diag/stat_flusher.h"
#include "dm/dm_connection.h"
#include "dm/filter_chain.h"
#include "sim_fixture.h"

// Allocations of this process, for the check that reading rows through the
// filters allocates nothing per row.
namespace {
// Relaxed order is enough: only the difference around a loop that runs on one thread is read.
std::atomic<long> allocations{0};
}  // namespace

// Counts every throwing allocation. A zero-size request asks malloc for 1 byte so that the pointer
// is never null, and failure throws as the standard form requires.
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's buffer uses it): every form that
// the replaced deletes free must come from malloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // Returns null on failure instead of throwing.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
// Both deletes use free, which matches the malloc in each replaced new; the sized form ignores the
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dm::diag {
namespace {

using testing::connectorTo;
using testing::Sim;

const auto bg = sqldb::Context::background();

// The logger's lambdas capture this, so Captured must outlive every connection built while its
// factory is set. level is read on each call, and lines are appended under mu.
struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
  std::int64_t level = 0;
  std::shared_ptr<const Logger> logger() {
    return std::make_shared<const Logger>([this] { return level; },
                                          [this](std::string l) {
                                            std::lock_guard lock(mu);
                                            lines.push_back(std::move(l));
                                          });
  }
};

// Times, durations and object numbers masked.
std::string masked(std::string line) {
  // Dates, durations with their unit, and numbered object names (conn-17 becomes conn-N) vary
  // between runs; masking them lets whole lines be compared.
  line = std::regex_replace(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"), "TIME");
  line = std::regex_replace(line, std::regex(R"(\[USED TIME\]: [0-9.]+(ns|µs|ms|s))"),
                            "[USED TIME]: D");
  return std::regex_replace(line, std::regex(R"((conn|stmt|rows|contor|handle)-\d+)"), "$1-N");
}

class FilterTest : public ::testing::Test {
 protected:
  // Filter factories are process-wide, and the log factory holds a logger that points into a
  // Captured local to the test; clearing all four keeps later tests from building filters out of
  // this test's state.
  void TearDown() override {
    for (auto k : {FilterKind::log, FilterKind::stat, FilterKind::reconnect, FilterKind::rw}) {
      setFilterFactory(k, nullptr);
    }
  }
  void logTo(Captured& c) {
    auto logger = c.logger();
    // Each connector gets its own logFilter, and all of them share the one logger.
    setFilterFactory(FilterKind::log, [logger] { return std::make_shared<logFilter>(logger); });
  }
  // A connection to `sim` through a connector with `filters` on (the
  // connection keeps its connector); null when it could not log in.
  static ConnPtr connect(const Sim& sim, FilterSwitches filters) {
    // On failure the error text is printed and null is returned, so callers stop at ASSERT_TRUE.
    auto conn = connectorTo(sim, filters)->Connect(bg);
    EXPECT_TRUE(conn) << conn.error().text();
    return conn ? std::move(*conn) : nullptr;
  }
  // Runs `sql` without arguments and drains its rows; the number of rows.
  static int queryRows(DmConnection& conn, std::string_view sql) {
    auto rows = conn.QueryContext(bg, sql, {});
    return drain(rows);
  }
  // Reads the rows to their end and closes them; the number of rows.
  static int drain(sqldb::Result<RowsPtr>& rows) {
    EXPECT_TRUE(rows) << rows.error().text();
    // -1 marks a query that failed, so it can never equal a row count.
    if (!rows) return -1;
    std::vector<sqldb::Value> dest;
    int n = 0;
    while ((*rows)->next(dest)) ++n;
    EXPECT_TRUE((*rows)->close());
    return n;
  }
};

// At this level the query's SQL line is the only one. The INFO lines of connect, row reads and
// closes appear at level 9 in a later test, but not here.
TEST_F(FilterTest, LevelSqlWritesOneLinePerQueryAndNothingForSuccessfulCloses) {
  Sim sim;
  Captured cap;
  cap.level = 3;
  logTo(cap);
  auto conn = connect(sim, {.log = true});
  ASSERT_TRUE(conn);
  // The sim's table holds three rows (the unfiltered queries count 3), and ID > 1 leaves 2.
  EXPECT_EQ(queryRows(*conn, "SELECT ID FROM S.T WHERE ID > 1"), 2);
  ASSERT_TRUE(conn->Close());
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(masked(cap.lines[0]),
            "[SQL   - TIME]{ conn-N } queryCtx(string, []NamedValue): rows-N;  [PARAMS]: "
            "\"SELECT ID FROM S.T WHERE ID > 1\", []; [USED TIME]: D\n");
}

// At level 1, three successful queries log nothing; the failing one logs a single ERROR line, and
// the query after it adds nothing, so reaching the end of rows is not logged as a failure.
TEST_F(FilterTest, LevelErrorLogsOnlyFailuresAndTheEndOfRowsIsNone) {
  Sim sim;
  Captured cap;
  cap.level = 1;
  logTo(cap);
  auto conn = connect(sim, {.log = true});
  ASSERT_TRUE(conn);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queryRows(*conn, "SELECT ID, NAME FROM S.T"), 3);
  // The message reads lines[0] only when the check fails, that is, when lines is not empty.
  EXPECT_TRUE(cap.lines.empty()) << cap.lines[0];

  auto bad = conn->QueryContext(bg, "SELECT NOPE FROM S.MISSING", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(queryRows(*conn, "SELECT ID FROM S.T"), 3);
  ASSERT_EQ(cap.lines.size(), 1u);
  // rfind(prefix, 0) == 0 tests for a prefix, because the stack listing after "1).  " differs
  // between builds and runs.
  EXPECT_EQ(masked(cap.lines[0])
                .rfind("[ERROR - TIME]{ conn-N } queryCtx(string, []NamedValue);  "
                       "[PARAMS]: \"SELECT NOPE FROM S.MISSING\", []; \n"
                       // The server's message, then the stack listing.
                       "Error -2106: 无效的表或视图名: no such table: S.MISSING\n   1).  ",
                       0),
            0u)
      << cap.lines[0];
}

TEST_F(FilterTest, EveryLineOfAConnectionNamesTheSameConnection) {
  Sim sim;
  Captured cap;
  cap.level = 9;
  logTo(cap);
  auto conn = connect(sim, {.log = true});
  ASSERT_TRUE(conn);
  auto stmt = conn->PrepareContext(bg, "SELECT NAME FROM S.T WHERE ID = ?");
  ASSERT_TRUE(stmt) << stmt.error().text();
  // Binds the first ? by position (empty name) to 2, the row whose NAME is "two".
  const sqldb::NamedValue arg[] = {{1, "", std::int64_t{2}}};
  auto rows = (*stmt)->query(bg, arg);
  EXPECT_EQ(drain(rows), 1);
  EXPECT_TRUE((*stmt)->close());
  EXPECT_TRUE(conn->Close());

  std::vector<std::string> got;
  for (const auto& l : cap.lines) got.push_back(masked(l));
  // Each line is compared as a prefix, so the session ID and anything after it may vary. The
  // second next() is the call that finds no more rows; it is logged as a success and shows the
  // last row's values still in dest.
  const std::vector<std::string> want = {
      "[INFO  - TIME]{ contor-N } connect(): conn-N, sessionID-0x",
      "[SQL   - TIME]{ conn-N } prepareStatementCtx(string): stmt-N, handle-N;  [PARAMS]: "
      "\"SELECT NAME FROM S.T WHERE ID = ?\";",
      "[SQL   - TIME]{ conn-N, stmt-N } queryCtx([]NamedValue): rows-N;  [PARAMS]: [2]; "
      "[USED TIME]: D",
      "[INFO  - TIME]{ conn-N, stmt-N, rows-N } next([]Value);  [PARAMS]: [\"two\"];",
      // The end of the rows is a success too.
      "[INFO  - TIME]{ conn-N, stmt-N, rows-N } next([]Value);  [PARAMS]: [\"two\"];",
      "[INFO  - TIME]{ conn-N, stmt-N, rows-N } close();",
      "[INFO  - TIME]{ conn-N, stmt-N } close();",
      "[INFO  - TIME]{ conn-N } close();",
  };
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
  }
  // One connection number throughout.
  std::set<std::string> conns;
  // The lines are searched unmasked, so distinct connection numbers would show up as more than one
  // entry in the set.
  const std::regex connNo(R"(conn-(\d+))");
  for (const auto& l : cap.lines) {
    for (std::sregex_iterator it(l.begin(), l.end(), connNo), end; it != end; ++it) {
      conns.insert((*it)[1]);
    }
  }
  EXPECT_EQ(conns.size(), 1u);
}

// A filter after the statistics one that counts the pings reaching it.
struct PingCounter : passFilter {
  std::shared_ptr<int> pings = std::make_shared<int>(0);
  sqldb::Result<void> DmConnectionPing(filterChain& chain, DmConnection& c,
                                       const sqldb::Context& ctx) override {
    ++*pings;
    // Forwarding lets the ping reach the connection; without it the chain would stop at this
    // filter.
    return chain.DmConnectionPing(c, ctx);
  }
};

class StatTest : public FilterTest {
 protected:
  // The factory captures this and reads store and settings each time a connector is built, so a
  // test can change either of them before connecting.
  void SetUp() override {
    store = std::make_shared<statStore>();
    setFilterFactory(FilterKind::stat,
                     [this] { return std::make_shared<statFilter>(store, settings); });
  }
  std::shared_ptr<statStore> store;
  StatSettings settings;
};

TEST_F(StatTest, PingGoesDownTheChain) {
  Sim sim;
  auto counter = std::make_shared<PingCounter>();
  setFilterFactory(FilterKind::reconnect, [counter] { return counter; });
  // The counter fills the reconnect slot, so the chain is the stat filter and then the counter;
  // one ping counted shows that the stat filter passed it on.
  auto conn = connect(sim, {.stat = true, .reconnect = true});
  ASSERT_TRUE(conn);
  ASSERT_EQ(conn->filterChain->filters.size(), 2u);
  EXPECT_TRUE(conn->Ping(bg));
  EXPECT_EQ(*counter->pings, 1);
}

TEST_F(StatTest, ASessionsCountsReachTheEndpointAndSqlRows) {
  Sim sim;
  auto conn = connect(sim, {.stat = true});
  ASSERT_TRUE(conn);
  // Five queries plus the failing one below give executeCount 6. The prepared statement is counted
  // as active but is never executed.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queryRows(*conn, "SELECT ID FROM S.T"), 3);
  ASSERT_FALSE(conn->QueryContext(bg, "SELECT NOPE FROM S.MISSING", {}));
  auto stmt = conn->PrepareContext(bg, "SELECT NAME FROM S.T WHERE ID = ?");
  ASSERT_TRUE(stmt);

  auto eps = store->connStats();
  ASSERT_EQ(eps.size(), 1u);
  connectionStat& ep = *eps[0];
  EXPECT_EQ(ep.url, sim.address());
  EXPECT_EQ(ep.activeConnCount.load(), 1);
  EXPECT_EQ(ep.activeStmtCount.load(), 1);
  EXPECT_EQ(ep.executeCount.load(), 6);
  EXPECT_EQ(ep.errorCount.load(), 1);

  auto sqls = ep.sqlStats();
  ASSERT_EQ(sqls.size(), 2u);
  // sqlStats does not promise an order, so each entry is chosen by its text.
  const auto& ok = sqls[0]->Sql == "SELECT ID FROM S.T" ? sqls[0] : sqls[1];
  const auto& bad = sqls[0]->Sql == "SELECT ID FROM S.T" ? sqls[1] : sqls[0];
  EXPECT_EQ(ok->executeCount(), 5);
  EXPECT_EQ(ok->RunningCount.load(), 0);
  // 15 is 5 executions times 3 rows. All five fall in the second row-count bucket and in the first
  // update-count bucket.
  EXPECT_EQ(ok->FetchRowCount.load(), 15);
  EXPECT_EQ(ok->fetchRowHistogram.text(), "[0 5 0 0 0 0]");
  EXPECT_EQ(ok->updateCountHistogram.text(), "[5 0 0 0 0 0]");
  EXPECT_EQ(bad->ExecuteErrorCount.load(), 1);
  EXPECT_EQ(bad->RunningCount.load(), 0);

  EXPECT_TRUE((*stmt)->close());
  EXPECT_TRUE(conn->Close());
  // The active counts drop to 0 once everything is closed, while the maximum keeps the peak of 1.
  EXPECT_EQ(ep.activeConnCount.load(), 0);
  EXPECT_EQ(ep.activeStmtCount.load(), 0);
  EXPECT_EQ(ep.maxActiveConnCount.load(), 1);
}

// With room for one SQL text, mode 0 keeps the first text and mode 1 replaces it with the newest.
// A fresh store for each mode makes the second round start empty.
TEST_F(StatTest, AFullSqlMapKeepsTheFirstTextOrReplacesIt) {
  Sim sim;
  settings.sqlMaxCount = 1;
  for (std::int64_t mode : {0, 1}) {
    store = std::make_shared<statStore>();
    settings.sqlRemoveMode = mode;
    auto conn = connect(sim, {.stat = true});
    ASSERT_TRUE(conn);
    for (const char* sql : {"SELECT ID FROM S.T", "SELECT NAME FROM S.T"}) {
      EXPECT_EQ(queryRows(*conn, sql), 3);
    }
    auto sqls = store->connStats().at(0)->sqlStats();
    ASSERT_EQ(sqls.size(), 1u);
    EXPECT_EQ(sqls[0]->Sql, mode == 1 ? "SELECT NAME FROM S.T" : "SELECT ID FROM S.T") << mode;
  }
}

// The password is bound as a parameter of an executed statement and still must not reach the
// flushed file, nor must the user name.
TEST_F(StatTest, TheFlushedTablesShowHostAndPortAndNeverThePassword) {
  Sim sim;
  testing::ScratchDir tmp;
  auto conn = connect(sim, {.stat = true});
  ASSERT_TRUE(conn);
  const sqldb::NamedValue arg[] = {{1, "", std::string(testing::kSimPassword)}};
  auto stmt = conn->PrepareContext(bg, "SELECT ID FROM S.T WHERE NAME <> ?");
  ASSERT_TRUE(stmt);
  auto rows = (*stmt)->query(bg, arg);
  EXPECT_EQ(drain(rows), 3);

  StatFlusherOptions o;
  // startTask false means no background flushing; flushNow writes the files in this thread, with a
  // limit of five seconds.
  o.dir = [&] { return tmp.dir(); };
  o.startTask = false;
  statFlusher flusher(store, o);
  ASSERT_TRUE(flusher.flushNow(std::chrono::seconds(5)));
  const std::string text = testing::readAll(tmp.path());
  EXPECT_NE(text.find("|" + sim.address()), std::string::npos) << text;
  EXPECT_NE(text.find("#top 100 high freq sql stat"), std::string::npos);
  // Parameters are kept in memory only as the slowest execution's.
  EXPECT_EQ(text.find(testing::kSimPassword), std::string::npos) << text;
  EXPECT_EQ(text.find("SYSDBA"), std::string::npos) << text;
}

// Allocations while reading every row of a query (after it returned).
long allocationsReadingRows(DmConnection& conn) {
  auto rows = conn.QueryContext(bg, "SELECT ID FROM S.T", {});
  EXPECT_TRUE(rows) << rows.error().text();
  if (!rows) return -1;
  std::vector<sqldb::Value> dest;
  // The first row is read before counting starts, because it sets up the readers and allocates;
  // only the second row onward is measured.
  EXPECT_TRUE((*rows)->next(dest));  // the first row sets the readers up
  const long before = allocations.load();
  int n = 1;
  while ((*rows)->next(dest)) ++n;
  const long used = allocations.load() - before;
  EXPECT_EQ(n, 3);
  (void)(*rows)->close();
  return used;
}

// The counts are compared with those of an unfiltered connection to the same sim, not with zero:
// allocations the driver makes per row are allowed, and only those the filters add would fail the
// check.
TEST_F(StatTest, ReadingRowsThroughTheFiltersAllocatesNoMoreThanWithout) {
  Sim sim;
  Captured cap;
  cap.level = 3;
  logTo(cap);
  auto plain = connect(sim, {});
  auto filtered = connect(sim, {.log = true, .stat = true});
  ASSERT_TRUE(plain && filtered);
  // Two filters confirm that both log and stat are in the chain being measured.
  ASSERT_EQ(filtered->filterChain->filters.size(), 2u);
  EXPECT_EQ(allocationsReadingRows(*filtered), allocationsReadingRows(*plain));
}

}  // namespace
}  // namespace dm::diag
