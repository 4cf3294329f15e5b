#pragma once
// DmBatch: the rows of arguments of one batch execution. Passed as the last
// argument of an execution, it runs the statement once per row:
//
//   using sqldb::to_value;
//   auto batch = dm::DmBatch::value({{to_value(1), to_value("one")},
//                                    {to_value(2), to_value("two")}});
//   db.exec(ctx, "INSERT INTO T VALUES (?, ?)", batch);
//
// How the rows travel follows the connector's settings: all in one request
// (the default), or one request per row with batchType=2 and, with
// batchNotOnCall, for a procedure call. A batch of one row runs row by row.
// A query cannot run as a batch (ECGO_INVALID_SQL_TYPE).

#include <memory>
#include <string>
#include <vector>

#include "sqldb/value.h"

namespace dm {

class DmBatch final : public sqldb::CustomValue {
 public:
  using Row = std::vector<sqldb::Value>;
  explicit DmBatch(std::vector<Row> rows) : rows_(std::move(rows)) {}

  // The batch as an argument value.
  static sqldb::Value value(std::vector<Row> rows) {
    return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(
        std::make_shared<const DmBatch>(std::move(rows))));
  }
  // The batch an argument holds, or nullptr.
  static const DmBatch* of(const sqldb::Value& v) { return sqldb::custom_as<DmBatch>(v); }

  const std::vector<Row>& rows() const { return rows_; }
  std::string to_string() const override {
    return "batch of " + std::to_string(rows_.size()) + " rows";
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace dm
