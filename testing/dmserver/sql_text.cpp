/*
 * Reads DM SQL text lexically, without a full parser. It classifies statements by their leading
 * words, extracts a schema operand, quotes literals and identifiers, and rewrites DM text into
 * SQLite text. rewrite_for_sqlite copies the text token by token. String literals and comments
 * pass through unchanged. Identifiers are folded and mapped through store_name; a current-schema
 * qualifier becomes main. Parameter markers become numbered ?N. Numbers go through
 * exact_number_literal, which may absorb a preceding unary minus. INTERVAL and time-type phrases
 * become one quoted type name.
 */
#include "sql_text.h"

#include <cctype>
#include <vector>

#include "block_text.h"
#include "exact_literal.h"
#include "interval_type_text.h"
#include "store_name.h"

namespace dmserver {
namespace {

bool ident_start(char c) {
  // Bytes of 0x80 and above count as letters, so UTF-8 encoded names are read as identifiers.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool ident_char(char c) {
  return ident_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#';
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// End of a quoted run starting at `i` (the opening quote); doubled quotes
// stay inside. An unterminated run ends at the end of the text.
std::size_t quoted_end(std::string_view s, std::size_t i) {
  // For "'it''s' x" from 0, the doubled quote is stepped over and the result is 7, just past the
  // closing quote. For "'ab" the result is the text's size.
  char q = s[i];
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == q) {
      if (j + 1 < s.size() && s[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

// Whether a quoted run (from quoted_end) ends in its closing quote: the
// quotes after the opening one are doubled pairs and, when closed, one more.
bool closed_quote(std::string_view run) {
  // "'a''b'" has three quotes after the first one, an odd count, so it is closed. "'a''b" has two,
  // so it is not, and a lone "'" has none.
  std::size_t quotes = 0;
  for (std::size_t k = 1; k < run.size(); ++k)
    if (run[k] == run[0]) ++quotes;
  return quotes % 2 == 1;
}

// The position of a unary minus that ends `out` (blanks after it allowed),
// npos when there is none: a minus after an operand is a subtraction.
std::size_t unary_minus(const std::string& out) {
  // "x = -" and "SELECT -" end in a unary minus. "a -", "3 -" and ") -" end in a subtraction. A
  // minus at the very start of the output also counts as unary.
  std::size_t n = out.size();
  while (n > 0 && std::isspace(static_cast<unsigned char>(out[n - 1]))) --n;
  if (n == 0 || out[n - 1] != '-') return std::string::npos;
  const std::size_t minus = n - 1;
  while (n > 1 && std::isspace(static_cast<unsigned char>(out[n - 2]))) --n;
  // Blanks between the minus and the character before it were skipped above; n == 1 means nothing
  // precedes the minus.
  if (n == 1) return minus;
  const char before = out[n - 2];
  if (before == '(' || before == ',' || before == '=' || before == '<' || before == '>')
    return minus;
  std::size_t w = n - 1;
  while (w > 0 && ident_char(out[w - 1])) --w;
  // The word just before the minus; digits count as word characters, so a preceding number never
  // matches a keyword.
  const std::string word = upper(std::string_view(out).substr(w, n - 1 - w));
  for (const char* kw : {"SELECT", "THEN", "ELSE", "WHEN", "RETURN", "AND", "OR", "NOT"})
    if (word == kw) return minus;
  return std::string::npos;
}

}  // namespace

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      std::size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else {
      break;
    }
  }
  return i;
}

namespace {

// The first `n` words (identifiers, in upper case) of the text, skipping
// comments and opening parentheses.
std::vector<std::string> leading_words(std::string_view s, std::size_t n) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < n) {
    i = skip_space(s, i);
    while (i < s.size() && s[i] == '(') i = skip_space(s, i + 1);
    if (i >= s.size()) break;
    if (s[i] == '"') {
      std::size_t e = quoted_end(s, i);
      words.push_back(fold_identifier(s.substr(i, e - i)));
      i = e;
      continue;
    }
    if (!ident_start(s[i])) break;
    std::size_t e = i;
    while (e < s.size() && ident_char(s[e])) ++e;
    words.push_back(upper(s.substr(i, e - i)));
    i = e;
  }
  return words;
}

// Drops trailing blanks, semicolons and a closing "/" line.
std::string_view trim_tail(std::string_view s) {
  // "BEGIN NULL; END;\n/\n" loses its trailing newline, then the "/" standing alone on its line,
  // then ";\n", leaving "BEGIN NULL; END". A "/" with other text on its line, as in "a/", is kept.
  for (;;) {
    std::size_t n = s.size();
    while (n > 0 && (std::isspace(static_cast<unsigned char>(s[n - 1])) || s[n - 1] == ';')) --n;
    if (n > 0 && s[n - 1] == '/') {
      std::size_t line = s.rfind('\n', n - 1);
      std::size_t start = line == std::string_view::npos ? 0 : line + 1;
      bool alone = true;
      // Every character from the line start up to the "/" must be blank.
      for (std::size_t k = start; k + 1 < n; ++k)
        if (!std::isspace(static_cast<unsigned char>(s[k]))) alone = false;
      if (alone) {
        s = s.substr(0, start);
        continue;
      }
    }
    return s.substr(0, n);
  }
}

}  // namespace

// A quoted token loses its quotes, has doubled quotes undone and keeps its case: "My""T" quoted
// becomes My"T. An unterminated quoted token keeps its text to the end. Any other token is
// upper-cased.
std::string fold_identifier(std::string_view token) {
  if (token.size() >= 2 && token.front() == '"') {
    std::string out;
    std::size_t end = token.back() == '"' ? token.size() - 1 : token.size();
    for (std::size_t i = 1; i < end; ++i) {
      out.push_back(token[i]);
      if (token[i] == '"' && i + 1 < end && token[i + 1] == '"') ++i;
    }
    return out;
  }
  return upper(token);
}

RewrittenSql rewrite_for_sqlite(std::string_view dm_sql, std::string_view current_schema) {
  std::string_view s = trim_tail(dm_sql);
  RewrittenSql out;
  out.text.reserve(s.size() + 16);
  // Replaces the identifier just copied when a "." follows and it names the
  // current schema.
  auto qualify = [&](std::size_t token_start_in_out, std::string_view token, std::size_t next) {
    // With current_schema "MYSCHEMA", "myschema . t" becomes "main . t". Without a following ".",
    // or with an empty current schema, the copied token stays.
    std::size_t j = skip_space(s, next);
    if (j < s.size() && s[j] == '.' && !current_schema.empty() &&
        fold_identifier(token) == current_schema) {
      out.text.resize(token_start_in_out);
      out.text += "main";
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      // String literals are copied verbatim, doubled quotes included.
      std::size_t e = quoted_end(s, i);
      out.text.append(s.substr(i, e - i));
      i = e;
    } else if (c == '"') {
      // A closed quoted identifier is folded, mapped through store_name and quoted again.
      std::size_t e = quoted_end(s, i);
      std::size_t at = out.text.size();
      std::string_view token = s.substr(i, e - i);
      if (closed_quote(token)) {
        out.text += sql_identifier(store_name(fold_identifier(token)));
      } else {
        out.text.append(token);  // left for SQLite to refuse
      }
      qualify(at, token, e);
      i = e;
    } else if (s.substr(i, 2) == "--" || s.substr(i, 2) == "/*") {
      // skip_space from the start of a comment takes in the comment and any blanks or comments
      // after it, all copied unchanged.
      std::size_t e = skip_space(s, i);
      out.text.append(s.substr(i, e - i));
      i = e;
    } else if (c == '?') {
      // Markers are numbered in order of appearance, and a number written after "?" is dropped, so
      // "?, ?7" becomes "?1, ?2".
      out.text += "?" + std::to_string(++out.param_count);
      ++i;
      // An explicit number after "?" belongs to the marker.
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    } else if (c == ':' && i + 1 < s.size() && ident_start(s[i + 1]) &&
               (i == 0 || s[i - 1] != ':')) {
      // A named marker such as ":a" becomes the next ?N. A colon right after another colon is left
      // as text, so "::" is never taken as a marker.
      std::size_t e = i + 1;
      while (e < s.size() && ident_char(s[e])) ++e;
      out.text += "?" + std::to_string(++out.param_count);
      i = e;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t e = number_end(s, i);
      const std::size_t minus = unary_minus(out.text);
      // When a unary minus precedes the number, the minus is dropped from the output and the
      // negative flag is passed, so the replacement stands for the signed value. Without a
      // replacement, the number and any minus stay as written.
      if (auto exact = exact_number_literal(s.substr(i, e - i), minus != std::string::npos)) {
        if (minus != std::string::npos) out.text.resize(minus);
        out.text += *exact;
      } else {
        out.text.append(s.substr(i, e - i));
      }
      i = e;
    } else if (ident_start(c)) {
      std::size_t e = i;
      while (e < s.size() && ident_char(s[e])) ++e;
      std::string_view token = s.substr(i, e - i);
      std::size_t at = out.text.size();
      // X'..' blob literals keep their prefix as written.
      if (e < s.size() && s[e] == '\'' && token.size() == 1) {
        // A one-letter word directly before a quote, as in X'0A', is kept as written; the literal
        // is copied on the next pass.
        out.text.append(token);
      } else {
        // Keywords and function names are bare words too, so a bare word
        // stays bare unless its store name needs quotes.
        std::string name = upper(token);
        std::string stored = store_name(name);
        // INTERVAL, TIME, DATETIME and TIMESTAMP may begin a multi-word type. When the helper
        // recognises one, the whole phrase up to its end is replaced by the quoted type name, and
        // no schema qualification is tried.
        auto type = name == "INTERVAL" ? interval_type_at(s, e)
                    : name == "TIME" || name == "DATETIME" || name == "TIMESTAMP"
                        ? zoned_type_at(s, name, e)
                        : std::nullopt;
        if (type) {
          out.text += sql_identifier(type->name);
          i = type->end;
          continue;
        }
        // A bare word is emitted upper-cased; it is quoted only when store_name changes it.
        out.text += stored == name ? name : sql_identifier(stored);
        qualify(at, token, e);
      }
      i = e;
    } else {
      out.text.push_back(c);
      ++i;
    }
  }
  return out;
}

StatementKind statement_kind(std::string_view sql) {
  // Reads at most two leading words, after any comments and opening parentheses, so "( WITH x AS
  // ..." is a query.
  std::vector<std::string> w = leading_words(sql, 2);
  if (w.empty()) return StatementKind::other;
  const std::string& first = w[0];
  std::string second = w.size() > 1 ? w[1] : std::string();
  if (first == "SELECT" || first == "WITH" || first == "VALUES") return StatementKind::query;
  if (first == "INSERT" || first == "REPLACE") return StatementKind::insert;
  if (first == "UPDATE") return StatementKind::update;
  if (first == "DELETE") return StatementKind::delete_;
  if (first == "MERGE") return StatementKind::merge;
  if (first == "SET" && second == "SCHEMA") return StatementKind::set_schema;
  if (first == "CREATE" && second == "SCHEMA") return StatementKind::create_schema;
  // BEGIN is a block only when block_body accepts the text; otherwise it falls through to
  // transaction. CREATE SCHEMA and ALTER SESSION are tested before the general DDL rule, which
  // would also match them.
  if (first == "BEGIN" && block_body(sql)) return StatementKind::block;
  if (first == "COMMIT" || first == "ROLLBACK" || first == "BEGIN" || first == "END")
    return StatementKind::transaction;
  if (first == "ALTER" && second == "SESSION") return StatementKind::session_setting;
  if (first == "CREATE" || first == "DROP" || first == "ALTER" || first == "COMMENT" ||
      first == "TRUNCATE" || first == "GRANT" || first == "REVOKE")
    return StatementKind::ddl;
  // Besides CALL, any first word starting with SP_ counts as a call.
  if (first == "CALL" || first.rfind("SP_", 0) == 0) return StatementKind::call;
  return StatementKind::other;
}

// Skips exactly two leading words, such as SET SCHEMA or CREATE SCHEMA, and returns the third,
// folded: "create schema abc" gives ABC, and quoted s1 keeps its case. A missing word, or an empty
// quoted name, gives none.
std::optional<std::string> schema_operand(std::string_view sql) {
  std::size_t i = skip_space(sql, 0);
  for (int word = 0; word < 2; ++word) {
    std::size_t e = i;
    while (e < sql.size() && ident_char(sql[e])) ++e;
    if (e == i) return std::nullopt;
    i = skip_space(sql, e);
  }
  if (i >= sql.size()) return std::nullopt;
  std::size_t e = i;
  if (sql[i] == '"') {
    e = quoted_end(sql, i);
  } else {
    while (e < sql.size() && ident_char(sql[e])) ++e;
  }
  if (e == i) return std::nullopt;
  std::string name = fold_identifier(sql.substr(i, e - i));
  if (name.empty()) return std::nullopt;
  return name;
}

// Doubles embedded quotes: O'Brien becomes 'O''Brien', and the empty string becomes ''.
std::string sql_literal(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// Doubles embedded double quotes, the inverse of fold_identifier on a closed quoted token.
std::string sql_identifier(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

}  // namespace dmserver
