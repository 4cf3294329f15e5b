// Fuzz target over the message-catalog reader: whatever the text, reading
// either yields a catalog or fails with an error that begins "catalog: ",
// and a catalog written back out as JSON reads again as the same catalog.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dm/i18n/catalog_json.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// g++'s comparison tracing also reports floating-point comparisons (the
// JSON library's number handling), for which libFuzzer has no hook.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = dm::i18n::parseCatalog(text);
  if (!parsed) {
    check(parsed.error().text().starts_with("catalog: "));
    return 0;
  }
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& [id, translation] : parsed->messages)
    messages.push_back({{"id", id}, {"translation", translation}});
  std::string again = nlohmann::json{{"language", parsed->language}, {"messages", messages}}.dump();
  auto reread = dm::i18n::parseCatalog(again);
  check(reread.has_value());
  check(reread->language == parsed->language && reread->messages == parsed->messages);
  return 0;
}
