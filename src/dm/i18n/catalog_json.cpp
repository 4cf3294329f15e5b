#include "dm/i18n/catalog_json.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

namespace dm::i18n {

namespace {

using nlohmann::json;
using sqldb::Error;
using sqldb::Result;

// Catalogs are flat; anything nested deeper than this is not one, and
// refusing it early bounds the work a hostile text can cause.
constexpr int kMaxDepth = 64;

std::unexpected<Error> bad(std::string_view what) {
  return sqldb::fail(Error(fmt::format("catalog: {}", what)));
}

// The string member `key` of `object`; nullptr when missing or not a string.
const std::string* stringMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

Result<ParsedCatalog> parseCatalog(std::string_view text) {
  json doc;
  bool tooDeep = false;
  try {
    doc = json::parse(text, [&](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) tooDeep = true;
      return !tooDeep;
    });
  } catch (const json::exception& e) {
    // The library's message names the line and column of the fault.
    return bad(e.what());
  }
  if (tooDeep) return bad(fmt::format("nesting deeper than {}", kMaxDepth));
  if (!doc.is_object()) return bad("the text is not a JSON object");

  ParsedCatalog out;
  const std::string* language = stringMember(doc, "language");
  if (language == nullptr) return bad("missing \"language\" text");
  out.language = *language;
  auto messages = doc.find("messages");
  if (messages == doc.end() || !messages->is_array()) return bad("missing \"messages\" array");
  out.messages.reserve(messages->size());
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const json& m = (*messages)[i];
    const std::string* id = m.is_object() ? stringMember(m, "id") : nullptr;
    const std::string* translation = m.is_object() ? stringMember(m, "translation") : nullptr;
    if (id == nullptr || translation == nullptr)
      return bad(fmt::format("message {} lacks \"id\" or \"translation\" text", i));
    out.messages.emplace_back(*id, *translation);
  }
  return out;
}

}  // namespace dm::i18n
