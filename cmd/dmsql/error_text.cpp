#include "dmsql/error_text.h"

#include <fmt/format.h>

#include "sqldb/text_escape.h"

namespace dmsql {

std::string error_text(const sqldb::Error& error, bool with_stack) {
  // Without the stacks, nothing is symbolized: a deadline that has passed
  // is reported at once.
  return with_stack ? error.text() : error.brief_text();
}

void print_error(std::FILE* err, std::string_view message) {
  fmt::print(err, "dmsql: {}\n", sqldb::escape_controls(message, sqldb::LineFeeds::keep));
  std::fflush(err);
}

}  // namespace dmsql
