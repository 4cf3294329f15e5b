#include "dm/i18n/catalog_json.h"

#include <cstdint>
#include <fmt/core.h>

namespace dm::i18n {

namespace {

using sqldb::Error;
using sqldb::Result;

// A cursor over the catalog text. Every failure names the byte offset, so a
// hand-edited catalog can be fixed without guessing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<ParsedCatalog> catalog() {
    ParsedCatalog out;
    bool sawLanguage = false;
    bool sawMessages = false;
    SQLDB_RETURN_IF_ERROR(expect('{'));
    SQLDB_RETURN_IF_ERROR(members([&](const std::string& key) -> Result<void> {
      if (key == "language") {
        SQLDB_ASSIGN_OR_RETURN(out.language, string());
        sawLanguage = true;
        return sqldb::ok();
      }
      if (key == "messages") {
        sawMessages = true;
        return messages(out);
      }
      return skipValue();
    }));
    skipSpace();
    if (pos_ != text_.size()) return failAt("unexpected text after the catalog object");
    if (!sawLanguage) return sqldb::fail(Error("catalog: missing \"language\""));
    if (!sawMessages) return sqldb::fail(Error("catalog: missing \"messages\""));
    return out;
  }

 private:
  Result<void> messages(ParsedCatalog& out) {
    SQLDB_RETURN_IF_ERROR(expect('['));
    skipSpace();
    if (consume(']')) return sqldb::ok();
    for (;;) {
      SQLDB_RETURN_IF_ERROR(message(out));
      skipSpace();
      if (consume(']')) return sqldb::ok();
      SQLDB_RETURN_IF_ERROR(expect(','));
    }
  }

  Result<void> message(ParsedCatalog& out) {
    std::string id;
    std::string translation;
    bool sawId = false;
    bool sawTranslation = false;
    std::size_t start = pos_;
    SQLDB_RETURN_IF_ERROR(expect('{'));
    SQLDB_RETURN_IF_ERROR(members([&](const std::string& key) -> Result<void> {
      if (key == "id") {
        SQLDB_ASSIGN_OR_RETURN(id, string());
        sawId = true;
        return sqldb::ok();
      }
      if (key == "translation") {
        SQLDB_ASSIGN_OR_RETURN(translation, string());
        sawTranslation = true;
        return sqldb::ok();
      }
      return skipValue();
    }));
    if (!sawId || !sawTranslation) {
      return sqldb::fail(Error(fmt::format(
          "catalog: message at offset {} lacks \"id\" or \"translation\"", start)));
    }
    out.messages.emplace_back(std::move(id), std::move(translation));
    return sqldb::ok();
  }

  // Reads `"key": value` pairs up to the closing brace (the opening one is
  // already consumed); `onMember` reads each value.
  template <typename F>
  Result<void> members(F&& onMember) {
    skipSpace();
    if (consume('}')) return sqldb::ok();
    for (;;) {
      skipSpace();
      SQLDB_ASSIGN_OR_RETURN(std::string key, string());
      SQLDB_RETURN_IF_ERROR(expect(':'));
      skipSpace();
      SQLDB_RETURN_IF_ERROR(onMember(key));
      skipSpace();
      if (consume('}')) return sqldb::ok();
      SQLDB_RETURN_IF_ERROR(expect(','));
    }
  }

  Result<void> skipValue() {
    if (++depth_ > kMaxDepth) return failAt("nesting too deep");
    Result<void> r = skipValueInner();
    --depth_;
    return r;
  }

  Result<void> skipValueInner() {
    skipSpace();
    if (pos_ >= text_.size()) return failAt("unexpected end of text");
    char c = text_[pos_];
    if (c == '"') {
      SQLDB_RETURN_IF_ERROR(string());
      return sqldb::ok();
    }
    if (c == '{') {
      ++pos_;
      return members([&](const std::string&) { return skipValue(); });
    }
    if (c == '[') {
      ++pos_;
      skipSpace();
      if (consume(']')) return sqldb::ok();
      for (;;) {
        SQLDB_RETURN_IF_ERROR(skipValue());
        skipSpace();
        if (consume(']')) return sqldb::ok();
        SQLDB_RETURN_IF_ERROR(expect(','));
      }
    }
    // A number or a literal: consume its characters.
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      char d = text_[pos_];
      bool scalar = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || d == '-' ||
                    d == '+' || d == '.' || d == 'E';
      if (!scalar) break;
      ++pos_;
    }
    std::string_view word = text_.substr(start, pos_ - start);
    if (word.empty()) return failAt("unexpected character");
    bool literal = word == "true" || word == "false" || word == "null";
    bool number = (word[0] >= '0' && word[0] <= '9') || word[0] == '-';
    if (!literal && !number) {
      pos_ = start;
      return failAt("unexpected word");
    }
    return sqldb::ok();
  }

  Result<std::string> string() {
    skipSpace();
    if (!consume('"')) return failAt("expected a string");
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        --pos_;
        return failAt("control character in string");
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          SQLDB_ASSIGN_OR_RETURN(std::uint32_t cp, codePoint());
          appendUtf8(out, cp);
          break;
        }
        default:
          --pos_;
          return failAt("invalid escape");
      }
    }
    return failAt("unterminated string");
  }

  // The code point of a \u escape (the "\u" already consumed), joining a
  // surrogate pair into one code point.
  Result<std::uint32_t> codePoint() {
    SQLDB_ASSIGN_OR_RETURN(std::uint32_t hi, hex4());
    if (hi < 0xD800 || hi > 0xDFFF) return hi;
    if (hi > 0xDBFF) return failAt("lone low surrogate");
    if (text_.substr(pos_, 2) != "\\u") return failAt("lone high surrogate");
    pos_ += 2;
    SQLDB_ASSIGN_OR_RETURN(std::uint32_t lo, hex4());
    if (lo < 0xDC00 || lo > 0xDFFF) return failAt("bad low surrogate");
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }

  Result<std::uint32_t> hex4() {
    if (text_.size() - pos_ < 4) return failAt("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return failAt("bad hex digit in \\u escape");
    }
    pos_ += 4;
    return v;
  }

  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
            text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  Result<void> expect(char c) {
    skipSpace();
    if (consume(c)) return sqldb::ok();
    return failAt(fmt::format("expected '{}'", c));
  }

  std::unexpected<Error> failAt(std::string_view what) const {
    return sqldb::fail(Error(fmt::format("catalog: {} at offset {}", what, pos_)));
  }

  static constexpr int kMaxDepth = 64;
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<ParsedCatalog> parseCatalog(std::string_view text) { return Reader(text).catalog(); }

}  // namespace dm::i18n
