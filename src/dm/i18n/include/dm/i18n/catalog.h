#pragma once
// The process-wide message catalog: (language tag, message id) -> text.
//
// Entries are only ever added or replaced, never removed. Lookups may run on
// any thread while another thread loads a catalog; a shared mutex guards the
// table, and lookups return copies so no reference outlives the lock.

#include <string>
#include <string_view>

#include "sqldb/result.h"

namespace dm::i18n {

// Parses one catalog text ({"language": tag, "messages": [{"id", "translation"}...]})
// and enters every pair under the catalog's language; a later entry with the
// same language and id replaces an earlier one. A malformed text enters
// nothing and returns an error naming what was wrong.
sqldb::Result<void> InitConfig(std::string_view catalogText);

// The text of `id` in the language `locale` selects (0 zh-Hans, 1 en-US,
// 2 zh-Hant); `id` itself, unchanged, when there is no such entry.
std::string Get(std::string_view id, int locale);

// Loads the built-in catalog of `locale` (0, 1 or 2); other values load
// nothing. Each built-in catalog is entered once per process, so entries
// that InitConfig placed over it later stay in place.
void loadBuiltinCatalog(int locale);

}  // namespace dm::i18n
