#pragma once
// A decimal number that an application type hands to a driver by its parts:
// value = (negative ? -1 : 1) × coefficient × 10^exponent, the coefficient
// given as decimal digits. A driver converts it to its own exact decimal.

#include <cstdint>
#include <string>

#include "sqldb/value.h"

namespace sqldb {

class DecimalDecomposer : public CustomValue {
 public:
  virtual void decompose(bool& negative, std::string& coefficient,
                         std::int32_t& exponent) const = 0;
};

}  // namespace sqldb
