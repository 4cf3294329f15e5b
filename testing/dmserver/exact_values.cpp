/*
 * Maps a declared column type to a DM column type for decimal, date-time and interval columns, and
 * converts values of those types between text and their encoded bytes. exact_column_type matches
 * the leading type word, takes precision and scale from the first parenthesis group and falls back
 * to defaults. is_exact_code tells whether a code belongs to these three families. encode_exact
 * and decode_exact switch on the same family, turning text into bytes and back, and give none
 * whenever parsing or encoding fails.
 */
#include "dmserver/exact_values.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "dm/types/dm_datetime.h"
#include "dm/types/dm_decimal.h"
#include "dm/types/dm_interval.h"
#include "dm/types/type_code.h"

namespace dmserver {

namespace t = dm::types;

namespace {

constexpr std::int32_t kDefaultDecimalPrec = 38;
constexpr std::int32_t kDefaultFraction = 6;

// Collects the integers of the first parenthesis group, skipping spaces and commas, and stops at
// the first non-number: DECIMAL(10, 2) gives 10 and 2, while INTERVAL DAY(2) TO SECOND(3) gives
// only 2.
std::vector<std::int32_t> numbers_in_parens(std::string_view decl) {
  std::vector<std::int32_t> out;
  const std::size_t open = decl.find('(');
  if (open == std::string_view::npos) return out;
  std::size_t i = open + 1;
  while (i < decl.size() && decl[i] != ')') {
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == ',')) ++i;
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(decl.data() + i, decl.data() + decl.size(), v);
    if (ec != std::errc()) break;
    out.push_back(v);
    i = static_cast<std::size_t>(p - decl.data());
  }
  return out;
}

// The word must be followed by a space, a parenthesis or the end of the text, so DATE does not
// match DATETIME and TIME does not match TIMESTAMP.
bool starts_with_word(std::string_view s, std::string_view w) {
  return s.rfind(w, 0) == 0 && (s.size() == w.size() || s[w.size()] == ' ' || s[w.size()] == '(');
}

std::optional<ColumnType> interval_type(std::string_view decl) {
  // The qualifier as the driver reads it from a literal.
  const std::string qualifier(decl.substr(9));
  // A qualifier naming YEAR anywhere, or starting with MONTH, is year-month; any other, such as
  // DAY TO SECOND(3), is parsed as day-time.
  const bool year_month =
      qualifier.find("YEAR") != std::string::npos || qualifier.rfind("MONTH", 0) == 0;
  if (year_month) {
    // Parsing a zero literal with this qualifier yields the scale the server uses for it; a
    // qualifier that does not parse gives no type.
    auto v = t::NewDmIntervalYMByString("INTERVAL '00' " + qualifier);
    if (!v) return std::nullopt;
    return ColumnType{t::INTERVAL_YM, 12, static_cast<std::int32_t>(v->scaleForSvr),
                      "INTERVAL " + qualifier, false};
  }
  auto v = t::NewDmIntervalDTByString("INTERVAL '0' " + qualifier);
  if (!v) return std::nullopt;
  return ColumnType{t::INTERVAL_DT, 24, static_cast<std::int32_t>(v->scaleForSvr),
                    "INTERVAL " + qualifier, false};
}

}  // namespace

std::optional<ColumnType> exact_column_type(std::string_view decl) {
  const auto args = numbers_in_parens(decl);
  // Absent numbers take defaults: bare NUMBER is precision 38 and scale 0, bare TIMESTAMP has 6
  // fraction digits, bare TIME has 0.
  auto arg = [&](std::size_t i, std::int32_t dflt) { return i < args.size() ? args[i] : dflt; };
  // WITH TIME ZONE anywhere in the text selects the zoned code of TIME and of DATETIME.
  const bool zoned = decl.find("WITH TIME ZONE") != std::string_view::npos;
  for (std::string_view w : {"DECIMAL", "DEC", "NUMERIC", "NUMBER"}) {
    if (starts_with_word(decl, w))
      return ColumnType{t::DECIMAL, arg(0, kDefaultDecimalPrec), arg(1, 0), "DECIMAL", false};
  }
  if (starts_with_word(decl, "DATE")) return ColumnType{t::DATE, 3, 0, "DATE", false};
  if (starts_with_word(decl, "TIME")) {
    if (zoned) return ColumnType{t::TIME_TZ, 7, arg(0, 0), "TIME WITH TIME ZONE", false};
    return ColumnType{t::TIME, 5, arg(0, 0), "TIME", false};
  }
  if (starts_with_word(decl, "DATETIME") || starts_with_word(decl, "TIMESTAMP")) {
    // More than six fraction digits need the nanosecond forms.
    const std::int32_t fraction = arg(0, kDefaultFraction);
    // TIMESTAMP(9) becomes DATETIME2 with fraction 9, while TIMESTAMP(3) WITH TIME ZONE stays
    // DATETIME_TZ with fraction 3.
    if (fraction > kDefaultFraction && zoned)
      return ColumnType{t::DATETIME2_TZ, 11, fraction, "DATETIME WITH TIME ZONE", false};
    if (fraction > kDefaultFraction)
      return ColumnType{t::DATETIME2, 9, fraction, "DATETIME", false};
    if (zoned)
      return ColumnType{t::DATETIME_TZ, 10, arg(0, kDefaultFraction), "DATETIME WITH TIME ZONE",
                        false};
    return ColumnType{t::DATETIME, 8, arg(0, kDefaultFraction), "DATETIME", false};
  }
  if (starts_with_word(decl, "INTERVAL")) return interval_type(decl);
  // Any other declaration, such as VARCHAR or INTEGER, yields no type.
  return std::nullopt;
}

// True for the three families that exact_column_type produces and that encode_exact and
// decode_exact convert.
bool is_exact_code(std::int32_t code) {
  const t::Family f = t::familyOf(code);
  return f == t::Family::Decimal || f == t::Family::DateTime || f == t::Family::Interval;
}

std::optional<dm::proto::Bytes> encode_exact(const ColumnType& type, std::string_view text,
                                             std::int16_t db_timezone) {
  dm::proto::Bytes out;
  // Parses the text by the type's family and encodes it into out; a parse or encode failure gives
  // none rather than partial bytes.
  switch (t::familyOf(type.code)) {
    case t::Family::Decimal: {
      auto d = t::NewDecimalFromString(text);
      if (!d || !t::encodeDecimal(*d, out)) return std::nullopt;
      return out;
    }
    case t::Family::DateTime: {
      t::DateTimeFields f;
      if (!t::toDTFromString(text, f)) return std::nullopt;
      // The server keeps a zoned value in its own zone.
      const auto own = static_cast<std::int16_t>(f.zone == t::kNoZone ? db_timezone : f.zone);
      // A value written without a zone takes the database zone as its own.
      if (!t::encodeDateTime(f, type.code, t::MASK_NONE, own, db_timezone, out))
        return std::nullopt;
      return out;
    }
    case t::Family::Interval: {
      if (type.code == t::INTERVAL_YM) {
        auto v = t::NewDmIntervalYMByString(text);
        // The interval is encoded with the column's scale, not with the literal's.
        if (!v || !v->encode(type.scale, out)) return std::nullopt;
        return out;
      }
      auto v = t::NewDmIntervalDTByString(text);
      if (!v || !v->encode(type.scale, out)) return std::nullopt;
      return out;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> decode_exact(std::int32_t code, std::string_view bytes) {
  const dm::proto::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  switch (t::familyOf(code)) {
    case t::Family::Decimal: {
      auto d = t::decodeDecimal(view, 0, 0);
      if (!d) return std::nullopt;
      return d->String();
    }
    case t::Family::DateTime: {
      // Date-time bytes whose length differs from the code's fixed width are refused instead of
      // decoded.
      if (bytes.size() != t::fixedWidth(code)) return std::nullopt;
      return t::dateTimeText(t::dmdtDecodeFast(view), code, 9);
    }
    case t::Family::Interval: {
      if (code == t::INTERVAL_YM) {
        auto v = t::newDmIntervalYMByBytes(view);
        if (!v) return std::nullopt;
        return v->String();
      }
      auto v = t::newDmIntervalDTByBytes(view);
      if (!v) return std::nullopt;
      return v->String();
    }
    default: return std::nullopt;
  }
}

}  // namespace dmserver
