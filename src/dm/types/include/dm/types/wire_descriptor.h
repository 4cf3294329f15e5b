#pragma once
// Descriptors as the session layer decodes them from a message, turned into
// the records of descriptor.h: names decoded from the session encoding to
// UTF-8, flags taken over, and normalizeDescriptor applied.

#include "dm/session/descriptor_wire.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"

namespace dm::types {

sqldb::Result<Column> columnFromWire(const session::ColumnDesc& wire,
                                     const ValueSettings& settings);
sqldb::Result<Parameter> parameterFromWire(const session::ServerParamDesc& wire,
                                           const ValueSettings& settings);

// The request form of a bind descriptor (object-type fields are left to the
// object types).
session::BindDesc bindDescOf(const Parameter& bind);

}  // namespace dm::types
