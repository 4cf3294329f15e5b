#include "sqlconvert/convertor/upsert.h"

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor/query_convert.h"

namespace sqlconvert::convertor {

void convertInsertExpr(mysql::Insert& insert) {
  insert.table.name = KeywordConvert(insert.table.name);
  for (auto& c : insert.columns) c = KeywordConvert(c);
  for (auto& row : insert.rows) {
    for (auto& v : row) convertExpr(v.get());
  }
  if (insert.select) convertQueryExpr(*insert.select);
}

// The MERGE renderings are not built yet: both report an error, so the
// caller takes its fallback path (the text is sent as patched or unchanged).
sqldb::Result<std::string> convertInsertToDm(mysql::Insert&, const std::vector<std::string>&,
                                             const std::vector<std::string>&) {
  return sqldb::fail(sqldb::Error("upsert translation is not available"));
}

sqldb::Result<std::string> convertInsertIgnoreToDm(mysql::Insert&, const std::vector<std::string>&,
                                                   const std::vector<std::string>&) {
  return sqldb::fail(sqldb::Error("upsert translation is not available"));
}

}  // namespace sqlconvert::convertor
