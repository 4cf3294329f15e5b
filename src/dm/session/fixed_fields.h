#pragma once
// Helpers the message codecs share: header fields at fixed offsets of a
// frame, and views between text and wire bytes. Internal to dm/session.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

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

// A header layout that both sides of an exchange share is one table of
// fields, each mapping an offset to a member of the message record; the same
// table writes the frame and reads it back (write_all / read_all).

// An integer member, in its own width.
template <auto Member>
struct Int {
  std::size_t pos;
  constexpr explicit Int(std::size_t p) : pos(p) {}
  template <typename R>
  void write(dm::proto::PacketBuffer& buf, const R& r) const {
    put(buf, pos, r.*Member);
  }
  template <typename R>
  void read(const dm::proto::PacketBuffer& buf, R& r) const {
    r.*Member = at<std::remove_cvref_t<decltype(r.*Member)>>(buf, pos);
  }
};

// A flag member in one byte, written as `on` or 0. Read as set when the byte
// is not 0 (Flag), or only when it equals `on` (StrictFlag).
enum class FlagRead { nonzero, exact };

template <auto Member, FlagRead Read = FlagRead::nonzero>
struct Flag {
  std::size_t pos;
  std::uint8_t on;
  constexpr explicit Flag(std::size_t p, std::uint8_t on_value = 1) : pos(p), on(on_value) {}
  template <typename R>
  void write(dm::proto::PacketBuffer& buf, const R& r) const {
    put<std::uint8_t>(buf, pos, r.*Member ? on : 0);
  }
  template <typename R>
  void read(const dm::proto::PacketBuffer& buf, R& r) const {
    const auto byte = at<std::uint8_t>(buf, pos);
    r.*Member = Read == FlagRead::exact ? byte == on : byte != 0;
  }
};

template <auto Member>
using StrictFlag = Flag<Member, FlagRead::exact>;

// Writes every field of `layout` (a tuple of fields) from `r`; the frame
// must already reach past the last one.
template <typename R, typename Layout>
void write_all(dm::proto::PacketBuffer& buf, const R& r, const Layout& layout) {
  std::apply([&](const auto&... f) { (f.write(buf, r), ...); }, layout);
}

// Reads every field of `layout` into `r`; the frame must already reach past
// the last one.
template <typename R, typename Layout>
void read_all(const dm::proto::PacketBuffer& buf, R& r, const Layout& layout) {
  std::apply([&](const auto&... f) { (f.read(buf, r), ...); }, layout);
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
