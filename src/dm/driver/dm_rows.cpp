/*
 * Reads one result set of a statement as rows. innerRows tracks the reader's position against the
 * count the server reports, and it reads from the received window or fetches a new window starting
 * at that position. DmRows is what the generic layer holds: before each step it checks the
 * connection, and it can switch to the statement's next result by replacing its innerRows.
 * Positions are zero-based and currentPos_ starts at -1; datasOffset counts within the window that
 * starts at datasStartPos. A statement and its open rows point at each other: rowsOpened and
 * rowsClosed keep the statement's link current, and detach drops the rows' side.
 */
#include "dm/dm_rows.h"

#include <fmt/core.h>

#include <algorithm>

#include "dm/dm_connection.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/session/access.h"
#include "dm/session/sql_type.h"
#include "dm/session/statement_messages.h"
#include "dm/types/wire_descriptor.h"

namespace dm {
namespace {

// nameCase 1 upper-cases ASCII letters and 2 lower-cases them; any other value leaves the name
// unchanged. For example, "Emp_id" gives "EMP_ID" with 1 and "emp_id" with 2.
std::string applyCase(std::string name, std::int64_t nameCase) {
  for (char& c : name) {
    if (nameCase == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (nameCase == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

innerRows::innerRows(DmStatement& stmt, std::unique_ptr<DmStatement> owned, std::int16_t id,
                     const session::execRetInfo& result, std::int64_t columnNameCase)
    : dmStmt(&stmt),
      owned_(std::move(owned)),
      id_(id),
      columns_(result.hasResultSet ? stmt.columns() : std::vector<session::ColumnDesc>{}),
      datas(result.rsDatas),
      totalRowCount_(result.hasResultSet ? result.updateCount : 0),
      isBdta(result.rsBdta),
      columnNameCase_(columnNameCase),
      retSqlType_(result.retSqlType) {
  // maxRows caps the count: 500 rows reported with maxRows 100 gives 100. A negative count becomes
  // 0.
  if (stmt.maxRows() > 0) totalRowCount_ = std::min(totalRowCount_, stmt.maxRows());
  if (totalRowCount_ < 0) totalRowCount_ = 0;
  // The average row size of the first window, which later serves as the fetch hint. For example,
  // 4000 bytes over 40 rows gives 100, and an empty window gives 0.
  sizeOfRow = datas.empty() ? 0 : result.rsSizeof / static_cast<std::int64_t>(datas.size());
  if (stmt.conn() != nullptr) text_ = stmt.conn()->textCodec();
  text_ = withOwnTextState(text_, ownText_);
  // Registered so that the statement can detach these rows if it closes first.
  stmt.rowsOpened(this);
}

// Destruction closes the rows, which also closes an owned statement; any error is dropped.
innerRows::~innerRows() { (void)Close(); }

std::vector<std::string> innerRows::Columns() const {
  std::vector<std::string> names;
  if (closed_) return names;
  names.reserve(columns_.size());
  for (const auto& c : columns_) names.push_back(applyCase(c.name, columnNameCase_));
  return names;
}

sqldb::Result<void> innerRows::Next(std::vector<sqldb::Value>& dest) {
  // A detached reader also ends up here, because detach sets closed_.
  if (closed_ || dmStmt == nullptr) return sqldb::fail(dm::raise(ECGO_RESULTSET_CLOSED));
  if (totalRowCount_ == 0 || currentPos_ >= totalRowCount_)
    return sqldb::fail(sqldb::end_of_rows_error());
  const std::int64_t p = currentPos_ + 1;
  // Steps past the last row. With 3 rows in a window of rows 0 to 2 starting at 0, calls read rows
  // 0, 1 and 2, and the fourth call sets currentPos_ to 3 and ends. Later calls end at the check
  // above.
  if (p == totalRowCount_) {
    currentPos_ = p;
    ++datasOffset;
    return sqldb::fail(sqldb::end_of_rows_error());
  }
  // A row inside the received window is read with no exchange. datasOffset advances in step with
  // currentPos_, so it stays at p - datasStartPos.
  if (p >= datasStartPos && p < datasStartPos + static_cast<std::int64_t>(datas.size())) {
    currentPos_ = p;
    ++datasOffset;
    return getRowData(dest);
  }
  // On success with rows, fetchData moves the window to start at p with offset 0.
  SQLDB_RETURN_IF_ERROR(fetchData(p));
  if (p >= totalRowCount_) {
    // The server now counts fewer rows: the result ends here.
    currentPos_ = totalRowCount_;
    return sqldb::fail(sqldb::end_of_rows_error());
  }
  currentPos_ = p;
  return getRowData(dest);
}

// Asks the server for rows starting at p and takes the row count from its answer, which may now be
// smaller. If p lies at or beyond the new count, it returns ok and leaves the old window position
// unchanged; Next treats that as the end.
sqldb::Result<void> innerRows::fetchData(std::int64_t p) {
  DmConnection* conn = dmStmt->conn();
  if (conn == nullptr) return sqldb::fail(sqldb::bad_connection_error());
  if (conn->isClosed()) return sqldb::fail(conn->closedReason());
  if (conn->sessionAccess() == nullptr) {
    return sqldb::fail(dm::raise(ECGO_COMMUNITION_ERROR, "\tno session transport"));
  }
  session::FetchRequest req;
  req.stmt_handle = dmStmt->id();
  req.start_pos = p;
  req.result_set_id = id_;
  // The byte hint is derived from the average row size and fetchSize.
  req.bytes_hint = session::fetch_bytes_hint(sizeOfRow, fetchSize);
  session::FetchMessage msg(req, isBdta, columns_.size());
  // The new window is read into the old one's storage; a failed fetch
  // leaves no window behind.
  datas.clear();
  msg.result.rsDatas.swap(datas);
  auto exchanged = conn->sessionAccess()->roundTrip(msg);
  // Swapped back whether or not the exchange succeeded, so datas keeps the storage in both cases.
  datas.swap(msg.result.rsDatas);
  if (!exchanged) {
    datas.clear();
    return sqldb::fail(conn->failureFor(exchanged.error()));
  }
  std::int64_t total = msg.result.updateCount;
  // The same cap as in the constructor; a negative count becomes 0.
  if (dmStmt->maxRows() > 0) total = std::min(total, dmStmt->maxRows());
  totalRowCount_ = std::max<std::int64_t>(total, 0);
  if (p >= totalRowCount_) return sqldb::ok();
  // For example, a fetch from row 200 while the server still counts 500 rows must bring at least
  // one row.
  if (datas.empty()) {
    return sqldb::fail(
        dm::raise(ECGO_MSG_CHECK_ERROR,
                  fmt::format("\tfetch from row {} of {} delivered no rows", p, totalRowCount_)));
  }
  datasStartPos = p;
  datasOffset = 0;
  return sqldb::ok();
}

sqldb::Result<void> innerRows::getRowData(std::vector<sqldb::Value>& dest) {
  if (datasOffset < 0 || datasOffset >= static_cast<std::int64_t>(datas.size())) {
    return sqldb::fail(dm::raise(ECGO_MSG_CHECK_ERROR, "\trow outside the received window"));
  }
  const auto row = static_cast<std::size_t>(datasOffset);
  // Column i is read from slot i + 1, so slot 0 carries no column value and each row needs one
  // slot more than there are columns.
  if (datas.width() < columns_.size() + 1) {
    return sqldb::fail(
        dm::raise(ECGO_MSG_CHECK_ERROR,
                  fmt::format("\trow of {} slots for {} columns", datas.width(), columns_.size())));
  }
  // The readers are built once, on the first row read, and are reused for every later row and
  // window.
  if (!typed_) {
    settings_ = valueSettings(text_);
    readers_.clear();
    readers_.reserve(columns_.size());
    for (const auto& c : columns_) {
      SQLDB_ASSIGN_OR_RETURN(auto typed, types::columnFromWire(c, settings_));
      // Date-time values of a bulk-layout result come in their bulk form.
      typed.isBdta = isBdta;
      readers_.emplace_back(std::move(typed), settings_);
    }
    typed_ = true;
  }
  const std::size_t n = readers_.size();
  // dest always holds one value per column. A decode error stops at that column, and the values
  // before it stay filled.
  dest.resize(n);
  sqldb::Value* out = dest.data();
  for (std::size_t i = 0; i < n; ++i) {
    SQLDB_RETURN_IF_ERROR(readers_[i].read(datas.value(row, i + 1), settings_, out[i]));
  }
  return sqldb::ok();
}

// Unregisters from the statement before closing the owned statement, then drops the window. When a
// statement is owned, its close result is returned.
sqldb::Result<void> innerRows::Close() {
  if (closed_) return sqldb::ok();
  closed_ = true;
  sqldb::Result<void> result = sqldb::ok();
  if (dmStmt != nullptr) {
    dmStmt->rowsClosed(this);
    if (owned_) result = owned_->close();
  }
  owned_.reset();
  dmStmt = nullptr;
  datas.clear();
  return result;
}

void innerRows::detach() {
  // Unlike Close, this neither tells the statement nor closes owned_, because the statement has
  // already dropped its link.
  closed_ = true;
  dmStmt = nullptr;
  datas.clear();
}

bool innerRows::HasNextResultSet() {
  // Asked whatever the position in this result: a reader asks at the end of
  // the rows, and a result read to its end must not hide the next one.
  if (closed_ || dmStmt == nullptr) return false;
  // The answer is kept in nextExecInfo, so only the first call costs an exchange. A failed
  // exchange is not kept, and the next call asks again.
  if (!nextExecInfo) {
    if (retSqlType_ == session::kSqlSelect) return false;
    auto answer = dmStmt->moreResults(0);
    if (!answer) return false;
    nextExecInfo = std::move(*answer);
  }
  return nextExecInfo->hasResultSet;
}

std::unique_ptr<innerRows> innerRows::takeNext() {
  if (!HasNextResultSet()) return nullptr;
  // These rows unregister first so that the new rows can register in their constructor. detach
  // then ends these rows without touching the statement. The next result set takes id_ + 1 and the
  // owned statement.
  DmStatement& stmt = *dmStmt;
  stmt.rowsClosed(this);
  auto next = std::make_unique<innerRows>(
      stmt, std::move(owned_), static_cast<std::int16_t>(id_ + 1), *nextExecInfo, columnNameCase_);
  detach();
  return next;
}

std::vector<std::string> DmRows::columns() const { return CurrentRows->Columns(); }

sqldb::Result<void> DmRows::nextImpl(std::vector<sqldb::Value>& dest) {
  DmStatement* stmt = CurrentRows->statement();
  // Closed or detached rows skip the connection checks, so Next reports a closed result set rather
  // than a connection error.
  if (stmt != nullptr && !CurrentRows->closed()) {
    if (stmt->conn() == nullptr) return sqldb::fail(sqldb::bad_connection_error());
    if (stmt->conn()->isClosed()) return sqldb::fail(stmt->conn()->closedReason());
  }
  return CurrentRows->Next(dest);
}

bool DmRows::has_next_result_set() {
  DmStatement* stmt = CurrentRows->statement();
  // A missing or closed connection answers false instead of an error.
  if (stmt == nullptr || stmt->conn() == nullptr || stmt->conn()->isClosed()) return false;
  return CurrentRows->HasNextResultSet();
}

sqldb::Result<void> DmRows::next_result_set() {
  DmStatement* stmt = CurrentRows->statement();
  if (stmt != nullptr && !CurrentRows->closed()) {
    if (stmt->conn() == nullptr) return sqldb::fail(sqldb::bad_connection_error());
    if (stmt->conn()->isClosed()) return sqldb::fail(stmt->conn()->closedReason());
  }
  auto next = CurrentRows->takeNext();
  // When there is no further result, the current rows stay in place.
  if (!next) return sqldb::fail(sqldb::end_of_rows_error());
  CurrentRows = std::move(next);
  return sqldb::ok();
}

sqldb::Result<void> DmRows::closeImpl() {
  if (closed_) return sqldb::ok();
  closed_ = true;
  auto result = CurrentRows->Close();
  // finish runs even when closing the rows failed, and the close result is still returned. It is
  // moved out and cleared first, so it runs at most once.
  if (finish) {
    auto f = std::move(finish);
    finish = nullptr;
    f();
  }
  return result;
}

}  // namespace dm
