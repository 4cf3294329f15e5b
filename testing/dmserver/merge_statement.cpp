/*
 * Rewrites MERGE INTO as an UPDATE ... FROM and/or an INSERT ... SELECT ... WHERE NOT EXISTS that
 * SQLite can run. Scanner walks the text once, reading keywords, dotted names and balanced
 * parenthesised parts while stepping over quoted text. merge_to_sqlite drives it through target,
 * alias, USING source, ON condition and the WHEN clauses, keeping views into the input, and then
 * assembles the output. split_commas and trim break the SET list apart so the target alias can be
 * stripped from each assignment.
 */
#include "merge_statement.h"

#include <cctype>
#include <vector>

namespace dmserver {
namespace {

// A cursor into the text: each method reads from pos_ and moves it past what it takes. Leading
// blanks are skipped even when the read then fails.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool at_end() {
    skip_space();
    return pos_ >= s_.size();
  }
  // Consumes `word` (case-insensitive, whole word) when it comes next.
  bool word(std::string_view w) {
    // Text is upper-cased before comparison, so `w` must be passed in upper case.
    skip_space();
    if (s_.size() - pos_ < w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != w[i]) return false;
    std::size_t end = pos_ + w.size();
    // A word boundary is required, so word("AS") does not match the start of ASC.
    if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_'))
      return false;
    pos_ = end;
    return true;
  }
  // A name: quoted or bare parts joined by dots.
  std::optional<std::string_view> name() {
    skip_space();
    std::size_t start = pos_;
    for (;;) {
      // A quoted part is taken whole through quoted_end, so "a.b"."c" is one name, and its inner
      // dot does not split it.
      if (pos_ < s_.size() && s_[pos_] == '"') {
        pos_ = quoted_end(pos_);
      } else {
        std::size_t b = pos_;
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                s_[pos_] == '$' || s_[pos_] == '#' || static_cast<unsigned char>(s_[pos_]) >= 0x80))
          ++pos_;
        // An empty bare part ends the name.
        if (pos_ == b) break;
      }
      if (pos_ < s_.size() && s_[pos_] == '.') {
        ++pos_;
        continue;
      }
      break;
    }
    if (pos_ == start) return std::nullopt;
    return s_.substr(start, pos_ - start);
  }
  // The text inside the parentheses that come next.
  std::optional<std::string_view> parenthesised() {
    skip_space();
    if (pos_ >= s_.size() || s_[pos_] != '(') return std::nullopt;
    // depth starts at 0 and the opening '(' is counted inside the loop, so the returned view
    // leaves out the outer parentheses. Parentheses inside quotes are skipped; if the parentheses
    // never balance, the result is none with pos_ at the end.
    int depth = 0;
    std::size_t start = pos_ + 1;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\'' || c == '"') {
        pos_ = quoted_end(pos_);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) {
        ++pos_;
        return s_.substr(start, pos_ - 1 - start);
      }
      ++pos_;
    }
    return std::nullopt;
  }
  // Text up to the next top-level WHEN (or the end).
  std::string_view until_when() {
    std::size_t start = pos_;
    int depth = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\'' || c == '"') {
        pos_ = quoted_end(pos_);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // WHEN is tested only at depth 0 and after a non-alphanumeric character. A WHEN inside
      // parentheses, or the tail of a name such as XWHEN, therefore does not stop the scan.
      if (depth == 0 && (pos_ == 0 || !std::isalnum(static_cast<unsigned char>(s_[pos_ - 1])))) {
        std::size_t save = pos_;
        if (word("WHEN")) {
          // pos_ is put back so the WHEN is left for the clause loop in merge_to_sqlite.
          pos_ = save;
          break;
        }
        pos_ = save;
      }
      ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

 private:
  // Returns the index just past the closing quote, treating a doubled quote as content: for
  // 'it''s' the scan steps over the pair and ends after the last quote. An unclosed quote runs to
  // the end of the text.
  std::size_t quoted_end(std::size_t i) const {
    char q = s_[i];
    std::size_t j = i + 1;
    while (j < s_.size()) {
      if (s_[j] == q) {
        if (j + 1 < s_.size() && s_[j + 1] == q) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return s_.size();
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Splits at top-level commas.
std::vector<std::string_view> split_commas(std::string_view s) {
  // A doubled quote closes and reopens the quote state, so 'a''b' still ends outside quotes and
  // commas inside it are ignored.
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> merge_to_sqlite(std::string_view text) {
  Scanner sc(text);
  if (!sc.word("MERGE") || !sc.word("INTO")) return std::nullopt;
  auto target = sc.name();
  if (!target) return std::nullopt;
  std::string target_alias;
  // If USING does not follow the target directly, an optional AS and a target alias must come
  // first.
  if (!sc.word("USING")) {
    sc.word("AS");
    auto a = sc.name();
    if (!a || !sc.word("USING")) return std::nullopt;
    target_alias = std::string(*a);
  }
  auto source = sc.parenthesised();
  if (!source) return std::nullopt;
  // The source alias is required; only the AS before it is optional.
  sc.word("AS");
  auto source_alias = sc.name();
  if (!source_alias || !sc.word("ON")) return std::nullopt;
  auto cond = sc.parenthesised();
  if (!cond) return std::nullopt;

  std::optional<std::string_view> set_clause, insert_cols, insert_vals;
  while (!sc.at_end()) {
    // Each pass reads one WHEN clause, so a later clause of the same kind replaces an earlier one.
    if (!sc.word("WHEN")) return std::nullopt;
    bool negated = sc.word("NOT");
    if (!sc.word("MATCHED") || !sc.word("THEN")) return std::nullopt;
    if (negated) {
      if (!sc.word("INSERT")) return std::nullopt;
      insert_cols = sc.parenthesised();
      if (!insert_cols || !sc.word("VALUES")) return std::nullopt;
      insert_vals = sc.parenthesised();
      if (!insert_vals) return std::nullopt;
      // Any text after the VALUES list, up to the next WHEN, is read and dropped.
      sc.until_when();
    } else {
      if (!sc.word("UPDATE") || !sc.word("SET")) return std::nullopt;
      // The SET text runs to the next top-level WHEN or to the end of the statement.
      set_clause = sc.until_when();
    }
  }
  std::string t(*target);
  std::string ta = target_alias.empty() ? "" : " AS " + target_alias;
  std::string from = " FROM (" + std::string(*source) + ") AS " + std::string(*source_alias);
  std::string out;
  if (set_clause) {
    std::string sets;
    // With target alias T, an assignment "t.name = s.name" loses its "t." prefix (matched
    // case-insensitively), because SQLite's SET takes bare column names.
    std::string prefix = target_alias + ".";
    for (std::string_view a : split_commas(*set_clause)) {
      a = trim(a);
      // The assignment must be longer than the prefix, so a bare "T." is left alone.
      if (!target_alias.empty() && a.size() > prefix.size() &&
          std::equal(prefix.begin(), prefix.end(), a.begin(), [](char x, char y) {
            return std::toupper(static_cast<unsigned char>(x)) ==
                   std::toupper(static_cast<unsigned char>(y));
          }))
        a.remove_prefix(prefix.size());
      if (!sets.empty()) sets += ", ";
      sets += a;
    }
    // For example, MERGE INTO t USING (SELECT ?1 id) s ON (t.id = s.id) WHEN MATCHED THEN UPDATE
    // SET v = s.v becomes "UPDATE t SET v = s.v FROM (SELECT ?1 id) AS s WHERE t.id = s.id;\n".
    out += "UPDATE " + t + ta + " SET " + sets + from + " WHERE " + std::string(*cond) + ";\n";
  }
  if (insert_cols) {
    // Only source rows that no target row matches under the condition are inserted. The condition
    // sits inside the subquery so that its target references resolve to that inner FROM of the
    // target.
    out += "INSERT INTO " + t + " (" + std::string(*insert_cols) + ") SELECT " +
           std::string(*insert_vals) + from + " WHERE NOT EXISTS (SELECT 1 FROM " + t + ta +
           " WHERE " + std::string(*cond) + ")";
  }
  // A MERGE with no WHEN clause produces no statements and gives none.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace dmserver
