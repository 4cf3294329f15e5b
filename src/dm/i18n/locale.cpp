/*
 * Holds the process-wide message language, switched by a case-insensitive match of "cn" or "en",
 * and maps each locale value to the tag that catalogs file their messages under.
 */
#include "dm/i18n/locale.h"

#include <cctype>

namespace dm::i18n {

std::atomic<int> Locale{LANGUAGE_CN};

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void parseLanguage(std::string_view value) {
  if (equalsIgnoreCase(value, "cn")) {
    Locale.store(LANGUAGE_CN);
  } else if (equalsIgnoreCase(value, "en")) {
    Locale.store(LANGUAGE_EN);
  }
}

std::string_view languageTag(int locale) {
  switch (locale) {
    case LANGUAGE_CN: return "zh-Hans";
    case LANGUAGE_EN: return "en-US";
    case LANGUAGE_CNT_HK: return "zh-Hant";
    // With this empty tag, Get returns the message id untranslated.
    default: return {};
  }
}

}  // namespace dm::i18n
