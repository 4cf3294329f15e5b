#pragma once
// Everything a dmsim instance is told on its command line.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dmserver/literal_mode.h"
#include "sqldb/result.h"

namespace dmserver {

enum class EncryptMode { none, login, all };

struct Faults {
  int close_after_frames = 0;  // > 0: drop the connection after this many responses
  int delay_ms = 0;            // sleep before every response
  bool corrupt_checksum = false;
  bool refuse_login = false;
};

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 5236;
  std::map<std::string, std::string> users;  // upper-case name -> password
  EncryptMode encrypt = EncryptMode::login;  // as a real server: the login is encrypted
  std::int32_t cipher_id = 132;
  std::int32_t compress = 0;
  std::int32_t compress_id = 0;
  bool crc = false;
  std::int32_t tls = 0;
  std::string tls_cert, tls_key;
  std::int16_t mode = 0;    // 0 normal, 1 primary, 2 standby
  std::int16_t status = 4;  // 3 mount, 4 open, 5 suspend
  std::string charset = "UTF-8";
  // The session and database time zone the server reports, minutes east of
  // UTC.
  std::int16_t time_zone = 0;
  std::string server_version = "8.1.3.100";
  std::string data_dir;
  std::vector<std::pair<std::string, std::string>> loads;  // schema, file
  std::string statement_log;
  std::size_t window_rows = 0;       // > 0: at most this many rows per window
  std::size_t window_bytes = 65536;  // row bytes per window (at least one row)
  bool verbose = false;              // -v: log sessions on standard error
  std::chrono::nanoseconds latency{0};  // --latency: added before every response
  std::string cluster_file;          // --cluster: the shared description (cluster.h)
  std::string member;                // --member: this server's name in it
  LiteralMode literals;              // --backslash-escape, --const-para-opt
  int parent_pid = 0;                // --parent-pid: exit when it is no longer the parent
  Faults faults;
};

// Parses argv (without argv[0]). `env_password` is DMSIM_PASSWORD or null.
sqldb::Result<ServerConfig> parse_server_args(const std::vector<std::string>& args,
                                              const char* env_password);

extern const char* const kUsage;

}  // namespace dmserver
