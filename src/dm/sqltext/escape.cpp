#include "dm/sqltext/escape.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "dm/sqltext/string_util.h"

namespace dm::sqltext {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Escapes whose keyword is rewritten (or dropped) while their braces vanish.
constexpr std::pair<std::string_view, const char*> kKeywordEscapes[] = {
    {"oj", ""}, {"d", "date"}, {"t", "time"}, {"ts", "datetime"}};

bool isPlain(const LVal& t, std::string_view word) {
  return t.Tp == kPlain && StringUtil::EqualsIgnoreCase(t.Text, word);
}

// What to write for the word after an opening brace; null: the brace is
// kept and nothing changes.
struct BraceWord {
  bool vanish = false;
  const char* word = nullptr;  // replaces the word when set
};

}  // namespace

sqldb::Result<std::string> escape(Lexer& lexer, std::string_view text,
                                  std::span<const std::string> keywords, bool backslashEscape) {
  if (keywords.empty() && text.find('{') == std::string_view::npos) return std::string(text);
  std::vector<std::string> keywordSet;
  keywordSet.reserve(keywords.size());
  for (const std::string& k : keywords) keywordSet.push_back(upper(k));

  SQLDB_ASSIGN_OR_RETURN(const std::vector<LVal>* lexed, lexer.lex(text, backslashEscape));
  const std::vector<LVal>& tokens = *lexed;
  const std::size_t n = tokens.size();
  auto nextSignificant = [&](std::size_t i) {
    for (++i; i < n; ++i)
      if (tokens[i].Tp != kBlank) return i;
    return n;
  };

  // Words replaced by the escape they belong to, by token index.
  std::vector<const char*> replaced(n, nullptr);
  std::vector<bool> braces;  // one per open brace: true when it vanishes
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < n; ++i) {
    const LVal& t = tokens[i];
    if (replaced[i] != nullptr) {
      out.append(replaced[i]);
      continue;
    }
    if (t.Tp == kString) {
      out.append(t.Text);
      continue;
    }
    if (t.Tp != kPlain) {
      out.append(t.Value());
      continue;
    }
    if (t.Text == "{") {
      const std::size_t w = nextSignificant(i);
      bool vanish = false;
      if (w < n && tokens[w].Tp == kPlain) {
        const LVal& word = tokens[w];
        const auto keyword = std::find_if(std::begin(kKeywordEscapes), std::end(kKeywordEscapes),
                                          [&](const auto& e) { return isPlain(word, e.first); });
        if (isPlain(word, "escape") || isPlain(word, "call")) {
          vanish = true;
        } else if (keyword != std::end(kKeywordEscapes)) {
          vanish = true;
          replaced[w] = keyword->second;
        } else if (isPlain(word, "fn")) {
          vanish = true;
          replaced[w] = "";
          const std::size_t f = nextSignificant(w);
          if (f < n && isPlain(tokens[f], "database")) replaced[f] = "cur_database";
        } else if (word.Text == "?") {
          const std::size_t eq = nextSignificant(w);
          const std::size_t call = eq < n ? nextSignificant(eq) : n;
          if (eq < n && tokens[eq].Tp == kPlain && tokens[eq].Text == "=" && call < n &&
              isPlain(tokens[call], "call")) {
            vanish = true;
            replaced[call] = "";
          }
        }
      }
      braces.push_back(vanish);
      if (!vanish) out.push_back('{');
      continue;
    }
    if (t.Text == "}") {
      if (braces.empty() || !braces.back()) out.push_back('}');
      if (!braces.empty()) braces.pop_back();
      continue;
    }
    if (!keywordSet.empty()) {
      const std::string u = upper(t.Text);
      bool isKeyword = false;
      for (const std::string& k : keywordSet) isKeyword = isKeyword || k == u;
      if (isKeyword) {
        out.push_back('"');
        out.append(StringUtil::processQuoteOfName(u, "\""));
        out.push_back('"');
        continue;
      }
    }
    out.append(t.Text);
  }
  return out;
}

}  // namespace dm::sqltext
