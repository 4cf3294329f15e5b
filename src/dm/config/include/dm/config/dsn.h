#pragma once
// The DM connection string: "dm://user:password@address?key=value&...".
//
// The address is either host[:port] (an IPv6 literal in brackets) or the
// name of a server group of the service configuration file. Texts that come
// back from here never carry the password in the clear: errors name the DSN
// through maskDSN().

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/config/properties.h"
#include "sqldb/result.h"

namespace dm::config {

struct ParsedDSN {
  // Query keys lower-cased with their first value; `user` and `password`
  // from the user information (which wins over query keys of those names);
  // `schema` stored as a delimited identifier.
  Properties props;
  // The address part as written (percent-decoded), port included.
  std::string address;
};

// Parses a DSN. A malformed URL gives the URL parser's error, which quotes
// no part of the DSN; a raw '@' after the first '/', '?' or '#' is one (the
// user information held one of them unescaped). A scheme other than "dm"
// (any case) gives error 9001.
sqldb::Result<ParsedDSN> ParseDSN(std::string_view dsn);

// The DSN with the password of its user information and the values of its
// `password` and `uKeyPin` query keys (and of a `url` key that holds a DSN
// with secrets) replaced by "xxxxx". Safe on any text, well formed or not: a
// password holding a raw '/', '?', '#' or '@' is hidden up to the last '@'.
// Stable: maskDSN(maskDSN(x)) == maskDSN(x).
std::string maskDSN(std::string_view dsn);

struct HostPort {
  std::string host;  // an IPv6 literal without its brackets
  std::int32_t port = 0;
};

// Splits an address into host and port: "host", "host:port", "[v6]" or
// "[v6]:port", port 5236 when none is given. Host names are kept as written
// (resolved when dialled). An empty host, a bad port (not 1..65535) or an
// unbracketed IPv6 literal is an error.
sqldb::Result<HostPort> splitAddress(std::string_view address);

// `schema` as a delimited identifier: double quotes at both ends removed,
// inner ones doubled, one added at each end.
std::string delimitSchema(std::string_view schema);

}  // namespace dm::config
