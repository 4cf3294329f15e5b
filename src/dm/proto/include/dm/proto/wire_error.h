#pragma once
// The two failures of the byte layer that other protocol code raises too.

#include <cstddef>
#include <string_view>

#include "sqldb/error.h"

namespace dm::proto {

// A frame (or value) that does not hold what is being read from it: a read
// past the end, a negative length prefix, a position outside the bytes.
// ECGO_COMMUNITION_ERROR with the detail
//   "\tmalformed frame: <what> needs <need> bytes at offset <at> of <size>"
// marked bad_connection: once a response does not parse, the session is out
// of step and the connection must not be reused.
sqldb::Error malformedFrame(std::string_view what, std::size_t at, std::size_t need,
                            std::size_t size);
// The same error with a free-form explanation after "malformed frame: ".
sqldb::Error malformedFrame(std::string_view explanation);

// A byte stream that failed under a read or write: ECGO_COMMUNITION_ERROR
// whose detail is "\n" and the stream error's text, marked bad_connection.
sqldb::Error communicationError(const sqldb::Error& streamError);

}  // namespace dm::proto
