#include "dm/config/dsn.h"

#include <arpa/inet.h>
#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "dm/config/text_util.h"
#include "dm/errors/dm_error.h"

namespace dm::config {

namespace {

using sqldb::Error;

constexpr std::string_view kMask = "xxxxx";
constexpr std::string_view kUnescapedUserInfo =
    "'@' outside the user information; percent-encode '/', '?', '#' and '@' in the user name "
    "and password";

// The position of the ':' that ends a leading scheme (a letter, then letters,
// digits, '+', '-' or '.'); npos when the text does not start with one.
std::size_t schemeColon(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return c == ':' && i > 0 ? i : std::string_view::npos;
  }
  return std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `s`; with `plusIsSpace` a '+' reads as a blank (query
// texts). nullopt on a malformed escape.
std::optional<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (s.size() - i < 3) return std::nullopt;
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct Url {
  std::string scheme;  // lower case; empty when none
  bool hasUser = false;
  std::string user;
  std::string password;
  std::string host;  // authority without user information, decoded
  std::string rawQuery;
};

sqldb::Result<Url> parseUrl(std::string_view raw) {
  // No part of the DSN is quoted back: in a malformed DSN there is no telling
  // where the password ends.
  auto fail = [](std::string_view what) {
    return sqldb::fail(Error(fmt::format("parse DSN: {}", what)));
  };
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("net/url: invalid control character in URL");
    }
  }
  Url url;
  std::string_view rest = raw;
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (rest.find('@', hash) != std::string_view::npos) return fail(kUnescapedUserInfo);
    rest = rest.substr(0, hash);
  }

  if (rest.starts_with(':')) return fail("missing protocol scheme");
  if (std::size_t colon = schemeColon(rest); colon != std::string_view::npos) {
    url.scheme = toLowerAscii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }

  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    // Query values may not hold a raw '@' either: "dm://SYSDBA:12?x=y@host"
    // would otherwise read as host SYSDBA, port 12.
    if (rest.find('@', q) != std::string_view::npos) return fail(kUnescapedUserInfo);
    url.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("//")) return url;  // no authority: no address

  rest.remove_prefix(2);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // An '@' after the authority means a user name or password held a raw
  // '/', '?' or '#': the split would be a guess, and a wrong one would put
  // part of the password into the address.
  if (slash != std::string_view::npos && rest.find('@', slash) != std::string_view::npos) {
    return fail(kUnescapedUserInfo);
  }
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t colon = info.find(':');
    std::string_view rawUser = info.substr(0, colon);
    std::string_view rawPassword =
        colon == std::string_view::npos ? std::string_view{} : info.substr(colon + 1);
    auto user = unescape(rawUser, false);
    if (!user) return fail("invalid URL escape in user name");
    auto password = unescape(rawPassword, false);
    if (!password) return fail("invalid URL escape in password");
    url.hasUser = true;
    url.user = std::move(*user);
    url.password = std::move(*password);
  }

  // A port, when present, is digits only; an IPv6 literal is bracketed.
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (hostPart.starts_with('[')) {
    std::size_t close = hostPart.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    portPart = hostPart.substr(close + 1);
  } else if (std::size_t colon = hostPart.rfind(':'); colon != std::string_view::npos) {
    portPart = hostPart.substr(colon);
  }
  if (!portPart.empty() &&
      (portPart[0] != ':' || (portPart.size() > 1 && !isDigits(portPart.substr(1))))) {
    return fail("invalid port after host");
  }
  auto host = unescape(hostPart, false);
  if (!host) return fail("invalid URL escape in host");
  url.host = std::move(*host);
  return url;
}

bool isSecretKey(std::string_view key) {
  return equalsIgnoreCase(key, "password") || equalsIgnoreCase(key, "ukeypin");
}

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string delimitSchema(std::string_view schema) {
  while (!schema.empty() && schema.front() == '"') schema.remove_prefix(1);
  while (!schema.empty() && schema.back() == '"') schema.remove_suffix(1);
  std::string out = "\"";
  for (char c : schema) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

sqldb::Result<ParsedDSN> ParseDSN(std::string_view dsn) {
  SQLDB_ASSIGN_OR_RETURN(Url url, parseUrl(dsn));
  if (url.scheme != "dm") return sqldb::fail(raise(DSN_INVALID_SCHEMA));

  ParsedDSN out;
  bool sawSchema = false;
  std::string_view query = url.rawQuery;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = unescape(pair.substr(0, eq), true);
    auto value =
        unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value || key->empty()) continue;  // a malformed pair is dropped
    if (equalsIgnoreCase(*key, "schema")) {
      // The first value wins. An empty schema names none: quoting it would
      // make every login run a "set schema" that cannot succeed.
      if (!sawSchema && !value->empty()) out.props.Set("schema", delimitSchema(*value));
      sawSchema = true;
      continue;
    }
    out.props.SetIfNotExist(*key, *value);
  }
  if (url.hasUser) {
    out.props.Set("user", url.user);
    out.props.Set("password", url.password);
  }
  out.address = std::move(url.host);
  return out;
}

namespace {

// Where the user information of `dsn` would start: after "scheme://", else
// at the start of the text (a DSN typed without "//" may still carry
// "user:password@").
std::size_t userInfoStart(std::string_view dsn) {
  std::size_t colon = schemeColon(dsn);
  if (colon != std::string_view::npos && dsn.substr(colon + 1).starts_with("//")) return colon + 3;
  return 0;
}

// Whether a query pair carries a secret: a password key, or a DSN inside the
// DSN that carries one of its own.
bool holdsSecret(std::string_view rawKey, std::string_view rawValue) {
  auto key = unescape(rawKey, true);
  std::string_view name = key ? std::string_view(*key) : rawKey;
  if (isSecretKey(name)) return true;
  if (!equalsIgnoreCase(name, "url")) return false;
  auto value = unescape(rawValue, true);
  return !value || maskDSN(*value) != *value;
}

// One pass of masking. Two readings are hidden at once: the parser's, and
// the one a user meant who left a '/', '?', '#' or '@' unescaped in the
// password (the user information then ends at the last '@'). The password
// is everything between the first ':' of the user information and the last
// '@'; a secret query value runs from its '=' to the next '&' or '#', for
// every pair that starts at a '?' or '&', wherever it stands.
std::string maskOnce(std::string_view dsn) {
  struct Range {
    std::size_t begin, end;
  };
  std::vector<Range> hidden;
  std::size_t start = userInfoStart(dsn);
  if (std::size_t at = dsn.rfind('@'); at != std::string_view::npos && at >= start) {
    std::size_t colon = dsn.find(':', start);
    if (colon < at && colon + 1 < at) hidden.push_back({colon + 1, at});
  }
  for (std::size_t p = dsn.find_first_of("?&", start); p != std::string_view::npos;
       p = dsn.find_first_of("?&", p + 1)) {
    std::size_t end = std::min(dsn.find_first_of("&#", p + 1), dsn.size());
    std::string_view pair = dsn.substr(p + 1, end - p - 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq + 1 == pair.size()) continue;
    if (holdsSecret(pair.substr(0, eq), pair.substr(eq + 1))) hidden.push_back({p + 2 + eq, end});
  }
  std::sort(hidden.begin(), hidden.end(), [](Range a, Range b) { return a.begin < b.begin; });
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < hidden.size();) {
    std::size_t begin = hidden[i].begin;
    std::size_t end = hidden[i].end;
    for (++i; i < hidden.size() && hidden[i].begin <= end; ++i) end = std::max(end, hidden[i].end);
    out.append(dsn.substr(copied, begin - copied));
    out.append(kMask);
    copied = end;
  }
  out.append(dsn.substr(copied));
  return out;
}

}  // namespace

std::string maskDSN(std::string_view dsn) {
  // Hiding one reading's secret can change how the other reading splits
  // what is left, so passes run until nothing changes: the result is then
  // its own mask. A text that has not settled after a few passes is hidden
  // whole behind its scheme.
  constexpr int kMaxPasses = 8;
  std::string current(dsn);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    std::string next = maskOnce(current);
    if (next == current) return current;
    current = std::move(next);
  }
  return std::string(dsn.substr(0, userInfoStart(dsn))) + std::string(kMask);
}

sqldb::Result<HostPort> splitAddress(std::string_view address) {
  auto fail = [&](std::string_view why) {
    return sqldb::fail(Error(fmt::format("invalid DSN address \"{}\": {}", address, why)));
  };
  HostPort out;
  out.port = 5236;
  std::string_view host = address;
  std::string_view port;
  bool bracketed = false;
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos) return fail("missing ']'");
    host = address.substr(1, close - 1);
    std::string_view after = address.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("unexpected text after ']'");
      port = after.substr(1);
      if (port.empty()) return fail("empty port");
    }
    bracketed = true;
  } else if (std::size_t colon = address.find(':'); colon != std::string_view::npos) {
    if (address.find(':', colon + 1) != std::string_view::npos) {
      return fail("an IPv6 address must be written in brackets");
    }
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (port.empty()) return fail("empty port");
  }
  if (host.empty()) return fail("missing host");
  if (bracketed) {
    std::string literal(host.substr(0, host.find('%')));  // a zone may follow '%'
    in6_addr buf{};
    if (inet_pton(AF_INET6, literal.c_str(), &buf) != 1) return fail("not an IPv6 address");
  } else {
    for (char c : host) {
      if (!isHostChar(c)) return fail("invalid character in host");
    }
  }
  if (!port.empty()) {
    if (!isDigits(port) || port.size() > 5) return fail("invalid port");
    int p = std::stoi(std::string(port));
    if (p < 1 || p > 65535) return fail("port out of range");
    out.port = p;
  }
  out.host = std::string(host);
  return out;
}

}  // namespace dm::config
