#pragma once
// DmRows: the rows of one query as the generic layer reads them, around
// innerRows, the result set proper.
//
// innerRows holds the column descriptors and one window of received rows
// (the window's bytes with the place of every value); values are decoded
// only when a row is read, straight from the window into the caller's
// destinations, which own what they are given. When the reader moves past
// the window, the next window is fetched from that position into the same
// storage, so reading allocates nothing per row once warm. A failed fetch
// is the iteration's error, never a silent end: a caller must not take a
// short result for a complete one. A window that brings no rows while the
// server still counts more is a malformed response.
//
// Closing runs `finish` (the connection stops watching the caller's
// deadline only then, so a fetch from a stalled server still ends at the
// deadline) and closes the one-query statement, whose handle goes back to
// the connection's pool. Closing twice does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dm/binding.h"
#include "dm/session/exec_result.h"
#include "dm/types/column_reader.h"
#include "sqldb/driver.h"

namespace dm {

class DmStatement;
class DmConnection;

class innerRows {
 public:
  innerRows(DmStatement& stmt, std::unique_ptr<DmStatement> owned, std::int16_t id,
            const session::execRetInfo& result, std::int64_t columnNameCase);
  ~innerRows();
  innerRows(const innerRows&) = delete;
  innerRows& operator=(const innerRows&) = delete;

  std::vector<std::string> Columns() const;
  sqldb::Result<void> Next(std::vector<sqldb::Value>& dest);
  sqldb::Result<void> Close();
  // The statement went away first (closed or its connection closed).
  void detach();
  // Whether the statement has a further result: asked of the server once
  // (more results, mode 0) and remembered. A query's result is the only
  // one of its statement, so it asks nothing. An error of the exchange
  // answers false.
  bool HasNextResultSet();
  // The rows of the further result (HasNextResultSet true), which take
  // over the statement: these rows end, closed, without closing it.
  std::unique_ptr<innerRows> takeNext();

  std::int64_t currentPos() const { return currentPos_; }
  std::int64_t totalRowCount() const { return totalRowCount_; }
  bool closed() const { return closed_; }
  DmStatement* statement() const { return dmStmt; }

 private:
  sqldb::Result<void> fetchData(std::int64_t p);
  sqldb::Result<void> getRowData(std::vector<sqldb::Value>& dest);

  DmStatement* dmStmt;
  std::unique_ptr<DmStatement> owned_;
  std::int16_t id_ = 0;
  std::vector<session::ColumnDesc> columns_;
  session::ReceivedRows datas;
  std::int64_t datasOffset = -1;
  std::int64_t datasStartPos = 0;
  std::int64_t currentPos_ = -1;
  std::int64_t totalRowCount_ = 0;
  std::int64_t sizeOfRow = 0;
  std::int64_t fetchSize = 0;
  bool isBdta = false;
  std::int64_t columnNameCase_ = 0;
  TextCodec text_;
  // Text state of this reader when the connection lends none.
  std::unique_ptr<OwnTextState> ownText_;
  // How each of columns_ is read, and the value settings; made on the
  // first row.
  std::vector<types::ColumnReader> readers_;
  types::ValueSettings settings_;
  bool typed_ = false;
  bool closed_ = false;
  std::int16_t retSqlType_ = 0;
  // The server's answer for the next result, once asked.
  std::optional<session::execRetInfo> nextExecInfo;
};

class DmRows final : public sqldb::driver::Rows {
 public:
  explicit DmRows(std::unique_ptr<innerRows> rows) : CurrentRows(std::move(rows)) {}
  ~DmRows() override { (void)close(); }

  std::vector<std::string> columns() const override;
  sqldb::Result<void> next(std::vector<sqldb::Value>& dest) override;
  sqldb::Result<void> close() override;
  bool has_next_result_set() override;
  sqldb::Result<void> next_result_set() override;
  // The own implementations, at the end of the connection's filter chain.
  sqldb::Result<void> nextImpl(std::vector<sqldb::Value>& dest);
  sqldb::Result<void> closeImpl();
  // The connection whose chain these rows pass; null once detached.
  DmConnection* connection() const;

  // Run once when the rows close.
  std::function<void()> finish;
  innerRows& inner() { return *CurrentRows; }

 private:
  std::unique_ptr<innerRows> CurrentRows;
  bool closed_ = false;
};

}  // namespace dm
