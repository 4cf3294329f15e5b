/*
 * Gives the spelled name of each type code constant for messages. NULL_TYPE is spelled "NULL"
 * rather than by its constant name, and any code without a constant gives an empty view.
 */
#include "dm/types/type_code.h"

namespace dm::types {

std::string_view typeCodeName(std::int32_t code) {
  switch (code) {
    case CHAR: return "CHAR";
    case VARCHAR2: return "VARCHAR2";
    case VARCHAR: return "VARCHAR";
    case BIT: return "BIT";
    case TINYINT: return "TINYINT";
    case SMALLINT: return "SMALLINT";
    case INT: return "INT";
    case BIGINT: return "BIGINT";
    case DECIMAL: return "DECIMAL";
    case REAL: return "REAL";
    case DOUBLE: return "DOUBLE";
    case BLOB: return "BLOB";
    case BOOLEAN: return "BOOLEAN";
    case DATE: return "DATE";
    case TIME: return "TIME";
    case DATETIME: return "DATETIME";
    case BINARY: return "BINARY";
    case VARBINARY: return "VARBINARY";
    case CLOB: return "CLOB";
    case INTERVAL_YM: return "INTERVAL_YM";
    case INTERVAL_DT: return "INTERVAL_DT";
    case TIME_TZ: return "TIME_TZ";
    case DATETIME_TZ: return "DATETIME_TZ";
    case DATETIME2: return "DATETIME2";
    case DATETIME2_TZ: return "DATETIME2_TZ";
    case NULL_TYPE: return "NULL";
    case UNKNOWN: return "UNKNOWN";
    case ARRAY: return "ARRAY";
    case CLASS: return "CLASS";
    case CURSOR: return "CURSOR";
    case RECORD: return "RECORD";
    case SARRAY: return "SARRAY";
    // An empty view rather than placeholder text, so the caller can test empty() and write its own
    // "code N" text.
    default: return {};
  }
}

}  // namespace dm::types
