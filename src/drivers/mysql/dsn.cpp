/*
 * Turns a MySQL DSN text into a Config, and masks its password for display. parse_dsn splits the
 * text at the last '/', peels the credentials off at the last '@', and reads the network name and
 * its parenthesized address through set_address. It then unescapes the database name and feeds
 * each query pair to set_param. Fields the DSN does not name keep their Config defaults, and the
 * first bad piece ends parsing with an "invalid DSN: ..." error built by invalid(). mask_dsn works
 * on the raw text separately and returns a string in every case.
 */
#include "drivers/mysql/dsn.h"

#include <fmt/format.h>

#include <charconv>

#include "cli/duration.h"

namespace drivers::mysql {
namespace {

using sqldb::Error;
using sqldb::fail;
using sqldb::ok;
using sqldb::Result;

Error invalid(std::string_view why) { return Error(fmt::format("invalid DSN: {}", why)); }

// Gives the value of one hex digit in either case, or -1 for any other character, which unescape
// treats as a bad escape.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; with plus_is_space it also turns '+' into a space, as in query strings.
// Example: "a%2Fb+c" gives "a/b c" with the flag and "a/b+c" without it. A '%' not followed by two
// hex digits, such as a trailing "%4" or "%zz", fails the whole DSN.
Result<std::string> unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) {
        return fail(invalid("bad escape in a value"));
      }
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Charset and collation names reach a SET NAMES statement; only plain
// names are allowed.
bool is_identifier(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    bool good =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!good) return false;
  }
  return true;
}

// Only these eight spellings count. Anything else, including the empty value of a key given
// without '=', is an error that names the key and the value.
Result<bool> parse_bool(std::string_view key, std::string_view v) {
  if (v == "1" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "false" || v == "FALSE" || v == "False") return false;
  return fail(invalid(fmt::format("invalid bool value for {}: {}", key, v)));
}

Result<std::chrono::nanoseconds> parse_timeout(std::string_view key, std::string_view v) {
  auto d = cli::parse_duration(v);
  if (!d) return fail(invalid(fmt::format("invalid {}: {}", key, d.error().text())));
  return *d;
}

// Fills host and port for tcp, or socket for unix, from the text inside the parentheses. For tcp,
// "[::1]:3307" gives host "::1" and port 3307, and "db.local:3307" splits at the last ':'. A text
// with no ':' sets only the host. An empty host part such as ":3307" keeps the default host.
Result<void> set_address(Config& cfg, std::string_view addr) {
  if (cfg.net == "unix") {
    cfg.socket = std::string(addr);
    return ok();
  }
  std::string_view host = addr;
  std::string_view port;
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    if (close == std::string_view::npos) return fail(invalid("missing ']' in address"));
    host = addr.substr(1, close - 1);
    auto rest = addr.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return fail(invalid("bad address"));
      port = rest.substr(1);
    }
  } else if (auto colon = addr.rfind(':'); colon != std::string_view::npos) {
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  if (!host.empty()) cfg.host = std::string(host);
  if (!port.empty()) {
    unsigned p = 0;
    // The whole port text must parse. "3306x" stops early and fails the ptr check, "-1" fails
    // from_chars, and 0 or any value above 65535 is out of range.
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || ptr != port.data() + port.size() || p == 0 || p > 65535) {
      return fail(invalid("bad port in the network address"));
    }
    cfg.port = p;
  }
  return ok();
}

// Applies one decoded query pair. Each key assigns its field outright, so a repeated key keeps its
// last value. Keys are case-sensitive, and any key not listed here is an error.
Result<void> set_param(Config& cfg, std::string_view key, std::string_view value) {
  if (key == "parseTime") {
    SQLDB_ASSIGN_OR_RETURN(cfg.parse_time, parse_bool(key, value));
  } else if (key == "streamResults") {
    SQLDB_ASSIGN_OR_RETURN(cfg.stream_results, parse_bool(key, value));
  } else if (key == "loc") {
    if (value == "UTC") {
      cfg.loc = TimeLocation::utc;
    } else if (value == "Local") {
      cfg.loc = TimeLocation::local;
    } else {
      return fail(invalid(fmt::format("unsupported loc \"{}\" (UTC or Local)", value)));
    }
  } else if (key == "timeout") {
    SQLDB_ASSIGN_OR_RETURN(cfg.timeout, parse_timeout(key, value));
  } else if (key == "readTimeout") {
    SQLDB_ASSIGN_OR_RETURN(cfg.read_timeout, parse_timeout(key, value));
  } else if (key == "writeTimeout") {
    SQLDB_ASSIGN_OR_RETURN(cfg.write_timeout, parse_timeout(key, value));
  } else if (key == "charset") {
    // A list to try in order; the client library takes the first.
    cfg.charset = std::string(value.substr(0, value.find(',')));
    // The trimmed name is what gets checked, so "utf8mb4,utf8" passes as "utf8mb4", while the
    // error quotes the full value.
    if (!is_identifier(cfg.charset))
      return fail(invalid(fmt::format("invalid charset \"{}\"", value)));
  } else if (key == "collation") {
    cfg.collation = std::string(value);
    if (!is_identifier(cfg.collation))
      return fail(invalid(fmt::format("invalid collation \"{}\"", value)));
  } else if (key == "tls") {
    // Unlike parse_bool, only lowercase "true"/"false" and "1"/"0" are accepted here.
    if (value == "true" || value == "1") {
      cfg.tls = TlsMode::verify;
    } else if (value == "false" || value == "0") {
      cfg.tls = TlsMode::disabled;
    } else if (value == "skip-verify") {
      cfg.tls = TlsMode::skip_verify;
    } else if (value == "preferred") {
      cfg.tls = TlsMode::preferred;
    } else {
      return fail(invalid(fmt::format("unsupported tls value \"{}\"", value)));
    }
  } else if (key == "allowCleartextPasswords") {
    SQLDB_ASSIGN_OR_RETURN(cfg.allow_cleartext_passwords, parse_bool(key, value));
  } else if (key == "allowNativePasswords") {
    SQLDB_ASSIGN_OR_RETURN(cfg.allow_native_passwords, parse_bool(key, value));
  } else if (key == "multiStatements") {
    SQLDB_ASSIGN_OR_RETURN(cfg.multi_statements, parse_bool(key, value));
  } else if (key == "clientFoundRows") {
    SQLDB_ASSIGN_OR_RETURN(cfg.client_found_rows, parse_bool(key, value));
  } else if (key == "interpolateParams") {
    // Accepted for compatibility; arguments always travel as prepared
    // statement parameters, never spliced into the text.
    bool unused = false;
    SQLDB_ASSIGN_OR_RETURN(unused, parse_bool(key, value));
    (void)unused;
  } else if (key == "maxAllowedPacket") {
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || ptr != value.data() + value.size() || n < 0) {
      return fail(invalid(fmt::format("invalid maxAllowedPacket: {}", value)));
    }
    cfg.max_allowed_packet = n;
  } else {
    return fail(invalid(fmt::format("unknown parameter \"{}\"", key)));
  }
  return ok();
}

}  // namespace

Result<Config> parse_dsn(std::string_view dsn) {
  Config cfg;
  auto slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    return fail(invalid("missing the slash separating the database name"));
  }
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);

  // The password may hold '@' and ':'; the last '@' ends the credentials.
  if (auto at = head.rfind('@'); at != std::string_view::npos) {
    std::string_view cred = head.substr(0, at);
    head = head.substr(at + 1);
    // Only the first ':' splits, so "a:b:c" gives user "a" and password "b:c". Without a ':' the
    // whole text is the user and the password stays empty.
    auto colon = cred.find(':');
    cfg.user = std::string(cred.substr(0, colon));
    if (colon != std::string_view::npos) cfg.password = std::string(cred.substr(colon + 1));
  }
  if (!head.empty()) {
    auto open = head.find('(');
    std::string_view net = head.substr(0, open);
    std::string_view addr;
    if (open != std::string_view::npos) {
      if (head.back() != ')')
        return fail(invalid("network address not terminated (missing closing brace)"));
      addr = head.substr(open + 1, head.size() - open - 2);
    }
    // Without an '@' the text before the '(' may hold the credentials (a
    // '/' in the password hides the database slash), so it is not quoted.
    if (net != "tcp" && net != "unix") return fail(invalid("unknown network (tcp or unix)"));
    cfg.net = std::string(net);
    // The default socket path is set before set_address runs, so an explicit path replaces it.
    if (cfg.net == "unix") cfg.socket = "/tmp/mysql.sock";
    if (!addr.empty()) SQLDB_RETURN_IF_ERROR(set_address(cfg, addr));
  }

  std::string_view query;
  if (auto q = tail.find('?'); q != std::string_view::npos) {
    query = tail.substr(q + 1);
    tail = tail.substr(0, q);
  }
  // The database name is unescaped without the '+' rule, so "a+b" stays "a+b".
  SQLDB_ASSIGN_OR_RETURN(cfg.db, unescape(tail, false));

  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // A pair without '=' becomes its key with an empty value; empty pairs such as those from "&&"
    // were skipped above.
    SQLDB_ASSIGN_OR_RETURN(std::string key, unescape(pair.substr(0, eq), true));
    std::string value;
    if (eq != std::string_view::npos) {
      SQLDB_ASSIGN_OR_RETURN(value, unescape(pair.substr(eq + 1), true));
    }
    SQLDB_RETURN_IF_ERROR(set_param(cfg, key, value));
  }
  return cfg;
}

std::string mask_dsn(std::string_view dsn) {
  std::size_t slash = dsn.rfind('/');
  // This looks only at or before the last '/'. In "u:pa/ss@tcp(h)" no '@' comes before the '/', so
  // the fallback on the next line finds the real '@'.
  std::size_t at = slash == std::string_view::npos ? std::string_view::npos : dsn.rfind('@', slash);
  if (at == std::string_view::npos) at = dsn.rfind('@');
  if (at == std::string_view::npos) return std::string(dsn);
  std::size_t colon = dsn.find(':');
  // The colon is the first ':' of the whole text. If it comes after the '@' there is no password,
  // and if it sits right before the '@' the password is empty; both cases leave the text
  // unchanged.
  if (colon >= at || colon + 1 == at) return std::string(dsn);
  return fmt::format("{}xxxxx{}", dsn.substr(0, colon + 1), dsn.substr(at));
}

}  // namespace drivers::mysql
