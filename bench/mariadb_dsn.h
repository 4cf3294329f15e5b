/*
 * Splits a MariaDB DSN of the form user:password@tcp(host:port) into user, password, host and
 * port. parseMariaDsn fills a MariaDsn and returns false when a part is missing.
 */
#pragma once
// The MariaDB DSN that scripts/mariadb.sh writes, user:password@tcp(host:port)/...,
// taken apart for Connector/C's mysql_real_connect.

#include <cstdlib>
#include <string>

struct MariaDsn {
  std::string user, password, host;
  unsigned port = 3306;
};

inline bool parseMariaDsn(const std::string& dsn, MariaDsn& out) {
  auto at = dsn.rfind("@tcp(");
  // The first colon ends the user, so the password may hold colons; colon > at means the user part
  // has none.
  auto colon = dsn.find(':');
  auto close = dsn.find(')', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || colon == std::string::npos || colon > at ||
      close == std::string::npos)
    return false;
  out.user = dsn.substr(0, colon);
  out.password = dsn.substr(colon + 1, at - colon - 1);
  std::string addr = dsn.substr(at + 5, close - at - 5);
  // The last colon splits host and port: "h:3307" gives host "h" and port 3307.
  auto pc = addr.rfind(':');
  if (pc == std::string::npos) return false;
  out.host = addr.substr(0, pc);
  out.port = static_cast<unsigned>(std::atoi(addr.c_str() + pc + 1));
  return true;
}
