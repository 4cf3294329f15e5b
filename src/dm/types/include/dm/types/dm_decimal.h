#pragma once
// DmDecimal: an exact decimal number, value = sign × digits × 10^weight,
// and its base-100 wire form.
//
// Every constructor keeps the digits it is given: a number text is read
// digit by digit (never through a binary float), so 38 significant digits
// survive text, binding and the wire unchanged.
//
// Wire form (at most 21 bytes):
//   zero      80
//   positive  e+192, then p+1 for each base-100 digit pair p
//   negative  63-e,  then 101-p for each pair, then 66 when fewer than 20
//             pairs were written (a 20-pair negative value fills 21 bytes)
// where the value is 0.p1 p2 ... × 100^e and e lies in -63..62.

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/dm_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

inline constexpr std::size_t kMaxDecimalWireBytes = 21;

class DmDecimal final : public DmValue {
 public:
  // Invariants: sign 0 means zero, with empty digits and weight 0;
  // otherwise digits is a non-empty, even-length string of decimal digits
  // and weight is even.
  std::int64_t sign = 0;
  std::int64_t weight = 0;
  std::int64_t prec = 0;   // what the value was made for (informational)
  std::int64_t scale = 0;  // likewise
  std::string digits;
  bool Valid = false;

  // Plain decimal text: "0", "1.5", "-0.05", "100".
  std::string String() const;
  // The nearest double (correctly rounded).
  double ToFloat64() const;
  // The integer part (truncated toward zero) as decimal text.
  std::string ToBigInt() const;
  bool isZero() const { return sign == 0; }

  // Makes this decimal from a scanned value: int64, double, text or another
  // DmDecimal; null makes it zero and not valid. Anything else is
  // UNSUPPORTED_SCAN. On error the decimal is left unchanged.
  sqldb::Result<void> Scan(const sqldb::Value& src);
  // The decimal as an argument: itself when valid, else null.
  sqldb::Value Value() const;

  std::string to_string() const override { return String(); }
  std::int32_t naturalCode() const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
};

sqldb::Result<DmDecimal> NewDecimalFromInt64(std::int64_t x);
// An integer given as its decimal text (optional "-", digits): the form of
// integers wider than 64 bits.
sqldb::Result<DmDecimal> NewDecimalFromBigInt(std::string_view integer);
// The shortest decimal text that reads back as x. NaN and infinities are
// ECGO_DATA_CONVERTION_ERROR: the wire form has neither.
sqldb::Result<DmDecimal> NewDecimalFromFloat64(double x);
// A number text, surrounding white space allowed: optional sign, digits,
// optional fraction and exponent, or a "0x"/"0b"/"0o" integer. Read
// exactly; anything else is ECGO_DATA_CONVERTION_ERROR.
sqldb::Result<DmDecimal> NewDecimalFromString(std::string_view text);

// The common constructors with a target precision and scale. An integer
// with more digits than `prec` (when positive) or than 38 is
// ECGO_DATA_TOO_LONG; scale 129 marks a binary-precision float type.
sqldb::Result<DmDecimal> newDecimalFromInt(std::string_view integer, std::int64_t prec,
                                           std::int64_t scale);
sqldb::Result<DmDecimal> newDecimalFromText(std::string_view text, std::int64_t prec,
                                            std::int64_t scale);
sqldb::Result<DmDecimal> newDecimalFromFloat(double x, std::int64_t prec, std::int64_t scale);

// Appends the wire form. An exponent outside -63..62 or more than 20 digit
// pairs is ECGO_DATA_TOO_LONG: no digit is ever dropped.
sqldb::Result<void> encodeDecimal(const DmDecimal& d, proto::Bytes& out);
// An empty value or one longer than 21 bytes is ECGO_FATAL_ERROR.
sqldb::Result<DmDecimal> decodeDecimal(proto::ByteView bytes, std::int64_t prec,
                                       std::int64_t scale);
// The text decodeDecimal(bytes).String() gives, written into `out` (its
// storage reused, nothing else made); false, with `out` untouched, for the
// bytes decodeDecimal refuses.
bool decimalWireText(proto::ByteView bytes, std::string& out);

}  // namespace dm::types
