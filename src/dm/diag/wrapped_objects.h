#pragma once
// The statements and rows that the log and statistics filters hand out wrap
// the driver's own objects; these bases let either filter reach the
// driver's object beneath any number of wrappers.

#include <memory>

#include "sqldb/driver.h"

namespace dm {
class DmStatement;
}  // namespace dm

namespace dm::diag {

class WrappedStmt : public sqldb::driver::Stmt {
 public:
  explicit WrappedStmt(std::unique_ptr<sqldb::driver::Stmt> inner) : inner_(std::move(inner)) {}
  sqldb::driver::Stmt& inner() const { return *inner_; }

 protected:
  std::unique_ptr<sqldb::driver::Stmt> inner_;
};

class WrappedRows : public sqldb::driver::Rows {
 public:
  explicit WrappedRows(std::unique_ptr<sqldb::driver::Rows> inner) : inner_(std::move(inner)) {}
  sqldb::driver::Rows& inner() const { return *inner_; }

 protected:
  std::unique_ptr<sqldb::driver::Rows> inner_;
};

// The driver's statement beneath `stmt`'s wrappers, or null.
DmStatement* dmStatementOf(sqldb::driver::Stmt* stmt);

}  // namespace dm::diag
