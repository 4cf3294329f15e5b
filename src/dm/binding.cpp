/*
 * Converts between the driver's generic values and DM wire values. bindArgs decides which argument
 * feeds each parameter marker. encodeArg then fills a BindDesc and produces little-endian or
 * session-encoded bytes for one argument. decodeColumn reverses this for received columns,
 * checking fixed widths before reading. Text goes through TextCodec unless the session is UTF-8
 * with no connection state.
 */
#include "dm/binding.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "dm/errors/dm_error.h"
#include "dm/types/type_code.h"

namespace dm {
namespace {

namespace tc = dm::types;
constexpr std::int16_t kIoOut = 1;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

template <class T>
std::string le(T v) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &v, sizeof(T));
  // Copies in host order, then reverses on big-endian hosts, so the result is always
  // little-endian.
  if constexpr (std::endian::native == std::endian::big) std::reverse(out.begin(), out.end());
  return out;
}

template <class T>
T load(std::string_view b) {
  T v;
  // memcpy avoids unaligned reads; callers must check the size first, which decodeColumn does with
  // fixed().
  std::memcpy(&v, b.data(), sizeof(T));
  return v;
}

sqldb::Error notYet(std::int32_t code) {
  return dm::raise(ECGO_UNSUPPORTED_TYPE, fmt::format("\ttype code {}: not supported yet", code));
}

sqldb::Error badLength(const session::ColumnDesc& c, std::size_t n) {
  return dm::raise(ECGO_DATA_CONVERTION_ERROR,
                   fmt::format("\tcolumn {} of type {}: {} bytes", c.name, c.colType, n));
}

std::int32_t textPrecision(std::size_t len) {
  // Rounds a byte length up to the next precision step: 100 bytes gives 2047, 5000 gives 6141,
  // anything over 6140 gives 8188. Longer texts are rejected before this is called.
  if (len <= 2046) return 2047;
  if (len <= 4093) return 4094;
  if (len <= 6140) return 6141;
  return 8188;
}

}  // namespace

sqldb::Result<std::vector<const sqldb::Value*>> bindArgs(
    std::span<const session::ServerParamDesc> params, std::span<const sqldb::NamedValue> args) {
  std::vector<const sqldb::Value*> out(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Names compare upper-cased. With params (ID, NAME) and one argument named "name", ID finds no
    // name and takes args[0] by position, and NAME finds args[0] by name, so both point at the
    // same value.
    const std::string name = upper(params[i].name);
    if (!name.empty()) {
      for (const auto& a : args) {
        if (!a.name.empty() && upper(a.name) == name) {
          out[i] = &a.value;
          break;
        }
      }
    }
    if (out[i] == nullptr && i < args.size()) out[i] = &args[i].value;
    // Only an output-only parameter may stay nullptr; any other gap fails with its 1-based
    // position, the marker count and the argument count.
    if (out[i] == nullptr && params[i].ioType != kIoOut) {
      return sqldb::fail(dm::raise(
          ECGO_UNBINDED_PARAMETER,
          fmt::format("\tparameter {} of {} has no argument ({} given)", i + 1, params.size(), args.size())));
    }
  }
  return out;
}

sqldb::Result<session::BindValue> encodeArg(const sqldb::Value& value,
                                            const session::ServerParamDesc& server,
                                            session::BindDesc& bind, const TextCodec& text) {
  // The descriptor is reset first, so no field from a previous argument carries over.
  bind = {};
  // A negative ioType from the server is sent as 0.
  bind.ioType = static_cast<std::uint8_t>(server.ioType > 0 ? server.ioType : 0);
  auto natural = [&](std::int32_t code, std::int32_t prec) {
    bind.colType = code;
    bind.prec = prec;
    bind.scale = 0;
  };
  return std::visit(
      [&](const auto& v) -> sqldb::Result<session::BindValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, sqldb::Null>) {
          // A null keeps a type the server knows; otherwise it goes as text.
          if (server.colType != tc::UNKNOWN && server.colType != tc::NULL_TYPE && server.colType != 0) {
            natural(server.colType, server.prec);
            bind.scale = server.scale;
          } else {
            natural(tc::VARCHAR, 8188);
          }
          return session::BindValue::null();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          natural(tc::BIGINT, 19);
          return session::BindValue::of(le<std::int64_t>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          natural(tc::DOUBLE, 53);
          return session::BindValue::of(le<double>(v));
        } else if constexpr (std::is_same_v<T, bool>) {
          natural(tc::BIT, 1);
          return session::BindValue::of(std::string(1, v ? '\1' : '\0'));
        } else if constexpr (std::is_same_v<T, std::string>) {
          std::string bytes;
          // The UTF-8, no-connection case sends the string bytes unchanged; any other setup
          // converts them to the session charset first.
          if (text.charset == "UTF-8" && text.conn == nullptr) {
            bytes = v;
          } else {
            SQLDB_ASSIGN_OR_RETURN(auto enc, proto::encodeText(v, text.charset, text.conn));
            bytes.assign(enc.begin(), enc.end());
          }
          // The limit is checked after encoding, so it counts bytes in the session charset, not in
          // the caller's UTF-8.
          if (bytes.size() > kMaxBindString) {
            return sqldb::fail(dm::raise(ECGO_STRING_CUT, fmt::format("\t{} bytes", bytes.size())));
          }
          natural(tc::VARCHAR, textPrecision(bytes.size()));
          return session::BindValue::of(std::move(bytes));
        } else if constexpr (std::is_same_v<T, sqldb::Bytes>) {
          // Bytes go out as they are; only a text would be read as hexadecimal.
          natural(tc::VARBINARY, 8188);
          // Bytes are always declared VARBINARY with precision 8188, whatever their length.
          return session::BindValue::of(std::string(v.begin(), v.end()));
        } else {
          return sqldb::fail(dm::raise(ECGO_UNSUPPORTED_INPARAM_TYPE, "\tnot supported yet"));
        }
      },
      value);
}

sqldb::Result<sqldb::Value> decodeColumn(const session::ColumnDesc& c, const session::Value& bytes,
                                         const TextCodec& text) {
  if (!bytes) return sqldb::Value{sqldb::Null{}};
  const std::string_view b = *bytes;
  // Each fixed-width case calls this before load, so a short or long value fails with badLength
  // instead of being read out of bounds.
  auto fixed = [&](std::size_t n) -> sqldb::Result<void> {
    if (b.size() != n) return sqldb::fail(badLength(c, b.size()));
    return sqldb::ok();
  };
  switch (c.colType) {
    case tc::CHAR:
    case tc::VARCHAR2:
    case tc::VARCHAR: {
      std::string_view raw = b;
      // Only CHAR loses trailing blanks; VARCHAR and VARCHAR2 keep them.
      if (c.colType == tc::CHAR) {
        while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
      }
      if (text.charset == "UTF-8" && text.conn == nullptr) return sqldb::Value{std::string(raw)};
      SQLDB_ASSIGN_OR_RETURN(
          auto s, proto::decodeText(proto::ByteView(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
                                    text.charset, text.conn));
      return sqldb::Value{std::move(s)};
    }
    case tc::BIT:
    case tc::BOOLEAN:
      SQLDB_RETURN_IF_ERROR(fixed(1));
      // Any nonzero byte becomes 1, zero becomes 0.
      return sqldb::Value{static_cast<std::int64_t>(b[0] != 0)};
    case tc::TINYINT:
      SQLDB_RETURN_IF_ERROR(fixed(1));
      return sqldb::Value{static_cast<std::int64_t>(load<std::int8_t>(b))};
    case tc::SMALLINT:
      SQLDB_RETURN_IF_ERROR(fixed(2));
      return sqldb::Value{static_cast<std::int64_t>(load<std::int16_t>(b))};
    case tc::INT:
      SQLDB_RETURN_IF_ERROR(fixed(4));
      return sqldb::Value{static_cast<std::int64_t>(load<std::int32_t>(b))};
    case tc::BIGINT:
      SQLDB_RETURN_IF_ERROR(fixed(8));
      return sqldb::Value{load<std::int64_t>(b)};
    case tc::REAL:
      SQLDB_RETURN_IF_ERROR(fixed(4));
      // REAL is read as a 4-byte float and widened to double.
      return sqldb::Value{static_cast<double>(load<float>(b))};
    case tc::DOUBLE:
      SQLDB_RETURN_IF_ERROR(fixed(8));
      return sqldb::Value{load<double>(b)};
    case tc::BINARY:
    case tc::VARBINARY:
      // Binary columns have no length check; any size is returned as is.
      return sqldb::Value{sqldb::Bytes(b.begin(), b.end())};
    default:
      return sqldb::fail(notYet(c.colType));
  }
}

}  // namespace dm
