/*
 * Finds the driver's own statement beneath any number of WrappedStmt layers.
 */
#include "dm/diag/wrapped_objects.h"

#include "dm/dm_statement.h"

namespace dm::diag {

DmStatement* dmStatementOf(sqldb::driver::Stmt* stmt) {
  while (auto* w = dynamic_cast<WrappedStmt*>(stmt)) stmt = &w->inner();
  return dynamic_cast<DmStatement*>(stmt);
}

}  // namespace dm::diag
