#pragma once
// Base of the driver's own value objects (decimals, date-time values,
// intervals, large objects, object values) as they travel in
// sqldb::Value's CustomValue slot. Each kind encodes itself for a
// parameter, so the argument writer needs no list of kinds.

#include <cstdint>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

class DmValue : public sqldb::CustomValue {
 public:
  // The type code this value chooses for a parameter by itself.
  virtual std::int32_t naturalCode() const = 0;
  // May adjust the bind descriptor before encoding (an interval sets the
  // scale of a parameter whose type the server did not fix).
  virtual void prepareBind(Parameter& /*bind*/) const {}
  // Writes the value for `bind` into `out` (cleared by the caller).
  virtual sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                          proto::Bytes& out) const = 0;
};

}  // namespace dm::types
