#pragma once
// TEST ONLY: a statement run on an engine session in-process, its result
// collected as text cells.

#include <string>
#include <string_view>
#include <vector>

#include "dmserver/engine.h"

namespace dmserver {

// Collects a result as text cells; NULL shows as "<null>".
class Collect : public RowSink {
 public:
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;
  void columns(const std::vector<Column>& c) override { cols = c; }
  void row(const RowReader& r) override {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const int col = static_cast<int>(i);
      out.push_back(r.storage(col) == StorageClass::null ? "<null>" : std::string(r.text(col)));
    }
    rows.push_back(std::move(out));
  }
  std::vector<std::string> first_column() const {
    std::vector<std::string> v;
    for (const auto& r : rows) v.push_back(r.at(0));
    return v;
  }
};

// Prepares, binds and runs `sql`; the outcome goes to `*outcome` when given.
inline SimResult<Collect> run_statement(EngineSession& session, std::string_view sql,
                                        std::vector<BindValue> args = {},
                                        ExecOutcome* outcome = nullptr) {
  auto stmt = session.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = (*stmt)->bind(std::move(args)); !bound) return std::unexpected(bound.error());
  Collect c;
  auto done = (*stmt)->execute(c);
  if (!done) return std::unexpected(done.error());
  if (outcome != nullptr) *outcome = *done;
  return c;
}

}  // namespace dmserver
