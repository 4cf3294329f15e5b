/*
 * Converts interval values between received bytes, text and application values. Year-month or
 * day-time form is chosen by the type code: only INTERVAL_YM is year-month, and every other code
 * is taken as day-time. The readers decode received bytes with the newDmInterval*ByBytes
 * factories. The writer accepts only text, parses it, and encodes it with the bind's scale,
 * appending to `out`.
 */
#include "dm/types/interval_value.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/types/dm_interval.h"
#include "dm/types/type_code.h"

namespace dm::types {

// Decoding errors from the factories are passed on unchanged. The text comes from the interval
// object's own String().
sqldb::Result<std::string> intervalToString(const Column& col, proto::ByteView bytes,
                                            const ValueSettings&) {
  if (col.colType == INTERVAL_YM) {
    SQLDB_ASSIGN_OR_RETURN(DmIntervalYM v, newDmIntervalYMByBytes(bytes));
    return v.String();
  }
  SQLDB_ASSIGN_OR_RETURN(DmIntervalDT v, newDmIntervalDTByBytes(bytes));
  return v.String();
}

// The result carries the interval object itself as a shared CustomValue rather than its text, so
// the caller gets the driver's value object.
sqldb::Result<sqldb::Value> intervalOutValue(const Column& col, proto::ByteView bytes,
                                             const ValueSettings&) {
  if (col.colType == INTERVAL_YM) {
    SQLDB_ASSIGN_OR_RETURN(DmIntervalYM v, newDmIntervalYMByBytes(bytes));
    return sqldb::Result<sqldb::Value>(
        std::in_place, std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>,
        std::make_shared<DmIntervalYM>(std::move(v)));
  }
  SQLDB_ASSIGN_OR_RETURN(DmIntervalDT v, newDmIntervalDTByBytes(bytes));
  return sqldb::Result<sqldb::Value>(std::in_place,
                                     std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>,
                                     std::make_shared<DmIntervalDT>(std::move(v)));
}

sqldb::Result<Written> writeInterval(const Parameter& bind, const sqldb::Value& value,
                                     const ValueSettings&, proto::Bytes& out) {
  // Only the std::string alternative is accepted; numbers, bytes and interval objects all fail
  // with a conversion error.
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) {
    return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR, "\tonly text goes to an interval"));
  }
  if (bind.colType == INTERVAL_YM) {
    SQLDB_ASSIGN_OR_RETURN(DmIntervalYM v, NewDmIntervalYMByString(*text));
    // encode receives the bind's scale and appends the encoded interval to `out`.
    SQLDB_RETURN_IF_ERROR(v.encode(bind.scale, out));
    // A default Written has the Inline form, meaning `out` now holds the parameter value.
    return Written{};
  }
  SQLDB_ASSIGN_OR_RETURN(DmIntervalDT v, NewDmIntervalDTByString(*text));
  SQLDB_RETURN_IF_ERROR(v.encode(bind.scale, out));
  return Written{};
}

}  // namespace dm::types
