// Placeholder until the date-time encoding is built: every entry answers
// that date-time values are not supported yet.
#include "dm/types/datetime_value.h"

#include "dm/types/not_yet.h"
#include "dm/types/type_code.h"

namespace dm::types {

using detail::notSupportedYet;

sqldb::Result<sqldb::Timestamp> dateTimeToTime(const Column& col, proto::ByteView,
                                               const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<std::string> dateTimeToString(const Column& col, proto::ByteView,
                                            const ValueSettings&) {
  return sqldb::fail(notSupportedYet(col.colType));
}
sqldb::Result<sqldb::Timestamp> dateTimeFromText(std::string_view, const ValueSettings&) {
  return sqldb::fail(notSupportedYet(DATETIME));
}
sqldb::Result<Written> writeDateTime(const Parameter& bind, const sqldb::Value&,
                                     const ValueSettings&, proto::Bytes&) {
  return sqldb::fail(notSupportedYet(bind.colType));
}

}  // namespace dm::types
