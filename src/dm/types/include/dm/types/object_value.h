#pragma once
// Object-typed values (ARRAY, CLASS, RECORD, SARRAY, and a BLOB of scale 5):
// the entry points the generic readers and writers call. Until the object
// types are built they answer ECGO_UNSUPPORTED_TYPE.

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Result-set value of an object-typed column (`toComplexType`).
sqldb::Result<sqldb::Value> readComplexType(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& settings);
// A byte string bound to an object parameter: an object value in BLOB form
// re-encoded for the parameter's layout.
sqldb::Result<Written> writeObjectBytes(const Parameter& bind, proto::ByteView blobForm,
                                        const ValueSettings& settings, proto::Bytes& out);

}  // namespace dm::types
