#pragma once
// The failure a session cipher reports when a body's digest does not match
// its plaintext: the body was altered on the way, or was never encrypted
// with the session key. Callers recognise it by its type, never by its text.

#include "sqldb/error.h"

namespace dm::security {

// An error with the text "Decrypt failed/Digest not match\n".
sqldb::Error digestMismatch();

// True when `e`, or any error it wraps, is a digest mismatch.
bool isDigestMismatch(const sqldb::Error& e);

}  // namespace dm::security
