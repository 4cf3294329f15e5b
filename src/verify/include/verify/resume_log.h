#pragma once
// The state of a content check that may be resumed: an append-only file of
// lines, one per table or key range finished, each with its result, made
// durable (fsync) before the next range's result can depend on it. A run
// killed part-way and started again with the same file repeats only the
// ranges that were in flight.
//
//   rowtally-resume <TAB> 1 <TAB> options-digest
//   range <TAB> owner <TAB> table <TAB> index <TAB> range-name <TAB> result...
//   table <TAB> owner <TAB> table <TAB> result...
//   counts <TAB> owner <TAB> table <TAB> dm-count <TAB> mysql-count
//   bounds <TAB> owner <TAB> table <TAB> n <TAB> key-width <TAB> (type <TAB> value)...
//
// The counts and the key-range boundaries are recorded as soon as they are
// known, so that a resumed run neither counts nor samples a table again:
// that work comes before a table's first range and would otherwise be
// repeated in full. A boundary value is DM's own, typed (null, int, double,
// bool, text, bytes in hexadecimal, time as "nanoseconds,offset"); a table
// whose key DM returns in a form without such a text records none and is
// sampled again.
//
// Fields are percent-escaped (%, TAB, CR and LF). A last line without its
// line feed is one a kill cut short, and is dropped. The options digest
// names the options the results depend on; a file written under others is
// refused, since its results would not be this run's.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sqldb/result.h"
#include "sqldb/value.h"
#include "verify/content_result.h"

namespace verify {

struct TableRef;

// Both sides' row counts of a table.
struct TableCounts {
  std::int64_t dm = 0;
  std::int64_t mysql = 0;
  bool operator==(const TableCounts&) const = default;
};

// Key-range boundaries: each one the key's values as DM returned them.
using KeyBounds = std::vector<std::vector<sqldb::Value>>;

class ResumeLog {
 public:
  // Reads the state at `path`, or starts it when the file does not exist
  // or is empty.
  static sqldb::Result<std::unique_ptr<ResumeLog>> open(const std::string& path,
                                                        const std::string& options_digest);
  ~ResumeLog();
  ResumeLog(const ResumeLog&) = delete;
  ResumeLog& operator=(const ResumeLog&) = delete;

  std::optional<ContentResult> table(const TableRef& t) const;
  std::optional<ContentResult> range(const TableRef& t, std::size_t index,
                                     const std::string& name) const;

  std::optional<TableCounts> counts(const TableRef& t) const;
  std::optional<KeyBounds> bounds(const TableRef& t) const;

  // Records a result; safe to call from several threads.
  sqldb::Result<void> table_done(const TableRef& t, const ContentResult& r);
  sqldb::Result<void> range_done(const TableRef& t, std::size_t index, const std::string& name,
                                 const ContentResult& r);
  sqldb::Result<void> counts_found(const TableRef& t, const TableCounts& c);
  // Records nothing when a value has no text form here.
  sqldb::Result<void> bounds_found(const TableRef& t, const KeyBounds& b);

  // The line fields of a result, and back (exposed for tests).
  static std::vector<std::string> encode(const ContentResult& r);
  static sqldb::Result<ContentResult> decode(const std::vector<std::string>& fields,
                                             std::size_t from);

 private:
  explicit ResumeLog(int fd) : fd_(fd) {}
  sqldb::Result<void> append(const std::vector<std::string>& fields);

  using RangeKey = std::tuple<std::string, std::string, std::size_t, std::string>;
  using TableKey = std::pair<std::string, std::string>;
  int fd_;
  mutable std::mutex mu_;
  std::map<TableKey, ContentResult> tables_;  // guarded by mu_
  std::map<RangeKey, ContentResult> ranges_;  // guarded by mu_
  std::map<TableKey, TableCounts> counts_;    // guarded by mu_
  std::map<TableKey, KeyBounds> bounds_;      // guarded by mu_
};

// A digest of the option texts, in hexadecimal.
std::string options_digest(const std::vector<std::string>& options);

}  // namespace verify
