/*
 * A Transaction opens a SQLite transaction lazily with BEGIN on the first writing statement while
 * auto-commit is off. It records that connection in db_ and raises the shared open count, which
 * end() lowers again. The busy handler reads the same count.
 */
#include "transaction.h"

#include <sqlite3.h>

#include <cctype>
#include <string>

#include "engine.h"
#include "sql_text.h"

namespace dmserver {

namespace {

SimResult<void> run(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // `err` is allocated by SQLite and freed here; when it is null, SQLite's generic text for rc is
  // used instead.
  std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return std::unexpected(map_sqlite_error(rc, msg));
}

constexpr int kBusyWaitMs = 5000;
constexpr int kBusyStepMs = 5;

int on_busy(void* arg, int attempts) {
  // Returning 0 makes the waiting SQLite call fail with SQLITE_BUSY at once; returning 1 asks
  // SQLite to call the handler again.
  if (static_cast<const std::atomic<int>*>(arg)->load() > 0) return 0;
  // `attempts` starts at 0, so with 5 ms steps the wait gives up after 1000 sleeps, about five
  // seconds.
  if (attempts * kBusyStepMs >= kBusyWaitMs) return 0;
  sqlite3_sleep(kBusyStepMs);
  return 1;
}

}  // namespace

TransactionEnd transaction_end(std::string_view dm_sql) {
  std::size_t i = skip_space(dm_sql, 0);
  std::string word;
  // Reads only the leading letters, so "commit;" and "COMMIT WORK" both count as COMMIT, while
  // BEGIN and anything else give none.
  while (i < dm_sql.size() && std::isalpha(static_cast<unsigned char>(dm_sql[i])))
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(dm_sql[i++]))));
  if (word == "COMMIT") return TransactionEnd::commit;
  if (word == "ROLLBACK") return TransactionEnd::rollback;
  return TransactionEnd::none;
}

SimResult<void> Transaction::before(sqlite3* db, bool writes, bool ddl) {
  // DDL ends any open transaction first and never begins one; the result of that commit is
  // returned.
  if (ddl) return commit();
  if (open() && db != db_)
    return server_fail(errc::kGeneral,
                       "执行失败: a statement prepared before SET SCHEMA cannot join the open "
                       "transaction");
  if (!writes || open() || auto_commit_) return {};
  // db_ is set only after BEGIN succeeds, so a failed BEGIN leaves nothing open.
  if (auto begun = run(db, "BEGIN"); !begun) return begun;
  db_ = db;
  ++open_count_;
  return {};
}

SimResult<void> Transaction::after(bool succeeded) {
  // When the statement failed, an open transaction stays open, even with auto-commit on.
  if (auto_commit_ && succeeded) return commit();
  return {};
}

SimResult<void> Transaction::commit() { return end("COMMIT"); }

SimResult<void> Transaction::rollback() { return end("ROLLBACK"); }

SimResult<void> Transaction::end(const char* sql) {
  if (!open()) return {};
  // SQLite may already have ended it (a failed COMMIT rolls back on some
  // errors); then only the bookkeeping is left.
  auto done = sqlite3_get_autocommit(db_) != 0 ? SimResult<void>{} : run(db_, sql);
  // When the statement failed and SQLite still holds the transaction, the bookkeeping is kept so
  // the owner can still roll it back. Otherwise the bookkeeping is cleared, and any error is still
  // returned.
  if (!done && sqlite3_get_autocommit(db_) == 0) return done;
  db_ = nullptr;
  --open_count_;
  return done;
}

void install_busy_handler(sqlite3* db, const std::atomic<int>* open_count) {
  // The cast only fits SQLite's void* argument, since on_busy only loads the count. The count must
  // outlive the connection.
  sqlite3_busy_handler(db, on_busy, const_cast<std::atomic<int>*>(open_count));
}

}  // namespace dmserver
