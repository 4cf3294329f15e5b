#pragma once
// Logger: the three line writers of the driver log. Each formats its line
// only when the current level lets it through and hands it to the sink.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sqldb/error.h"

namespace dm::diag {

class Logger {
 public:
  using LevelFn = std::function<std::int64_t()>;
  using PutFn = std::function<void(std::string line)>;
  Logger(LevelFn level, PutFn put) : level_(std::move(level)), put_(std::move(put)) {}

  std::int64_t level() const { return level_(); }
  // Only when the level is 4 or more.
  void Info(std::string_view text) const;
  // Only when the level is 3 or more.
  void Sql(std::string_view text) const;
  // Always.
  void ErrorWithErr(std::string_view text, const sqldb::Error& e) const;

 private:
  LevelFn level_;
  PutFn put_;
};

}  // namespace dm::diag
