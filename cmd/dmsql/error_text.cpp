#include "dmsql/error_text.h"

#include <fmt/format.h>

#include "sqldb/text_escape.h"

namespace dmsql {

std::string error_text(const sqldb::Error& error, bool with_stack) {
  std::string text = error.text();
  if (with_stack) return text;
  // A wrapped cause sits in the detail, before the outer stack, so cutting
  // at the first stack keeps every message of the chain.
  if (auto at = text.find("\nstack info:\n"); at != std::string::npos) text.resize(at);
  return text;
}

void print_error(std::FILE* err, std::string_view message) {
  fmt::print(err, "dmsql: {}\n", sqldb::escape_controls(message, sqldb::LineFeeds::keep));
  std::fflush(err);
}

}  // namespace dmsql
