/*
 * Builds the communication errors of the byte layer, each carrying a tab-led or newline-led detail
 * and marked bad_connection.
 */
#include "dm/proto/wire_error.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"

namespace dm::proto {

sqldb::Error malformedFrame(std::string_view what, std::size_t at, std::size_t need,
                            std::size_t size) {
  return dm::raise(
      ECGO_COMMUNITION_ERROR,
      fmt::format("\tmalformed frame: {} needs {} bytes at offset {} of {}", what, need, at, size),
      sqldb::Marker::bad_connection);
}

// Example: op "readBytes32" with field "name" gives "readBytes32 of name". An empty field gives
// just "readBytes32".
std::string readLabel(std::string_view op, std::string_view field) {
  if (field.empty()) return std::string(op);
  return fmt::format("{} of {}", op, field);
}

sqldb::Error malformedRead(std::string_view op, std::string_view field, std::size_t at,
                           std::size_t need, std::size_t size) {
  return malformedFrame(readLabel(op, field), at, need, size);
}

sqldb::Error malformedFrame(std::string_view explanation) {
  return dm::raise(ECGO_COMMUNITION_ERROR, fmt::format("\tmalformed frame: {}", explanation),
                   sqldb::Marker::bad_connection);
}

sqldb::Error undecodable(std::string_view what, const std::exception& e) {
  return malformedFrame(fmt::format("{} cannot be decoded: {}", what, e.what()));
}

sqldb::Error communicationError(const sqldb::Error& streamError) {
  // The stream error's text follows a newline rather than the tab that malformed-frame details
  // use.
  return dm::raise(ECGO_COMMUNITION_ERROR, fmt::format("\n{}", streamError.text()),
                   sqldb::Marker::bad_connection);
}

}  // namespace dm::proto
