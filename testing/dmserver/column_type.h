#pragma once
// How dmsim describes a SQLite column to a DM client.
//
// SQLite keeps the declared type text of a table column; DM clients expect a
// type code with precision and scale. Columns without a declared type
// (expressions) are typed from the storage class of their first value.
// DECIMAL, date-time and interval columns travel in their own wire forms
// (exact_values.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace dmserver {

struct ColumnType {
  std::int32_t code = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  std::string type_name;  // as a DM server spells it
  // CHAR values are padded with blanks to `prec` bytes on the wire.
  bool pad_to_prec = false;
  // A user-defined type's received description (user_types.h).
  std::string description{};
};

// Storage classes of a SQLite value (sqlite3_column_type).
enum class StorageClass { integer, real, text, blob, null };

// The DM type of a column declared as `decl` (case-insensitive SQLite
// declared-type text such as "VARCHAR(32)" or "decimal(10,2)").
// An empty `decl` means an expression column: `first` (the storage class of
// its first value, or null when there is none) decides.
ColumnType column_type_from_decl(std::string_view decl, StorageClass first);

}  // namespace dmserver
