// Lexer, escape processing and constant lifting over arbitrary text. The
// first byte chooses the backslash mode and whether keywords are given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dm/sqltext/const_lifting.h"
#include "dm/sqltext/escape.h"
#include "dm/sqltext/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool backslash = (data[0] & 1) != 0;
  const bool keywords = (data[0] & 2) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static dm::sqltext::Lexer lexer;  // reused, as a connection reuses its own

  std::vector<dm::sqltext::LVal> tokens;
  if (lexer.lex(text, backslash, tokens)) {
    // The tokens cover the text exactly, in order.
    std::size_t at = 0;
    for (const auto& t : tokens) {
      if (t.Text.data() != text.data() + at || t.Text.empty()) __builtin_trap();
      at += t.Text.size();
    }
    if (at != text.size()) __builtin_trap();
  }

  // The count of surely lifted constants promises no more than a walk
  // token by token finds before anything else comes.
  const std::size_t maxString = data[0] >> 4;
  std::size_t sure = 0;
  lexer.reset(text, backslash);
  dm::sqltext::LVal t;
  for (;;) {
    auto more = lexer.nextConstant(t);
    if (!more || !*more) break;
    if (t.Tp == dm::sqltext::kNull || (t.Tp == dm::sqltext::kInteger && t.Text.size() <= 18)) {
      ++sure;
    } else if (t.Tp == dm::sqltext::kString) {
      sure += t.exact && t.Value().size() <= maxString;
    } else if (t.Tp != dm::sqltext::kHexInteger) {
      break;
    }
  }
  lexer.reset(text, backslash);
  if (lexer.countSureConstants(sure + 1, maxString)) __builtin_trap();
  if (lexer.mark() != 0) __builtin_trap();

  // The rooms are kept from input to input, as a connection keeps them.
  static std::string escapedRoom, liftedRoom;
  static const std::vector<std::string> words = {"level", "size"};
  auto escaped =
      dm::sqltext::escape(lexer, text, keywords ? std::span(words) : std::span<const std::string>(),
                          backslash, escapedRoom);
  // Without escapes or keywords to rewrite, the text comes back itself.
  if (escaped && !keywords && text.find('{') == std::string_view::npos &&
      escaped->data() != text.data())
    __builtin_trap();

  dm::session::OptParameters params;
  auto lifted = dm::sqltext::execOpt(lexer, text, params, "UTF-8", nullptr, backslash, liftedRoom);
  if (lifted) {
    std::size_t markers = 0;
    for (char c : *lifted) markers += c == '?';
    if (markers < params.size()) __builtin_trap();
    // A text is copied only when a constant left it.
    if (params.empty() != (lifted->data() == text.data())) __builtin_trap();
  }
  return 0;
}
