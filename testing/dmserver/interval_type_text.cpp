/*
 * Reads an interval or zoned date-time type out of statement text and writes it as one upper-case
 * name with single blanks, together with the offset where the type ends. interval_type_at reads a
 * field, an optional precision and an optional TO field with its own precision. zoned_type_at
 * requires a precision followed by WITH TIME ZONE. word_at and precision_at scan, and precision_at
 * copies what it reads into the name.
 */
#include "dmserver/interval_type_text.h"

#include <cctype>

#include "dmserver/sql_text.h"

namespace dmserver {
namespace {

bool is_field(std::string_view w) {
  for (std::string_view f : {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"})
    if (w == f) return true;
  return false;
}

// The word at `i` in upper case (empty when none); `end` is set past it.
std::string word_at(std::string_view s, std::size_t i, std::size_t& end) {
  end = i;
  while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
  // Only letters count, so at a digit or '(' the word is empty and `end` stays at `i`.
  std::string w(s.substr(i, end - i));
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return w;
}

// Appends "(n)" or "(n, m)" at `i` to `out` and moves `i` past it; leaves
// both alone when no such precision stands there.
bool precision_at(std::string_view s, std::size_t& i, std::string& out) {
  // True with nothing appended when no '(' follows, so a missing precision is accepted. False
  // means a '(' began something other than one or two digit groups, such as "(3" or "(a)".
  std::size_t j = skip_space(s, i);
  if (j >= s.size() || s[j] != '(') return true;
  std::string text = "(";
  // At most two numbers: for "(2, 3, 4)" the comma after 3 sends the loop out, and the result is
  // false.
  for (int n = 0; n < 2; ++n) {
    j = skip_space(s, j + 1);
    const std::size_t start = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j == start) return false;
    text.append(s.substr(start, j - start));
    j = skip_space(s, j);
    if (j < s.size() && s[j] == ')') {
      out += text + ")";
      i = j + 1;
      return true;
    }
    if (j >= s.size() || s[j] != ',') return false;
    text += ", ";
  }
  return false;
}

}  // namespace

std::optional<IntervalTypeText> interval_type_at(std::string_view s, std::size_t after) {
  std::size_t i = skip_space(s, after);
  std::size_t end = i;
  std::string field = word_at(s, i, end);
  if (!is_field(field)) return std::nullopt;
  // For "day ( 3 ) to second(6)" after INTERVAL, the name grows to "INTERVAL DAY(3) TO SECOND(6)"
  // and `end` lands just past the final ')'.
  IntervalTypeText out{"INTERVAL " + field, end};
  if (!precision_at(s, out.end, out.name)) return std::nullopt;
  i = skip_space(s, out.end);
  // Any word other than TO ends the type after the first field, with out.end just past that field
  // or its precision.
  if (word_at(s, i, end) != "TO") return out;
  // Once TO is read, a field must follow; "DAY TO" with nothing after it gives none, not a
  // single-field type.
  field = word_at(s, skip_space(s, end), end);
  if (!is_field(field)) return std::nullopt;
  out.name += " TO " + field;
  out.end = end;
  if (!precision_at(s, out.end, out.name)) return std::nullopt;
  return out;
}

std::optional<IntervalTypeText> zoned_type_at(std::string_view s, std::string_view word,
                                              std::size_t after) {
  IntervalTypeText out{std::string(word), after};
  // out.end == after means no precision was written, so "TIME WITH TIME ZONE" gives none while
  // "TIME(3) WITH TIME ZONE" is accepted.
  if (!precision_at(s, out.end, out.name) || out.end == after) return std::nullopt;
  std::size_t i = out.end;
  for (std::string_view w : {"WITH", "TIME", "ZONE"}) {
    std::size_t end = 0;
    i = skip_space(s, i);
    if (word_at(s, i, end) != w) return std::nullopt;
    i = end;
  }
  out.name += " WITH TIME ZONE";
  out.end = i;
  return out;
}

}  // namespace dmserver
