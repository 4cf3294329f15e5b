#pragma once
// The stateless byte codec: fixed-width little-endian integers and IEEE 754
// floating-point values (as the little-endian bytes of their bit pattern)
// put into and read from byte arrays.
//
// load/store are unchecked and serve code that has already bounded the
// range; get/put check the range and fail with a malformed-frame error
// naming `what` instead of touching bytes outside the array.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/proto/wire_error.h"
#include "sqldb/result.h"

namespace dm::proto::codec {

template <typename T>
concept WireScalar = (std::integral<T> && !std::same_as<T, bool>) || std::same_as<T, float> ||
                     std::same_as<T, double>;

template <WireScalar T>
T load(const std::uint8_t* p) {
  if constexpr (std::floating_point<T>) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    return std::bit_cast<T>(load<Bits>(p));
  } else {
    T v;
    std::memcpy(&v, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) v = std::byteswap(v);
    return v;
  }
}

template <WireScalar T>
void store(std::uint8_t* p, T v) {
  if constexpr (std::floating_point<T>) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    store<Bits>(p, std::bit_cast<Bits>(v));
  } else {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) v = std::byteswap(v);
    std::memcpy(p, &v, sizeof(T));
  }
}

// Reads a T at `pos` of `bytes`.
template <WireScalar T>
sqldb::Result<T> get(ByteView bytes, std::size_t pos, std::string_view what = "value") {
  if (pos > bytes.size() || bytes.size() - pos < sizeof(T)) {
    return sqldb::fail(malformedFrame(what, pos, sizeof(T), bytes.size()));
  }
  return load<T>(bytes.data() + pos);
}

// Overwrites the bytes at `pos` of `bytes` with v.
template <WireScalar T>
sqldb::Result<void> put(std::span<std::uint8_t> bytes, std::size_t pos, T v,
                        std::string_view what = "value") {
  if (pos > bytes.size() || bytes.size() - pos < sizeof(T)) {
    return sqldb::fail(malformedFrame(what, pos, sizeof(T), bytes.size()));
  }
  store<T>(bytes.data() + pos, v);
  return sqldb::ok();
}

// Appends v to `out`.
template <WireScalar T>
void append(Bytes& out, T v) {
  out.resize(out.size() + sizeof(T));
  store<T>(out.data() + out.size() - sizeof(T), v);
}

}  // namespace dm::proto::codec
