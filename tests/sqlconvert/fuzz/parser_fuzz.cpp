// Fuzz target over parse-and-print: whatever the text, the parser either
// yields statements or fails with a positioned error, never crashes or
// hangs; and every statement it reads prints to a text that reads back to
// the same print (a round-trip mismatch aborts).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sqlconvert::mysql;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Parser parser(text);
  for (int i = 0; i < 64; ++i) {
    auto r = parser.next();
    if (!r) {
      if (r.error().as<ParseErrorInfo>() == nullptr) std::abort();
      continue;
    }
    if (!*r) break;
    const Statement& s = **r;
    if (s.kind == NodeKind::other || s.kind == NodeKind::show) continue;
    std::string once = print(s, mysql_settings());
    auto again = parse_all(once);
    if (!again || again->size() != 1) std::abort();
    if (print(*again->front(), mysql_settings()) != once) std::abort();
  }
  return 0;
}
