#pragma once
// Small ASCII text helpers shared by the configuration readers. Internal to
// dm_config.

#include <string>
#include <string_view>

namespace dm::config {

// Removes leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view trimSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);
// Both sides upper-cased and compared exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// A non-empty text of ASCII digits only.
bool isDigits(std::string_view s);

}  // namespace dm::config
