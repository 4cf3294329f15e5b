/*
 * Runs one SQL statement on a connection's session. The statement takes a handle from the
 * connection's pool or has the server allocate one, and prepares its text to learn the parameter
 * and result-column descriptors. Each execution then binds the caller's values, sends them in an
 * exchange and keeps the server's answer in execInfo_, from which the rows or the exec result are
 * built. A batch goes either as one request of many rows or as one execution per row, depending on
 * the connector settings and the statement type. The statement registers with its connection and
 * links to at most one open innerRows. Closing or detaching breaks these links, and closing
 * returns the handle to the pool or frees it on the server.
 */
#include "dm/dm_statement.h"

#include "dm/session/statement_exec.h"

#include <fmt/core.h>

#include <cstdio>
#include <optional>

#include "dm/diagnostic_output.h"
#include "sqldb/text_escape.h"
#include "dm/binding.h"
#include "dm/dm_batch.h"
#include "dm/dm_out.h"
#include "dm/type_describe.h"
#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"
#include "dm/session/access.h"
#include "dm/session/statement_messages.h"
#include "dm/types/type_code.h"
#include "dm/types/wire_descriptor.h"

namespace dm {
namespace {

// Update count the server reports for a batch row it rejected.
constexpr std::int64_t kRejectedRow = -3;

// A null connection gives a null access, which callers report as a missing transport.
session::Access* accessOf(DmConnection* conn) { return conn ? conn->sessionAccess() : nullptr; }

sqldb::Result<std::string> sessionText(std::string_view text, const TextCodec& codec) {
  // Text passes unchanged only for UTF-8 with no connection in the codec; in every other case it
  // is encoded to the codec's charset.
  if (codec.charset == "UTF-8" && codec.conn == nullptr) return std::string(text);
  SQLDB_ASSIGN_OR_RETURN(auto bytes, proto::encodeText(text, codec.charset, codec.conn));
  return std::string(bytes.begin(), bytes.end());
}

// How an answer to a statement's request is read. Every answer may describe
// object-typed columns, a lifted query's too.
session::ExecContext readingInto(std::vector<session::ColumnDesc>& columns, bool readBaseColName,
                                 const DmConnection& conn) {
  session::ExecContext ctx;
  // The answer's column descriptors are written through this pointer, so columns must outlive the
  // exchange.
  ctx.columns = &columns;
  ctx.read_base_col_name = readBaseColName;
  ctx.msg_version = conn.MsgVersion;
  ctx.read_type_description = types::typeDescriptionReader(conn.textCodec().charset);
  return ctx;
}

}  // namespace

void writeQueryErrorLines(std::string_view sent) {
  // One line, like writeQueryDiagnostic's: the text may carry catalogue names.
  const std::string text = fmt::format("+++++++++++++\n+ query error: {}\n+++++++++++++\n",
                                       sqldb::escape_controls(sent, sqldb::LineFeeds::escape));
  writeDiagnostic(text);
}

DmStatement::DmStatement(DmConnection& conn, std::string text)
    : dmConn(&conn), nativeSql_(std::move(text)), maxRows_(conn.settings().maxRows) {}

DmStatement::~DmStatement() {
  // Open rows are detached first, so they never reach a destroyed statement.
  if (openRows_ != nullptr) openRows_->detach();
  if (!closed_) (void)close();
  if (dmConn != nullptr) dmConn->unregisterStatement(this);
}

sqldb::Result<std::unique_ptr<DmStatement>> DmStatement::NewDmStmt(DmConnection& conn,
                                                                   std::string text) {
  // A closed connection fails before any handle is taken or allocated.
  if (conn.isClosed()) return sqldb::fail(sqldb::bad_connection_error());
  std::unique_ptr<DmStatement> stmt(new DmStatement(conn, std::move(text)));
  stmt->isBatch = conn.batchArgs();
  // A pooled handle is reused together with its cursor name and base-column flag; otherwise the
  // server allocates a new handle in one exchange.
  if (std::optional<stmtPoolInfo> info = conn.takePooledHandle()) {
    stmt->id_ = info->id;
    stmt->cursorName_ = info->cursorName;
    stmt->readBaseColName_ = info->readBaseColName;
  } else {
    session::Access* access = accessOf(&conn);
    if (access == nullptr)
      return sqldb::fail(dm::raise(ECGO_COMMUNITION_ERROR, "\tno session transport"));
    session::AllocStmtMessage alloc;
    if (auto r = access->roundTrip(alloc); !r) return sqldb::fail(conn.failureFor(r.error()));
    stmt->id_ = alloc.handle;
    stmt->readBaseColName_ = alloc.readBaseColName;
  }
  // Registered only once a handle exists, so a failed allocation leaves nothing registered with
  // the connection.
  conn.registerStatement(stmt.get());
  return stmt;
}

sqldb::Result<void> DmStatement::checkUsable() const {
  // The connection is checked first, so a closed connection reports bad connection even when the
  // statement is closed too.
  if (dmConn == nullptr || dmConn->isClosed()) return sqldb::fail(sqldb::bad_connection_error());
  if (closed_) return sqldb::fail(dm::raise(ECGO_STATEMENT_HANDLE_CLOSED));
  if (dmConn->sessionAccess() == nullptr) {
    return sqldb::fail(dm::raise(ECGO_COMMUNITION_ERROR, "\tno session transport"));
  }
  return sqldb::ok();
}

sqldb::Error DmStatement::failure(const sqldb::Error& err) const {
  return dmConn ? dmConn->failureFor(err) : err;
}

sqldb::Result<void> DmStatement::sendPrepare(bool execDirect, std::string_view text,
                                             std::optional<session::PrepareMessage>& msg) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  const TextCodec codec = dmConn->textCodec();
  session::PrepareRequest req;
  req.stmt_handle = id_;
  req.auto_commit = dmConn->autoCommit();
  req.exec_direct = execDirect;
  req.max_rows = rowLimit();
  // The session's value: what the server answered at start-up.
  req.is_bdta_rs = dmConn->isBdtaRS;
  req.msg_version = dmConn->MsgVersion;
  SQLDB_ASSIGN_OR_RETURN(req.sql, sessionText(text, codec));
  session::ExecContext ctx = readingInto(columns_, readBaseColName_, *dmConn);
  // Only a direct execution leaves execute_type_request at its default.
  if (!execDirect) ctx.execute_type_request = false;
  msg.emplace(std::move(req), std::move(ctx));
  if (auto r = dmConn->sessionAccess()->roundTrip(*msg); !r) return sqldb::fail(failure(r.error()));
  return sqldb::ok();
}

std::int64_t DmStatement::rowLimit() const {
  // A result the cache may keep must arrive whole.
  if (maxRows_ <= 0 || dmConn->settings().enRsCache) return session::kNoRowLimit;
  // For example, with maxRows_ 100 and the cache off, 100 is sent; with 0 or a negative value, or
  // with the cache on, no limit is sent.
  return maxRows_;
}

void DmStatement::fillExecHeader(session::ExecuteRequest& req) const {
  // Every execution carries the connector's batch settings, the ones with
  // constants lifted out included.
  req.stmt_handle = id_;
  req.auto_commit = dmConn->autoCommit();
  req.max_rows = rowLimit();
  req.continue_batch_on_error = dmConn->settings().continueBatchOnError;
  req.batch_allow_max_errors = dmConn->settings().batchAllowMaxErrors;
  req.msg_version = dmConn->MsgVersion;
}

sqldb::Result<void> DmStatement::prepare() {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  // nativeSql stays as given, so that preparing again after a reconnection
  // does not process an already processed text.
  std::string escaped;
  // Escape processing runs only when the settings ask for it, and its result is used for this
  // prepare only.
  if (dmConn->settings().escapeProcess) {
    SQLDB_ASSIGN_OR_RETURN(escaped, dmConn->escape(nativeSql_));
  }
  std::optional<session::PrepareMessage> msg;
  SQLDB_RETURN_IF_ERROR(
      sendPrepare(false, dmConn->settings().escapeProcess ? escaped : nativeSql_, msg));
  // Without descriptors prepared_ stays false, so the next execution prepares again.
  if (!msg->prepared)
    return sqldb::fail(dm::raise(ECGO_MSG_CHECK_ERROR, "\tprepare answered without descriptors"));
  retSqlType_ = msg->prepared->retSqlType;
  // These descriptors drive every later binding and decide whether an execution sends values at
  // all.
  serverParams_ = std::move(msg->prepared->params);
  columns_ = std::move(msg->prepared->columns);
  prepared_ = true;
  return sqldb::ok();
}

// Prepares and executes nativeSql_ in one exchange with no escape processing. It leaves prepared_
// and serverParams_ as they are.
sqldb::Result<void> DmStatement::executeDirect() {
  std::optional<session::PrepareMessage> msg;
  SQLDB_RETURN_IF_ERROR(sendPrepare(true, nativeSql_, msg));
  if (!msg->result) return sqldb::fail(dm::raise(ECGO_MSG_CHECK_ERROR, "\tno execution result"));
  dmConn->applyChanges(msg->changes);
  execInfo_ = std::move(*msg->result);
  retSqlType_ = execInfo_.retSqlType;
  return sqldb::ok();
}

// Executes a text other than nativeSql_, with its parameters already lifted out, in one exchange.
// The answer's columns replace columns_.
sqldb::Result<void> DmStatement::executeOpt(std::string_view text, session::OptParameters params) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  session::ExecuteOptRequest req;
  fillExecHeader(req.exec);
  SQLDB_ASSIGN_OR_RETURN(req.sql, sessionText(text, dmConn->textCodec()));
  req.opt_params = std::move(params);
  session::ExecuteMessage msg(std::move(req), readingInto(columns_, readBaseColName_, *dmConn));
  if (auto r = dmConn->sessionAccess()->roundTrip(msg); !r) return sqldb::fail(failure(r.error()));
  dmConn->applyChanges(msg.changes);
  execInfo_ = std::move(msg.result);
  retSqlType_ = execInfo_.retSqlType;
  return sqldb::ok();
}

namespace {

// True when any value of any row is a stream.
bool holdsStream(const session::ExecuteRequest& req) {
  for (const auto& row : req.rows) {
    for (const auto& v : row) {
      if (v.kind == session::BindValue::Kind::stream) return true;
    }
  }
  return false;
}

}  // namespace

// Large objects go ahead of the execute request, by put-data.
sqldb::Result<void> DmStatement::executeStreamed(const session::ExecuteRequest& req,
                                                 session::ExecContext& ctx) {
  session::SessionChanges changes;
  bool preExecuted = false;
  session::Access& access = *dmConn->sessionAccess();
  // A single row goes through executeRow and several rows through executeBatch. Session changes
  // are applied only when the exchange succeeded.
  auto r = req.rows.size() == 1
               ? session::executeRow(access, req, ctx, changes, preExecuted, dmConn->NewLobFlag)
               : session::executeBatch(access, req, ctx, changes, preExecuted, dmConn->NewLobFlag);
  if (!r) return sqldb::fail(failure(r.error()));
  dmConn->applyChanges(changes);
  execInfo_ = std::move(*r);
  return sqldb::ok();
}

sqldb::Result<void> DmStatement::roundTripExec(session::ExecuteRequest req) {
  // The command depends only on the connection's Execute2 flag.
  req.command = dmConn->Execute2 ? 13 : 6;
  fillExecHeader(req);
  session::ExecContext ctx = readingInto(columns_, readBaseColName_, *dmConn);
  // The in/out type of each server parameter is passed in prepared order.
  for (const auto& p : serverParams_) ctx.param_io_types.push_back(p.ioType);
  if (holdsStream(req)) return executeStreamed(req, ctx);
  session::ExecuteMessage msg(std::move(req), std::move(ctx));
  if (auto r = dmConn->sessionAccess()->roundTrip(msg); !r) return sqldb::fail(failure(r.error()));
  dmConn->applyChanges(msg.changes);
  execInfo_ = std::move(msg.result);
  return sqldb::ok();
}

sqldb::Result<void> DmStatement::executeInner(std::span<const sqldb::NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  // Prepares on first use, so the first execution costs an extra exchange.
  if (!prepared_) SQLDB_RETURN_IF_ERROR(prepare());
  const TextCodec codec = dmConn->textCodec();
  session::ExecuteRequest req;
  if (serverParams_.empty()) {
    // The one row of the execution, with no values in it.
    req.rows.emplace_back();
    return roundTripExec(std::move(req));
  }
  // Arrays and objects that name their type are described first, each by a
  // statement of its own.
  std::vector<sqldb::NamedValue> described;
  SQLDB_ASSIGN_OR_RETURN(args, bindAllByName(*dmConn, args, described));
  // The values are mapped onto the server's parameters, a bind is chosen for each parameter, and
  // the row and bind descriptors are encoded with the same value settings.
  SQLDB_ASSIGN_OR_RETURN(auto targets, bindArgs(serverParams_, args));
  const std::vector<const sqldb::Value*> values = sentValues(targets);
  const types::ValueSettings settings = valueSettings(codec);
  SQLDB_ASSIGN_OR_RETURN(auto server, serverParameters(serverParams_, settings));
  SQLDB_ASSIGN_OR_RETURN(auto binds, chooseBinds(server, values));
  SQLDB_ASSIGN_OR_RETURN(auto row, encodeRow(values, binds, settings));
  SQLDB_ASSIGN_OR_RETURN(req.params, bindDescs(binds, settings));
  req.rows.push_back(std::move(row));
  SQLDB_RETURN_IF_ERROR(roundTripExec(std::move(req)));
  // Output parameter values from the answer are handed back to the caller's targets through the
  // same binds.
  return handOutputs(execInfo_.outParamDatas, binds, targets, settings);
}

sqldb::Result<void> DmStatement::executeBatch(
    std::span<const std::vector<sqldb::NamedValue>> rows) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  if (!prepared_) SQLDB_RETURN_IF_ERROR(prepare());
  // Statement types that return results cannot run as a batch.
  if (retSqlType_ == session::kSqlSelect || retSqlType_ == 198) {
    return sqldb::fail(dm::raise(ECGO_INVALID_SQL_TYPE));
  }
  // With no parameters or no rows, nothing is sent and execInfo_ is left from the previous
  // execution.
  if (serverParams_.empty() || rows.empty()) return sqldb::ok();
  const ConnectSettings& cfg = dmConn->settings();
  // All rows go in one request when there are several rows, batchType is not 2, and the statement
  // is not a procedure while batchNotOnCall is set. A single row always runs row by row.
  if (rows.size() > 1 && cfg.batchType != 2 &&
      !(cfg.batchNotOnCall && retSqlType_ == session::kSqlProcedure)) {
    return executeBatchAll(rows);
  }
  return executeBatchByRow(rows);
}

sqldb::Result<void> DmStatement::executeBatchByRow(
    std::span<const std::vector<sqldb::NamedValue>> rows) {
  // Each row is a full execution, and a failed row counts -1. A lost connection stops the batch at
  // once; without continueBatchOnError, so does the first error. Otherwise errors are gathered
  // into one report.
  const bool goOn = dmConn->settings().continueBatchOnError;
  std::vector<std::int64_t> counts(rows.size(), 0);
  std::string report;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto ran = executeInner(rows[i]);
    if (ran) {
      counts[i] = execInfo_.updateCount;
      continue;
    }
    counts[i] = -1;
    if (ran.error().is(sqldb::Marker::bad_connection)) return ran;
    if (!goOn) return sqldb::fail(dm::raise(ECGO_BATCH_ERROR, "\n" + ran.error().text()));
    report += fmt::format("row[{}]:{}\n", i, ran.error().text());
  }
  execInfo_ = session::execRetInfo{};
  execInfo_.updateCount = 0;
  // The total counts only positive row counts: counts 2, -1 and 3 give 5.
  for (std::int64_t n : counts) execInfo_.updateCount += n > 0 ? n : 0;
  execInfo_.updateCounts = std::move(counts);
  if (!report.empty()) return sqldb::fail(dm::raise(EC_BP_WITH_ERROR, report));
  return sqldb::ok();
}

sqldb::Result<void> DmStatement::executeBatchAll(
    std::span<const std::vector<sqldb::NamedValue>> rows) {
  const TextCodec codec = dmConn->textCodec();
  session::ExecuteRequest req;
  const types::ValueSettings settings = valueSettings(codec);
  SQLDB_ASSIGN_OR_RETURN(auto server, serverParameters(serverParams_, settings));
  // The first row fixes the descriptors of the whole batch; a later row may
  // still raise a text parameter's precision.
  std::vector<types::Parameter> binds;
  for (const auto& given : rows) {
    std::vector<sqldb::NamedValue> described;
    SQLDB_ASSIGN_OR_RETURN(auto args, bindAllByName(*dmConn, given, described));
    SQLDB_ASSIGN_OR_RETURN(auto targets, bindArgs(serverParams_, args));
    const std::vector<const sqldb::Value*> values = sentValues(targets);
    // Binds are chosen only for the first row; later rows are encoded against them.
    if (&given == &rows.front()) {
      SQLDB_ASSIGN_OR_RETURN(binds, chooseBinds(server, values));
    }
    SQLDB_ASSIGN_OR_RETURN(auto row, encodeRow(values, binds, settings));
    req.rows.push_back(std::move(row));
  }
  SQLDB_ASSIGN_OR_RETURN(req.params, bindDescs(binds, settings));
  SQLDB_RETURN_IF_ERROR(roundTripExec(std::move(req)));
  const auto& counts = execInfo_.updateCounts;
  // More update counts than rows is a malformed answer; fewer are accepted.
  if (counts.size() > rows.size()) {
    return sqldb::fail(dm::raise(ECGO_MSG_CHECK_ERROR, fmt::format("\t{} update counts for {} rows",
                                                                   counts.size(), rows.size())));
  }
  std::string report;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Rejected rows and the server's batch errors are listed together, each by row index.
    if (counts[i] == kRejectedRow) report += fmt::format("\nrow[{}] rejected", i);
  }
  for (const auto& e : execInfo_.batchErrors) {
    report += fmt::format("\nrow[{}]:{}", e.row, e.message);
  }
  if (!report.empty()) return sqldb::fail(dm::raise(ECGO_BATCH_ERROR, report));
  return sqldb::ok();
}

// Asks the server for the statement's next result in the given mode. The answer's columns replace
// columns_, and the result is returned rather than stored.
sqldb::Result<session::execRetInfo> DmStatement::moreResults(std::int16_t mode) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  session::ExecContext ctx = readingInto(columns_, readBaseColName_, *dmConn);
  session::ExecuteMessage msg(id_, mode, std::move(ctx));
  if (auto r = dmConn->sessionAccess()->roundTrip(msg); !r) return sqldb::fail(failure(r.error()));
  dmConn->applyChanges(msg.changes);
  return std::move(msg.result);
}

std::unique_ptr<DmRows> DmStatement::makeRows(std::unique_ptr<DmStatement> owned) {
  const std::int64_t nameCase = dmConn ? dmConn->settings().columnNameCase : 0;
  session::execRetInfo none;
  // Without a result set an empty answer is used, so the rows have no columns and no rows.
  const session::execRetInfo& info = execInfo_.hasResultSet ? execInfo_ : none;
  auto inner = std::make_unique<innerRows>(*this, std::move(owned), 0, info, nameCase);
  return std::make_unique<DmRows>(std::move(inner));
}

// Installs a cached result in place of an execution; the next makeRows reads it.
void DmStatement::serveCached(std::vector<session::ColumnDesc> columns, session::execRetInfo info) {
  columns_ = std::move(columns);
  execInfo_ = std::move(info);
  retSqlType_ = execInfo_.retSqlType;
}

int DmStatement::num_input() const {
  // A closed statement or connection reports no inputs.
  if (closed_ || dmConn == nullptr || dmConn->isClosed()) return 0;
  return static_cast<int>(serverParams_.size());
}

sqldb::Result<sqldb::driver::ExecResult> DmStatement::execImpl(
    const sqldb::Context&, std::span<const sqldb::NamedValue> args) {
  const DmBatch* batch = nullptr;
  if (isBatch) {
    // The rows are the last argument that is not null.
    for (auto it = args.rbegin(); it != args.rend() && batch == nullptr; ++it) {
      if (!sqldb::is_null(it->value)) {
        batch = DmBatch::of(it->value);
        break;
      }
    }
  }
  if (batch != nullptr) {
    std::vector<std::vector<sqldb::NamedValue>> rows;
    rows.reserve(batch->rows().size());
    for (const auto& values : batch->rows()) {
      auto& row = rows.emplace_back();
      // Batch values get 1-based positional ordinals and no names.
      for (const auto& v : values) row.push_back({static_cast<int>(row.size()) + 1, {}, v});
    }
    SQLDB_RETURN_IF_ERROR(executeBatch(rows));
  } else {
    SQLDB_RETURN_IF_ERROR(executeInner(args));
  }
  sqldb::driver::ExecResult r;
  r.rows_affected = execInfo_.updateCount;
  r.last_insert_id = execInfo_.lastInsertId;
  // The last insert id is always reported as present.
  r.has_last_insert_id = true;
  return r;
}

sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> DmStatement::queryImpl(
    const sqldb::Context&, std::span<const sqldb::NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(checkUsable());
  if (auto r = executeInner(args); !r) {
    // A failed execution writes the statement text as a diagnostic before the error is returned.
    writeQueryErrorLines(nativeSql_);
    return sqldb::fail(r.error());
  }
  // These rows do not own the statement, so closing them leaves it open.
  return makeRows(nullptr);
}

sqldb::Result<void> DmStatement::closeImpl() {
  if (closed_) return sqldb::ok();
  // Open rows are detached first, so they stop reading from this statement.
  if (openRows_ != nullptr) {
    innerRows* rows = openRows_;
    openRows_ = nullptr;
    rows->detach();
  }
  // With the connection gone, there is no exchange and the statement is only marked closed.
  if (dmConn == nullptr || dmConn->isClosed()) {
    closed_ = true;
    return sqldb::ok();
  }
  // A handle the pool does not keep for the next statement is released.
  session::Access* access = dmConn->sessionAccess();
  // A failed free returns the error before closed_ is set, so the statement stays open and
  // registered.
  if (!dmConn->poolHandle({id_, cursorName_, readBaseColName_}) && access != nullptr) {
    session::FreeStmtMessage msg(id_);
    if (auto r = access->roundTrip(msg); !r) return sqldb::fail(failure(r.error()));
  }
  dmConn->unregisterStatement(this);
  closed_ = true;
  return sqldb::ok();
}

// Used when the connection goes first: there is no exchange and no unregistering. dmConn is
// cleared so that the destructor does not touch the connection.
void DmStatement::detach() {
  if (openRows_ != nullptr) {
    innerRows* rows = openRows_;
    openRows_ = nullptr;
    rows->detach();
  }
  closed_ = true;
  dmConn = nullptr;
}

void DmStatement::rowsClosed(innerRows* rows) {
  // The link is cleared only when it names these rows, so older rows cannot unlink newer ones.
  if (openRows_ == rows) openRows_ = nullptr;
}

}  // namespace dm
