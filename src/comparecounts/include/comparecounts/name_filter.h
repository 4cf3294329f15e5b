#pragma once
// Which tables a run looks at: -include and -exclude patterns.
//
// A pattern holds `*` (any run of characters, none included) and `?` (one
// character); letters match ignoring ASCII case, as every other name
// comparison of the tool does. A pattern with a dot is matched against
// "schema.table", one without against the table name alone.

#include <string>
#include <string_view>
#include <vector>

namespace comparecounts {

// True when `text` matches `pattern` as a whole.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct NameFilter {
  std::vector<std::string> include;  // empty: every table
  std::vector<std::string> exclude;

  bool empty() const { return include.empty() && exclude.empty(); }
  // True when the table matches an include pattern (or there is none) and
  // no exclude pattern.
  bool passes(std::string_view schema, std::string_view table) const;
};

}  // namespace comparecounts
