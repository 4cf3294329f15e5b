/*
 * Builds the SQL conditions that select one key range of a table on DM or MySQL, and finds range
 * boundaries by sampling DM's key order. sample_ranges() seeks forward from each boundary to the
 * key `rows` positions further on. key_bound() wraps each found key with DM's values, their
 * canonical forms and a display name. range_condition() turns a range's optional bounds into
 * nested lexicographic comparisons through compare_from(), with arguments pushed in marker order.
 * ranges_between() and bounds_of() convert between ranges and the bare DM key values kept in the
 * resume log, so that a resumed run rebuilds the same ranges.
 */
#include "key_range.h"

#include <fmt/format.h>

#include <charconv>

#include "verify/table_check.h"

namespace verify {
namespace {

// The kinds column() casts to BINARY on MySQL, so that they order as bytes there.
bool textual(ColumnKind k) {
  return k == ColumnKind::text || k == ColumnKind::char_text || k == ColumnKind::binary;
}

std::string column(const ColumnPlan& c, Dialect d) {
  if (d == Dialect::dm) return dm_quoted(c.dm_name);
  // MySQL compares text by its collation, which mostly ignores case; the
  // merge orders bytes.
  return textual(c.kind) ? fmt::format("CAST({} AS BINARY)", mysql_quoted(c.name))
                         : mysql_quoted(c.name);
}

// The marker and value that stand for key value `i` of `b` on the dialect.
std::pair<std::string, sqldb::Value> bound(const ColumnPlan& c, const KeyBound& b, std::size_t i,
                                           Dialect d) {
  // DM gets back the value it returned itself. MySQL gets a value rebuilt from the canonical text,
  // typed by the column kind.
  if (d == Dialect::dm) return {"?", b.dm[i]};
  const std::string& text = b.canon[i].text;
  switch (c.kind) {
    case ColumnKind::number: {
      std::int64_t n = 0;
      // Only text read completely as an int64 binds as an integer. Text such as "12.50", or a
      // number beyond int64, binds as text cast to DECIMAL(65,30), so MySQL compares it by exact
      // value and not as a double.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec == std::errc() && end == text.data() + text.size()) return {"?", sqldb::Value(n)};
      return {"CAST(? AS DECIMAL(65,30))", sqldb::Value(text)};
    }
    case ColumnKind::float32:
    case ColumnKind::float64: {
      double x = 0;
      std::from_chars(text.data(), text.data() + text.size(), x);
      return {"?", sqldb::Value(x)};
    }
    // The canonical text's bytes are bound as they stand.
    case ColumnKind::binary: return {"?", sqldb::Value(sqldb::Bytes(text.begin(), text.end()))};
    default: return {"?", sqldb::Value(text)};
  }
}

// k > b (strict) or k <= b, lexicographically from key column `i` on.
void compare_from(const TablePlan& plan, const KeyBound& b, std::size_t i, bool greater, Dialect d,
                  Condition& out) {
  const ColumnPlan& c = plan.columns[i];
  const std::string col = column(c, d);
  auto [marker, value] = bound(c, b, i, d);
  const bool last = i + 1 == plan.key_count;
  // Only the last key column takes <= on the upper side, so the bound itself falls inside the
  // range. For key (a, b) the lower side gives "a > ? OR (a = ? AND (b > ?))" with args a, a, b.
  // The upper side gives "a < ? OR (a = ? AND (b <= ?))".
  const char* op = greater ? ">" : (last ? "<=" : "<");
  out.sql += fmt::format("{} {} {}", col, op, marker);
  out.args.push_back(value);
  if (last) return;
  // The marker appears twice at each level but the last, so its value is pushed once per
  // appearance, matching the markers' order in the SQL.
  out.sql += fmt::format(" OR ({} = {} AND (", col, marker);
  out.args.push_back(std::move(value));
  compare_from(plan, b, i + 1, greater, d, out);
  out.sql += "))";
}

// `dm` must hold at least key_count values in key order. A value that fails to canonicalise under
// its column's kind fails the whole bound.
sqldb::Result<KeyBound> key_bound(const TablePlan& plan, std::vector<sqldb::Value> dm) {
  KeyBound b;
  b.dm = std::move(dm);
  for (std::size_t i = 0; i < plan.key_count; ++i) {
    SQLDB_ASSIGN_OR_RETURN(Canon c, canonicalize(b.dm[i], plan.columns[i].kind));
    b.canon.push_back(std::move(c));
  }
  b.text = key_text(b.canon, plan);
  return b;
}

}  // namespace

std::string KeyRange::name() const {
  // An absent bound names as empty, so an open range reads "..(id=5)" or "(id=9)..".
  return (lo ? lo->text : std::string()) + ".." + (hi ? hi->text : std::string());
}

// With neither bound the sql stays empty, which stands for every row. Each side is parenthesised
// so its ORs do not bind with the joining AND.
Condition range_condition(const TablePlan& plan, const KeyRange& r, Dialect d) {
  Condition out;
  if (r.lo) {
    out.sql += "(";
    compare_from(plan, *r.lo, 0, true, d, out);
    out.sql += ")";
  }
  if (r.hi) {
    if (r.lo) out.sql += " AND ";
    out.sql += "(";
    compare_from(plan, *r.hi, 0, false, d, out);
    out.sql += ")";
  }
  return out;
}

// Each pass asks for the key `rows` places past the previous boundary. With rows=1000 and 2500
// rows, the passes find keys #1000 and #2000 and the third finds nothing. That gives (..#1000],
// (#1000..#2000] and (#2000..), the last with 500 rows. An empty table yields one unbounded range.
sqldb::Result<std::vector<KeyRange>> sample_ranges(const sqldb::Context& ctx, const sqldb::DB& dm,
                                                   const std::string& from,
                                                   const std::string& where, const TablePlan& plan,
                                                   std::size_t rows) {
  std::string keys;
  for (std::size_t i = 0; i < plan.key_count; ++i) {
    keys += (i ? ", " : "") + dm_quoted(plan.columns[i].dm_name);
  }
  std::vector<KeyRange> out;
  std::optional<KeyBound> prev;
  for (;;) {
    Condition after;
    // Only a lower bound, so every pass starts strictly after the last boundary found.
    if (prev) after = range_condition(plan, KeyRange{prev, std::nullopt}, Dialect::dm);
    std::string sql = fmt::format("SELECT {} FROM {}", keys, from);
    if (!where.empty() || !after.sql.empty()) {
      sql += " WHERE " + where;
      if (!where.empty() && !after.sql.empty()) sql += " AND ";
      sql += after.sql;
    }
    sql += fmt::format(" ORDER BY {} LIMIT 1 OFFSET {}", keys, rows - 1);
    SQLDB_ASSIGN_OR_RETURN(auto found, dm.query_values(ctx, sql, after.args));
    std::optional<KeyBound> next;
    if (found.next()) {
      SQLDB_ASSIGN_OR_RETURN(KeyBound b, key_bound(plan, found.values()));
      next = std::move(b);
    }
    SQLDB_RETURN_IF_ERROR(found.err());
    (void)found.close();
    if (!next) break;
    out.push_back({prev, next});
    prev = std::move(next);
  }
  // The open-ended last range takes the rows after the final boundary, or the whole table when
  // none was found.
  out.push_back({std::move(prev), std::nullopt});
  return out;
}

// Each stored boundary becomes the hi of one range and the lo of the next, as in sample_ranges().
// One boundary of the wrong width, or one that fails to canonicalise, discards them all.
std::optional<std::vector<KeyRange>> ranges_between(const TablePlan& plan, KeyBounds bounds) {
  std::vector<KeyRange> out;
  std::optional<KeyBound> prev;
  for (auto& values : bounds) {
    if (values.size() != plan.key_count) return std::nullopt;
    auto b = key_bound(plan, std::move(values));
    if (!b) return std::nullopt;
    out.push_back({prev, *b});
    prev = std::move(*b);
  }
  out.push_back({std::move(prev), std::nullopt});
  return out;
}

// Only hi bounds are taken: each lo repeats the previous hi, and the final open range adds none.
KeyBounds bounds_of(const std::vector<KeyRange>& ranges) {
  KeyBounds out;
  for (const KeyRange& r : ranges) {
    if (r.hi) out.push_back(r.hi->dm);
  }
  return out;
}

}  // namespace verify
