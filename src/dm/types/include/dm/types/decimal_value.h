#pragma once
// DECIMAL values: the entry points the generic readers and writers call for
// a DECIMAL column or parameter. Until the decimal encoding is built they
// answer ECGO_UNSUPPORTED_TYPE.

#include <string>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Result-set value: the decimal text.
sqldb::Result<sqldb::Value> readDecimal(const Column& col, proto::ByteView bytes,
                                        const ValueSettings& settings);
// Output value without a typed destination: a DmDecimal.
sqldb::Result<sqldb::Value> decimalOutValue(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& settings);
sqldb::Result<std::string> decimalToString(const Column& col, proto::ByteView bytes,
                                           const ValueSettings& settings);
sqldb::Result<double> decimalToFloat64(const Column& col, proto::ByteView bytes,
                                       const ValueSettings& settings);
// Writes bool, int64, double or text values to a DECIMAL parameter.
sqldb::Result<Written> writeDecimal(const Parameter& bind, const sqldb::Value& value,
                                    const ValueSettings& settings, proto::Bytes& out);

}  // namespace dm::types
