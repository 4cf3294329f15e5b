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

// A word that an escape rewrites, ahead of the token in hand.
struct Rewrite {
  std::size_t at;  // where the word begins in the text
  const char* word;
};

// Writes the text with some of its tokens replaced into `out`: the runs
// between them are copied whole, and a text without a replacement is not
// copied at all.
class Splicer {
 public:
  Splicer(std::string_view text, std::string& out) : text_(text), out_(out) { out_.clear(); }
  void replace(const LVal& t, std::string_view with) {
    if (!spliced_) {
      out_.reserve(text_.size() + 16);
      spliced_ = true;
    }
    const auto at = static_cast<std::size_t>(t.Text.data() - text_.data());
    out_.append(text_, copied_, at - copied_);
    out_.append(with);
    copied_ = at + t.Text.size();
  }
  std::string_view finish() && {
    if (!spliced_) return text_;
    out_.append(text_, copied_);
    return out_;
  }

 private:
  std::string_view text_;
  std::string& out_;
  std::size_t copied_ = 0;
  bool spliced_ = false;
};

}  // namespace

sqldb::Result<std::string_view> escape(Lexer& lexer, std::string_view text,
                                       std::span<const std::string> keywords, bool backslashEscape,
                                       std::string& buffer) {
  if (keywords.empty() && text.find('{') == std::string_view::npos) return text;
  std::vector<std::string> keywordSet;
  keywordSet.reserve(keywords.size());
  for (const std::string& k : keywords) keywordSet.push_back(upper(k));

  // One token at a time; an opening brace looks a few tokens ahead and
  // puts the words it rewrites in a queue, which the walk meets in order
  // (no brace can come between a brace and the words it rewrites).
  lexer.reset(text, backslashEscape);
  auto significant = [&](LVal& into) -> sqldb::Result<bool> {
    for (;;) {
      SQLDB_ASSIGN_OR_RETURN(bool more, lexer.Yylex(into));
      if (!more || into.Tp != kBlank) return more;
    }
  };
  auto offset = [&](const LVal& t) {
    return static_cast<std::size_t>(t.Text.data() - text.data());
  };

  std::vector<Rewrite> rewrites;
  std::size_t nextRewrite = 0;
  std::vector<bool> braces;  // one per open brace: true when it vanishes
  Splicer out(text, buffer);
  LVal t, word, after, call;
  for (;;) {
    SQLDB_ASSIGN_OR_RETURN(bool more, lexer.Yylex(t));
    if (!more) break;
    if (nextRewrite < rewrites.size() && rewrites[nextRewrite].at == offset(t)) {
      out.replace(t, rewrites[nextRewrite++].word);
      continue;
    }
    // Every other kind is written as it stands, but NULL in lower case.
    if (t.Tp == kNull) {
      out.replace(t, t.Value());
      continue;
    }
    if (t.Tp != kPlain) continue;
    if (t.Text == "{") {
      const std::size_t resume = lexer.mark();
      bool vanish = false;
      SQLDB_ASSIGN_OR_RETURN(bool hasWord, significant(word));
      if (hasWord && word.Tp == kPlain) {
        const auto keyword = std::find_if(std::begin(kKeywordEscapes), std::end(kKeywordEscapes),
                                          [&](const auto& e) { return isPlain(word, e.first); });
        if (isPlain(word, "escape") || isPlain(word, "call")) {
          vanish = true;
        } else if (keyword != std::end(kKeywordEscapes)) {
          vanish = true;
          rewrites.push_back({offset(word), keyword->second});
        } else if (isPlain(word, "fn")) {
          vanish = true;
          rewrites.push_back({offset(word), ""});
          SQLDB_ASSIGN_OR_RETURN(bool hasName, significant(after));
          if (hasName && isPlain(after, "database"))
            rewrites.push_back({offset(after), "cur_database"});
        } else if (word.Text == "?") {
          SQLDB_ASSIGN_OR_RETURN(bool hasEq, significant(after));
          if (hasEq && after.Tp == kPlain && after.Text == "=") {
            SQLDB_ASSIGN_OR_RETURN(bool hasCall, significant(call));
            if (hasCall && isPlain(call, "call")) {
              vanish = true;
              rewrites.push_back({offset(call), ""});
            }
          }
        }
      }
      lexer.rewind(resume);
      braces.push_back(vanish);
      if (vanish) out.replace(t, "");
      continue;
    }
    if (t.Text == "}") {
      if (!braces.empty() && braces.back()) out.replace(t, "");
      if (!braces.empty()) braces.pop_back();
      continue;
    }
    for (const std::string& k : keywordSet) {
      if (StringUtil::EqualsIgnoreCase(t.Text, k)) {
        out.replace(t, "\"" + StringUtil::processQuoteOfName(k, "\"") + "\"");
        break;
      }
    }
  }
  return std::move(out).finish();
}

sqldb::Result<std::string> escape(Lexer& lexer, std::string_view text,
                                  std::span<const std::string> keywords, bool backslashEscape) {
  std::string buffer;
  SQLDB_ASSIGN_OR_RETURN(std::string_view escaped,
                         escape(lexer, text, keywords, backslashEscape, buffer));
  if (escaped.data() == buffer.data()) return buffer;
  return std::string(escaped);
}

}  // namespace dm::sqltext
