#include "dm/i18n/catalog.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "dm/i18n/builtin_catalogs.h"
#include "dm/i18n/catalog_json.h"
#include "dm/i18n/locale.h"

namespace dm::i18n {

namespace {

// Transparent hashing so lookups by string_view allocate nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Messages = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct Catalog {
  std::shared_mutex mu;
  std::map<std::string, Messages, std::less<>> byLanguage;  // guarded by mu
};

Catalog& catalog() {
  static Catalog* c = new Catalog();  // never destroyed: errors may be shown during exit
  return *c;
}

}  // namespace

sqldb::Result<void> InitConfig(std::string_view catalogText) {
  SQLDB_ASSIGN_OR_RETURN(ParsedCatalog parsed, parseCatalog(catalogText));
  Catalog& c = catalog();
  std::unique_lock lock(c.mu);
  Messages& messages = c.byLanguage[parsed.language];
  for (auto& [id, translation] : parsed.messages) {
    messages.insert_or_assign(std::move(id), std::move(translation));
  }
  return sqldb::ok();
}

std::string Get(std::string_view id, int locale) {
  std::string_view tag = languageTag(locale);
  if (tag.empty()) return std::string(id);
  Catalog& c = catalog();
  std::shared_lock lock(c.mu);
  auto lang = c.byLanguage.find(tag);
  if (lang == c.byLanguage.end()) return std::string(id);
  auto it = lang->second.find(id);
  if (it == lang->second.end()) return std::string(id);
  return it->second;
}

void loadBuiltinCatalog(int locale) {
  // Every connector creation asks for the current language's catalog; parse
  // each built-in text once.
  static std::atomic<bool> loaded[3];
  if (locale < 0 || locale > 2 || loaded[locale].load(std::memory_order_acquire)) return;
  std::string_view text;
  switch (locale) {
    case LANGUAGE_CN: text = kCatalogZhHans; break;
    case LANGUAGE_EN: text = kCatalogEnUS; break;
    case LANGUAGE_CNT_HK: text = kCatalogZhHant; break;
    default: return;
  }
  // The built-in texts are part of the program and known to be well formed;
  // the tests parse every one of them.
  if (InitConfig(text)) loaded[locale].store(true, std::memory_order_release);
}

}  // namespace dm::i18n
