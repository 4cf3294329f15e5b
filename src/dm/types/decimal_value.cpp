// Placeholder until the decimal encoding is built: every entry answers that
// DECIMAL values are not supported yet.
#include "dm/types/decimal_value.h"

#include "dm/types/not_yet.h"

namespace dm::types {

using detail::notSupportedYet;

sqldb::Result<sqldb::Value> readDecimal(const Column& col, proto::ByteView, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<sqldb::Value> decimalOutValue(const Column& col, proto::ByteView,
                                            const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<std::string> decimalToString(const Column& col, proto::ByteView,
                                           const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<double> decimalToFloat64(const Column& col, proto::ByteView, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<Written> writeDecimal(const Parameter& bind, const sqldb::Value&,
                                    const ValueSettings&, proto::Bytes&) {
  return sqldb::fail(notSupportedYet(bind.colType));
}

}  // namespace dm::types
