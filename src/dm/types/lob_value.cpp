// Placeholder until the LOB layer is built: reading a locator and sending
// data off the row answer that LOB values are not supported yet.
#include "dm/types/lob_value.h"

#include "dm/types/not_yet.h"

namespace dm::types {

using detail::notSupportedYet;

sqldb::Result<proto::Bytes> blobContent(const Column& col, proto::ByteView, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<std::string> clobText(const Column& col, proto::ByteView, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<sqldb::Value> lobOutValue(const Column& col, proto::ByteView, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<std::shared_ptr<OffRowBinder>> offRowBytesBinder(const Parameter& bind, proto::Bytes,
                                                               const ValueSettings&) {
  return sqldb::fail(notSupportedYet(bind.colType));
}

}  // namespace dm::types
