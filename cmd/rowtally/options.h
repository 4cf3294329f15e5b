#pragma once
// The tool's options, registered on the process-wide option set.

#include <chrono>
#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "cli/masked_flag.h"
#include "rowtally/list_flag.h"
#include "rowtally/schema_list_flag.h"

namespace rowtally {

enum class Format { text, json };

// -format: "text" or "json"; anything else is a malformed command line.
class FormatFlag final : public cli::FlagValue {
 public:
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override { return value == Format::json ? "json" : "text"; }
  std::string type_name() const override { return "text|json"; }
  Format value = Format::text;
};

enum class Verify { counts, content };

// -verify: "counts" (the default) or "content".
class VerifyFlag final : public cli::FlagValue {
 public:
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override { return value == Verify::content ? "content" : "counts"; }
  std::string type_name() const override { return "counts|content"; }
  Verify value = Verify::counts;
};

// -max-diffs: a whole number, 0 or more.
class MaxDiffsFlag final : public cli::FlagValue {
 public:
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override { return std::to_string(value); }
  std::string type_name() const override { return "n"; }
  std::size_t value = 10;
};

// -where schema.table:condition, repeatable; the last condition given for
// a table wins.
class WhereFlag final : public cli::FlagValue {
 public:
  struct Entry {
    std::string schema;
    std::string table;
    std::string condition;  // MySQL syntax
  };
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override;
  std::string type_name() const override { return "schema.table:condition"; }
  std::vector<Entry> entries;
};

// -range-rows: rows per key range of -verify content, a whole number of 1
// or more, or 0 for one range per table.
class RangeRowsFlag final : public cli::FlagValue {
 public:
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override { return std::to_string(value); }
  std::string type_name() const override { return "n"; }
  std::size_t value = 50000;
};

// -parallel: a whole number from 1 to kMaxParallel.
class ParallelFlag final : public cli::FlagValue {
 public:
  static constexpr int kMaxParallel = 64;
  sqldb::Result<void> set(std::string_view text) override;
  std::string string() const override { return std::to_string(value); }
  std::string type_name() const override { return "n"; }
  int value = 1;
};

// The usage listing shows each DSN through the mask of its kind.
struct Options {
  schemaListFlag schema{{"project"}};
  cli::MaskedFlag dm_dsn;
  cli::MaskedFlag mysql_dsn;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* diff_only = nullptr;

  ParallelFlag parallel;
  bool* progress = nullptr;
  FormatFlag format;
  ListFlag include;
  ListFlag exclude;
  bool* keep_going = nullptr;
  bool* both_sides = nullptr;
  bool* strict = nullptr;
  bool* version = nullptr;
  VerifyFlag verify;
  MaxDiffsFlag max_diffs;
  WhereFlag where;
  std::string* resume = nullptr;
  RangeRowsFlag range_rows;

  Options(std::string dm_default, std::string mysql_default);
};

// The value of environment variable `name` when set and not empty, else
// `fallback`.
std::string env_or(const char* name, std::string fallback);

// The options a -resume state depends on, as texts: everything that
// decides which rows are compared and how results read, and nothing that
// only changes speed or the form of the report (-parallel, -timeout,
// -format, -diff-only, -progress).
std::vector<std::string> resume_relevant(const Options& opts);

// Registers the tool's options and -DM_HOME on `set`, and both DSN masks
// for the argument texts the option parser quotes. `opts` must outlive
// `set`'s use.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace rowtally
