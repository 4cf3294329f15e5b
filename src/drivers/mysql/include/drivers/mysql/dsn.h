#pragma once
// The MySQL DSN: [user[:password]@][net[(address)]]/dbname[?param=value&...]
//
//   root:secret@tcp(127.0.0.1:3306)/shop?parseTime=true&timeout=5s
//
// net is "tcp" (address host:port, port 3306 when left out; IPv6 hosts in
// brackets) or "unix" (address a socket path). Parameter values are
// URL-unescaped. Unknown parameters are an error. Error texts quote no part
// of the DSN before the database slash (user, password, network, address),
// only parameter names and values.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "sqldb/result.h"

namespace drivers::mysql {

enum class TlsMode { disabled, preferred, verify, skip_verify };
enum class TimeLocation { utc, local };

struct Config {
  std::string user;
  std::string password;
  std::string net = "tcp";
  std::string host = "127.0.0.1";  // tcp only
  unsigned port = 3306;            // tcp only
  std::string socket;              // unix only
  std::string db;

  bool parse_time = false;  // DATE/DATETIME/TIMESTAMP columns as time values
  TimeLocation loc = TimeLocation::utc;
  std::chrono::nanoseconds timeout{0};        // connect; 0: none
  std::chrono::nanoseconds read_timeout{0};   // 0: none
  std::chrono::nanoseconds write_timeout{0};  // 0: none
  std::string charset = "utf8mb4";
  std::string collation;
  TlsMode tls = TlsMode::disabled;
  bool allow_cleartext_passwords = false;
  bool allow_native_passwords = true;
  bool multi_statements = false;
  bool client_found_rows = false;
  std::int64_t max_allowed_packet = 0;  // 0: the client's default
  // Text-protocol results are read from the server row by row as the
  // caller steps (mysql_use_result) instead of whole at the query; the
  // connection takes no other command until the result is closed.
  bool stream_results = false;
};

sqldb::Result<Config> parse_dsn(std::string_view dsn);

// The DSN with its password replaced by "xxxxx": the text between the first
// ':' and the '@' that ends the credentials, which is the last '@' before
// the last '/' as parse_dsn() reads it, or the last '@' of all when no '@'
// precedes the last '/' (a '/' in the password of a DSN without a database
// slash). Safe on any text; stable: mask_dsn(mask_dsn(x)) == mask_dsn(x).
std::string mask_dsn(std::string_view dsn);

}  // namespace drivers::mysql
