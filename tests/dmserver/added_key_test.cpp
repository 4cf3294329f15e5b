// Keys added after a table was made (ALTER TABLE ... ADD CONSTRAINT), as the
// DDL translation writes a primary key: refused like DM refuses them, and
// reported by the catalogue where the key look-ups search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmserver/engine.h"
#include "engine_rows.h"
#include "sqlconvert/convertor/catalog_keys.h"

namespace dmserver {
namespace {

// PAIRS gets its key after two rows that share A but differ on B, so the key on (B, A) holds. DUPS
// repeats ID 1 and HOLES has a NULL ID, so keys on their ID columns must be refused.
constexpr const char* kTables = R"sql(
CREATE TABLE "S"."PAIRS" ("A" INT, "B" VARCHAR(10), "V" INT);
INSERT INTO "S"."PAIRS" VALUES (1, 'x', 1), (1, 'y', 2);
ALTER TABLE "S"."PAIRS" ADD CONSTRAINT "pk_s_pairs_b_a" PRIMARY KEY ("B", "A");
CREATE TABLE "S"."DUPS" ("ID" INT, "V" INT);
INSERT INTO "S"."DUPS" VALUES (1, 1), (1, 2);
CREATE TABLE "S"."HOLES" ("ID" INT, "V" INT);
INSERT INTO "S"."HOLES" VALUES (1, 1), (NULL, 2);
)sql";

class AddedKeyTest : public ::testing::Test {
 protected:
  // The ASSERT leaves SetUp early if the script fails, so a test never runs on a half-loaded
  // engine. The session's default schema is S, so bare table names resolve there.
  void SetUp() override {
    auto loaded = engine.load_script("S", kTables);
    ASSERT_TRUE(loaded) << loaded.error().line << ": " << loaded.error().text;
    session = std::make_unique<EngineSession>(engine, "S");
  }

  SimResult<Collect> run(std::string_view sql, std::vector<BindValue> args = {}) {
    return run_statement(*session, sql, std::move(args));
  }
  // The driver's own key look-up (the table and owner bound twice).
  std::vector<std::string> key(const char* query, const std::string& table) {
    // The bind order is table, owner, table, owner, because the query names each twice. Only the
    // first column of each row is kept, one key column per row.
    auto r = run(query, {BindValue::text(table), BindValue::text("S"), BindValue::text(table),
                         BindValue::text("S")});
    EXPECT_TRUE(r) << r.error().text;
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(row.at(0));
    return out;
  }
  std::vector<std::string> primary_key(const std::string& table) {
    return key(sqlconvert::convertor::kPrimaryKeyQuery, table);
  }
  // This returns -1 when the statement fails, so the caller's comparison fails too instead of
  // reading missing rows.
  std::int64_t count(const std::string& table) {
    auto r = run("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(r) << r.error().text;
    return r ? std::stoll(r->rows.at(0).at(0)) : -1;
  }

  Engine engine;
  std::unique_ptr<EngineSession> session;
};

TEST_F(AddedKeyTest, AddedPrimaryKeyIsReportedAsTheTablesPrimaryKey) {
  // The order is B then A, as the constraint lists them, not the table's column order.
  EXPECT_EQ(primary_key("PAIRS"), (std::vector<std::string>{"B", "A"}));
  auto constraint = run(
      "SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE FROM DBA_CONSTRAINTS WHERE TABLE_NAME = 'PAIRS'");
  ASSERT_TRUE(constraint);
  EXPECT_EQ(constraint->rows, (std::vector<std::vector<std::string>>{{"pk_s_pairs_b_a", "P"}}));
  // Not a unique key besides: the unique-key look-up passes it by.
  EXPECT_TRUE(key(sqlconvert::convertor::kUniqueKeyQuery, "PAIRS").empty());
  // The key's columns are reported NOT NULL ("N") once the key is added, while the non-key column
  // V stays nullable.
  auto nullable =
      run("SELECT COLUMN_NAME, NULLABLE FROM ALL_TAB_COLUMNS WHERE OWNER = 'S' AND TABLE_NAME = "
          "'PAIRS' ORDER BY COLUMN_ID");
  ASSERT_TRUE(nullable) << nullable.error().text;
  EXPECT_EQ(nullable->rows,
            (std::vector<std::vector<std::string>>{{"A", "N"}, {"B", "N"}, {"V", "Y"}}));
}

// Each statement would give PAIRS a second row with the same (B, A) or a NULL key column. A second
// primary key is refused as well. Each must fail with its own code.
TEST_F(AddedKeyTest, LaterRowsMeetTheKey) {
  struct Case {
    const char* sql;
    std::int32_t code;
  } cases[] = {
      {"INSERT INTO PAIRS VALUES (1, 'x', 9)", errc::kUniqueViolation},
      {"UPDATE PAIRS SET B = 'x' WHERE B = 'y'", errc::kUniqueViolation},
      {"INSERT INTO PAIRS VALUES (NULL, 'z', 9)", errc::kNotNullViolation},
      {"INSERT INTO PAIRS (B, V) VALUES ('z', 9)", errc::kNotNullViolation},
      {"UPDATE PAIRS SET A = NULL WHERE B = 'y'", errc::kNotNullViolation},
      {"ALTER TABLE PAIRS ADD CONSTRAINT PK2 PRIMARY KEY (V)", errc::kConstraint},
  };
  for (const Case& c : cases) {
    auto r = run(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().code, c.code) << c.sql << ": " << r.error().text;
  }
  // (2, 'x') differs from (1, 'x') on A, so it is allowed. V is outside the key, so it may become
  // NULL. Two loaded rows plus this one make 3.
  ASSERT_TRUE(run("INSERT INTO PAIRS VALUES (2, 'x', 3)"));
  ASSERT_TRUE(run("UPDATE PAIRS SET V = NULL WHERE A = 2"));
  EXPECT_EQ(count("PAIRS"), 3);
}

// Rows that break the key refuse it, and the refusal leaves the table as it
// was: no key reported, the rows writable as before.
TEST_F(AddedKeyTest, ExistingRowsThatBreakTheKeyRefuseIt) {
  struct Case {
    const char* sql;
    std::int32_t code;
    const char* table;
    const char* still_writable;
  } cases[] = {
      {"ALTER TABLE DUPS ADD CONSTRAINT PK_DUPS PRIMARY KEY (ID)", errc::kUniqueViolation, "DUPS",
       "INSERT INTO DUPS VALUES (1, 3)"},
      {"ALTER TABLE \"S\".\"HOLES\" ADD CONSTRAINT PK_HOLES PRIMARY KEY (ID)",
       errc::kNotNullViolation, "HOLES", "INSERT INTO HOLES VALUES (NULL, 3)"},
      {"ALTER TABLE DUPS ADD CONSTRAINT UQ_DUPS UNIQUE (ID)", errc::kUniqueViolation, "DUPS",
       "INSERT INTO DUPS VALUES (1, 4)"},
      {"ALTER TABLE PAIRS ADD CONSTRAINT UQ_NOSUCH UNIQUE (NOSUCH)", errc::kInvalidColumn, "PAIRS",
       "INSERT INTO PAIRS VALUES (5, 'x', 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = run(c.sql);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code) << r.error().text;
    // PAIRS keeps the key it had before the refused UNIQUE. DUPS and HOLES are left with none.
    EXPECT_EQ(primary_key(c.table),
              (std::string(c.table) == "PAIRS" ? std::vector<std::string>{"B", "A"}
                                               : std::vector<std::string>{}));
    // PAIRS has one index, its key's. A refused key must leave no index behind on DUPS or HOLES.
    auto indexes =
        run("SELECT INDEX_NAME FROM DBA_INDEXES WHERE TABLE_NAME = ?", {BindValue::text(c.table)});
    ASSERT_TRUE(indexes);
    EXPECT_EQ(indexes->rows.size(), std::string(c.table) == "PAIRS" ? 1u : 0u);
    // Each of these rows would break the refused key, so its success shows the key is not enforced
    // after the refusal.
    auto again = run(c.still_writable);
    EXPECT_TRUE(again) << again.error().text;
  }
}

// A loaded script refuses the key like a session does, at its line.
TEST(AddedKeyScript, RefusalNamesItsLine) {
  Engine engine;
  auto r = engine.load_script(
      "S",
      "CREATE TABLE T (ID INT);\nINSERT INTO T VALUES (1), (1);\n"
      "ALTER TABLE T ADD CONSTRAINT PK_T PRIMARY KEY (ID);\nINSERT INTO T VALUES (2);\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().code, errc::kUniqueViolation);
}

TEST_F(AddedKeyTest, AddedUniqueKeyTakesNullsButNoDuplicates) {
  // The UNIQUE is accepted although HOLES holds a NULL ID, because a unique key takes NULLs,
  // unlike a primary key.
  ASSERT_TRUE(run("ALTER TABLE HOLES ADD CONSTRAINT UNQ_HOLES_ID UNIQUE (ID)"));
  EXPECT_EQ(key(sqlconvert::convertor::kUniqueKeyQuery, "HOLES"), std::vector<std::string>{"ID"});
  EXPECT_TRUE(primary_key("HOLES").empty());
  EXPECT_TRUE(run("INSERT INTO HOLES VALUES (NULL, 3)"));
  auto dup = run("INSERT INTO HOLES VALUES (1, 4)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().code, errc::kUniqueViolation);
  // A key on a table of another schema, named with its schema.
  ASSERT_TRUE(engine.load_script("OTHER", "CREATE TABLE T (ID INT NOT NULL);"));
  ASSERT_TRUE(run("ALTER TABLE OTHER.T ADD CONSTRAINT PK_OTHER_T PRIMARY KEY (ID)"));
  // The key look-up is bound with OTHER as the owner, so it finds the key in that schema and not
  // in S.
  auto other = run(sqlconvert::convertor::kPrimaryKeyQuery,
                   {BindValue::text("T"), BindValue::text("OTHER"), BindValue::text("T"),
                    BindValue::text("OTHER")});
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_EQ(other->rows, (std::vector<std::vector<std::string>>{{"ID"}}));
}

}  // namespace
}  // namespace dmserver
