#pragma once
// The `mysql` driver: MySQL and MariaDB servers through MariaDB Connector/C.
//
// DSN form: see dsn.h. Queries without arguments use the text protocol;
// queries with arguments use server-side prepared statements, so argument
// values never become part of the statement text. Results are read in full
// while the caller's Context is watched: when its deadline passes or it is
// canceled, the connection's socket is shut down under the blocked call,
// the call answers the Context's error and the connection reports itself
// invalid so the pool discards it. Connecting is bounded instead by a
// connect time-out: the Context's remaining time rounded up to whole
// seconds (or the DSN's timeout when that is shorter).
//
// Column values: integers as int64 (unsigned values beyond int64 as text),
// FLOAT/DOUBLE as double, DECIMAL as text, binary strings as Bytes, other
// strings as text, DATE/DATETIME/TIMESTAMP as Timestamp when parseTime=true
// (in the DSN's loc) and as text otherwise.

#include <memory>

#include "sqldb/driver.h"

namespace drivers::mysql {

// Registers the driver as "mysql" (idempotent).
void register_driver();

// The driver object, for callers that want to hold it directly.
std::shared_ptr<sqldb::driver::Driver> make_driver();

}  // namespace drivers::mysql
