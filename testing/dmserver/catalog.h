#pragma once
// The DM catalogue objects dmsim offers, as SQLite temporary views over
// SQLite's own catalogue.
//
// Views (columns): ALL_TABLES (OWNER, TABLE_NAME), ALL_VIEWS (OWNER,
// VIEW_NAME, TEXT), USER_TABLES (TABLE_NAME), DBA_CONSTRAINTS (OWNER,
// CONSTRAINT_NAME, CONSTRAINT_TYPE 'P' or 'U', TABLE_NAME), DBA_CONS_COLUMNS
// (OWNER, CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, POSITION), DBA_INDEXES
// (OWNER, INDEX_NAME, TABLE_OWNER, TABLE_NAME, UNIQUENESS 'UNIQUE' or
// 'NONUNIQUE'), DBA_IND_COLUMNS (INDEX_OWNER, INDEX_NAME, TABLE_OWNER,
// TABLE_NAME, COLUMN_NAME, COLUMN_POSITION), ALL_TAB_COLUMNS (OWNER,
// TABLE_NAME, COLUMN_NAME, COLUMN_ID, NULLABLE 'Y' or 'N') and DUAL (DUMMY).
// A primary key made with its table is named "PK_" followed by the table's
// name; one added later (added_key.h) keeps its own. The views
// report DM names, not the store names SQLite holds (store_name.h), so each
// connection needs the DM_NAME function registered before the views.

#include <string>
#include <vector>

namespace dmserver {

struct SchemaAlias {
  std::string name;   // the DM schema (owner) name
  std::string alias;  // the SQLite database holding it in this connection (a store name)
};

// CREATE TEMP VIEW statements for a connection that holds `schemas`;
// USER_TABLES lists the tables of schema `user` (empty when it has none).
std::vector<std::string> catalog_view_statements(const std::vector<SchemaAlias>& schemas,
                                                 const std::string& user);

}  // namespace dmserver
