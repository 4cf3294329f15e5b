/*
 * Parses CREATE [OR REPLACE] TYPE statements with a small keyword scanner and stores each type in
 * one process-wide registry, keyed by upper-case name and guarded by a mutex. For each declaration
 * it builds the received description: a head (code, name, schema, package, object id, version),
 * then attribute, array or collection details, then the member types' descriptions. A member is
 * either the full description of a type already in the registry or a scalar's code, precision and
 * scale. declare_user_type returns nullopt for any statement that is not CREATE TYPE, so callers
 * can try it on every statement first.
 */
#include "dmserver/user_types.h"

#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include "dm/types/type_code.h"
#include "dmserver/column_type.h"

namespace dmserver {
namespace {

namespace t = dm::types;

// Object id written into the head of every VARRAY and TABLE description; the type's own registry
// id follows that head as the outer id.
constexpr std::int32_t kCollectionObjId = 4;

// Holds every declared type. mu guards both the map and next_id; ids start at 1000 and rise by one
// for each declaration that gets past the AS keyword.
struct Registry {
  std::mutex mu;
  std::map<std::string, UserType> types;
  std::int32_t next_id = 1000;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Leading whitespace is dropped, and so is any mix of trailing whitespace and semicolons, so "T;"
// and "T" name the same type.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';'))
    s.remove_suffix(1);
  return s;
}

// Consumes `word` (case-insensitive, whole word) at the start of `s`.
bool take(std::string_view& s, std::string_view word) {
  s = trim(s);
  if (s.size() < word.size() || upper(s.substr(0, word.size())) != word) return false;
  // The whole-word check: "TYPE" does not match "TYPES" or "TYPE_X", because the character after
  // the word is a letter, digit or underscore.
  if (s.size() > word.size() &&
      (std::isalnum(static_cast<unsigned char>(s[word.size()])) || s[word.size()] == '_'))
    return false;
  s.remove_prefix(word.size());
  return true;
}

// Reads letters, digits and underscores and upper-cases them; an empty result means no name starts
// here (a quote, for instance, stops it at once).
std::string take_name(std::string_view& s) {
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '_')) ++n;
  std::string name = upper(s.substr(0, n));
  s.remove_prefix(n);
  return name;
}

// Little-endian, low byte first; put16 keeps only the low 16 bits.
void put32(std::string& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::int32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Code, name, schema id, package id, object id, object version.
void head(std::string& out, std::int32_t code, const std::string& name, std::int32_t obj_id) {
  put32(out, code);
  put16(out, static_cast<std::int32_t>(name.size()));
  out += name;
  put32(out, 0);
  put32(out, -1);
  put32(out, obj_id);
  put32(out, 1);
}

// Builds a kSyntax error whose text is a fixed prefix followed by `what`.
std::unexpected<ServerError> syntax(std::string what) {
  return server_fail(errc::kSyntax, "语法分析出错: " + std::move(what));
}

// The received description of a member type: a declared type, else a
// scalar column type.
SimResult<std::string> member_description(std::string_view decl) {
  decl = trim(decl);
  if (decl.empty()) return syntax("member type expected");
  // A declared type is looked up first, so a type named like a scalar (say INT) wins over the
  // scalar. Its whole description is embedded, which copies nested bytes.
  if (auto declared = find_user_type(decl)) return declared->description;
  const ColumnType type = column_type_from_decl(decl, StorageClass::null);
  std::string out;
  // Scalar member: 12 bytes, the code, precision and scale, each as a little-endian int32.
  put32(out, type.code);
  put32(out, type.prec);
  put32(out, type.scale);
  return out;
}

// "attr type, attr type" inside the parentheses of `s`: the attribute count
// and their descriptions.
SimResult<std::pair<int, std::string>> attributes(std::string_view s) {
  s = trim(s);
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') return syntax("attribute list expected");
  s = s.substr(1, s.size() - 2);
  std::pair<int, std::string> out{0, {}};
  while (!trim(s).empty()) {
    // Depth counting keeps commas inside parentheses from splitting an attribute: "(a INT, b
    // DECIMAL(10,2))" yields "a INT" and " b DECIMAL(10,2)", a count of 2.
    int depth = 0;
    std::size_t end = 0;
    for (; end < s.size(); ++end) {
      if (s[end] == '(') ++depth;
      if (s[end] == ')') --depth;
      if (s[end] == ',' && depth == 0) break;
    }
    std::string_view attr = s.substr(0, end);
    // Skips the comma as well, unless the attribute ran to the end of the list.
    s.remove_prefix(end < s.size() ? end + 1 : end);
    // The attribute name is read and then dropped; only the types are described, in declaration
    // order.
    if (take_name(attr).empty()) return syntax("attribute name expected");
    auto desc = member_description(attr);
    if (!desc) return std::unexpected(desc.error());
    out.second += *desc;
    ++out.first;
  }
  return out;
}

}  // namespace

std::optional<SimResult<void>> declare_user_type(std::string_view sql) {
  std::string_view s = sql;
  // Any statement other than CREATE TYPE or CREATE OR REPLACE TYPE returns nullopt, including
  // "CREATE OR" followed by another word.
  if (!take(s, "CREATE")) return std::nullopt;
  if (take(s, "OR") && !take(s, "REPLACE")) return std::nullopt;
  if (!take(s, "TYPE")) return std::nullopt;
  std::string name = take_name(s);
  if (name.empty()) return syntax("type name expected");
  if (!take(s, "AS") && !take(s, "IS")) return syntax("AS expected");

  Registry& reg = registry();
  // The id is taken before the body is parsed, so a declaration that fails still uses one up. The
  // lock is released at once because member_description locks the registry again.
  std::int32_t id = 0;
  {
    std::lock_guard lock(reg.mu);
    id = reg.next_id++;
  }
  UserType type{name, 0, {}};
  const bool object = take(s, "OBJECT");
  if (object || take(s, "RECORD")) {
    auto attrs = attributes(s);
    if (!attrs) return std::unexpected(attrs.error());
    type.code = object ? t::CLASS : t::RECORD;
    head(type.description, type.code, name, id);
    put16(type.description, attrs->first);
    type.description += attrs->second;
  } else if (take(s, "ARRAY")) {
    s = trim(s);
    // The last '[' splits the element type from the capacity. In "INT[10]" the capacity is 10
    // (SARRAY); in "INT[]" nothing is inside, so the capacity stays 0 (ARRAY).
    const std::size_t open = s.rfind('[');
    if (open == std::string_view::npos || s.back() != ']') return syntax("[ expected");
    std::string_view inside = trim(s.substr(open + 1, s.size() - open - 2));
    std::int32_t capacity = 0;
    if (!inside.empty()) {
      auto [p, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), capacity);
      // Rejects trailing characters, zero, negative and out-of-range capacities.
      if (ec != std::errc() || p != inside.data() + inside.size() || capacity <= 0)
        return syntax("array capacity expected");
    }
    auto element = member_description(s.substr(0, open));
    if (!element) return std::unexpected(element.error());
    type.code = inside.empty() ? t::ARRAY : t::SARRAY;
    head(type.description, type.code, name, id);
    put32(type.description, capacity);
    type.description += *element;
  } else {
    std::int32_t kind = 0;
    std::int32_t max = 0;
    if (take(s, "VARRAY")) {
      s = trim(s);
      // n is read between '(' and the first ')', as in "VARRAY(5) OF INT".
      const std::size_t close = s.find(')');
      if (s.empty() || s.front() != '(' || close == std::string_view::npos)
        return syntax("VARRAY(n) expected");
      std::string_view digits = trim(s.substr(1, close - 1));
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), max);
      if (ec != std::errc() || max <= 0) return syntax("VARRAY size expected");
      s.remove_prefix(close + 1);
      kind = 1;
    } else if (take(s, "TABLE")) {
      kind = 2;
      // TABLE has no declared bound, so the largest int32 stands as its maximum.
      max = 0x7FFFFFFF;
    } else {
      return syntax("OBJECT, RECORD, ARRAY, VARRAY or TABLE expected");
    }
    if (!take(s, "OF")) return syntax("OF expected");
    auto element = member_description(s);
    if (!element) return std::unexpected(element.error());
    // Every collection is a CLASS whose head carries kCollectionObjId. The type's id, its version,
    // a zero sub id, the kind (1 VARRAY, 2 TABLE), the maximum and the element's description
    // follow.
    type.code = t::CLASS;
    head(type.description, type.code, name, kCollectionObjId);
    put32(type.description, id);  // outer id
    put32(type.description, 1);   // outer version
    put16(type.description, 0);   // sub id
    put16(type.description, kind);
    put32(type.description, max);
    type.description += *element;
  }
  std::lock_guard lock(reg.mu);
  // Assigning by name replaces any earlier type of that name, whether or not OR REPLACE was
  // written.
  reg.types[name] = std::move(type);
  return SimResult<void>();
}

std::optional<UserType> find_user_type(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  // The name is trimmed and upper-cased the way declarations store it. The result is returned by
  // value, so callers hold their own copy once the lock is released.
  auto it = reg.types.find(upper(trim(name)));
  if (it == reg.types.end()) return std::nullopt;
  return it->second;
}

}  // namespace dmserver
