/*
 * Formats date-time fields as text and parses text back into fields, both driven by a pattern.
 * formatDateTime and parseDateTime first turn the pattern into a list of entries with
 * analysePattern. Formatting writes each entry through formatEntry, while parsing feeds each one
 * to a Parser that walks the text with a single cursor. Parsing starts from today's year, month
 * and day, so fields the pattern omits keep those values. The AM/PM marker, the zone sign and the
 * day-of-month check are applied only after every entry has been read. Language 0 uses the month
 * mark and the morning and afternoon words instead of English names and AM/PM.
 */
#include "dm/types/date_format.h"

#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"

namespace dm::types {

namespace {

// Indexed by month minus one. MON uses the first three letters of each name, both for output and
// for matching input.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kMonthMark = "月";
constexpr std::string_view kMorning = "上午";
constexpr std::string_view kAfternoon = "下午";

// Literal text is copied out when formatting and skipped when parsing. Month is the full name, Mon
// the three-letter one and MM the number. HH and HH12 share HH12, and AM and PM share AM.
enum class Kind { Literal, Year, Month, Mon, MM, DD, HH24, HH12, MI, SS, FF, TZH, TZM, AM };
enum class Casing { Upper, Lower, AsListed };

// One pattern element. literal is used only by Literal entries, and casing only when formatting
// Month and Mon.
struct Entry {
  Kind kind = Kind::Literal;
  std::string literal;
  int len = -1;  // year digits; FF digits (-1: the formatter's scale)
  Casing casing = Casing::AsListed;
};

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(s[i]) != upper(prefix[i])) return false;
  }
  return true;
}

// Upper when every character as typed is upper case, Lower when every one is lower, otherwise
// AsListed. So "MONTH" writes "JANUARY", "month" writes "january" and "Month" writes "January".
Casing casingOf(std::string_view word) {
  bool allUpper = true, allLower = true;
  for (char c : word) {
    allUpper = allUpper && std::isupper(static_cast<unsigned char>(c));
    allLower = allLower && std::islower(static_cast<unsigned char>(c));
  }
  return allUpper ? Casing::Upper : allLower ? Casing::Lower : Casing::AsListed;
}

// The longest element at the start of `run`, or none: its entry and length.
std::optional<std::pair<Entry, std::size_t>> elementAt(std::string_view run) {
  struct Word {
    std::string_view text;
    Kind kind;
  };
  static constexpr Word kWords[] = {
      {"MONTH", Kind::Month}, {"HH24", Kind::HH24}, {"HH12", Kind::HH12}, {"MON", Kind::Mon},
      {"TZH", Kind::TZH},     {"TZM", Kind::TZM},   {"HH", Kind::HH12},   {"MI", Kind::MI},
      {"SS", Kind::SS},       {"AM", Kind::AM},     {"PM", Kind::AM},     {"MM", Kind::MM},
      {"DD", Kind::DD}};
  std::optional<std::pair<Entry, std::size_t>> best;
  // A longer match replaces the current best, and equal lengths keep the earlier offer. So "HH24"
  // beats "HH", and "MONTH" beats "MON".
  auto offer = [&](Entry e, std::size_t n) {
    if (!best || n > best->second) best = std::make_pair(std::move(e), n);
  };
  for (const Word& w : kWords) {
    if (startsWithNoCase(run, w.text)) {
      Entry e;
      e.kind = w.kind;
      e.casing = casingOf(run.substr(0, w.text.size()));
      offer(e, w.text.size());
    }
  }
  if (upper(run[0]) == 'Y') {
    // A year takes at most four digits; YYYYMMDD goes on with MM and DD.
    std::size_t n = 1;
    while (n < run.size() && n < 4 && upper(run[n]) == 'Y') ++n;
    Entry e;
    e.kind = Kind::Year;
    e.len = static_cast<int>(n);
    offer(e, n);
  }
  // Any number of Fs, optionally followed by one digit giving the precision. "FF3" yields len 3
  // and consumes three characters; plain "FF" keeps len -1, meaning the formatter's scale.
  if (upper(run[0]) == 'F') {
    std::size_t n = 1;
    while (n < run.size() && upper(run[n]) == 'F') ++n;
    Entry e;
    e.kind = Kind::FF;
    if (n < run.size() && std::isdigit(static_cast<unsigned char>(run[n]))) {
      e.len = run[n] - '0';
      ++n;
    }
    offer(e, n);
  }
  return best;
}

void pushLiteral(std::vector<Entry>& list, std::string_view text) {
  Entry e;
  e.literal = std::string(text);
  list.push_back(std::move(e));
}

// Trims the pattern, then walks it. "A.M." and "P.M." become one AM entry. Every other
// non-alphanumeric character becomes its own literal. Each alphanumeric run is carved greedily
// from the left by elementAt. For example, "YYYY-MM-DD HH24:MI" yields Year(4), "-", MM, "-", DD,
// " ", HH24, ":", MI.
std::vector<Entry> analysePattern(std::string_view pattern) {
  while (!pattern.empty() && std::isspace(static_cast<unsigned char>(pattern.front())))
    pattern.remove_prefix(1);
  while (!pattern.empty() && std::isspace(static_cast<unsigned char>(pattern.back())))
    pattern.remove_suffix(1);
  std::vector<Entry> list;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::string_view rest = pattern.substr(i);
    // Checked before the alphanumeric split, because otherwise the dots would cut the marker into
    // separate pieces.
    if (startsWithNoCase(rest, "A.M.") || startsWithNoCase(rest, "P.M.")) {
      Entry e;
      e.kind = Kind::AM;
      list.push_back(e);
      i += 4;
      continue;
    }
    if (!isAlnum(pattern[i])) {
      // One character, a whole UTF-8 sequence when it is not ASCII.
      std::size_t n = 1;
      // UTF-8 continuation bytes (10xxxxxx) are pulled in, so a multi-byte character stays whole
      // in one literal.
      if (static_cast<unsigned char>(pattern[i]) >= 0x80) {
        while (i + n < pattern.size() &&
               (static_cast<unsigned char>(pattern[i + n]) & 0xC0) == 0x80)
          ++n;
      }
      pushLiteral(list, pattern.substr(i, n));
      i += n;
      continue;
    }
    std::size_t end = i;
    while (end < pattern.size() && isAlnum(pattern[end])) ++end;
    std::string_view run = pattern.substr(i, end - i);
    while (!run.empty()) {
      auto found = elementAt(run);
      // Once no element starts the rest of the run, the whole remainder is one literal. For
      // example, "DDth" yields DD followed by the literal "th".
      if (!found) {
        pushLiteral(list, run);
        break;
      }
      Entry& e = found->first;
      // A sign typed before the zone is written by the zone itself.
      if ((e.kind == Kind::TZH || e.kind == Kind::TZM) && !list.empty() &&
          list.back().kind == Kind::Literal &&
          (list.back().literal == "+" || list.back().literal == "-")) {
        list.pop_back();
      }
      list.push_back(std::move(e));
      run.remove_prefix(found->second);
    }
    i = end;
  }
  return list;
}

// Zero-pads to the given width and keeps only the low digits when the value is wider. For example,
// 2024 with 2 digits gives "24", and 7 with 4 digits gives "0007". A negative value gets a minus
// sign before its padded magnitude.
std::string formatInt(std::int64_t value, int digits) {
  if (value < 0) return "-" + formatInt(-value, digits);
  std::int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  if (value >= limit) value %= limit;
  return fmt::format("{:0{}}", value, digits);
}

std::string cased(std::string_view name, Casing c) {
  std::string out(name);
  for (char& ch : out) {
    if (c == Casing::Upper) ch = upper(ch);
    if (c == Casing::Lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

// Language 0 writes the number, unpadded, followed by the month mark, for both Month and Mon.
// Otherwise it writes the English name, cut to three letters for Mon and cased as typed.
std::string monthText(std::int32_t month, const Entry& e, std::int32_t language) {
  if (language == 0) return fmt::format("{}{}", month, kMonthMark);
  if (month < 1 || month > 12) return {};
  std::string_view name = kMonthNames[static_cast<std::size_t>(month - 1)];
  if (e.kind == Kind::Mon) name = name.substr(0, 3);
  return cased(name, e.casing);
}

void formatEntry(const Entry& e, const DateTimeFields& f, std::int32_t scale, std::int32_t language,
                 std::string& out) {
  // A value without a zone prints as zone 0. The sign is written once by formatDateTime, so TZH
  // and TZM write magnitudes only: zone -330 gives TZH "05" and TZM "30".
  const std::int32_t zone = f.zone == kNoZone ? 0 : f.zone;
  const std::int32_t absZone = zone < 0 ? -zone : zone;
  switch (e.kind) {
    case Kind::Literal: out += e.literal; break;
    case Kind::Year: out += formatInt(f.year, e.len); break;
    case Kind::Month:
    case Kind::Mon: out += monthText(f.month, e, language); break;
    case Kind::MM: out += formatInt(f.month, 2); break;
    case Kind::DD: out += formatInt(f.day, 2); break;
    case Kind::HH24: out += formatInt(f.hour, 2); break;
    case Kind::HH12: {
      // Hours 1-12 stay as they are, 0 becomes 12 and 13-23 lose 12. For example, 0 gives 12, 12
      // gives 12 and 15 gives 03.
      const std::int32_t h = f.hour >= 1 && f.hour <= 12 ? f.hour : f.hour == 0 ? 12 : f.hour - 12;
      out += formatInt(h < 0 ? -h : h, 2);
      break;
    }
    case Kind::MI: out += formatInt(f.minute, 2); break;
    case Kind::SS: out += formatInt(f.second, 2); break;
    case Kind::FF: {
      // Nine nanosecond digits are cut to the entry's precision or, for plain FF, to the scale.
      // For example, 123456789 with FF3 gives "123". A count of 0 or less writes nothing, and 9 or
      // more keeps all nine.
      std::string digits = formatInt(f.nanosecond, 9);
      const int count = e.len >= 0 ? e.len : scale;
      if (count < 9) digits.resize(static_cast<std::size_t>(std::max(count, 0)));
      out += digits;
      break;
    }
    case Kind::TZH: out += formatInt(absZone / 60, 2); break;
    case Kind::TZM: out += formatInt(absZone % 60, 2); break;
    case Kind::AM: {
      // Hour 12 and later count as afternoon. Language 0 uses the two words; other languages write
      // upper-case AM or PM whatever the pattern's case.
      const bool afternoon = f.hour >= 12;
      if (language == 0) {
        out += afternoon ? kAfternoon : kMorning;
      } else {
        out += afternoon ? "PM" : "AM";
      }
      break;
    }
  }
}

// Format errors mean the text does not fit the pattern's shape. Value errors mean the text fits
// but a field is out of range, or text is left over. Both messages start the reason with a tab.
sqldb::Error badFormat(std::string_view why) {
  return raise(ECGO_INVALID_DATETIME_FORMAT, fmt::format("\t{}", why));
}
sqldb::Error badValue(std::string_view why) {
  return raise(ECGO_INVALID_DATETIME_VALUE, fmt::format("\t{}", why));
}

// The parse state of one text.
class Parser {
 public:
  // The text is borrowed, so it must outlive the parser. negativeZone and marker are public so
  // parseDateTime can apply them after all entries.
  Parser(std::string_view text, std::int32_t language) : text_(text), language_(language) {}

  // Skips spaces before every entry except a literal single space, which consumes exactly one
  // character. So the pattern "HH24:MI" also accepts "10 :  30".
  sqldb::Result<void> entry(const Entry& e, DateTimeFields& f) {
    if (!(e.kind == Kind::Literal && e.literal == " ")) {
      while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    switch (e.kind) {
      case Kind::Literal:
        if (at_ + e.literal.size() > text_.size()) return sqldb::fail(badFormat("text too short"));
        at_ += e.literal.size();
        return sqldb::ok();
      case Kind::Year: {
        SQLDB_ASSIGN_OR_RETURN(std::int32_t y, number(static_cast<std::size_t>(e.len), "year"));
        // Four or more digits replace the year outright. Fewer digits replace only the low digits
        // of today's year: with today in 2024, YY "07" gives 2007. YYYY also takes fewer digits,
        // so "24" there gives year 24.
        if (e.len >= 4) {
          f.year = y;
        } else {
          std::int32_t unit = 1;
          for (int i = 0; i < e.len; ++i) unit *= 10;
          f.year = f.year / unit * unit + y;
        }
        return sqldb::ok();
      }
      case Kind::Month:
      case Kind::Mon: return month(e, f);
      case Kind::MM: return ranged(2, 1, 12, "month", f.month);
      case Kind::DD: return ranged(2, 1, 31, "day", f.day);
      case Kind::HH24: return ranged(2, 0, 23, "hour", f.hour);
      case Kind::HH12: return ranged(2, 1, 12, "hour", f.hour);
      case Kind::MI: return ranged(2, 0, 59, "minute", f.minute);
      case Kind::SS: return ranged(2, 0, 59, "second", f.second);
      case Kind::FF: {
        // Reads up to len digits, or 9 when len is 0 or unset. The result is scaled by the number
        // of digits actually read, so "5" gives 500000000 ns and "123" gives 123000000 ns.
        const std::size_t max = e.len > 0 ? static_cast<std::size_t>(e.len) : 9;
        const std::size_t start = at_;
        SQLDB_ASSIGN_OR_RETURN(std::int64_t n, number(max, "fraction"));
        std::size_t k = at_ - start;
        for (; k < 9; ++k) n *= 10;
        f.nanosecond = static_cast<std::int32_t>(n);
        return sqldb::ok();
      }
      case Kind::TZH:
      case Kind::TZM: {
        // A sign before either zone entry sets negativeZone for the whole value. Hours add 60
        // minutes each and minutes add directly, starting from 0 if there was no zone. So "-05:30"
        // sums to 330 here and becomes -330 in parseDateTime.
        if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) {
          if (text_[at_] == '-') negativeZone = true;
          ++at_;
        }
        std::int32_t v = 0;
        const bool hours = e.kind == Kind::TZH;
        SQLDB_RETURN_IF_ERROR(
            ranged(2, 0, hours ? 23 : 59, hours ? "zone hour" : "zone minute", v));
        if (f.zone == kNoZone) f.zone = 0;
        f.zone += hours ? v * 60 : v;
        return sqldb::ok();
      }
      case Kind::AM: {
        // Takes exactly two characters, counting a UTF-8 sequence as one, so both "PM" and a
        // two-character word fit. Language 0 compares with kAfternoon, other languages accept PM
        // in any case, and anything else counts as morning.
        std::size_t n = 0;
        std::size_t end = at_;
        while (end < text_.size() && n < 2) {
          ++end;
          while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80)
            ++end;
          ++n;
        }
        if (n < 2) return sqldb::fail(badFormat("text too short"));
        const std::string_view mark = text_.substr(at_, end - at_);
        marker = (language_ == 0 ? mark == kAfternoon : startsWithNoCase(mark, "PM")) ? 2 : 1;
        at_ = end;
        return sqldb::ok();
      }
    }
    return sqldb::ok();
  }

  bool done() const { return at_ >= text_.size(); }

  bool negativeZone = false;
  int marker = 0;  // 1 morning, 2 afternoon

 private:
  // Takes up to max alphanumeric characters, then fails unless all of them are digits. Stopping at
  // the first non-alphanumeric character lets HH24 read 9 from "9:05". An empty field or a letter
  // inside it is a format error.
  sqldb::Result<std::int64_t> number(std::size_t max, std::string_view what) {
    if (at_ >= text_.size()) return sqldb::fail(badFormat("text too short"));
    std::size_t end = at_;
    while (end < text_.size() && end - at_ < max && isAlnum(text_[end])) ++end;
    std::int64_t v = 0;
    if (end == at_) return sqldb::fail(badFormat(fmt::format("{} is not a number", what)));
    for (std::size_t i = at_; i < end; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text_[i]))) {
        return sqldb::fail(badFormat(fmt::format("{} is not a number", what)));
      }
      v = v * 10 + (text_[i] - '0');
    }
    at_ = end;
    return v;
  }

  // An out-of-range number is a value error naming the field and the number, for example "month
  // 13".
  sqldb::Result<void> ranged(std::size_t max, std::int32_t lo, std::int32_t hi,
                             std::string_view what, std::int32_t& dest) {
    SQLDB_ASSIGN_OR_RETURN(std::int64_t v, number(max, what));
    if (v < lo || v > hi) return sqldb::fail(badValue(fmt::format("{} {}", what, v)));
    dest = static_cast<std::int32_t>(v);
    return sqldb::ok();
  }

  // Language 0 expects one or two digits followed by the month mark, which is found by searching
  // ahead from the cursor. Other languages take the first English name, or its first three letters
  // for MON, that matches at the cursor ignoring case.
  sqldb::Result<void> month(const Entry& e, DateTimeFields& f) {
    if (language_ == 0) {
      const std::size_t mark = text_.find(kMonthMark, at_);
      if (mark == std::string_view::npos) return sqldb::fail(badFormat("no month"));
      std::int64_t v = 0;
      const std::string_view digits = text_.substr(at_, mark - at_);
      if (digits.empty() || digits.size() > 2) return sqldb::fail(badFormat("no month"));
      for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return sqldb::fail(badFormat("no month"));
        v = v * 10 + (c - '0');
      }
      if (v < 1 || v > 12) return sqldb::fail(badValue(fmt::format("month {}", v)));
      f.month = static_cast<std::int32_t>(v);
      at_ = mark + kMonthMark.size();
      return sqldb::ok();
    }
    const std::string_view rest = text_.substr(at_);
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
      const std::string_view name =
          e.kind == Kind::Mon ? kMonthNames[m].substr(0, 3) : kMonthNames[m];
      if (startsWithNoCase(rest, name)) {
        f.month = static_cast<std::int32_t>(m + 1);
        at_ += name.size();
        return sqldb::ok();
      }
    }
    return sqldb::fail(badFormat("no month name"));
  }

  std::string_view text_;
  std::int32_t language_;
  std::size_t at_ = 0;
};

// Takes year, month and day from the local clock, while the other fields keep DateTimeFields'
// defaults. A pattern without date entries therefore parses as a time on today's date.
DateTimeFields today() {
  const DateTimeFields now = toDTFromUnix(std::time(nullptr), 0);
  DateTimeFields f;
  f.year = now.year;
  f.month = now.month;
  f.day = now.day;
  return f;
}

}  // namespace

// One sign goes out just before the first zone entry: "-" only for a negative zone, and "+" also
// when the value has no zone. This function never returns an error.
sqldb::Result<std::string> formatDateTime(const DateTimeFields& f, std::string_view pattern,
                                          std::int32_t scale, std::int32_t language) {
  std::string out;
  bool signWritten = false;
  for (const Entry& e : analysePattern(pattern)) {
    if (!signWritten && (e.kind == Kind::TZH || e.kind == Kind::TZM)) {
      out.push_back(f.zone != kNoZone && f.zone < 0 ? '-' : '+');
      signWritten = true;
    }
    formatEntry(e, f, scale, language, out);
  }
  return out;
}

sqldb::Result<DateTimeFields> parseDateTime(std::string_view text, std::string_view pattern,
                                            std::int32_t language) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  DateTimeFields f = today();
  Parser p(text, language);
  for (const Entry& e : analysePattern(pattern)) SQLDB_RETURN_IF_ERROR(p.entry(e, f));
  // Text left after the last entry fails, so the pattern must cover the whole trimmed text.
  if (!p.done()) return sqldb::fail(badValue("text left over"));
  // The afternoon marker adds 12 to hours 1-11; 12 in the morning is 0.
  if (p.marker == 2 && f.hour >= 1 && f.hour <= 11) f.hour += 12;
  if (p.marker == 1 && f.hour == 12) f.hour = 0;
  // The sign applies to the summed hours and minutes together.
  if (p.negativeZone && f.zone != kNoZone) f.zone = -f.zone;
  // The day is checked last, once year and month are final. For example, day 31 fails for month 4,
  // and 29 February passes only in leap years.
  if (f.day > getDaysOfMonth(f.year, f.month)) {
    return sqldb::fail(badValue(fmt::format("day {} of {}-{}", f.day, f.year, f.month)));
  }
  if (f.zone != kNoZone && (f.zone < kMinZone || f.zone > kMaxZone)) {
    return sqldb::fail(badValue(fmt::format("zone {}", f.zone)));
  }
  return f;
}

}  // namespace dm::types
