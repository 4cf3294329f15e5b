/*
 * Builds the ECGO_UNSUPPORTED_TYPE error for a value family without an encoding. The type is named
 * by typeCodeName, or by its numeric code when that name is empty.
 */
#include "dm/types/not_yet.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/types/type_code.h"

namespace dm::types::detail {

sqldb::Error notSupportedYet(std::int32_t code) {
  const std::string_view name = typeCodeName(code);
  return raise(ECGO_UNSUPPORTED_TYPE,
               fmt::format("\t{} values are not supported yet",
                           name.empty() ? fmt::format("type code {}", code) : std::string(name)));
}

}  // namespace dm::types::detail
