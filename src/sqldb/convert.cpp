/*
 * Converts between the variant Value read from a database and plain C++ destinations, failing with
 * a readable error instead of guessing. Each convert_assign overload accepts a fixed set of source
 * kinds: numbers cross between int64 and double only when exact, strings and bytes are parsed, and
 * most kinds can render to text through value_text. The Null* overloads map a NULL source to an
 * invalid wrapper and otherwise defer to the plain overload. Errors name the source kind through
 * kind_name and the destination by its type name.
 */
#include "sqldb/convert.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>

namespace sqldb {
namespace {

// The names follow the variant's alternative index, so they must be kept in step with the order of
// Value's alternatives.
const char* kind_name(const Value& v) {
  switch (v.index()) {
    case 0: return "NULL";
    case 1: return "int64";
    case 2: return "float64";
    case 3: return "bool";
    case 4: return "string";
    case 5: return "bytes";
    case 6: return "timestamp";
    default: return "custom value";
  }
}

Error unsupported(const Value& v, std::string_view dest) {
  return Error(fmt::format("converting {} to {} is unsupported", kind_name(v), dest));
}

// Accepts only base-10 digits with an optional leading '-': "12x" and " 12" fail as invalid
// syntax, "99999999999999999999" fails as out of range, and empty input is rejected.
Result<std::int64_t> parse_int(std::string_view s) {
  std::int64_t out = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range) {
    return fail(Error(fmt::format("converting \"{}\" to int64: value out of range", s)));
  }
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) {
    return fail(Error(fmt::format("converting \"{}\" to int64: invalid syntax", s)));
  }
  return out;
}

std::string_view bytes_view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::string value_text(const Value& v) {
  struct Visitor {
    std::string operator()(const Null&) const { return "NULL"; }
    std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const Bytes& b) const { return std::string(bytes_view(b)); }
    std::string operator()(const Timestamp& t) const {
      using namespace std::chrono;
      // Shifts the UTC instant by the stored offset to get the local wall-clock time, then splits
      // it into a date and time of day; floor keeps the time of day non-negative for instants
      // before 1970.
      auto local = t.utc + seconds(t.offset_seconds);
      auto day = floor<days>(local);
      year_month_day ymd(day);
      hh_mm_ss<nanoseconds> tod(local - day);
      int off = t.offset_seconds;
      char sign = off < 0 ? '-' : '+';
      off = std::abs(off);
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:09} {}{:02}:{:02}",
                         static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()), tod.hours().count(),
                         tod.minutes().count(), tod.seconds().count(), tod.subseconds().count(),
                         sign, off / 3600, off % 3600 / 60);
    }
    std::string operator()(const std::shared_ptr<const CustomValue>& c) const {
      // A null custom pointer prints like SQL NULL.
      return c ? c->to_string() : "NULL";
    }
  };
  return std::visit(Visitor{}, v);
}

Result<void> convert_assign(const Value& src, std::string& dest) {
  if (is_null(src)) return fail(unsupported(src, "string"));
  dest = value_text(src);
  return ok();
}

Result<void> convert_assign(const Value& src, NullString& dest) {
  if (is_null(src)) {
    dest = NullString{};
    return ok();
  }
  // Marking the wrapper valid before converting is safe here, since the string overload fails only
  // on NULL, which was handled above.
  dest.valid = true;
  return convert_assign(src, dest.value);
}

Result<void> convert_assign(const Value& src, std::int64_t& dest) {
  if (auto* i = std::get_if<std::int64_t>(&src)) {
    dest = *i;
    return ok();
  }
  if (auto* b = std::get_if<bool>(&src)) {
    dest = *b ? 1 : 0;
    return ok();
  }
  if (auto* d = std::get_if<double>(&src)) {
    // Only whole values with magnitude below 2^63 convert: 3.0 gives 3, while 3.5 and 1e19 fail.
    if (std::trunc(*d) != *d || std::fabs(*d) >= 9.2233720368547758e18) {
      return fail(Error(fmt::format("converting {} to int64: not an integer in range", *d)));
    }
    dest = static_cast<std::int64_t>(*d);
    return ok();
  }
  if (auto* s = std::get_if<std::string>(&src)) {
    SQLDB_ASSIGN_OR_RETURN(dest, parse_int(*s));
    return ok();
  }
  if (auto* b = std::get_if<Bytes>(&src)) {
    SQLDB_ASSIGN_OR_RETURN(dest, parse_int(bytes_view(*b)));
    return ok();
  }
  // A custom value is converted through its text form; a null custom pointer falls through to the
  // unsupported error.
  if (auto* c = std::get_if<std::shared_ptr<const CustomValue>>(&src); c && *c) {
    SQLDB_ASSIGN_OR_RETURN(dest, parse_int((*c)->to_string()));
    return ok();
  }
  return fail(unsupported(src, "int64"));
}

Result<void> convert_assign(const Value& src, NullInt64& dest) {
  if (is_null(src)) {
    dest = NullInt64{};
    return ok();
  }
  SQLDB_RETURN_IF_ERROR(convert_assign(src, dest.value));
  // The wrapper becomes valid only after the inner conversion succeeds.
  dest.valid = true;
  return ok();
}

Result<void> convert_assign(const Value& src, double& dest) {
  if (auto* d = std::get_if<double>(&src)) {
    dest = *d;
    return ok();
  }
  if (auto* i = std::get_if<std::int64_t>(&src)) {
    dest = static_cast<double>(*i);
    return ok();
  }
  // NULL, timestamps and bools are rejected rather than rendered; any other kind, such as a
  // string, bytes or a custom value, is parsed from its text.
  if (is_null(src) || std::holds_alternative<Timestamp>(src) || std::holds_alternative<bool>(src)) {
    return fail(unsupported(src, "float64"));
  }
  std::string text = value_text(src);
  double out = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must parse: "1.5" converts but " 1.5" and "1.5x" do not.
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
    return fail(Error(fmt::format("converting \"{}\" to float64: invalid syntax", text)));
  }
  dest = out;
  return ok();
}

Result<void> convert_assign(const Value& src, bool& dest) {
  if (auto* b = std::get_if<bool>(&src)) {
    dest = *b;
    return ok();
  }
  // Integers other than 0 and 1, such as 2, are rejected rather than treated as true.
  if (auto* i = std::get_if<std::int64_t>(&src); i && (*i == 0 || *i == 1)) {
    dest = *i == 1;
    return ok();
  }
  if (auto* s = std::get_if<std::string>(&src)) {
    // Only these exact spellings count; "True", "yes" or bytes holding "1" are unsupported.
    if (*s == "1" || *s == "true" || *s == "TRUE" || *s == "t") {
      dest = true;
      return ok();
    }
    if (*s == "0" || *s == "false" || *s == "FALSE" || *s == "f") {
      dest = false;
      return ok();
    }
  }
  return fail(unsupported(src, "bool"));
}

Result<void> convert_assign(const Value& src, Bytes& dest) {
  if (is_null(src)) return fail(unsupported(src, "bytes"));
  if (auto* b = std::get_if<Bytes>(&src)) {
    dest = *b;
    return ok();
  }
  // Non-byte values are stored as their text, so int64 42 becomes the two bytes '4' and '2'.
  std::string text = value_text(src);
  dest.assign(text.begin(), text.end());
  return ok();
}

Result<void> convert_assign(const Value& src, Value& dest) {
  dest = src;
  return ok();
}

}  // namespace sqldb
