#pragma once
// Helpers the message codecs share: header fields at fixed offsets of a
// frame, and views between text and wire bytes. Internal to dm/session.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dm/proto/byte_codec.h"
#include "dm/proto/bytes.h"
#include "dm/proto/packet_buffer.h"

namespace dm::session::fields {

// Writes `v` at byte `pos` of the frame; the frame must already reach past it.
template <typename T>
void put(dm::proto::PacketBuffer& buf, std::size_t pos, T v) {
  dm::proto::codec::store<T>(buf.data() + pos, v);
}

// Reads the field at byte `pos`; the frame must already reach past it.
template <typename T>
T at(const dm::proto::PacketBuffer& buf, std::size_t pos) {
  return dm::proto::codec::load<T>(buf.data() + pos);
}

inline dm::proto::ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string str(dm::proto::ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A byte string behind its signed 32-bit length.
inline void write_bytes32(dm::proto::PacketBuffer& buf, std::string_view b) {
  buf.writeInt32(static_cast<std::int32_t>(b.size()));
  buf.writeBytes(view(b));
}

}  // namespace dm::session::fields
