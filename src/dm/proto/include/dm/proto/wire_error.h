#pragma once
// The two failures of the byte layer that other protocol code raises too.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "sqldb/error.h"
#include "sqldb/result.h"

namespace dm::proto {

// A frame (or value) that does not hold what is being read from it: a read
// past the end, a negative length prefix, a position outside the bytes.
// ECGO_COMMUNITION_ERROR with the detail
//   "\tmalformed frame: <what> needs <need> bytes at offset <at> of <size>"
// marked bad_connection: once a response does not parse, the session is out
// of step and the connection must not be reused.
sqldb::Error malformedFrame(std::string_view what, std::size_t at, std::size_t need,
                            std::size_t size);
// The same for a reader operation `op` reading `field`: the <what> above is
// "<op> of <field>", or "<op>" alone when the field is empty.
sqldb::Error malformedRead(std::string_view op, std::string_view field, std::size_t at,
                           std::size_t need, std::size_t size);
// "<op> of <field>" or "<op>": how the errors above name a read.
std::string readLabel(std::string_view op, std::string_view field);
// The same error with a free-form explanation after "malformed frame: ".
sqldb::Error malformedFrame(std::string_view explanation);

// A byte stream that failed under a read or write: ECGO_COMMUNITION_ERROR
// whose detail is "\n" and the stream error's text, marked bad_connection.
sqldb::Error communicationError(const sqldb::Error& streamError);

// Runs `decode` (which returns a sqldb::Result) so that nothing it throws
// escapes: an allocation that fails, or any other exception, while reading
// a peer's bytes is the malformed-frame error
//   "<what> cannot be decoded: <exception text>"
// marked bad_connection. Costs nothing when nothing is thrown.
sqldb::Error undecodable(std::string_view what, const std::exception& e);

template <typename Decode>
auto guardDecode(std::string_view what, Decode&& decode) -> decltype(decode()) {
  try {
    return decode();
  } catch (const std::exception& e) {
    return sqldb::fail(undecodable(what, e));
  }
}

}  // namespace dm::proto
