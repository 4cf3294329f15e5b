// The DDL translation over real schemas: every CREATE TABLE either
// translates into a script that accounts for each column, key, comment and
// ON UPDATE column, or fails only on a column type DM has no mapping for.
// The zabbix patches' ALTER TABLE and CREATE INDEX go through the fallback.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor2/converter.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert {
namespace {

// The whole file is read as bytes. A missing file gives an empty string, not an error.
std::string readCorpus(const std::string& name) {
  std::ifstream in(std::string(SQLCONVERT_CORPUS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An exact, case-sensitive match against MySQL large-object and JSON type names. Indexes over such
// columns are left out of the checks.
bool isMedia(const std::string& type) {
  for (const char* m :
       {"longtext", "text", "tinyblob", "blob", "mediumblob", "mediumtext", "longblob", "json"}) {
    if (type == m) return true;
  }
  return false;
}

// Checks that the script names every part of the table in its DM form.
void expectAccountedFor(const mysql::CreateTable& ct, const std::string& script) {
  using convertor::KeywordConvert;
  // Every expected piece of the script uses this DM form of the table name, with or without a
  // schema. The script's sections are separated by "-- split line" lines.
  const std::string table = convertor::fullTableName(ct.table.schema, ct.table.name);
  EXPECT_TRUE(script.starts_with("-- split line\nCREATE TABLE " + table + " (\n")) << script;
  std::map<std::string, std::string> types;
  for (const auto& col : ct.columns) {
    types[mysql::to_lower(col->name)] = col->type.name;
    // Each column must open a line of the column list, as its KeywordConvert name followed by a
    // blank.
    EXPECT_NE(script.find("\n" + KeywordConvert(col->name) + " "), std::string::npos) << col->name;
    if (col->option(mysql::ColumnOptionKind::comment) != nullptr) {
      EXPECT_NE(
          script.find("COMMENT ON COLUMN " + table + "." + KeywordConvert(col->name) + " IS '"),
          std::string::npos)
          << col->name;
    }
    // An ON UPDATE column is expected to be kept by a trigger that assigns SYSTIMESTAMP to the new
    // row's column.
    if (col->option(mysql::ColumnOptionKind::on_update)) {
      EXPECT_NE(script.find(":NEW." + KeywordConvert(col->name) + " :=SYSTIMESTAMP;"),
                std::string::npos);
    }
  }
  for (const auto& idx : ct.indexes) {
    bool media = false;
    std::string cols;
    for (const auto& c : idx->columns) {
      // Types are looked up by the lower-cased column name. An index column missing from the table
      // maps to an empty type, which does not count as media.
      media = media || isMedia(types[mysql::to_lower(c.name)]);
      cols += (cols.empty() ? "" : ", ") + KeywordConvert(c.name);
    }
    // CHECK constraints are skipped. A primary key must appear as a PRIMARY KEY clause that closes
    // its section, and any other index as an ON table(columns) clause that closes its section.
    if (media || idx->kind == mysql::IndexKind::check) continue;
    if (idx->kind == mysql::IndexKind::primary) {
      EXPECT_NE(script.find("PRIMARY KEY (" + cols + ");\n-- split line\n"), std::string::npos)
          << cols;
    } else {
      EXPECT_NE(script.find(" ON " + table + "(" + cols + ");\n-- split line\n"), std::string::npos)
          << cols;
    }
  }
  for (const auto& o : ct.options) {
    if (o.key == "comment") {
      EXPECT_NE(script.find("COMMENT ON TABLE " + table + " IS '"), std::string::npos);
    }
  }
}

TEST(CorpusDdl, CreateTablesOfRealSchemas) {
  // Key lookups always answer with no keys, so nothing in the translation can depend on a table's
  // keys.
  auto none = [](const std::string&) -> sqldb::Result<std::vector<std::string>> {
    return std::vector<std::string>{};
  };
  for (const char* file : {"sakila-schema.sql", "sakila-mv-schema.sql", "employees.sql"}) {
    SCOPED_TRACE(file);
    std::string text = readCorpus(file);
    ASSERT_FALSE(text.empty());
    auto stmts = mysql::parse_all(text);
    ASSERT_TRUE(stmts) << stmts.error().text();
    int tables = 0, translated = 0, unmapped = 0;
    for (const auto& s : *stmts) {
      if (s->kind != mysql::NodeKind::create_table) continue;
      ++tables;
      SCOPED_TRACE(s->source.substr(0, 60));
      // The translator is given each statement's source text, not its parsed tree.
      auto out = convertor::DM(s->source, none, none).Exec();
      if (!out) {
        // Only a type DM has no mapping for (geometry) may stop a table.
        EXPECT_NE(out.error().text().find("mapping was not found"), std::string::npos)
            << out.error().text();
        ++unmapped;
        continue;
      }
      ++translated;
      expectAccountedFor(static_cast<const mysql::CreateTable&>(*s), *out);
    }
    std::printf("%s: %d CREATE TABLE, %d translated, %d with an unmapped column type\n", file,
                tables, translated, unmapped);
    EXPECT_GT(tables, 0);
    // At most one CREATE TABLE per file may stop on an unmapped column type.
    EXPECT_GE(translated, tables - 1);
  }
}

TEST(CorpusDdl, ZabbixAlterAndCreateIndexThroughTheFallback) {
  std::string text = readCorpus("zabbix-upgrade-patches.sql");
  auto stmts = mysql::parse_all(text);
  ASSERT_TRUE(stmts) << stmts.error().text();
  convertor2::Converter conv;
  int alters = 0, indexes = 0, converted = 0, passed_over = 0;
  for (const auto& s : *stmts) {
    if (s->kind != mysql::NodeKind::alter_table && s->kind != mysql::NodeKind::create_index)
      continue;
    (s->kind == mysql::NodeKind::alter_table ? alters : indexes)++;
    SCOPED_TRACE(s->source);
    // Each ALTER TABLE or CREATE INDEX must come back as exactly one text. A text equal to the
    // source counts as passed over, not converted.
    auto out = conv.Convert(s->source);
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(out->size(), 1u);
    if (out->front() == s->source) {
      ++passed_over;
      continue;
    }
    ++converted;
    const std::string& t = out->front();
    // A converted text must keep no MySQL varchar(, column comment or unsigned.
    EXPECT_EQ(t.find("varchar("), std::string::npos) << t;
    EXPECT_EQ(t.find(" comment "), std::string::npos) << t;
    EXPECT_EQ(t.find(" unsigned"), std::string::npos) << t;
    if (s->kind == mysql::NodeKind::create_index) {
      EXPECT_TRUE(t.starts_with("create index if not exists ") ||
                  t.starts_with("create unique index if not exists "))
          << t;
    }
  }
  std::printf(
      "zabbix-upgrade-patches.sql: %d ALTER TABLE, %d CREATE INDEX, %d converted, %d passed over\n",
      alters, indexes, converted, passed_over);
  EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace sqlconvert
