#pragma once
// A session's transaction on its SQLite connection, as a DM session sees it.
//
// With auto-commit on (as the client's requests say) every statement stands
// alone. With it off, the first statement that writes opens a transaction,
// which lasts until COMMIT, ROLLBACK (statement or request), a statement that
// runs with auto-commit on again, DDL (DM commits before DDL) or the
// session's end, which rolls it back. Reads outside a transaction see the
// latest committed data, as under DM's READ COMMITTED; inside one SQLite
// keeps the snapshot of its first read.
//
// Other sessions never see uncommitted work. A file store runs in WAL mode:
// they read the last commit. In an in-memory store (a SQLite shared cache)
// they cannot read a table with uncommitted changes at all: such a read fails
// at once ("database table is locked"). A write that meets another session's
// open transaction of the same server fails at once too instead of waiting:
// every SQLite call runs under the engine's one mutex, so the other session
// could never finish.
// Not thread-safe: the engine's mutex guards it. The count of open
// transactions is atomic, as a read that runs outside that mutex (engine.h)
// may consult it from its busy handler.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "server_error.h"

struct sqlite3;

namespace dmserver {

// Transaction status of an execution response: the driver takes a low part
// of 0 as "no transaction open" and 0x10 as one open.
inline constexpr std::int32_t kTrxNone = 0;
inline constexpr std::int32_t kTrxOpen = 0x10;

class Transaction {
 public:
  // `open_count`: the engine's number of open transactions, kept up to date.
  explicit Transaction(std::atomic<int>& open_count) : open_count_(open_count) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void set_auto_commit(bool on) { auto_commit_ = on; }
  bool auto_commit() const { return auto_commit_; }
  bool open() const { return db_ != nullptr; }
  std::int32_t status() const { return open() ? kTrxOpen : kTrxNone; }

  // Before a statement runs on `db`: `writes` when it may change data,
  // `ddl` for a statement DM commits before.
  SimResult<void> before(sqlite3* db, bool writes, bool ddl);
  // After it ran: with auto-commit on, commits what is open.
  SimResult<void> after(bool succeeded);
  // COMMIT and ROLLBACK; either succeeds when nothing is open. The owner
  // rolls back before its connection closes.
  SimResult<void> commit();
  SimResult<void> rollback();

 private:
  SimResult<void> end(const char* sql);

  std::atomic<int>& open_count_;
  sqlite3* db_ = nullptr;  // the connection the open transaction runs on
  bool auto_commit_ = true;
};

// What a transaction statement (COMMIT, ROLLBACK, BEGIN, ...) does.
enum class TransactionEnd { commit, rollback, none };
TransactionEnd transaction_end(std::string_view dm_sql);

// Busy handling for a store connection: wait for another process's writer
// (up to five seconds), but fail at once while this server has a
// transaction open (`open_count` > 0), which only its own session can end.
void install_busy_handler(sqlite3* db, const std::atomic<int>* open_count);

}  // namespace dmserver
