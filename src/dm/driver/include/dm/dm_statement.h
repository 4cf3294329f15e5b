#pragma once
// DmStatement: one server-side statement handle of a connection with its
// text, its descriptors and its last execution result.
//
// Handles are pooled per connection: a new statement takes the oldest
// pooled handle without an exchange, and closing returns the handle to the
// pool while it holds fewer than stmtPoolMaxSize handles; otherwise the
// handle is freed on the server. A statement made by the connection for one
// query (innerUsed) is owned by its rows and closed with them.
//
// A failing query writes three lines to standard output: 13 plus signs,
// "+ query error: " and the text sent, 13 plus signs.
//
// Lifetime: the connection outlives its statements or, when it closes
// first, detaches them (every later call answers the bad-connection
// marker). One caller at a time, like the connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dm/session/descriptor_wire.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_messages.h"
#include "dm/session/statement_requests.h"
#include "sqldb/driver.h"

namespace dm {

class DmConnection;
class innerRows;
class DmRows;

// One pooled handle.
struct stmtPoolInfo {
  std::int32_t id = 0;
  std::string cursorName;
  bool readBaseColName = false;
};

class DmStatement final : public sqldb::driver::Stmt {
 public:
  // Takes a pooled handle or allocates one on the server.
  static sqldb::Result<std::unique_ptr<DmStatement>> NewDmStmt(DmConnection& conn,
                                                               std::string text);
  ~DmStatement() override;
  DmStatement(const DmStatement&) = delete;
  DmStatement& operator=(const DmStatement&) = delete;

  // Prepares nativeSql, after escape processing when the connector asks for
  // it: fills columns, serverParams and paramCount.
  sqldb::Result<void> prepare();
  // Runs nativeSql at once (no parameters): prepare with direct execution.
  sqldb::Result<void> executeDirect();
  // Runs `text`, whose constants were lifted into `params`, at once.
  sqldb::Result<void> executeOpt(std::string_view text, session::OptParameters params);
  // Binds `args` to the prepared parameters and executes.
  sqldb::Result<void> executeInner(std::span<const sqldb::NamedValue> args);
  // Runs `rows` as one batch, all rows in one request or row by row as the
  // connector's batchType and batchNotOnCall say. A query fails with
  // ECGO_INVALID_SQL_TYPE. All in one request: rows the server rejected
  // (count -3) fail with ECGO_BATCH_ERROR naming them. Row by row: a failing
  // row counts -1; it ends the batch with ECGO_BATCH_ERROR unless
  // continueBatchOnError, in which case the rows after it run and the batch
  // fails with EC_BP_WITH_ERROR naming every failed row ("row[i]:text").
  // A broken connection ends it at once with its own error. The update
  // counts of the rows stay in execInfo().
  sqldb::Result<void> executeBatch(std::span<const std::vector<sqldb::NamedValue>> rows);

  // Asks the server for a further result of the last execution (mode 0)
  // or for the result of a cursor value (mode 1); the answer's columns
  // become the statement's.
  sqldb::Result<session::execRetInfo> moreResults(std::int16_t mode);

  // Takes a cached result as if it had just been executed.
  void serveCached(std::vector<session::ColumnDesc> columns, session::execRetInfo info);

  // Rows over the last execution's result (none: rows with no columns).
  // With `owned` the rows own this statement and close it with themselves.
  std::unique_ptr<DmRows> makeRows(std::unique_ptr<DmStatement> owned);

  // --- sqldb::driver::Stmt.
  int num_input() const override;
  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context& ctx,
                                                std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> query(
      const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<void> close() override;

  // The statement's own implementations, at the end of the connection's
  // filter chain (the public operations above pass the chain first).
  sqldb::Result<sqldb::driver::ExecResult> execImpl(const sqldb::Context& ctx,
                                                    std::span<const sqldb::NamedValue> args);
  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> queryImpl(
      const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args);
  sqldb::Result<void> closeImpl();

  // After the connection logged in again: a new handle for this statement
  // and, when it had been prepared, the text prepared again; its open rows
  // are closed (the old handle's cursor is gone).
  sqldb::Result<void> reestablish();
  bool prepared() const { return prepared_; }

  // Called by the connection when it closes first.
  void detach();
  // Called by rows when they close or go away.
  void rowsClosed(innerRows* rows);
  void rowsOpened(innerRows* rows) { openRows_ = rows; }

  DmConnection* conn() const { return dmConn; }
  std::int32_t id() const { return id_; }
  bool closed() const { return closed_; }
  const std::string& nativeSql() const { return nativeSql_; }
  const std::vector<session::ColumnDesc>& columns() const { return columns_; }
  const session::execRetInfo& execInfo() const { return execInfo_; }
  std::int64_t maxRows() const { return maxRows_; }
  bool innerUsed = false;

 private:
  DmStatement(DmConnection& conn, std::string text);
  sqldb::Result<void> checkUsable() const;
  // The row limit the requests carry: maxRows, or none.
  std::int64_t rowLimit() const;
  // The execute header fields that come from the statement and the
  // connector's settings.
  void fillExecHeader(session::ExecuteRequest& req) const;
  // One prepare exchange for the statement's text; `execDirect` asks the
  // server to execute it at once. `msg` holds the answer on success.
  sqldb::Result<void> sendPrepare(bool execDirect, std::string_view text,
                                  std::optional<session::PrepareMessage>& msg);
  sqldb::Result<void> roundTripExec(session::ExecuteRequest req);
  sqldb::Result<void> executeBatchAll(std::span<const std::vector<sqldb::NamedValue>> rows);
  sqldb::Result<void> executeBatchByRow(std::span<const std::vector<sqldb::NamedValue>> rows);
  sqldb::Result<void> executeStreamed(const session::ExecuteRequest& req,
                                      session::ExecContext& ctx);
  sqldb::Error failure(const sqldb::Error& err) const;

  DmConnection* dmConn;
  innerRows* openRows_ = nullptr;
  std::int32_t id_ = 0;
  std::string cursorName_;
  bool readBaseColName_ = false;
  std::string nativeSql_;
  std::int64_t maxRows_ = 0;
  bool prepared_ = false;
  bool closed_ = false;
  // The connection's last argument check found a batch (DmBatch).
  bool isBatch = false;
  std::int16_t retSqlType_ = 0;
  std::vector<session::ColumnDesc> columns_;
  std::vector<session::ServerParamDesc> serverParams_;
  session::execRetInfo execInfo_;
};

// The three diagnostic lines of a failing query, on standard output.
void writeQueryErrorLines(std::string_view sent);

}  // namespace dm
