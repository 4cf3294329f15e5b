#include "dm/sqltext/const_lifting.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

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

// A constant the walk found, lifted once the statement is known to fit.
struct Found {
  std::string_view token;  // as written, a part of the text
  std::string_view value;  // the token's value as the lexer gave it
  std::int64_t kind;
  bool owned;  // a string with doubled quotes: cut again for its value
};

// Whether `t` is a constant the lift below takes without fail, told from the
// token alone; `nullopt` when only lifting it tells (its conversion can fail,
// or its encoded length is not known yet).
std::optional<bool> surelyLifted(const LVal& t, bool utf8) {
  switch (t.Tp) {
    case kNull: return true;
    // Eighteen digits always fit a 64-bit integer.
    case kInteger: return t.Text.size() <= 18 ? std::optional<bool>(true) : std::nullopt;
    case kString: {
      const std::size_t size = t.Value().size();
      if (!t.exact || size > kMaxLiftedStringBytes * 4) return false;
      // UTF-8 travels unchanged, so its length is known.
      if (utf8) return size <= kMaxLiftedStringBytes;
      return std::nullopt;
    }
    case kFloat:
    case kDecimal: return std::nullopt;
    default: return false;
  }
}

// After this many sure constants a long statement's rest is counted once,
// when its length promises nearly as many as an execution takes or more.
constexpr std::size_t kCountFrom = 256;

// Whether the constants so far, `sure` in the first `read` bytes, at the
// same density over the rest of `text` come to more than all but a
// sixteenth of `room`: a statement that fits is not walked twice on a
// guess, save one close to the limit.
bool overLimitLikely(std::string_view text, std::size_t read, std::size_t sure, std::size_t room) {
  // sure / read * size > room * 15 / 16, in whole numbers (`sure` is small).
  return 16 * sure * text.size() > 15 * room * read;
}

// The constants of the statement being lifted; their room is kept from
// statement to statement, up to what an execution carries.
thread_local std::vector<Found> tFound;

// Gives back the room of an outsized statement's constants when it is done.
struct FoundRoomLimit {
  ~FoundRoomLimit() {
    if (tFound.capacity() > kMaxLiftedParams + 1) std::vector<Found>().swap(tFound);
  }
};

}  // namespace

sqldb::Result<std::string_view> execOpt(Lexer& lexer, std::string_view text,
                                        session::OptParameters& params, std::string_view charset,
                                        proto::TextConnection* conn, bool backslashEscape,
                                        std::string& buffer) {
  lexer.reset(text, backslashEscape);
  LVal t;
  SQLDB_ASSIGN_OR_RETURN(bool more, lexer.Yylex(t));
  if (!more || !liftable(t.Text)) return text;

  // First the constants are found: a statement that certainly holds more
  // than one execution takes goes as written before any is lifted (the
  // large INSERTs of a dump would be lifted in vain up to the limit).
  // Once a constant whose lifting may fail or not fit comes first, only
  // lifting in order tells which happens first, so the count stops deciding.
  const bool utf8 = charset == "UTF-8";
  const std::size_t given = params.size();
  const std::size_t room = given < kMaxLiftedParams ? kMaxLiftedParams - given : 0;
  std::vector<Found>& found = tFound;
  const FoundRoomLimit limit;
  found.clear();
  std::size_t sure = 0;
  bool decided = true;  // every constant so far is surely lifted or surely not
  std::optional<sqldb::Error> cutFailed;
  // Plain and blank tokens are written as they stand: only constants
  // need a look.
  if (t.Tp == kPlain || t.Tp == kBlank) {
    SQLDB_ASSIGN_OR_RETURN(more, lexer.nextConstant(t));
  }
  while (more) {
    const std::optional<bool> lifts = surelyLifted(t, utf8);
    if (!lifts || *lifts) {
      found.push_back({t.Text, t.view, t.Tp, t.owned});
    }
    if (!lifts) {
      decided = false;
    } else if (*lifts && ++sure > room && decided) {
      // Too many for one execution: the statement goes as written.
      return text;
    } else if (sure == kCountFrom && decided && utf8 && room >= sure &&
               overLimitLikely(text, lexer.mark(), sure, room)) {
      // A dump's long INSERT: the rest is counted without a token each.
      // Only a sure answer counts; otherwise the walk goes on from here.
      if (lexer.countSureConstants(room - sure + 1, kMaxLiftedStringBytes)) return text;
    }
    auto next = lexer.nextConstant(t);
    if (!next) {
      cutFailed = std::move(next.error());
      break;
    }
    more = *next;
  }

  // Parameters go straight to their place and are taken back on failure.
  auto failed = [&](sqldb::Error err) -> sqldb::Result<std::string_view> {
    params.truncate(given);
    return sqldb::fail(std::move(err));
  };
  // Every token other than a lifted constant is written as it stands, so
  // the output is the text with those constants cut out: the runs between
  // them are copied whole.
  std::string& out = buffer;
  out.clear();
  std::size_t copied = 0;
  proto::Bytes scratch;
  for (const Found& f : found) {
    const auto at = static_cast<std::size_t>(f.token.data() - text.data());
    if (f.owned) {
      // Cut again: the lexer keeps the value of one such literal at a time.
      lexer.reset(text, backslashEscape);
      lexer.rewind(at);
      (void)lexer.Yylex(t);
    } else {
      t.Tp = f.kind;
      t.Text = f.token;
      t.exact = true;
      t.owned = false;
      t.view = f.value;
    }
    auto lifted = lift(t, params, charset, conn, scratch);
    if (!lifted) return failed(std::move(lifted.error()));
    if (*lifted && params.size() > kMaxLiftedParams) {
      params.truncate(given);
      return text;
    }
    if (*lifted) {
      if (out.empty()) out.reserve(text.size());
      out.append(text, copied, at - copied);
      out.push_back('?');
      copied = at + f.token.size();
    }
  }
  if (cutFailed) return failed(std::move(*cutFailed));
  if (params.size() == given) return text;
  out.append(text, copied);
  return out;
}

sqldb::Result<std::string> execOpt(Lexer& lexer, std::string_view text,
                                   session::OptParameters& params, std::string_view charset,
                                   proto::TextConnection* conn, bool backslashEscape) {
  std::string buffer;
  SQLDB_ASSIGN_OR_RETURN(std::string_view lifted,
                         execOpt(lexer, text, params, charset, conn, backslashEscape, buffer));
  if (lifted.data() == buffer.data()) return buffer;
  return std::string(lifted);
}

}  // namespace dm::sqltext
