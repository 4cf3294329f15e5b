/*
 * Turns dmsim's command-line words into a ServerConfig and holds the usage text. parse_server_args
 * walks the arguments once. Flags without a value set their field directly; every other flag takes
 * the next argument through the value lambda, which is checked and stored. After the walk, users
 * come from the users file or else from the given SYSDBA password, and flags that depend on each
 * other are checked. number, read_users and apply_fault do the strict integer, users-file and
 * --fault parsing. Every failure is an Error prefixed "dmsim: " and stops parsing at once.
 */
#include "server_config.h"

#include "dmserver/time_zone_option.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>

#include "cli/duration.h"

namespace dmserver {

const char* const kUsage =
    "usage: dmsim [--listen HOST:PORT] [--users FILE] [--encrypt none|login|all]\n"
    "             [--cipher ID] [--compress 0|1|2] [--compress-id 0|1] [--crc]\n"
    "             [--tls 0|1|2 --tls-cert FILE --tls-key FILE]\n"
    "             [--mode normal|primary|standby] [--status open|mount|suspend]\n"
    "             [--charset UTF-8|GB18030|EUC-KR] [--server-version V]\n"
    "             [--time-zone +HH:MM]\n"
    "             [--data DIR] [--load SCHEMA=FILE.sql]... [--statement-log FILE]\n"
    "             [--cluster FILE --member NAME] [--parent-pid PID]\n"
    "             [--window-rows N] [--window-bytes N] [--latency DURATION] [-v] [--version]\n"
    "             [--backslash-escape] [--const-para-opt]\n"
    "             [--fault close-after-frames=N|delay-ms=N|corrupt-checksum|refuse-login]...\n"
    "Without --users the one user is SYSDBA with the password in DMSIM_PASSWORD.\n"
    "--encrypt defaults to login; a client logs in to --encrypt none only when its\n"
    "DSN says loginEncrypt=false.\n"
    "--latency (such as 5ms) delays every response, as a server far away would.\n"
    "--backslash-escape: a backslash in a string literal escapes the next character.\n"
    "--const-para-opt: clients may send statements with their constants lifted.\n"
    "--parent-pid makes dmsim exit once process PID is no longer its parent.\n"
    "-v logs connections, logins, failed requests and disconnects on standard error.\n";

namespace {

sqldb::Error bad(const std::string& text) { return sqldb::Error("dmsim: " + text); }

// The whole text must be a decimal integer. from_chars takes a leading "-" but no "+", blanks or
// trailing text, so "12x", " 5" and "" fail. A value beyond long long also fails, because ec is
// then result_out_of_range.
sqldb::Result<long long> number(const std::string& flag, const std::string& v) {
  long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size())
    return sqldb::fail(bad(flag + " needs a number, got \"" + v + "\""));
  return n;
}

std::string upper(std::string s) {
  // The unsigned char cast keeps toupper defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each kept line is NAME:PASSWORD, split at the first colon. The name is upper-cased and the
// password kept as written, so "sysdba:a:b" gives SYSDBA with password "a:b" and "x:" gives an
// empty password. A later line for the same name overwrites the earlier one.
sqldb::Result<void> read_users(const std::string& path, std::map<std::string, std::string>& users) {
  std::ifstream in(path);
  if (!in) return sqldb::fail(bad("cannot read users file " + path));
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    // Drops the carriage return of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto colon = line.find(':');
    // A colon at position 0 means an empty user name.
    if (colon == std::string::npos || colon == 0)
      return sqldb::fail(bad(path + ":" + std::to_string(lineno) + ": expected NAME:PASSWORD"));
    users[upper(line.substr(0, colon))] = line.substr(colon + 1);
  }
  if (users.empty()) return sqldb::fail(bad("users file " + path + " names no user"));
  return sqldb::ok();
}

// The text is split at the first "=". Flags that take no argument ignore anything after it, so
// "refuse-login=5" just sets refuse_login. Repeated --fault flags add up, and a later numeric
// fault of the same name overwrites the earlier value.
sqldb::Result<void> apply_fault(const std::string& v, Faults& f) {
  auto eq = v.find('=');
  std::string name = v.substr(0, eq);
  std::string arg = eq == std::string::npos ? "" : v.substr(eq + 1);
  if (name == "corrupt-checksum") {
    f.corrupt_checksum = true;
  } else if (name == "refuse-login") {
    f.refuse_login = true;
  } else if (name == "close-after-frames" || name == "delay-ms") {
    // Without "=", arg is empty and number() fails with "needs a number".
    SQLDB_ASSIGN_OR_RETURN(long long n, number("--fault " + name, arg));
    if (n < 0) return sqldb::fail(bad("--fault " + name + " must not be negative"));
    (name == "delay-ms" ? f.delay_ms : f.close_after_frames) = static_cast<int>(n);
  } else {
    return sqldb::fail(bad("unknown fault \"" + v + "\""));
  }
  return sqldb::ok();
}

}  // namespace

sqldb::Result<ServerConfig> parse_server_args(const std::vector<std::string>& args,
                                              const char* env_password) {
  ServerConfig cfg;
  std::string users_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Consumes the next argument by advancing i, so the loop's ++i moves on to the following flag.
    // It fails when the flag is the last argument.
    auto value = [&]() -> sqldb::Result<std::string> {
      if (i + 1 >= args.size()) return sqldb::fail(bad(flag + " needs a value"));
      return args[++i];
    };
    if (flag == "--crc") {
      cfg.crc = true;
      continue;
    }
    // Each of these flags only switches its LiteralMode field on; there is no way to switch it
    // off.
    if (flag == "--backslash-escape" || flag == "--const-para-opt") {
      (flag == "--backslash-escape" ? cfg.literals.backslash_escape : cfg.literals.const_para_opt) =
          true;
      continue;
    }
    if (flag == "-v" || flag == "--verbose") {
      cfg.verbose = true;
      continue;
    }
    // Every flag not handled above takes a value before it is recognised. An unknown flag
    // therefore swallows the next argument, and as the last argument it reports "needs a value"
    // rather than "unknown option".
    SQLDB_ASSIGN_OR_RETURN(std::string v, value());
    if (flag == "--listen") {
      // The split is at the last colon, so "[::1]:5236" gives host "[::1]" and port "5236".
      // ":5236" gives an empty host, which listen() binds as the wildcard address.
      auto colon = v.rfind(':');
      if (colon == std::string::npos) return sqldb::fail(bad("--listen needs HOST:PORT"));
      cfg.host = v.substr(0, colon);
      // Drops the first and last characters of a bracketed host, turning "[::1]" into "::1".
      if (cfg.host.size() > 1 && cfg.host.front() == '[')
        cfg.host = cfg.host.substr(1, cfg.host.size() - 2);
      SQLDB_ASSIGN_OR_RETURN(long long port, number("--listen port", v.substr(colon + 1)));
      // Port 0 is accepted; listen() then reports the port the kernel picked.
      if (port < 0 || port > 65535) return sqldb::fail(bad("--listen port out of range"));
      cfg.port = static_cast<int>(port);
    } else if (flag == "--users") {
      users_file = v;
    } else if (flag == "--encrypt") {
      if (v == "none") cfg.encrypt = EncryptMode::none;
      else if (v == "login") cfg.encrypt = EncryptMode::login;
      else if (v == "all") cfg.encrypt = EncryptMode::all;
      else return sqldb::fail(bad("--encrypt takes none, login or all"));
    } else if (flag == "--cipher") {
      SQLDB_ASSIGN_OR_RETURN(long long n, number(flag, v));
      cfg.cipher_id = static_cast<std::int32_t>(n);
    } else if (flag == "--compress" || flag == "--compress-id" || flag == "--tls") {
      SQLDB_ASSIGN_OR_RETURN(long long n, number(flag, v));
      // --compress-id takes 0 or 1; --compress and --tls take 0 to 2.
      long long max = flag == "--compress-id" ? 1 : 2;
      if (n < 0 || n > max) return sqldb::fail(bad(flag + " out of range"));
      (flag == "--compress" ? cfg.compress
       : flag == "--tls"    ? cfg.tls
                            : cfg.compress_id) = static_cast<std::int32_t>(n);
    } else if (flag == "--tls-cert") {
      cfg.tls_cert = v;
    } else if (flag == "--tls-key") {
      cfg.tls_key = v;
    } else if (flag == "--mode") {
      if (v == "normal") cfg.mode = 0;
      else if (v == "primary") cfg.mode = 1;
      else if (v == "standby") cfg.mode = 2;
      else return sqldb::fail(bad("--mode takes normal, primary or standby"));
    } else if (flag == "--status") {
      if (v == "mount") cfg.status = 3;
      else if (v == "open") cfg.status = 4;
      else if (v == "suspend") cfg.status = 5;
      else return sqldb::fail(bad("--status takes open, mount or suspend"));
    } else if (flag == "--charset") {
      std::string u = upper(v);
      // The name is matched in any case and stored in its canonical spelling, so "utf8" is stored
      // as "UTF-8".
      if (u == "UTF-8" || u == "UTF8") cfg.charset = "UTF-8";
      else if (u == "GB18030") cfg.charset = "GB18030";
      else if (u == "EUC-KR" || u == "EUCKR") cfg.charset = "EUC-KR";
      else return sqldb::fail(bad("--charset takes UTF-8, GB18030 or EUC-KR"));
    } else if (flag == "--time-zone") {
      auto zone = parse_time_zone(v);
      if (!zone)
        return sqldb::fail(bad("--time-zone takes +HH:MM or -HH:MM within -12:59..+14:00"));
      cfg.time_zone = *zone;
    } else if (flag == "--server-version") {
      cfg.server_version = v;
    } else if (flag == "--data") {
      cfg.data_dir = v;
    } else if (flag == "--load") {
      auto eq = v.find('=');
      // "=x", "s=" and "s" are refused. The split is at the first "=", so the file path may itself
      // contain "=". Repeated --load flags are kept in order.
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
        return sqldb::fail(bad("--load needs SCHEMA=FILE.sql"));
      cfg.loads.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (flag == "--cluster") {
      cfg.cluster_file = v;
    } else if (flag == "--member") {
      cfg.member = v;
    } else if (flag == "--parent-pid") {
      SQLDB_ASSIGN_OR_RETURN(long long n, number(flag, v));
      // Accepted values run from 2 up to the largest int.
      if (n <= 1 || n > std::numeric_limits<int>::max())
        return sqldb::fail(bad("--parent-pid needs a process id above 1"));
      cfg.parent_pid = static_cast<int>(n);
    } else if (flag == "--statement-log") {
      cfg.statement_log = v;
    } else if (flag == "--window-rows" || flag == "--window-bytes") {
      SQLDB_ASSIGN_OR_RETURN(long long n, number(flag, v));
      // Zero is accepted for both window flags.
      if (n < 0) return sqldb::fail(bad(flag + " must not be negative"));
      (flag == "--window-rows" ? cfg.window_rows : cfg.window_bytes) = static_cast<std::size_t>(n);
    } else if (flag == "--fault") {
      SQLDB_RETURN_IF_ERROR(apply_fault(v, cfg.faults));
    } else if (flag == "--latency") {
      auto d = cli::parse_duration(v);
      if (!d || d->count() < 0) return sqldb::fail(bad("--latency needs a duration such as 5ms"));
      cfg.latency = *d;
    } else {
      return sqldb::fail(bad("unknown option " + flag));
    }
  }
  // A users file takes precedence over the environment password. An empty DMSIM_PASSWORD counts as
  // unset.
  if (!users_file.empty()) {
    SQLDB_RETURN_IF_ERROR(read_users(users_file, cfg.users));
  } else if (env_password != nullptr && env_password[0] != '\0') {
    cfg.users["SYSDBA"] = env_password;
  } else {
    return sqldb::fail(bad("no users: give --users FILE or set DMSIM_PASSWORD for SYSDBA"));
  }
  // Fails when exactly one of --cluster and --member was given.
  if (cfg.cluster_file.empty() != cfg.member.empty())
    return sqldb::fail(bad("--cluster and --member go together"));
  // Only the presence of the file names is checked here; the files are read when listen() builds
  // the TLS context.
  if (cfg.tls != 0 && (cfg.tls_cert.empty() || cfg.tls_key.empty()))
    return sqldb::fail(bad("--tls needs --tls-cert and --tls-key"));
  return cfg;
}

}  // namespace dmserver
