#include "dm/sqltext/const_lifting.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

#include "dm/sqltext/string_util.h"
#include "dm/types/type_code.h"
#include "dm/types/dm_decimal.h"

namespace dm::sqltext {
namespace {

constexpr std::int32_t kVarcharPrec = 8188;

// Appends `v` as the little-endian bytes of the wire.
template <typename T>
session::OptParameter& addLittleEndian(session::OptParameters& params, T v) {
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  auto bits = std::bit_cast<Bits>(v);
  char raw[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    raw[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return params.add(std::string_view(raw, sizeof(T)));
}

sqldb::Error notANumber(std::string_view text) {
  return sqldb::Error("cannot lift the constant " + std::string(text));
}

sqldb::Result<void> liftInteger(std::string_view text, session::OptParameters& params) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return sqldb::fail(notANumber(text));
  if (v >= INT32_MIN && v <= INT32_MAX) {
    session::OptParameter& p = addLittleEndian(params, static_cast<std::int32_t>(v));
    p.tp = types::INT;
    p.prec = 4;
  } else {
    session::OptParameter& p = addLittleEndian(params, v);
    p.tp = types::BIGINT;
    p.prec = 8;
  }
  return sqldb::ok();
}

sqldb::Result<void> liftFloat(std::string_view text, session::OptParameters& params) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return sqldb::fail(notANumber(text));
  session::OptParameter& p = addLittleEndian(params, v);
  p.tp = types::DOUBLE;
  p.prec = 8;
  return sqldb::ok();
}

sqldb::Result<void> liftDecimal(std::string_view text, session::OptParameters& params) {
  SQLDB_ASSIGN_OR_RETURN(auto d, types::NewDecimalFromString(text));
  proto::Bytes bytes;
  SQLDB_RETURN_IF_ERROR(types::encodeDecimal(d, bytes));
  session::OptParameter& p =
      params.add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  p.tp = types::DECIMAL;
  p.prec = 0;
  return sqldb::ok();
}

// The literal's content in `charset`, or nothing when it stays in the text.
sqldb::Result<std::optional<proto::ByteView>> encodedString(const LVal& t, std::string_view charset,
                                                            proto::TextConnection* conn,
                                                            proto::Bytes& scratch) {
  const std::string_view value = t.Value();
  // No character encodes in fewer than a quarter of its UTF-8 bytes.
  if (!t.exact || value.size() > kMaxLiftedStringBytes * 4) return std::nullopt;
  proto::ByteView bytes;
  if (charset == "UTF-8") {
    // Passed through unchanged, with or without a connection.
    bytes = proto::ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  } else if (conn != nullptr) {
    SQLDB_ASSIGN_OR_RETURN(bytes, proto::encodeTextShared(value, charset, *conn));
  } else {
    SQLDB_ASSIGN_OR_RETURN(scratch, proto::encodeText(value, charset, nullptr));
    bytes = proto::ByteView(scratch.data(), scratch.size());
  }
  if (bytes.size() > kMaxLiftedStringBytes) return std::nullopt;
  return bytes;
}

bool liftable(std::string_view first) {
  return StringUtil::EqualsIgnoreCase(first, "INSERT") ||
         StringUtil::EqualsIgnoreCase(first, "SELECT") ||
         StringUtil::EqualsIgnoreCase(first, "UPDATE") ||
         StringUtil::EqualsIgnoreCase(first, "DELETE");
}

// Appends `t` to `params`; false: the token is not a constant that is lifted.
sqldb::Result<bool> lift(const LVal& t, session::OptParameters& params, std::string_view charset,
                         proto::TextConnection* conn, proto::Bytes& scratch) {
  switch (t.Tp) {
    case kInteger: SQLDB_RETURN_IF_ERROR(liftInteger(t.Text, params)); return true;
    case kFloat: SQLDB_RETURN_IF_ERROR(liftFloat(t.Text, params)); return true;
    case kDecimal: SQLDB_RETURN_IF_ERROR(liftDecimal(t.Text, params)); return true;
    case kNull: params.addNull().tp = types::NULL_TYPE; return true;
    case kString: {
      SQLDB_ASSIGN_OR_RETURN(auto bytes, encodedString(t, charset, conn, scratch));
      if (!bytes) return false;
      session::OptParameter& p =
          params.add(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      p.tp = types::VARCHAR;
      p.prec = kVarcharPrec;
      return true;
    }
    default: return false;
  }
}

}  // namespace

sqldb::Result<std::string> execOpt(Lexer& lexer, std::string_view text,
                                   session::OptParameters& params, std::string_view charset,
                                   proto::TextConnection* conn, bool backslashEscape) {
  // One token at a time: lifting needs no look-ahead.
  lexer.reset(text, backslashEscape);
  LVal t;
  SQLDB_ASSIGN_OR_RETURN(bool more, lexer.Yylex(t));
  if (!more || !liftable(t.Text)) return std::string(text);

  // Parameters go straight to their place and are taken back on failure.
  const std::size_t given = params.size();
  auto failed = [&](sqldb::Error err) -> sqldb::Result<std::string> {
    params.truncate(given);
    return sqldb::fail(std::move(err));
  };
  // Every token other than a lifted constant is written as it stands, so
  // the output is the text with those constants cut out: the runs between
  // them are copied whole.
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  proto::Bytes scratch;
  // Plain and blank tokens are written as they stand: only constants
  // need a look.
  if (t.Tp == kPlain || t.Tp == kBlank) {
    SQLDB_ASSIGN_OR_RETURN(more, lexer.nextConstant(t));
  }
  while (more) {
    if (t.Tp != kHexInteger) {
      auto lifted = lift(t, params, charset, conn, scratch);
      if (!lifted) return failed(std::move(lifted.error()));
      if (*lifted && params.size() > kMaxLiftedParams) {
        // Too many for one execution: the statement goes as written.
        params.truncate(given);
        return std::string(text);
      }
      if (*lifted) {
        const auto at = static_cast<std::size_t>(t.Text.data() - text.data());
        out.append(text, copied, at - copied);
        out.push_back('?');
        copied = at + t.Text.size();
      }
    }
    auto next = lexer.nextConstant(t);
    if (!next) return failed(std::move(next.error()));
    more = *next;
  }
  out.append(text, copied);
  return out;
}

}  // namespace dm::sqltext
