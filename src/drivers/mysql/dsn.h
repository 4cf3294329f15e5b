#pragma once
// The MySQL DSN: [user[:password]@][net[(address)]]/dbname[?param=value&...]
//
//   root:secret@tcp(127.0.0.1:3306)/shop?parseTime=true&timeout=5s
//
// net is "tcp" (address host:port, port 3306 when left out; IPv6 hosts in
// brackets) or "unix" (address a socket path). Parameter values are
// URL-unescaped. Unknown parameters are an error. Error texts never carry
// the password.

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
};

sqldb::Result<Config> parse_dsn(std::string_view dsn);

}  // namespace drivers::mysql
