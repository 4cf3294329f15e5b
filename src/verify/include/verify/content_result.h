#pragma once
// What a content comparison of one table found.

#include <cstdint>
#include <string>
#include <vector>

namespace verify {

struct ColumnDiff {
  std::string column;
  std::string dm;  // the value as shown (see canonical.h)
  std::string mysql;
  bool operator==(const ColumnDiff&) const = default;
};

struct RowDiff {
  enum class Kind { missing_on_dm, missing_on_mysql, changed };
  Kind kind = Kind::changed;
  std::string key;                    // "(id=5)", "(a=1, b='x')"
  std::vector<ColumnDiff> columns{};  // changed rows only
  bool operator==(const RowDiff&) const = default;
};

struct ContentResult {
  bool keyed = true;                   // false: compared as a multiset of row digests
  std::vector<std::string> key{};      // key column names (MySQL's form)
  std::vector<std::string> skipped{};  // columns left out, with the reason
  std::uint64_t rows_compared = 0;     // rows read on the DM side
  std::uint64_t missing_on_dm = 0;     // rows only MySQL has
  std::uint64_t missing_on_mysql = 0;  // rows only DM has
  std::uint64_t changed = 0;           // same key, some value differs
  std::vector<RowDiff> diffs{};        // the first differences, named

  bool ok() const { return missing_on_dm == 0 && missing_on_mysql == 0 && changed == 0; }
  // "OK", or "missing_dm=A,missing_mysql=B,changed=C" (no changed count
  // for a multiset).
  std::string word() const;
  bool operator==(const ContentResult&) const = default;
};

}  // namespace verify
