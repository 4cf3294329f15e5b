#pragma once
// Result<T>: a value or an Error, plus flat propagation helpers.

#include <expected>
#include <utility>

#include "sqldb/error.h"

namespace sqldb {

template <typename T>
using Result = std::expected<T, Error>;

// Result<void> success value: `return ok();`
inline Result<void> ok() { return {}; }

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace sqldb

// Returns the error of a Result-valued expression from the enclosing function.
#define SQLDB_RETURN_IF_ERROR(expr)                                    \
  do {                                                                 \
    auto sqldb_status_ = (expr);                                       \
    if (!sqldb_status_) return std::unexpected(sqldb_status_.error()); \
  } while (0)

#define SQLDB_CONCAT_INNER_(a, b) a##b
#define SQLDB_CONCAT_(a, b) SQLDB_CONCAT_INNER_(a, b)

// Declares `lhs` from a Result-valued expression, or returns its error.
//   SQLDB_ASSIGN_OR_RETURN(auto rows, conn.query(ctx, sql));
#define SQLDB_ASSIGN_OR_RETURN(lhs, expr) \
  SQLDB_ASSIGN_OR_RETURN_IMPL_(SQLDB_CONCAT_(sqldb_result_, __LINE__), lhs, expr)
#define SQLDB_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp) return std::unexpected(tmp.error());     \
  lhs = std::move(*tmp)
