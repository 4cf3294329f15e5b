// Placeholder until the interval encoding is built: every entry answers
// that interval values are not supported yet.
#include "dm/types/interval_value.h"

#include "dm/types/not_yet.h"

namespace dm::types {

using detail::notSupportedYet;

sqldb::Result<std::string> intervalToString(const Column& col, proto::ByteView,
                                            const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<sqldb::Value> intervalOutValue(const Column& col, proto::ByteView,
                                             const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<Written> writeInterval(const Parameter& bind, const sqldb::Value&,
                                     const ValueSettings&, proto::Bytes&) {
  return sqldb::fail(notSupportedYet(bind.colType));
}

}  // namespace dm::types
