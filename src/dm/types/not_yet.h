#pragma once
// Internal: the error a value family answers until its encoding is built.

#include <cstdint>

#include "sqldb/error.h"

namespace dm::types::detail {

// ECGO_UNSUPPORTED_TYPE naming the type code and that its values are not
// supported yet.
sqldb::Error notSupportedYet(std::int32_t code);

}  // namespace dm::types::detail
