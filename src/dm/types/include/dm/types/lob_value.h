#pragma once
// Large objects (BLOB, CLOB): the entry points the generic readers and
// writers call for a locator or for data too long to go inline. The LOB
// values themselves are in dm_lob.h, the streaming binders in
// off_row_binder.h.

#include <memory>
#include <string>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Inline BLOB/CLOB parameter data longer than this goes off the row.
inline constexpr std::size_t kOffRowThreshold = 2048;

// The whole content of the BLOB whose locator is `bytes`.
sqldb::Result<proto::Bytes> blobContent(const Column& col, proto::ByteView bytes,
                                        const ValueSettings& settings);
// The whole text (UTF-8) of the CLOB whose locator is `bytes`.
sqldb::Result<std::string> clobText(const Column& col, proto::ByteView bytes,
                                    const ValueSettings& settings);
// Output value without a typed destination: a DmBlob / DmClob over the locator.
sqldb::Result<sqldb::Value> lobOutValue(const Column& col, proto::ByteView bytes,
                                        const ValueSettings& settings);
// A binder over `data` (already in its wire form) for a BLOB or CLOB
// parameter; it streams after the execute request when longer than
// kOffRowThreshold.
sqldb::Result<std::shared_ptr<OffRowBinder>> offRowBytesBinder(const Parameter& bind,
                                                               proto::Bytes data,
                                                               const ValueSettings& settings);

}  // namespace dm::types
