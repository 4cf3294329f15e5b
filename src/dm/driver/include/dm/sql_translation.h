#pragma once
// How a connection turns an application's MySQL-dialect text into the text
// it sends: the main translator, the patch table for texts the translator
// refuses, and (for prepared texts only) the fallback translator.
//
// The driver installs the project's translator and patch table when they are
// part of the build; a hook left empty counts as refusing every text (or, for
// the patches, as changing nothing), so texts go out as written.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqldb/result.h"

namespace dm {

// A key look-up bound to a connection: the key's column names of a table in
// a schema (as the statement names it; empty: the session's current schema).
using KeyLookupFn = std::function<sqldb::Result<std::vector<std::string>>(std::string_view schema,
                                                                          std::string_view table)>;

struct KeyLookups {
  KeyLookupFn primaryKey;  // ListTablePrimaryKey
  KeyLookupFn uniqueKey;   // ListTableUniqueKey
};

struct TranslatorHooks {
  // The translator entry: the translated text (possibly empty) or an error.
  std::function<sqldb::Result<std::string>(std::string_view sql, const KeyLookups& keys)> translate;
  // The textual patches for texts the translator refused (formatSpecialSQL):
  // (changed, text).
  std::function<std::pair<bool, std::string>(std::string_view sql)> formatSpecial;
  // The fallback translator: statement texts; an error is disregarded.
  std::function<sqldb::Result<std::vector<std::string>>(std::string_view sql,
                                                        const KeyLookups& keys)>
      fallback;
};

// Replaces the installed translators (process-wide).
void setTranslatorHooks(TranslatorHooks hooks);
// The translators of the build, installed at start-up.
TranslatorHooks defaultTranslatorHooks();

// The text a query without parameters sends: the translation, else the
// patched text when a patch applied, else the text unchanged.
std::string translateForQuery(std::string_view sql, const KeyLookups& keys);

// The text a prepare sends: as for a query, but when no patch applied the
// fallback translator's first text (the text unchanged when it gives none).
std::string translateForPrepare(std::string_view sql, const KeyLookups& keys);

}  // namespace dm
