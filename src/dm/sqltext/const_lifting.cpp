#include "dm/sqltext/const_lifting.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "dm/sqltext/string_util.h"
#include "dm/types/type_code.h"
#include "dm/types/dm_decimal.h"

namespace dm::sqltext {
namespace {

constexpr std::int32_t kVarcharPrec = 8188;

template <typename T>
std::string littleEndian(T v) {
  std::string out(sizeof(T), '\0');
  auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return out;
}

session::OptParameter param(std::int32_t tp, std::int32_t prec, std::optional<std::string> bytes) {
  session::OptParameter p;
  p.tp = tp;
  p.prec = prec;
  p.bytes = std::move(bytes);
  return p;
}

sqldb::Error notANumber(std::string_view text) {
  return sqldb::Error("cannot lift the constant " + std::string(text));
}

sqldb::Result<session::OptParameter> liftInteger(std::string_view text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return sqldb::fail(notANumber(text));
  if (v >= INT32_MIN && v <= INT32_MAX)
    return param(types::INT, 4, littleEndian(static_cast<std::int32_t>(v)));
  return param(types::BIGINT, 8, littleEndian(v));
}

sqldb::Result<session::OptParameter> liftFloat(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return sqldb::fail(notANumber(text));
  return param(types::DOUBLE, 8, littleEndian(v));
}

sqldb::Result<session::OptParameter> liftDecimal(std::string_view text) {
  SQLDB_ASSIGN_OR_RETURN(auto d, types::NewDecimalFromString(text));
  proto::Bytes bytes;
  SQLDB_RETURN_IF_ERROR(types::encodeDecimal(d, bytes));
  return param(types::DECIMAL, 0, std::string(bytes.begin(), bytes.end()));
}

bool liftable(std::string_view first) {
  return StringUtil::EqualsIgnoreCase(first, "INSERT") ||
         StringUtil::EqualsIgnoreCase(first, "SELECT") ||
         StringUtil::EqualsIgnoreCase(first, "UPDATE") ||
         StringUtil::EqualsIgnoreCase(first, "DELETE");
}

// Writes `t` to `out`, or a marker with its value appended to `lifted`.
sqldb::Result<void> liftToken(const LVal& t, std::string& out,
                              std::vector<session::OptParameter>& lifted, std::string_view charset,
                              proto::TextConnection* conn) {
  sqldb::Result<session::OptParameter> p = session::OptParameter{};
  switch (t.Tp) {
    case kInteger: p = liftInteger(t.Text); break;
    case kFloat: p = liftFloat(t.Text); break;
    case kDecimal: p = liftDecimal(t.Text); break;
    case kNull: p = param(types::NULL_TYPE, 0, std::nullopt); break;
    case kString: {
      // No character encodes in fewer than a quarter of its UTF-8 bytes.
      if (!t.exact || t.Value().size() > kMaxLiftedStringBytes * 4) {
        out.append(t.Text);
        return sqldb::ok();
      }
      SQLDB_ASSIGN_OR_RETURN(auto bytes, proto::encodeText(t.Value(), charset, conn));
      if (bytes.size() > kMaxLiftedStringBytes) {
        out.append(t.Text);
        return sqldb::ok();
      }
      p = param(types::VARCHAR, kVarcharPrec, std::string(bytes.begin(), bytes.end()));
      break;
    }
    default: out.append(t.Text); return sqldb::ok();
  }
  if (!p) return sqldb::fail(p.error());
  lifted.push_back(std::move(*p));
  out.push_back('?');
  return sqldb::ok();
}

}  // namespace

sqldb::Result<std::string> execOpt(Lexer& lexer, std::string_view text,
                                   std::vector<session::OptParameter>& params,
                                   std::string_view charset, proto::TextConnection* conn,
                                   bool backslashEscape) {
  // One token at a time: lifting needs no look-ahead.
  lexer.reset(text, backslashEscape);
  LVal t;
  SQLDB_ASSIGN_OR_RETURN(bool more, lexer.Yylex(t));
  if (!more || !liftable(t.Text)) return std::string(text);

  std::vector<session::OptParameter> lifted;
  std::string out;
  out.reserve(text.size());
  while (more) {
    SQLDB_RETURN_IF_ERROR(liftToken(t, out, lifted, charset, conn));
    SQLDB_ASSIGN_OR_RETURN(more, lexer.Yylex(t));
  }
  params.insert(params.end(), std::make_move_iterator(lifted.begin()),
                std::make_move_iterator(lifted.end()));
  return out;
}

}  // namespace dm::sqltext
