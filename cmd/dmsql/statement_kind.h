#pragma once
// Whether a MySQL-dialect statement yields a result set, decided from its
// leading keyword before it runs. The DM driver is told up front whether a
// text is a query or an execution: a query that yields no rows fails only
// after the server has run it, and an execution drops any rows, so the kind
// cannot be found out by trying.

#include <string_view>

namespace dmsql {

// True when the first keyword (after any opening parentheses) is SELECT,
// WITH, SHOW, DESC, DESCRIBE, EXPLAIN, VALUES or TABLE.
bool returns_rows(std::string_view statement);

// True for a statement that may or may not yield result sets, several
// perhaps: a procedure call (CALL) or a block (BEGIN, DECLARE). It runs as a
// prepared statement, whose query answers no columns when it yields none.
bool may_return_rows(std::string_view statement);

}  // namespace dmsql
