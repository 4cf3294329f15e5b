/*
 * Builds byte vectors for wire-form tests through chained calls. Each numeric value is appended by
 * codec::append for its exact type, while str and bytes copy raw bytes with no length prefix or
 * terminator.
 */
#pragma once
// Hand-built little-endian byte vectors for wire-form tests.

#include <cstdint>
#include <string_view>

#include "dm/proto/byte_codec.h"
#include "dm/proto/bytes.h"

namespace testsupport {

struct LeBytes {
  dm::proto::Bytes b;
  LeBytes& u8(std::uint8_t v) { return put(v); }
  LeBytes& u16(std::uint16_t v) { return put(v); }
  LeBytes& i32(std::int32_t v) { return put(v); }
  LeBytes& str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  LeBytes& bytes(const dm::proto::Bytes& o) {
    b.insert(b.end(), o.begin(), o.end());
    return *this;
  }
  // The fixed-type wrappers choose T, so a literal argument cannot widen to another width.
  template <typename T>
  LeBytes& put(T v) {
    dm::proto::codec::append<T>(b, v);
    return *this;
  }
};

}  // namespace testsupport
