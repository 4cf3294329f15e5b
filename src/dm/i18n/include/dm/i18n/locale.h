#pragma once
// The process-wide language of the driver's messages.
//
// `Locale` is read by every error as it is turned into text and written only
// while a connector is being created (under the driver's connector-creation
// lock). It is atomic so that readers on other threads see either the old or
// the new language, never a torn value.

#include <atomic>
#include <string_view>

namespace dm::i18n {

inline constexpr int LANGUAGE_CN = 0;      // Simplified Chinese, the starting value
inline constexpr int LANGUAGE_EN = 1;      // English
inline constexpr int LANGUAGE_CNT_HK = 2;  // Traditional Chinese (not selectable by configuration)

extern std::atomic<int> Locale;

// "cn" (any case) selects Simplified Chinese, "en" (any case) English; any
// other value leaves `Locale` unchanged.
void parseLanguage(std::string_view value);

// The language tag of a locale value ("zh-Hans", "en-US", "zh-Hant"), or an
// empty view for an unknown value.
std::string_view languageTag(int locale);

}  // namespace dm::i18n
