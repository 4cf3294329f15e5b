#pragma once
// User-defined types of dmsim, declared by statement and kept for the life
// of the process (every session sees them):
//
//   CREATE [OR REPLACE] TYPE name AS OBJECT (attr type, ...)   -> CLASS
//   CREATE [OR REPLACE] TYPE name AS RECORD (attr type, ...)   -> RECORD
//   CREATE [OR REPLACE] TYPE name AS ARRAY type[]              -> ARRAY
//   CREATE [OR REPLACE] TYPE name AS ARRAY type[n]             -> SARRAY
//   CREATE [OR REPLACE] TYPE name AS VARRAY(n) OF type         -> collection, kind 1
//   CREATE [OR REPLACE] TYPE name AS TABLE OF type             -> collection, kind 2
//
// A member type is a scalar column type or a type declared before. A
// column declared with a type's name holds that type's values in their
// byte form, as clients bind them, and is described with the type's
// received description (names in ASCII, the same bytes in every session
// encoding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server_error.h"

namespace dmserver {

struct UserType {
  std::string name;  // upper case
  std::int32_t code = 0;
  std::string description;  // received form
};

// Declares the type that `sql` names when it is a CREATE TYPE statement:
// nothing when it is another statement, else the declaration's outcome.
std::optional<SimResult<void>> declare_user_type(std::string_view sql);

// The type declared under `name` (any case).
std::optional<UserType> find_user_type(std::string_view name);

}  // namespace dmserver
