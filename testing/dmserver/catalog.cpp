#include "catalog.h"

#include <functional>

#include "added_key.h"
#include "sql_text.h"

namespace dmserver {
namespace {

using PerSchema = std::function<std::string(const std::string& owner, const std::string& db,
                                            const std::string& db_literal)>;

std::string union_all(const std::vector<SchemaAlias>& schemas, const PerSchema& part) {
  std::string out;
  for (const SchemaAlias& s : schemas) {
    if (!out.empty()) out += " UNION ALL ";
    out += part(sql_literal(s.name), sql_identifier(s.alias), sql_literal(s.alias));
  }
  return out;
}

// No store name begins with "sqlite_" (store_name.h), so this leaves out
// exactly SQLite's own tables.
const char* kUserTable = "m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

// A primary key added after its table was made is a unique index whose
// name carries a prefix (added_key.h); the views name it without.
const std::string kAddedPrimary = sql_literal(std::string(kAddedPrimaryKeyPrefix) + "*");
// substr is 1-based, so for the three-character prefix it starts at 4: an index "pk:X" is reported
// as DM_NAME of "X".
const std::string kIndexName =
    "DM_NAME(CASE WHEN il.name GLOB " + kAddedPrimary + " THEN substr(il.name, " +
    std::to_string(kAddedPrimaryKeyPrefix.size() + 1) + ") ELSE il.name END)";

}  // namespace

// USER_TABLES and DUAL are single SELECTs; the other views go through union_all.
std::vector<std::string> catalog_view_statements(const std::vector<SchemaAlias>& schemas,
                                                 const std::string& user) {
  std::vector<std::string> out;
  auto view = [&](const char* name, const std::string& body) {
    out.push_back(std::string("CREATE TEMP VIEW ") + name + " AS " + body);
  };
  view("ALL_TABLES", union_all(schemas, [](auto& owner, auto& db, auto&) {
         return "SELECT " + owner + " AS OWNER, DM_NAME(m.name) AS TABLE_NAME FROM " + db +
                ".sqlite_master m WHERE " + kUserTable;
       }));
  view("ALL_VIEWS", union_all(schemas, [](auto& owner, auto& db, auto&) {
         return "SELECT " + owner +
                " AS OWNER, DM_NAME(m.name) AS VIEW_NAME, m.sql AS TEXT "
                "FROM " +
                db + ".sqlite_master m WHERE m.type = 'view'";
       }));
  // Only the schema named exactly `user` feeds USER_TABLES; were several to match, the last would
  // win.
  std::string user_tables;
  for (const SchemaAlias& s : schemas) {
    if (s.name != user) continue;
    user_tables = "SELECT DM_NAME(m.name) AS TABLE_NAME FROM " + sql_identifier(s.alias) +
                  ".sqlite_master m WHERE " + kUserTable;
  }
  // With no such schema, the view still has its TABLE_NAME column but yields no rows.
  if (user_tables.empty()) user_tables = "SELECT NULL AS TABLE_NAME WHERE 0";
  view("USER_TABLES", user_tables);

  // Three parts. Keys declared with the table are named PK_ plus the table. Every other unique
  // index, except the added primary keys, appears as 'U'. The added primary keys appear as 'P'
  // under their unprefixed names.
  view("DBA_CONSTRAINTS", union_all(schemas, [](auto& owner, auto& db, auto& dbl) {
         return "SELECT " + owner +
                " AS OWNER, 'PK_' || DM_NAME(m.name) AS CONSTRAINT_NAME, "
                "'P' AS CONSTRAINT_TYPE, DM_NAME(m.name) AS TABLE_NAME FROM " +
                db + ".sqlite_master m WHERE " + kUserTable +
                " AND EXISTS (SELECT 1 FROM pragma_table_info(m.name, " + dbl +
                ") p WHERE p.pk > 0) UNION ALL SELECT " + owner +
                ", DM_NAME(il.name), 'U', DM_NAME(m.name) FROM " + db +
                ".sqlite_master m, pragma_index_list(m.name, " + dbl + ") il WHERE " + kUserTable +
                " AND il.\"unique\" = 1 AND il.origin <> 'pk' AND il.name NOT GLOB " +
                kAddedPrimary + " UNION ALL SELECT " + owner + ", " + kIndexName +
                ", 'P', DM_NAME(m.name) FROM " + db +
                ".sqlite_master m, pragma_index_list(m.name, " + dbl + ") il WHERE " + kUserTable +
                " AND il.name GLOB " + kAddedPrimary;
       }));
  // Declared key columns take their position from pk. Columns of unique indexes, added primary
  // keys included, take seqno + 1 so positions start at 1.
  view("DBA_CONS_COLUMNS", union_all(schemas, [](auto& owner, auto& db, auto& dbl) {
         return "SELECT " + owner +
                " AS OWNER, 'PK_' || DM_NAME(m.name) AS CONSTRAINT_NAME, "
                "DM_NAME(m.name) AS TABLE_NAME, DM_NAME(p.name) AS COLUMN_NAME, p.pk AS POSITION "
                "FROM " +
                db + ".sqlite_master m, pragma_table_info(m.name, " + dbl + ") p WHERE " +
                kUserTable + " AND p.pk > 0 UNION ALL SELECT " + owner + ", " + kIndexName +
                ", DM_NAME(m.name), DM_NAME(ii.name), ii.seqno + 1 FROM " + db +
                ".sqlite_master m, pragma_index_list(m.name, " + dbl +
                ") il, pragma_index_info(il.name, " + dbl + ") ii WHERE " + kUserTable +
                " AND il.\"unique\" = 1 AND il.origin <> 'pk'";
       }));
  view("DBA_INDEXES", union_all(schemas, [](auto& owner, auto& db, auto& dbl) {
         return "SELECT " + owner + " AS OWNER, " + kIndexName + " AS INDEX_NAME, " + owner +
                " AS TABLE_OWNER, DM_NAME(m.name) AS TABLE_NAME, CASE WHEN il.\"unique\" = 1 THEN "
                "'UNIQUE' ELSE 'NONUNIQUE' END AS UNIQUENESS FROM " +
                db + ".sqlite_master m, pragma_index_list(m.name, " + dbl + ") il WHERE " +
                kUserTable;
       }));
  view("DBA_IND_COLUMNS", union_all(schemas, [](auto& owner, auto& db, auto& dbl) {
         return "SELECT " + owner + " AS INDEX_OWNER, " + kIndexName + " AS INDEX_NAME, " + owner +
                " AS TABLE_OWNER, DM_NAME(m.name) AS TABLE_NAME, DM_NAME(ii.name) AS COLUMN_NAME, "
                "ii.seqno + 1 AS COLUMN_POSITION FROM " +
                db + ".sqlite_master m, pragma_index_list(m.name, " + dbl +
                ") il, pragma_index_info(il.name, " + dbl + ") ii WHERE " + kUserTable;
       }));
  // A column of a primary key is NOT NULL, whichever way the key was made.
  view("ALL_TAB_COLUMNS", union_all(schemas, [](auto& owner, auto& db, auto& dbl) {
         // COLUMN_ID is cid + 1, so columns number from 1 in declaration order. The EXISTS looks
         // through the table's prefixed indexes for this column's name.
         return "SELECT " + owner +
                " AS OWNER, DM_NAME(m.name) AS TABLE_NAME, DM_NAME(p.name) AS COLUMN_NAME, "
                "p.cid + 1 AS COLUMN_ID, CASE WHEN p.\"notnull\" = 1 OR p.pk > 0 OR EXISTS "
                "(SELECT 1 FROM pragma_index_list(m.name, " +
                dbl + ") il, pragma_index_info(il.name, " + dbl + ") ii WHERE il.name GLOB " +
                kAddedPrimary + " AND ii.name = p.name) THEN 'N' ELSE 'Y' END AS NULLABLE FROM " +
                db + ".sqlite_master m, pragma_table_info(m.name, " + dbl + ") p WHERE " +
                kUserTable;
       }));
  // DUAL has exactly one row.
  view("DUAL", "SELECT 'X' AS DUMMY");
  return out;
}

}  // namespace dmserver
