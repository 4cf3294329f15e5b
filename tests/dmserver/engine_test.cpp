// The SQLite side of dmsim: names, markers, catalogue views and errors, run
// in-process without any wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dmserver/column_type.h"
#include "dmserver/engine.h"
#include "dmserver/sql_text.h"
#include "dmserver/store_name.h"
#include "engine_rows.h"
#include "dm/types/type_code.h"

namespace dmserver {
namespace {

// The PROJECT schema every EngineTest starts from. Later tests rely on several of its details:
// "MixedCase" declares its key as (b, a), unlike its column order. Items has no primary key but
// has a unique index in (sku, code) order. The view is not a table, and orders holds exactly three
// rows.
constexpr const char* kScript = R"sql(
create table orders (id int primary key, name varchar(20), qty bigint);
create table "MixedCase" (a int, b int, primary key (b, a));
create table items (code char(4), sku varchar(10), note text);
create unique index unq_items_sku on items (sku, code);
create index idx_items_note on items (note);
create view v_orders as select id from orders;
insert into orders values (1, 'a', 10), (2, 'b', 20), (3, 'c', 30);
)sql";

// Each test gets a fresh Engine with schemas SYSDBA, PROJECT and OTHER, and one session whose user
// and starting schema are SYSDBA.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SYSDBA is created empty, so the default session's user owns no table;
    // UserTablesFollowTheSessionUser counts on that.
    ASSERT_TRUE(engine.create_schema("SYSDBA"));
    auto loaded = engine.load_script("PROJECT", kScript);
    ASSERT_TRUE(loaded) << loaded.error().text;
    // OTHER's t1 stays empty, so a count of 0 against 2 shows which t1 an unqualified name reached
    // in SetSchemaChangesNameResolution.
    ASSERT_TRUE(engine.load_script("OTHER", "create table t1 (x int);"));
    // The session starts in SYSDBA, so tests that use PROJECT tables unqualified first run "set
    // schema PROJECT".
    session = std::make_unique<EngineSession>(engine, "SYSDBA");
  }

  // run_statement writes the outcome only after a successful execute, so after a failed run `last`
  // still holds the previous statement's kind and update_count.
  SimResult<Collect> run(std::string_view sql, std::vector<BindValue> args = {}) {
    return run_statement(*session, sql, std::move(args), &last);
  }

  // Members are destroyed in reverse order, so the session goes before the engine it was built on.
  Engine engine;
  std::unique_ptr<EngineSession> session;
  ExecOutcome last;
};

TEST_F(EngineTest, ListsTablesAndViewsOfAnOwner) {
  // Order is by byte value: "ITEMS" < "MixedCase" because 'I' < 'M', and "MixedCase" < "ORDERS"
  // because 'M' < 'O'.
  auto tables = run("select TABLE_NAME from ALL_TABLES where OWNER = :v1 order by TABLE_NAME asc",
                    {BindValue::text("PROJECT")});
  ASSERT_TRUE(tables) << tables.error().text;
  // Unquoted names are stored in upper case, quoted ones as written; views
  // are not tables.
  EXPECT_EQ(tables->first_column(), (std::vector<std::string>{"ITEMS", "MixedCase", "ORDERS"}));
  // Catalogue columns are described with DM type codes, not SQLite's, so the driver sees VARCHAR.
  EXPECT_EQ(tables->cols.at(0).type.code, dm::types::VARCHAR);

  // A "?" marker binds by position just as ":v1" does.
  auto views = run("select VIEW_NAME from ALL_VIEWS where OWNER = ?", {BindValue::text("PROJECT")});
  ASSERT_TRUE(views);
  EXPECT_EQ(views->first_column(), std::vector<std::string>{"V_ORDERS"});

  // Upper-case keywords give the same result, and OTHER's unquoted t1 is listed as T1.
  auto other = run("SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = ?", {BindValue::text("OTHER")});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->first_column(), std::vector<std::string>{"T1"});
}

TEST_F(EngineTest, UserTablesFollowTheSessionUser) {
  // A second session on the same engine whose user is PROJECT; user_tables lists that user's
  // tables. The steps below are the ones run_statement wraps.
  EngineSession project(engine, "PROJECT");
  auto stmt = project.prepare("select table_name from user_tables order by 1");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE((*stmt)->bind({}));
  Collect c;
  ASSERT_TRUE((*stmt)->execute(c));
  EXPECT_EQ(c.first_column(), (std::vector<std::string>{"ITEMS", "MixedCase", "ORDERS"}));

  // The default session's user is SYSDBA, which owns no table.
  auto none = run("select table_name from user_tables");  // SYSDBA owns no table
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rows.empty());
}

TEST_F(EngineTest, KeyLookupsReturnKeyColumnsInOrder) {
  ASSERT_TRUE(run("set schema PROJECT"));
  // Splices the table name into a quoted literal twice. The subquery picks the constraint of type
  // 'P', and the outer query lists its columns by key position.
  auto pk = [&](std::string table) {
    std::string t = "'" + table + "'";
    return run("select column_name from dba_cons_columns where table_name = " + t +
               " and owner = 'PROJECT' and constraint_name = (select constraint_name from "
               "dba_constraints where table_name = " +
               t + " and owner = 'PROJECT' and constraint_type = 'P') order by position");
  };
  auto orders = pk("ORDERS");
  ASSERT_TRUE(orders) << orders.error().text;
  EXPECT_EQ(orders->first_column(), std::vector<std::string>{"ID"});
  // The key lists B, A as declared in "primary key (b, a)", not in column order. The columns were
  // unquoted, so they are upper case.
  auto mixed = pk("MixedCase");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->first_column(), (std::vector<std::string>{"B", "A"}));
  // ITEMS has only a unique index and no 'P' constraint, so the subquery yields no row and the
  // outer query matches nothing.
  auto items = pk("ITEMS");
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->rows.empty());

  // In LIKE, '_' matches any single character, so 'UNQ_%' matches any name starting with UNQ;
  // "limit 1" keeps the scalar subquery to one row. The expected SKU, CODE is the index's column
  // order.
  auto unq =
      run("select column_name from dba_ind_columns where table_name = 'ITEMS' and TABLE_OWNER = "
          "'PROJECT' and index_name = (select index_name from dba_indexes where table_name = "
          "'ITEMS' and TABLE_OWNER = 'PROJECT' and uniqueness = 'UNIQUE' and index_name like "
          "'UNQ_%' limit 1) order by column_position");
  ASSERT_TRUE(unq) << unq.error().text;
  EXPECT_EQ(unq->first_column(), (std::vector<std::string>{"SKU", "CODE"}));
}

TEST_F(EngineTest, SetSchemaChangesNameResolution) {
  // An unqualified name resolves in the current schema first.
  ASSERT_TRUE(run("create table t1 (x int)"));
  ASSERT_TRUE(run("insert into t1 values (1), (2)"));
  auto mine = run("select count(*) from t1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->rows.at(0).at(0), "2");
  // After the switch, the same unqualified t1 resolves to OTHER's table: 0 rows instead of 2.
  ASSERT_TRUE(run("set schema OTHER"));
  auto theirs = run("select count(*) from t1");
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->rows.at(0).at(0), "0");

  // A quoted upper-case name equals the unquoted one, so this selects PROJECT.
  ASSERT_TRUE(run("set schema \"PROJECT\""));
  EXPECT_EQ(last.kind, StatementKind::set_schema);
  EXPECT_EQ(session->schema(), "PROJECT");
  // The count the comparison sends: quoted owner and table, current schema.
  auto count = run("SELECT COUNT(*) FROM \"PROJECT\".\"ORDERS\"");
  ASSERT_TRUE(count) << count.error().text;
  EXPECT_EQ(count->rows, (std::vector<std::vector<std::string>>{{"3"}}));
  // count(*) is described as BIGINT.
  EXPECT_EQ(count->cols.at(0).type.code, dm::types::BIGINT);
  // Another schema by qualifier.
  auto other = run("select count(*) from OTHER.t1");
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_EQ(other->rows.at(0).at(0), "0");

  // Unquoted nosuch folds to NOSUCH, which is no schema. The failure leaves the session's schema
  // as it was.
  auto unknown = run("set schema nosuch");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, errc::kInvalidSchema);
  EXPECT_EQ(session->schema(), "PROJECT");
}

TEST_F(EngineTest, SelectOneAndMarkers) {
  // A select with no FROM clause yields one row.
  auto one = run("select 1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->rows, (std::vector<std::vector<std::string>>{{"1"}}));

  // "?" and ":vN" count together, by position.
  auto mixed = run("select ? || :v2 || ?",
                   {BindValue::text("a"), BindValue::integer(7), BindValue::text("z")});
  // The integer 7 bound to :v2 is concatenated as text, giving "a7z".
  ASSERT_TRUE(mixed) << mixed.error().text;
  EXPECT_EQ(mixed->rows.at(0).at(0), "a7z");

  // param_count counts markers before anything is bound. Binding too few values fails at bind time
  // with kParamCount.
  auto stmt = session->prepare("select :v1, :v2 from dual");
  ASSERT_TRUE(stmt);
  EXPECT_EQ((*stmt)->param_count(), 2);
  auto short_bind = (*stmt)->bind({BindValue::integer(1)});
  ASSERT_FALSE(short_bind);
  EXPECT_EQ(short_bind.error().code, errc::kParamCount);
}

TEST_F(EngineTest, DmlReportsAffectedRows) {
  ASSERT_TRUE(run("set schema PROJECT"));
  // Only ids 2 and 3 satisfy id >= 2, so update_count is 2.
  ASSERT_TRUE(run("update orders set qty = qty + 1 where id >= ?", {BindValue::integer(2)}));
  EXPECT_EQ(last.kind, StatementKind::update);
  EXPECT_EQ(last.update_count, 2);
  // name is bound NULL and qty is left out. Both read back as "<null>", the text Collect gives a
  // NULL cell.
  ASSERT_TRUE(run("insert into orders (id, name) values (?, ?)",
                  {BindValue::integer(9), BindValue::null_value()}));
  EXPECT_EQ(last.update_count, 1);
  auto back = run("select name, qty from orders where id = 9");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rows.at(0), (std::vector<std::string>{"<null>", "<null>"}));
}

// Each case must fail with the listed code and a non-empty message. The duplicate insert hits id 1
// from kScript, and orders already exists in PROJECT.
TEST_F(EngineTest, FailuresCarryDmCodes) {
  ASSERT_TRUE(run("set schema PROJECT"));
  struct Case {
    const char* sql;
    std::int32_t code;
  } cases[] = {
      {"selec 1", errc::kSyntax},
      {"select * from nosuch", errc::kInvalidTable},
      {"select nosuch from orders", errc::kInvalidColumn},
      {"insert into orders (id) values (1)", errc::kUniqueViolation},
      {"create table orders (x int)", errc::kObjectExists},
      {"set schema \"project\"", errc::kInvalidSchema},  // quoted: case kept
  };
  for (const Case& c : cases) {
    auto r = run(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().code, c.code) << c.sql << ": " << r.error().text;
    EXPECT_FALSE(r.error().text.empty());
  }
}

// Creates a schema through a statement rather than Engine::create_schema, then makes a table in
// it.
TEST_F(EngineTest, CreateSchemaOverTheSession) {
  ASSERT_TRUE(run("create schema NEWS"));
  ASSERT_TRUE(run("set schema NEWS"));
  ASSERT_TRUE(run("create table n (x int)"));
  auto t = run("select TABLE_NAME from ALL_TABLES where OWNER = 'NEWS'");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first_column(), std::vector<std::string>{"N"});
}

// DM compares names exactly and lets a quoted name hold any character;
// SQLite ignores case and reserves some names. Each table below holds as
// many rows as its position, so a count shows which table a name reached.
TEST_F(EngineTest, NamesStayDistinctAndAreReportedExactly) {
  // Case pairs, the '~' and '_' characters, names SQLite reserves, a dot, a quote, non-ASCII text
  // and a space. Table i gets i+1 rows, so a count identifies the table a name reached.
  const std::vector<std::string> names{"A",       "a",    "Ab",      "aB",   "~a",
                                       "~_A",     "MAIN", "main",    "temp", "sqlite_seq",
                                       "SQLITEX", "x.y",  "q\"uote", "名字", "with space"};
  std::string script;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string q = sql_identifier(names[i]);
    // Each table's first column shares the table's name and is its primary key. "v" and "V" differ
    // only in case, so they must stay two columns.
    script += "create table " + q + " (" + q + " int primary key, \"v\" int, \"V\" int);\n";
    for (std::size_t r = 1; r <= i + 1; ++r)
      script += "insert into " + q + " values (" + std::to_string(r) + ", 0, 0);\n";
  }
  // A failed load reports the script line of the failing statement, which the message shows.
  auto loaded = engine.load_script("APP", script);
  ASSERT_TRUE(loaded) << loaded.error().line << ": " << loaded.error().text;
  // Lower-case "app" is a distinct owner from "APP".
  ASSERT_TRUE(engine.load_script("app", "create table lower_owner (x int);"));

  auto listed = run("select table_name from all_tables where owner = 'APP' order by 1");
  ASSERT_TRUE(listed) << listed.error().text;
  std::vector<std::string> want = names;
  // std::sort orders by byte value, so the catalogue must sort the DM names that way, not the
  // stored forms.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed->first_column(), want);
  auto lower = run("select table_name from all_tables where owner = 'app'");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->first_column(), std::vector<std::string>{"LOWER_OWNER"});

  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string q = sql_identifier(names[i]);
    auto count = run("select count(*) from \"APP\"." + q);
    ASSERT_TRUE(count) << names[i] << ": " << count.error().text;
    EXPECT_EQ(count->rows.at(0).at(0), std::to_string(i + 1)) << names[i];
    // Result columns and the key carry the names as created.
    auto cols = run("select * from APP." + q + " where " + q + " = 1");
    ASSERT_TRUE(cols) << names[i] << ": " << cols.error().text;
    ASSERT_EQ(cols->cols.size(), 3u);
    EXPECT_EQ(cols->cols[0].name, names[i]);
    EXPECT_EQ(cols->cols[0].table, names[i]);
    EXPECT_EQ(cols->cols[0].schema, "APP");
    EXPECT_EQ(cols->cols[1].name, "v");
    EXPECT_EQ(cols->cols[2].name, "V");
    auto key =
        run("select constraint_name, column_name from dba_cons_columns where owner = "
            "'APP' and table_name = ?",
            {BindValue::text(names[i])});
    ASSERT_TRUE(key) << key.error().text;
    // Each table's key constraint is named "PK_" followed by the table's exact name.
    EXPECT_EQ(key->rows, (std::vector<std::vector<std::string>>{{"PK_" + names[i], names[i]}}));
  }

  // The other schema of the pair by qualifier and as the session's schema.
  ASSERT_TRUE(run("insert into \"app\".lower_owner values (7)"));
  ASSERT_TRUE(run("set schema \"app\""));
  EXPECT_EQ(session->schema(), "app");
  auto mine = run("select x from lower_owner");
  ASSERT_TRUE(mine) << mine.error().text;
  EXPECT_EQ(mine->rows, (std::vector<std::vector<std::string>>{{"7"}}));
  EXPECT_EQ(mine->cols.at(0).schema, "app");

  // Messages name what the statement named.
  auto missing = run("select * from \"nosuch\"");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("no such table: nosuch"), std::string::npos)
      << missing.error().text;
  // "A" exists in APP, but the create still fails because "a" exists too.
  auto twice = run("create table \"APP\".\"a\" (x int)");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code, errc::kObjectExists);
}

TEST(EngineScript, AFailingStatementNamesItsLine) {
  Engine engine;
  struct Case {
    const char* script;
    std::size_t line;
    std::int32_t code;
  } cases[] = {
      {"create table t (x int);\ninsert into nosuch values (1);\n", 2, errc::kInvalidTable},
      // Comments, blank lines, a multi-line statement and a quoted name with
      // a line feed come before the failing statement; its first line counts.
      {"-- set-up\n\ncreate table \"a\nb\" (x int);\n/* two\nlines */ insert into \"a\nb\"\n"
       "values (1);\n\n  insert into\n\"a\nb\" values (1, 2);",
       10, errc::kGeneral},
      {"selec 1;", 1, errc::kSyntax},
  };
  for (const Case& c : cases) {
    auto r = engine.load_script("S" + std::to_string(c.line), c.script);
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error().line, c.line) << c.script;
    EXPECT_EQ(r.error().code, c.code) << c.script << ": " << r.error().text;
  }
  // A script that ends in a comment is whole.
  EXPECT_TRUE(engine.load_script("S", "create table t (x int);\n-- the end\n"));
}

// The first run inserts (1, a, 2). The second matches id 1, so it sets name to b and cnt to 3. The
// third inserts (2, c, 2). Each reports one affected row.
TEST_F(EngineTest, MergeUpdatesOrInserts) {
  ASSERT_TRUE(run("set schema PROJECT"));
  ASSERT_TRUE(run("create table t (id int primary key, name varchar(10), cnt int)"));
  // The upsert translation's output for
  // INSERT INTO t (id, name, cnt) VALUES (?, ?, 2) ON DUPLICATE KEY UPDATE
  // name = VALUES(name), cnt = cnt + 1.
  const char* merge =
      "\nMERGE INTO t o\nUSING (SELECT :v1 AS id, :v2 AS name, 2 AS cnt FROM dual) s\n"
      "ON (o.ID = s.ID)\nWHEN MATCHED THEN\nUPDATE SET o.name = s.name, o.cnt = o.cnt+1\n"
      "    WHEN NOT MATCHED THEN\nINSERT (id, name, cnt)\nVALUES (s.id, s.name, s.cnt);\n";
  ASSERT_TRUE(run(merge, {BindValue::integer(1), BindValue::text("a")}));
  EXPECT_EQ(last.kind, StatementKind::merge);
  EXPECT_EQ(last.update_count, 1);
  ASSERT_TRUE(run(merge, {BindValue::integer(1), BindValue::text("b")}));
  EXPECT_EQ(last.update_count, 1);
  ASSERT_TRUE(run(merge, {BindValue::integer(2), BindValue::text("c")}));
  auto rows = run("select id, name, cnt from t order by id");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows, (std::vector<std::vector<std::string>>{{"1", "b", "3"}, {"2", "c", "2"}}));

  // INSERT IGNORE's form: only the insert branch.
  ASSERT_TRUE(
      run("MERGE INTO t o USING (SELECT 2 AS id FROM dual) s ON (o.ID = s.ID) "
          "WHEN NOT MATCHED THEN INSERT (id) VALUES (s.id)"));
  // Id 2 already exists and only the insert branch is present, so nothing changes.
  EXPECT_EQ(last.update_count, 0);
  auto bad = run("merge into t using nothing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, errc::kSyntax);
}

// Unquoted names and keywords are upper-cased, and quoted names take their stored form. Markers
// are renumbered ?1, ?2 and so on in order. Quotes and comments hide "?" from the count, and a
// trailing ';' or '/' is dropped. An owner equal to the current schema becomes main.
TEST(SqlText, RewriteForSqlite) {
  struct Case {
    const char* in;
    const char* schema;
    const char* out;
    int params;
  } cases[] = {
      {"select a from t where b = 'x y' and c = \"Mixed\"", "",
       "SELECT A FROM T WHERE B = 'x y' AND C = \"M~i~x~e~d\"", 0},
      // Names SQLite reserves, and a quote inside a name.
      {"select main.x, \"temp\".\"A\"\"b\" from sqlite_master", "",
       "SELECT \"~_MAIN\".X, \"~_~t~e~m~p\".\"A\"\"~b\" FROM \"~_SQLITE_MASTER\"", 0},
      // An unterminated quote stays for SQLite to refuse.
      {"select \"ab", "", "SELECT \"ab", 0},
      {"select :v1, ?, :v2 from t;", "", "SELECT ?1, ?2, ?3 FROM T", 3},
      {"select 'it''s ?' , ? -- c?\n", "", "SELECT 'it''s ?' , ?1 -- c?", 1},
      {"select count(*) from \"PROJECT\".\"ORDERS\"", "PROJECT",
       "SELECT COUNT(*) FROM main.\"ORDERS\"", 0},
      {"select * from project.t, other.t", "PROJECT", "SELECT * FROM main.T, OTHER.T", 0},
      {"select * from \"project\".t", "PROJECT", "SELECT * FROM \"~p~r~o~j~e~c~t\".T", 0},
      {"begin null; end;\n/\n", "", "BEGIN NULL; END", 0},
      {"select x'0A', 1.5e3 from dual", "", "SELECT x'0A', 1.5e3 FROM DUAL", 0},
  };
  for (const Case& c : cases) {
    RewrittenSql r = rewrite_for_sqlite(c.in, c.schema);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_EQ(r.param_count, c.params) << c.in;
  }
}

// In these cases upper-case ASCII is kept and each lower-case letter gets a '~' before it. A '~'
// is doubled, and a name SQLite reserves gets a leading "~_". Other characters, non-ASCII
// included, are unchanged, and dm_name reverses store_name.
TEST(StoreName, PinnedFormsAndTheWayBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ORDERS", "ORDERS"},
      {"orders", "~o~r~d~e~r~s"},
      {"MixedCase", "M~i~x~e~dC~a~s~e"},
      {"~", "~~"},
      {"a~B", "~a~~B"},
      {"MAIN", "~_MAIN"},
      {"temp", "~_~t~e~m~p"},
      {"Sqlite_x", "~_S~q~l~i~t~e_~x"},
      {"SQLITEX", "SQLITEX"},
      {"名字 x.\"y\"", "名字 ~x.\"~y\""},
  };
  for (const auto& [dm, stored] : cases) {
    EXPECT_EQ(store_name(dm), stored) << dm;
    EXPECT_EQ(dm_name(stored), dm) << stored;
  }
  // SQLite's messages quote store names; they read back in DM names.
  EXPECT_EQ(dm_name("table \"~a\" already exists"), "table \"a\" already exists");
}

// Every name of up to three characters over an alphabet of the characters
// that matter, and the reserved words in several cases: no two store names
// may meet under SQLite's comparison, which ignores ASCII case.
TEST(StoreName, DistinctNamesNeverMeetInSqlite) {
  // Both cases of one letter, the escape character, the underscore and 's', enough to form
  // near-collisions.
  const std::string alphabet = "aA~_s";
  std::vector<std::string> names{""};
  // Each pass extends every name of the previous length by one character, giving 1 + 5 + 25 + 125
  // = 156 names of length 0 to 3.
  for (std::size_t begin = 0, len = 0; len < 3; ++len) {
    std::size_t end = names.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) names.push_back(names[i] + c);
    begin = end;
  }
  for (const char* w : {"main", "MAIN", "Main", "temp", "TEMP", "sqlite_", "SQLITE_X", "sqlite_x",
                        "~_MAIN", "~_main", "_MAIN"})
    names.emplace_back(w);
  // The lower-cased key models SQLite's ASCII case folding.
  std::map<std::string, std::string> folded;  // lower-cased store name -> DM name
  for (const std::string& n : names) {
    std::string key = store_name(n);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [it, fresh] = folded.emplace(key, n);
    // A key already held by a different DM name means two distinct names would meet in SQLite. A
    // repeat of the same name is allowed.
    EXPECT_TRUE(fresh || it->second == n) << "\"" << n << "\" meets \"" << it->second << "\"";
    EXPECT_EQ(dm_name(store_name(n)), n);
    // rfind with position 0 is a prefix test: no stored name may start with "sqlite_" in any case.
    EXPECT_NE(key.rfind("sqlite_", 0), 0u) << n;
    EXPECT_NE(key, "main");
    EXPECT_NE(key, "temp");
  }
}

// statement_kind skips spaces, an opening parenthesis and comments, and ignores case. A bare
// procedure call counts as call. schema_operand upper-cases an unquoted operand and undoubles
// quotes, and returns nullopt when there is none.
TEST(SqlText, StatementKindsAndSchemaOperand) {
  EXPECT_EQ(statement_kind("  (select 1)"), StatementKind::query);
  EXPECT_EQ(statement_kind("/* x */ Set Schema a"), StatementKind::set_schema);
  EXPECT_EQ(statement_kind("\nMERGE INTO t o USING"), StatementKind::merge);
  EXPECT_EQ(statement_kind("SP_SET_SESSION_READONLY(0)"), StatementKind::call);
  EXPECT_EQ(statement_kind("create table t (x int)"), StatementKind::ddl);
  EXPECT_EQ(schema_operand("set schema project"), "PROJECT");
  EXPECT_EQ(schema_operand("set schema \"My\"\"S\""), "My\"S");
  EXPECT_EQ(schema_operand("set schema"), std::nullopt);
}

// Type keywords are matched without regard to case, and varchar2 means VARCHAR. The precision
// comes from the first number in parentheses, spaces allowed. With no declared type, the first
// value's storage class decides: integer gives BIGINT 8, real gives DOUBLE 8, and text or null
// gives VARCHAR 8188.
TEST(ColumnType, FromDeclaredType) {
  struct Case {
    const char* decl;
    StorageClass first;
    std::int32_t code, prec;
  } cases[] = {
      {"INT", StorageClass::null, dm::types::INT, 4},
      {"integer", StorageClass::null, dm::types::INT, 4},
      {"BIGINT", StorageClass::null, dm::types::BIGINT, 8},
      {"smallint", StorageClass::null, dm::types::SMALLINT, 2},
      {"TINYINT", StorageClass::null, dm::types::TINYINT, 1},
      {"double precision", StorageClass::null, dm::types::DOUBLE, 8},
      {"REAL", StorageClass::null, dm::types::REAL, 4},
      {"VARCHAR(32)", StorageClass::null, dm::types::VARCHAR, 32},
      {"varchar2 ( 10 )", StorageClass::null, dm::types::VARCHAR, 10},
      {"CHAR(8)", StorageClass::null, dm::types::CHAR, 8},
      {"DECIMAL(10,2)", StorageClass::null, dm::types::DECIMAL, 10},
      {"VARBINARY(16)", StorageClass::null, dm::types::VARBINARY, 16},
      {"", StorageClass::integer, dm::types::BIGINT, 8},
      {"", StorageClass::real, dm::types::DOUBLE, 8},
      {"", StorageClass::text, dm::types::VARCHAR, 8188},
      {"", StorageClass::null, dm::types::VARCHAR, 8188},
  };
  for (const Case& c : cases) {
    ColumnType t = column_type_from_decl(c.decl, c.first);
    EXPECT_EQ(t.code, c.code) << c.decl;
    EXPECT_EQ(t.prec, c.prec) << c.decl;
  }
  // Only CHAR is checked for pad_to_prec; the cases above check code and precision alone.
  EXPECT_TRUE(column_type_from_decl("char(3)", StorageClass::null).pad_to_prec);
}

}  // namespace
}  // namespace dmserver
