#pragma once
// TEST ONLY: a row stream over rows held in memory.

#include <vector>

#include "verify/row_merge.h"

namespace verify::testing {

class VectorSource final : public RowSource {
 public:
  explicit VectorSource(std::vector<std::vector<sqldb::Value>> rows) : rows_(std::move(rows)) {}
  sqldb::Result<bool> next() override {
    if (next_ >= rows_.size()) return false;
    current_ = next_++;
    return true;
  }
  const std::vector<sqldb::Value>& row() const override { return rows_[current_]; }

 private:
  std::vector<std::vector<sqldb::Value>> rows_;
  std::size_t next_ = 0, current_ = 0;
};

}  // namespace verify::testing
