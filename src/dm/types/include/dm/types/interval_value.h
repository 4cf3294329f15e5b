#pragma once
// Interval values (INTERVAL_YM, INTERVAL_DT): the entry points the generic
// readers and writers call. They
// decode their wire forms.

#include <string>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// The interval's literal text.
sqldb::Result<std::string> intervalToString(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& settings);
// Output value without a typed destination: a DmIntervalYM / DmIntervalDT.
sqldb::Result<sqldb::Value> intervalOutValue(const Column& col, proto::ByteView bytes,
                                             const ValueSettings& settings);
// Writes a text literal to an interval parameter.
sqldb::Result<Written> writeInterval(const Parameter& bind, const sqldb::Value& value,
                                     const ValueSettings& settings, proto::Bytes& out);

}  // namespace dm::types
