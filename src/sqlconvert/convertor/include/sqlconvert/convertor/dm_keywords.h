#pragma once
// The DM reserved words and the identifier rules built on them.
//
// A name that DM reserves must be written in double quotes. Membership is
// tested on the upper-case form of a name; a name that is not a member is
// always returned exactly as written.

#include <string>
#include <string_view>
#include <unordered_set>

#include "sqlconvert/mysql/expr.h"

namespace sqlconvert::convertor {

// The 719 words, upper case; built once, read-only afterwards.
const std::unordered_set<std::string_view>& dmKeywords();

// True when the upper-case form of `name` is a DM reserved word.
bool isDmKeyword(std::string_view name);

// Reserved: the name in double quotes, case kept ("Key" -> "\"Key\"").
// A name that cannot stand bare ("my col") is double-quoted as written too,
// one already in double quotes is kept, and any other name is returned as is.
std::string KeywordConvert(std::string_view name);

// Reserved: the lower-cased name in double quotes ("KEY" -> "\"key\"");
// otherwise as KeywordConvert.
std::string KeywordConvertToLower(std::string_view name);

// KeywordConvert(table), or KeywordConvert(schema) + "." + KeywordConvert(table).
std::string fullTableName(std::string_view schema, std::string_view table);

// In place: the column name and the name of its table qualifier pass through
// KeywordConvertToLower; a schema qualifier is left alone.
void convertColName(mysql::ColumnRef& column);

}  // namespace sqlconvert::convertor
