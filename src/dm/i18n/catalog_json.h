#pragma once
// Reader for the one JSON shape a message catalog has:
//   {"language": "<tag>", "messages": [{"id": "<id>", "translation": "<text>"}, ...]}
// Keys may come in any order; unknown keys and their values (of any JSON
// type) are skipped. The text must be JSON as RFC 8259 has it (UTF-8, no
// trailing commas); errors begin with "catalog: ". Internal to dm_i18n.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqldb/result.h"

namespace dm::i18n {

struct ParsedCatalog {
  std::string language;
  std::vector<std::pair<std::string, std::string>> messages;  // (id, translation)
};

sqldb::Result<ParsedCatalog> parseCatalog(std::string_view text);

}  // namespace dm::i18n
