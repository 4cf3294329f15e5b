// Placeholder until the object types are built: object values answer that
// they are not supported yet.
#include "dm/types/object_value.h"

#include "dm/types/not_yet.h"

namespace dm::types {

using detail::notSupportedYet;

sqldb::Result<sqldb::Value> readComplexType(const Column& col, proto::ByteView,
                                            const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<Written> writeObjectBytes(const Parameter& bind, proto::ByteView,
                                        const ValueSettings&, proto::Bytes&) {
  return sqldb::fail(notSupportedYet(bind.colType));
}

}  // namespace dm::types
