#include "dm/types/column_reader.h"

#include <utility>

#include "dm/types/type_code.h"

namespace dm::types {

ColumnReader::ColumnReader(Column column, const ValueSettings& settings)
    : column_(std::move(column)) {
  const bool utf8 = settings.sessionCharset() == "UTF-8";
  switch (column_.colType) {
    case SMALLINT: kind_ = Kind::Int16; break;
    case INT: kind_ = Kind::Int32; break;
    case BIGINT: kind_ = Kind::Int64; break;
    case REAL: kind_ = Kind::Float32; break;
    case DOUBLE: kind_ = Kind::Float64; break;
    case CHAR: kind_ = utf8 ? Kind::Utf8Char : Kind::Other; break;
    case VARCHAR:
    case VARCHAR2: kind_ = utf8 ? Kind::Utf8Text : Kind::Other; break;
    default: kind_ = Kind::Other; break;
  }
}

}  // namespace dm::types
