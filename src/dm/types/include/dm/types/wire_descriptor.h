#pragma once
// Descriptors as the session layer decodes them from a message, turned into
// the records of descriptor.h: names decoded from the session encoding to
// UTF-8, flags taken over, and normalizeDescriptor applied.

#include <string>
#include <string_view>

#include "dm/session/descriptor_wire.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"

namespace dm::types {

sqldb::Result<Column> columnFromWire(const session::ColumnDesc& wire,
                                     const ValueSettings& settings);
sqldb::Result<Parameter> parameterFromWire(const session::ServerParamDesc& wire,
                                           const ValueSettings& settings);

// Reads the received type descriptions of a response (names in `encoding`).
session::TypeDescriptionReader typeDescriptionReader(std::string encoding);

// The request form of a bind descriptor. An object-typed one carries its
// type's packed description (names in `encoding`) and that description's
// size in place of the precision; an object BLOB (scale 5) its type's id.
// Without a type description such a parameter fails with
// ECGO_DATA_CONVERTION_ERROR.
sqldb::Result<session::BindDesc> bindDescOf(const Parameter& bind, std::string_view encoding);

}  // namespace dm::types
