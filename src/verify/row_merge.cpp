/*
 * Compares one table's rows from a DM source and a MySQL source after turning every value into
 * canonical form for its column kind. Each Side pulls rows through a Canonicalizer, either on the
 * calling thread or through a ReadAhead. merge_keyed walks both key-ordered streams in step,
 * counting rows found on one side only and matched rows whose other columns differ.
 * compare_multiset, used without a key, balances per-row digests instead. Both tick a Ticker once
 * per step, and both record at most max_diffs differences while still counting every one.
 */
#include "verify/row_merge.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "verify/canonical.h"
#include "verify/digest.h"
#include "read_ahead.h"

namespace verify {
namespace {

using sqldb::Error;
using sqldb::fail;

constexpr std::uint64_t kCheckEvery = 4096;

// Returns negative, zero or positive as a's key sorts before, with or after b's, going column by
// column over the first key_count columns. With key_count 0 every pair compares equal.
int compare_keys(const CanonRow& a, const CanonRow& b, const TablePlan& plan) {
  for (std::size_t i = 0; i < plan.key_count; ++i) {
    // Key columns are NOT NULL; a NULL sorts first, as both servers put it.
    if (a[i].null || b[i].null) {
      if (a[i].null != b[i].null) return a[i].null ? -1 : 1;
      continue;
    }
    if (int c = compare_canon(a[i], b[i], plan.columns[i].kind)) return c;
  }
  return 0;
}

// Reads one side's rows into canonical form. Fails when a row comes out of
// key order, since the merge would then report rows that are not missing.
class Canonicalizer {
 public:
  Canonicalizer(RowSource& source, const TablePlan& plan, const char* name, bool check_order)
      : source_(source), plan_(plan), name_(name), check_order_(check_order) {}

  // prev is the row read just before, or null for the first. Fails on a wrong column count, on a
  // value canonicalize rejects (naming the side and column) or, when order is checked, on a key
  // strictly below prev's. Equal keys pass.
  sqldb::Result<bool> next(CanonRow& out, const CanonRow* prev) {
    SQLDB_ASSIGN_OR_RETURN(bool more, source_.next());
    if (!more) return false;
    const std::vector<sqldb::Value>& values = source_.row();
    if (values.size() != plan_.columns.size()) {
      return fail(Error(
          fmt::format("{} 返回 {} 列，应为 {} 列", name_, values.size(), plan_.columns.size())));
    }
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto c = canonicalize(values[i], plan_.columns[i].kind);
      if (!c)
        return fail(
            Error::wrap(c.error(), fmt::format("{} 列 {}: ", name_, plan_.columns[i].name)));
      out[i] = std::move(*c);
    }
    if (check_order_ && prev && compare_keys(*prev, out, plan_) > 0) {
      return fail(Error(fmt::format("{} 的行未按键 {} 排序", name_, key_text(out, plan_))));
    }
    return true;
  }

 private:
  RowSource& source_;
  const TablePlan& plan_;
  const char* name_;
  const bool check_order_;
};

// One side: its rows in canonical form, read on the merge's thread or,
// with read-ahead, on a thread of their own.
class Side {
 public:
  Side(RowSource& source, const TablePlan& plan, const char* name, bool check_order,
       std::size_t read_ahead)
      : canon_(source, plan, name, check_order) {
    if (read_ahead > 0) {
      ahead_.emplace([this](CanonRow& out, const CanonRow* prev) { return canon_.next(out, prev); },
                     kBatchRows, read_ahead);
    }
  }

  sqldb::Result<bool> advance() {
    if (ahead_) {
      SQLDB_ASSIGN_OR_RETURN(const CanonRow* r, ahead_->next());
      row_ = r;
    } else {
      // Two buffers alternate so that prev, which row_ still points to, is not overwritten while
      // the next row is filled. Row 0 goes to even_, row 1 to odd_ with prev at even_, and row 2
      // back to even_.
      CanonRow& out = rows_ % 2 ? odd_ : even_;
      SQLDB_ASSIGN_OR_RETURN(bool more, canon_.next(out, rows_ > 0 ? row_ : nullptr));
      row_ = more ? &out : nullptr;
    }
    if (!row_) {
      done_ = true;
      return false;
    }
    ++rows_;
    return true;
  }

  bool done() const { return done_; }
  const CanonRow& row() const { return *row_; }
  std::uint64_t rows() const { return rows_; }

 private:
  static constexpr std::size_t kBatchRows = 256;
  Canonicalizer canon_;
  CanonRow even_, odd_;
  const CanonRow* row_ = nullptr;
  std::uint64_t rows_ = 0;
  bool done_ = false;
  std::optional<ReadAhead> ahead_;  // last: its thread ends before the rest goes
};

// Counts merge steps, not rows. With 10000 steps, progress gets 4096 twice from tick and 1808 from
// finish, 10000 in all. check runs only on every 4096th step, so a failing check stops a merge at
// most 4096 steps late.
class Ticker {
 public:
  explicit Ticker(const MergeOptions& o) : o_(o) {}
  sqldb::Result<void> tick() {
    if (++n_ % kCheckEvery != 0) return sqldb::ok();
    if (o_.progress) o_.progress(kCheckEvery);
    if (o_.check) return o_.check();
    return sqldb::ok();
  }
  void finish() {
    if (o_.progress) o_.progress(n_ % kCheckEvery);
  }

 private:
  const MergeOptions& o_;
  std::uint64_t n_ = 0;
};

}  // namespace

// Key columns in the form (name=value, ...), each value rendered by shown for its kind; used for
// messages and for the key of each recorded difference.
std::string key_text(const std::vector<Canon>& row, const TablePlan& plan) {
  std::string out = "(";
  for (std::size_t i = 0; i < plan.key_count; ++i) {
    if (i) out += ", ";
    out += plan.columns[i].name + "=" + shown(row[i], plan.columns[i].kind);
  }
  return out + ")";
}

// Unkeyed results leave out changed, since a multiset comparison never pairs rows and so never
// counts one.
std::string ContentResult::word() const {
  if (ok()) return "OK";
  if (!keyed) return fmt::format("missing_dm={},missing_mysql={}", missing_on_dm, missing_on_mysql);
  return fmt::format("missing_dm={},missing_mysql={},changed={}", missing_on_dm, missing_on_mysql,
                     changed);
}

sqldb::Result<ContentResult> merge_keyed(RowSource& dm_source, RowSource& mysql_source,
                                         const TablePlan& plan, const MergeOptions& options) {
  if (plan.key_count == 0) return fail(Error("a keyed comparison needs a key"));
  ContentResult result;
  for (std::size_t i = 0; i < plan.key_count; ++i) result.key.push_back(plan.columns[i].name);
  Side dm(dm_source, plan, "DM", true, options.read_ahead);
  Side my(mysql_source, plan, "MySQL", true, options.read_ahead);
  Ticker ticker(options);
  auto note = [&](RowDiff d) {
    if (result.diffs.size() < options.max_diffs) result.diffs.push_back(std::move(d));
  };
  // Both sides are primed first, so every loop step starts with each unfinished side holding its
  // current row.
  SQLDB_RETURN_IF_ERROR(dm.advance());
  SQLDB_RETURN_IF_ERROR(my.advance());
  while (!dm.done() || !my.done()) {
    SQLDB_RETURN_IF_ERROR(ticker.tick());
    // A finished side sorts after everything. Once DM is done c is 1, so MySQL's remaining rows
    // count as missing_on_dm, and the other way round.
    const int c = dm.done() ? 1 : my.done() ? -1 : compare_keys(dm.row(), my.row(), plan);
    if (c < 0) {
      ++result.missing_on_mysql;
      note({RowDiff::Kind::missing_on_mysql, key_text(dm.row(), plan)});
      SQLDB_RETURN_IF_ERROR(dm.advance());
      continue;
    }
    if (c > 0) {
      ++result.missing_on_dm;
      note({RowDiff::Kind::missing_on_dm, key_text(my.row(), plan)});
      SQLDB_RETURN_IF_ERROR(my.advance());
      continue;
    }
    // Keys match, so a row counts as changed only if some non-key column differs, and each such
    // column is listed with both values.
    RowDiff d{RowDiff::Kind::changed, {}};
    for (std::size_t i = plan.key_count; i < plan.columns.size(); ++i) {
      if (dm.row()[i] == my.row()[i]) continue;
      const ColumnKind k = plan.columns[i].kind;
      d.columns.push_back({plan.columns[i].name, shown(dm.row()[i], k), shown(my.row()[i], k)});
    }
    if (!d.columns.empty()) {
      ++result.changed;
      d.key = key_text(dm.row(), plan);
      note(std::move(d));
    }
    SQLDB_RETURN_IF_ERROR(dm.advance());
    SQLDB_RETURN_IF_ERROR(my.advance());
  }
  ticker.finish();
  result.rows_compared = dm.rows();
  return result;
}

sqldb::Result<ContentResult> compare_multiset(RowSource& dm_source, RowSource& mysql_source,
                                              const TablePlan& plan, const MergeOptions& options) {
  TablePlan unkeyed = plan;
  unkeyed.key_count = 0;
  ContentResult result;
  result.keyed = false;
  Side dm(dm_source, unkeyed, "DM", false, options.read_ahead);
  Side my(mysql_source, unkeyed, "MySQL", false, options.read_ahead);
  Ticker ticker(options);
  Digester dg;
  // Holds DM occurrences minus MySQL occurrences per row digest. Entries that reach zero are
  // erased, so only unbalanced rows remain. A row twice in DM and once in MySQL ends at 1 and adds
  // 1 to missing_on_mysql.
  std::unordered_map<Digest128, std::int64_t, Digest128Hash> open;
  auto row_digest = [&](const std::vector<Canon>& row) {
    for (const Canon& c : row) {
      // Each field is framed (null flag, length, content), so that no two
      // different rows feed the same bytes.
      const std::uint64_t n = c.text.size();
      dg.update(c.null ? "N" : "V");
      dg.update(std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
      dg.update(c.text);
      dg.update(std::string_view(reinterpret_cast<const char*>(&c.length), sizeof c.length));
      dg.update(std::string_view(reinterpret_cast<const char*>(c.digest.data()), c.digest.size()));
    }
    return dg.finish();
  };
  auto count = [&](const std::vector<Canon>& row, std::int64_t delta) {
    auto [it, fresh] = open.try_emplace(row_digest(row), 0);
    it->second += delta;
    if (it->second == 0) open.erase(it);
  };
  // Each step reads one row from each unfinished side, so the two queries are consumed together
  // rather than one after the other.
  while (!dm.done() || !my.done()) {
    SQLDB_RETURN_IF_ERROR(ticker.tick());
    if (!dm.done()) {
      SQLDB_ASSIGN_OR_RETURN(bool got, dm.advance());
      if (got) count(dm.row(), +1);
    }
    if (!my.done()) {
      SQLDB_ASSIGN_OR_RETURN(bool got, my.advance());
      if (got) count(my.row(), -1);
    }
  }
  ticker.finish();
  for (const auto& [digest, n] : open) {
    if (n > 0) result.missing_on_mysql += static_cast<std::uint64_t>(n);
    if (n < 0) result.missing_on_dm += static_cast<std::uint64_t>(-n);
  }
  result.rows_compared = dm.rows();
  return result;
}

}  // namespace verify
