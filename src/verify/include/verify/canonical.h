#pragma once
// Canonical values: one form per column kind, so that equal data read from
// MySQL and from DM compares equal whatever each driver hands back (an
// integer, a decimal text, a driver decimal, a double, a time point, bytes
// or a large object).
//
//   number     plain decimal text without redundant zeros: "1.5", "-3", "0"
//   float32/64 the shortest text that reads back as the value, -0 as "0"
//   text       UTF-8 as stored; char_text without trailing blanks
//   binary     the bytes, without trailing zero bytes
//   text_lob, blob   length and digest of the content, streamed
//   date       "YYYY-MM-DD"; time "HH:MM:SS.ffffff"; datetime
//              "YYYY-MM-DD HH:MM:SS.ffffff", as the wall clock of the zone
//              the value was written in
//
// NULL equals only NULL.

#include <cstdint>
#include <string>
#include <string_view>

#include "sqldb/result.h"
#include "sqldb/value.h"
#include "verify/column_kind.h"
#include "verify/digest.h"

namespace verify {

struct Canon {
  bool null = false;
  std::string text;          // the canonical text; for a LOB its first bytes, for showing
  std::uint64_t length = 0;  // LOBs: bytes of content
  Digest128 digest{};        // LOBs: digest of the content

  bool operator==(const Canon& o) const;
};

// The canonical form of `v` read from a column of kind `k`. Large objects
// of the DM driver are read in pieces through their connection. Fails when
// the value cannot be read as the kind (a text that is no number in a
// number column, a LOB read that fails).
sqldb::Result<Canon> canonicalize(const sqldb::Value& v, ColumnKind k);

// Orders two non-NULL canonical values of kind `k` as both servers order
// the key: numbers by value, everything else byte-wise.
int compare_canon(const Canon& a, const Canon& b, ColumnKind k);

// The value as the log shows it: NULL, a number or time as is, text and
// bytes quoted (bytes in hexadecimal), anything longer than 100 characters
// shortened, a LOB by its length and a short digest. Control characters are
// escaped.
std::string shown(const Canon& c, ColumnKind k);

// The canonical decimal text of a number text (sign, digits, optional
// fraction and exponent), or an error for anything else.
sqldb::Result<std::string> canonical_decimal(std::string_view text);

// Compares two canonical decimal texts by value.
int compare_decimal(std::string_view a, std::string_view b);

}  // namespace verify
