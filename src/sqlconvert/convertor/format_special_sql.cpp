/*
 * Rewrites a statement text by patching only its unquoted stretches. The text is trimmed and
 * scanned character by character. Plain characters collect in a buffer. Each quoted stretch
 * (single, double or back quotes) first flushes that buffer through every kPatches pair, in table
 * order, and is then copied unchanged. A text starting with MERGE INTO is returned trimmed and
 * marked changed, with no patching.
 */
#include "sqlconvert/convertor/format_special_sql.h"

#include <array>
#include <utility>

namespace sqlconvert::convertor {

namespace {

// Applied in this order to each plain stretch, so later pairs see what earlier ones wrote; " key="
// drops its blank, so "set key=1" becomes "set\"key\"=1".
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPatches = {{
    {" key=", "\"key\"="},
    {",key=", ",\"key\"="},
    {" key ", " \"key\" "},
    {",key ", ",\"key\" "},
    {",key,", ",\"key\","},
    {" key,", " \"key\","},
    {" distinct,", " \"distinct\","},
    {",distinct,", ",\"distinct\","},
}};

std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Replaces every non-overlapping occurrence, left to right.
bool replace_all(std::string& s, std::string_view from, std::string_view to) {
  bool any = false;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Searching resumes after the inserted text, so a replacement is never scanned again and the
    // loop always ends.
    pos += to.size();
    any = true;
  }
  return any;
}

// End of the quoted stretch that starts at `i` (one past the closing quote,
// or the end of the text when it is not closed).
size_t quoted_end(std::string_view s, size_t i) {
  const char q = s[i];
  for (size_t k = i + 1; k < s.size(); ++k) {
    // A backslash skips the next character inside '...' and "..." stretches but not inside
    // back-quoted names.
    if (s[k] == '\\' && q != '`') {
      ++k;
      continue;
    }
    if (s[k] == q) {
      // A doubled quote ('it''s') stands for one quote character and does not end the stretch.
      if (k + 1 < s.size() && s[k + 1] == q) {
        ++k;
        continue;
      }
      return k + 1;
    }
  }
  return s.size();
}

}  // namespace

SpecialSQL formatSpecialSQL(std::string_view text) {
  std::string_view trimmed = trim(text);
  if (trimmed.starts_with("MERGE INTO")) return {true, std::string(trimmed)};
  SpecialSQL out;
  std::string plain;  // the current stretch outside quotes
  auto flush = [&] {
    for (const auto& [from, to] : kPatches)
      out.changed = replace_all(plain, from, to) || out.changed;
    out.text += plain;
    plain.clear();
  };
  size_t i = 0;
  while (i < trimmed.size()) {
    char c = trimmed[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Flushing here keeps a pattern from matching across a quote: the buffer holds only text
      // before it.
      flush();
      size_t end = quoted_end(trimmed, i);
      out.text.append(trimmed.substr(i, end - i));
      i = end;
      continue;
    }
    plain.push_back(c);
    ++i;
  }
  flush();
  out.text = std::string(trim(out.text));
  return out;
}

}  // namespace sqlconvert::convertor
