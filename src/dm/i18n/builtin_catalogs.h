#pragma once
// The catalog texts built into the driver, in the catalog JSON form.

#include <string_view>

namespace dm::i18n {

extern const std::string_view kCatalogZhHans;  // every driver message, Simplified Chinese
extern const std::string_view kCatalogEnUS;    // every driver message, English
extern const std::string_view kCatalogZhHant;  // a handful of messages, Traditional Chinese

}  // namespace dm::i18n
