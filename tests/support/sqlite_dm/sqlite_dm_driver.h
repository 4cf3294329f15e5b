#pragma once
// TEST ONLY: a stand-in for the DM side, registered as "dm", over SQLite.
//
// DSN: sqlite://DIR[?noviews=1][&nullcount=1][&querydelay=DURATION]
//   Every DIR/NAME.db file is attached as schema NAME. The catalogue is
//   emulated by two temporary views: ALL_TABLES(OWNER, TABLE_NAME) lists
//   every table and view of every schema (so callers must filter views
//   themselves), ALL_VIEWS(OWNER, VIEW_NAME) lists the views.
//   noviews=1     leaves ALL_VIEWS out, so querying it fails.
//   nullcount=1   makes COUNT(*) answer NULL.
//   querydelay=D  sleeps D before every query (honouring the Context).
// Any other DSN form is rejected when the pool is opened.

#include <memory>
#include <string>

#include "sqldb/driver.h"

namespace testsupport {

// Registers the driver as "dm" (idempotent).
void register_sqlite_dm_driver();

std::shared_ptr<sqldb::driver::Driver> make_sqlite_dm_driver();

}  // namespace testsupport
