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
//
// Fields are percent-escaped (%, TAB, CR and LF). A last line without its
// line feed is one a kill cut short, and is dropped. The options digest
// names the options the results depend on; a file written under others is
// refused, since its results would not be this run's.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sqldb/result.h"
#include "verify/content_result.h"

namespace verify {

struct TableRef;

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

  // Records a result; safe to call from several threads.
  sqldb::Result<void> table_done(const TableRef& t, const ContentResult& r);
  sqldb::Result<void> range_done(const TableRef& t, std::size_t index, const std::string& name,
                                 const ContentResult& r);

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
};

// A digest of the option texts, in hexadecimal.
std::string options_digest(const std::vector<std::string>& options);

}  // namespace verify
