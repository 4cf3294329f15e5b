#pragma once
// Intervals: DmIntervalYM (year-month) and DmIntervalDT (day-time), their
// SQL literal texts and wire forms.
//
// Qualifier (the descriptor's scale): subtype × 256 + lead precision × 16 +
// second precision. Subtypes: 0 YEAR, 1 YEAR TO MONTH, 2 MONTH, 3 DAY,
// 4 DAY TO HOUR, 5 DAY TO MINUTE, 6 DAY TO SECOND, 7 HOUR, 8 HOUR TO
// MINUTE, 9 HOUR TO SECOND, 10 MINUTE, 11 MINUTE TO SECOND, 12 SECOND.
//
// Wire forms (little-endian int32 fields):
//   year-month 12 bytes  years, months, qualifier
//   day-time   24 bytes  days, hours, minutes, seconds, microseconds,
//                        qualifier; a negative value has every field negated

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/dm_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

class DmIntervalDT final : public DmValue {
 public:
  std::uint8_t type = 3;  // subtype 3..12
  std::int64_t leadScale = 2;
  std::int64_t secScale = 6;
  bool negative = false;
  std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0;  // magnitudes
  std::int64_t fraction = 0;                                   // microseconds
  std::int64_t scaleForSvr = 0;
  bool Valid = true;

  // INTERVAL '3 04:05:06.500000' DAY(2) TO SECOND(6); "" when not valid.
  std::string String() const;
  // The value with another qualifier, rounded half up at its last field; a
  // leading field wider than the qualifier's lead precision is
  // ECGO_INTERVAL_OVERFLOW.
  sqldb::Result<DmIntervalDT> convertTo(std::int32_t qualifier) const;
  // Appends the 24-byte form for a parameter of `scale` (0: its own).
  sqldb::Result<void> encode(std::int32_t scale, proto::Bytes& out) const;
  // Text parses as a literal; null makes it zero and not valid; another
  // DmIntervalDT is copied; anything else is UNSUPPORTED_SCAN.
  sqldb::Result<void> Scan(const sqldb::Value& src);
  sqldb::Value Value() const;

  std::string to_string() const override { return String(); }
  std::int32_t naturalCode() const override;
  void prepareBind(Parameter& bind) const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
};

class DmIntervalYM final : public DmValue {
 public:
  std::int64_t leadScale = 2;
  bool isLeadScaleSet = false;
  std::uint8_t type = 0;               // subtype 0..2
  std::int64_t years = 0, months = 0;  // both carry the sign
  std::int64_t scaleForSvr = 0;
  bool Valid = true;

  // INTERVAL '1-02' YEAR(1) TO MONTH; "" when not valid.
  std::string String() const;
  // Another qualifier, rounding months to years half away from zero; a
  // leading field wider than the lead precision is
  // ECGO_INVALID_TIME_INTERVAL.
  sqldb::Result<DmIntervalYM> convertTo(std::int32_t qualifier) const;
  sqldb::Result<void> encode(std::int32_t scale, proto::Bytes& out) const;
  sqldb::Result<void> Scan(const sqldb::Value& src);
  sqldb::Value Value() const;

  std::string to_string() const override { return String(); }
  std::int32_t naturalCode() const override;
  void prepareBind(Parameter& bind) const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
};

// Literal texts; anything malformed is ECGO_INVALID_TIME_INTERVAL.
sqldb::Result<DmIntervalDT> NewDmIntervalDTByString(std::string_view text);
sqldb::Result<DmIntervalYM> NewDmIntervalYMByString(std::string_view text);
// Wire forms; a value of another length is ECGO_INVALID_TIME_INTERVAL.
sqldb::Result<DmIntervalDT> newDmIntervalDTByBytes(proto::ByteView bytes);
sqldb::Result<DmIntervalYM> newDmIntervalYMByBytes(proto::ByteView bytes);

}  // namespace dm::types
