// Upsert, DDL and fallback translation driven by rewrite_cases.txt, plus
// the pieces a data file cannot show: catalog look-ups, name builders, the
// once-per-process JSON constraint and re-parsing of what we print.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sqlconvert/convertor/catalog_keys.h"
#include "sqlconvert/convertor/ddl_elements.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor2/converter.h"
#include "sqlconvert/mysql/parser.h"

namespace sqlconvert {
namespace {

using Keys = std::vector<std::string>;

// A case: "== name", optional "primary: A,B" / "unique: C" / "mode:
// fallback" / "mode: keep foreign keys" lines, the input, "----", the expected text, and "===="
// (the expected text ends with a line break) or "==== nonl" (it does not).
struct Case {
  // Label from the "== " line, given to SCOPED_TRACE so a failing comparison names its case.
  std::string name;
  // Column lists the stubbed catalog look-ups return; empty when the case has no "primary:" or
  // "unique:" line. Filled by splitKeys, so "A, B" keeps the blank and yields "A" and " B".
  Keys primary, unique;
  // Set by "mode: fallback"; run then uses convertor2::Converter, fed only the primary list,
  // instead of DM.
  bool fallback = false;
  // Passed to DM through setOptions; the fallback path ignores it.
  bool keepForeignKeys = false;
  // Input lines joined with "\n", so it never ends with a line break of its own.
  std::string input;
  // Each expected line plus "\n"; a "==== nonl" terminator removes the last one.
  std::string expected;
};

// Splits on commas and drops empty pieces without trimming: "A,,B," gives {"A","B"}.
Keys splitKeys(const std::string& s) {
  Keys out;
  std::stringstream ss(s);
  std::string k;
  while (std::getline(ss, k, ',')) {
    if (!k.empty()) out.push_back(k);
  }
  return out;
}

// Reads cases line by line through three states. Text outside a case is skipped until "== ". In
// the input state, option lines set fields, other lines build the input, and "----" switches to
// the expected state. In the expected state each line is kept until "====" or "==== nonl". A
// missing file yields no cases, which DataCases rejects.
std::vector<Case> loadCases() {
  std::ifstream in(SQLCONVERT_REWRITE_DATA "/rewrite_cases.txt");
  std::vector<Case> out;
  std::string line;
  enum { outside, input, expected } state = outside;
  while (std::getline(in, line)) {
    if (state == outside) {
      if (line.starts_with("== ")) {
        out.push_back({});
        out.back().name = line.substr(3);
        state = input;
      }
      continue;
    }
    // Taken before the "== " branch below pushes, and not used after out grows.
    Case& c = out.back();
    if (state == input) {
      if (line.starts_with("== ")) {  // a case without expected text (print mode)
        out.push_back({});
        out.back().name = line.substr(3);
      } else if (line.starts_with("primary: ")) c.primary = splitKeys(line.substr(9));
      else if (line.starts_with("unique: ")) c.unique = splitKeys(line.substr(8));
      else if (line == "mode: fallback") c.fallback = true;
      else if (line == "mode: keep foreign keys") c.keepForeignKeys = true;
      else if (line == "----") state = expected;
      else c.input += (c.input.empty() ? "" : "\n") + line;
      // Every input-state line is consumed here, so the code below sees only lines after "----".
      continue;
    }
    // Only these two exact lines end a case; any other line, including "----" or "== ", becomes
    // expected text.
    if (line == "====" || line == "==== nonl") {
      // Undoes the "\n" added when the last line was appended: lines "a" and "b" give "a\nb\n",
      // then "a\nb". The empty check stops a pop on a case with no expected lines.
      if (line == "==== nonl" && !c.expected.empty()) c.expected.pop_back();
      state = outside;
      continue;
    }
    c.expected += line + "\n";
  }
  return out;
}

// MERGE, DM DDL and trigger texts are outside the MySQL grammar; at least
// their quotes must close and their parentheses balance.
bool balanced(std::string_view text) {
  // Counts open parentheses outside quoted text; the count must never go negative and must be zero
  // at the end.
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Single and double quotes both open a literal or quoted name; backticks are not treated as
    // quotes.
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      // Stops at the first quote not followed by the same quote; a doubled quote is an escape and
      // is stepped over whole. For 'x''(' the scan skips the doubled quote and the '(' and stops
      // at the last quote, so that parenthesis is never counted.
      while (j < text.size() && !(text[j] == c && (j + 1 >= text.size() || text[j + 1] != c))) {
        j += text[j] == c ? 2 : 1;
      }
      // Ran off the end without a closing quote.
      if (j >= text.size()) return false;
      // The loop's ++i then moves past the closing quote.
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

// Translates one case and records each key look-up in asked as "kind schema|table". On the
// fallback path the entry is "primary |table", because that look-up gets no schema.
sqldb::Result<std::string> run(const Case& c, std::vector<std::string>* asked) {
  // Builds a look-up that copies its key list and kind into the closure, logs each call and always
  // returns that list.
  auto lookup = [asked](const Keys& keys, const char* kind) {
    return [=](const std::string& schema, const std::string& table) -> sqldb::Result<Keys> {
      asked->push_back(std::string(kind) + " " + schema + "|" + table);
      return keys;
    };
  };
  if (c.fallback) {
    convertor2::Converter conv;
    // Captures c and asked by reference; both outlive conv, which ends when run returns.
    conv.primaryKeyFunc = [&](const std::string& table) -> sqldb::Result<Keys> {
      asked->push_back("primary |" + table);
      return c.primary;
    };
    // A Convert error becomes run's result, which the error cases then match.
    SQLDB_ASSIGN_OR_RETURN(auto texts, conv.Convert(c.input));
    std::string joined;
    // One text per statement, joined with "\n" and no trailing break: {"A","B"} gives "A\nB".
    for (const auto& t : texts) joined += (joined.empty() ? "" : "\n") + t;
    return joined;
  }
  convertor::DM dm(c.input, convertor::SchemaKeyLookup(lookup(c.primary, "primary")),
                   convertor::SchemaKeyLookup(lookup(c.unique, "unique")));
  // Only keepForeignKeys is set; other options keep their defaults.
  dm.setOptions({.keepForeignKeys = c.keepForeignKeys});
  return dm.Exec();
}

TEST(Rewrite, DataCases) {
  // The ensure_json constraint name is handed out once per process. The reset keeps the data cases
  // independent of tests that ran before.
  convertor::resetJsonConstraintForTest();
  auto cases = loadCases();
  ASSERT_FALSE(cases.empty());
  // With REWRITE_PRINT set, each output is printed in the data-file format instead of being
  // compared.
  const bool printOnly = std::getenv("REWRITE_PRINT") != nullptr;  // to draft new cases
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    auto out = run(c, &asked);
    if (printOnly) {
      // Chooses the terminator so loadCases reads the output back exactly. "x\n" is printed as
      // "x\n====" and reloads as "x\n". "x" is printed as "x\n==== nonl", reloads as "x\n" and is
      // trimmed to "x". An error is printed as "error: " plus its text.
      std::printf("== %s\n%s\n----\n%s%s\n", c.name.c_str(), c.input.c_str(),
                  out ? out->c_str() : ("error: " + out.error().text()).c_str(),
                  out && !out->empty() && out->back() == '\n' ? "====" : "\n==== nonl");
      continue;
    }
    // Error cases match by substring, after the trailing breaks that loadCases added are removed.
    if (c.expected.starts_with("error: ")) {
      std::string want = c.expected.substr(7);
      while (!want.empty() && want.back() == '\n') want.pop_back();
      ASSERT_FALSE(out) << "got: " << *out;
      EXPECT_NE(out.error().text().find(want), std::string::npos) << out.error().text();
    } else {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, c.expected);
      // Successful outputs must also pass the quote and parenthesis check.
      EXPECT_TRUE(balanced(*out)) << *out;
    }
  }
}

// One accepted text with a doubled quote and a parenthesis inside a literal. Then three rejected
// ones: an extra close, an unclosed literal, and a name followed by a stray quote that opens a
// literal never closed.
TEST(Rewrite, BalanceCheckCatchesBrokenTexts) {
  EXPECT_TRUE(balanced("a ('x''(' , \"q\") b"));
  EXPECT_FALSE(balanced("a ('x')) b"));
  EXPECT_FALSE(balanced("a ('x) b"));
  EXPECT_FALSE(balanced("o.\"user\"_x\""));
}

TEST(Rewrite, KeyLookupsSeeTheInsertSchema) {
  std::vector<std::string> asked;
  auto keys = [&](const std::string& schema, const std::string& table) -> sqldb::Result<Keys> {
    asked.push_back(schema + "|" + table);
    return Keys{"ID"};
  };
  convertor::DM dm("INSERT INTO shop.cart (id, n) VALUES (1, 2) ON DUPLICATE KEY UPDATE n = 3",
                   convertor::SchemaKeyLookup(keys), convertor::SchemaKeyLookup(keys));
  auto out = dm.Exec();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_NE(out->find("MERGE INTO shop.cart o"), std::string::npos) << *out;
  // Exact vector: the primary and the unique look-up each ran once, both with the schema and table
  // from the qualified INSERT target.
  EXPECT_EQ(asked, (std::vector<std::string>{"shop|cart", "shop|cart"}));
}

// Checks the catalog helpers through a stub query that records the SQL text and bound arguments
// and returns rows.
TEST(Rewrite, CatalogLookupsBindNamesAndReadTextValues) {
  std::string sql;
  std::vector<std::string> args;
  std::vector<sqldb::Value> rows = {std::string("A"), sqldb::Null{}, sqldb::Bytes{'B', 'C'}};
  convertor::CatalogQuery q =
      [&](std::string_view s,
          const std::vector<std::string>& a) -> sqldb::Result<std::vector<sqldb::Value>> {
    sql = s;
    args = a;
    return rows;
  };
  auto pk = convertor::ListTablePrimaryKey(q, "o'ne", "\"user\"");
  ASSERT_TRUE(pk);
  // The Null row is dropped and the Bytes row is read as the text "BC".
  EXPECT_EQ(*pk, (Keys{"A", "BC"}));
  // Arguments are table then schema, twice. The quoted "\"user\"" arrives unquoted in lower case,
  // and "o'ne" arrives unchanged.
  EXPECT_EQ(args, (Keys{"user", "o'ne", "user", "o'ne"}));  // reserved: lower case
  EXPECT_EQ(sql.find("o'ne"), std::string::npos);           // names never in the text
  EXPECT_NE(sql.find("constraint_type = 'P'"), std::string::npos);
  EXPECT_NE(sql.find("order by position"), std::string::npos);

  auto uk = convertor::ListTableUniqueKey(q, "S", "orders");
  ASSERT_TRUE(uk);
  // Unquoted "orders" is bound as "ORDERS"; "S" stays as given.
  EXPECT_EQ(args, (Keys{"ORDERS", "S", "ORDERS", "S"}));
  EXPECT_NE(sql.find("index_name like 'UNQ_%' limit 1"), std::string::npos);
  EXPECT_NE(sql.find("order by column_position"), std::string::npos);

  // The stub captures rows by reference, so the next call sees a single integer row, which the
  // helpers reject.
  rows = {int64_t{7}};
  auto bad = convertor::ListTablePrimaryKey(q, "S", "t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "type assertion failed");

  convertor::CatalogQuery failing =
      [](std::string_view,
         const std::vector<std::string>&) -> sqldb::Result<std::vector<sqldb::Value>> {
    return sqldb::fail(sqldb::Error("connection lost"));
  };
  // The query's error is returned with its text unchanged.
  auto err = convertor::ListTableUniqueKey(failing, "S", "t");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "connection lost");
}

TEST(Rewrite, NameBuilders) {
  // An empty schema leaves no extra underscore; the parts are joined with "_" after the prefix.
  EXPECT_EQ(convertor::buildPKName("", "t", {"a", "b"}), "pk_t_a_b");
  EXPECT_EQ(convertor::buildPKName("s", "t", {"id"}), "pk_s_t_id");
  EXPECT_EQ(convertor::buildIdxName("unq_", "s", "t", "uk"), "unq_s_t_uk");
  EXPECT_EQ(convertor::buildIdxName("idx_", "", "t", "k"), "idx_t_k");

  // 128 characters or more: the first 80, with characters 50..79 replaced
  // by 20 random digits and capitals.
  std::string table(60, 't');
  std::vector<std::string> cols = {std::string(40, 'a'), std::string(40, 'b')};
  // 3 + 60 + 1 + 40 + 1 + 40 = 145 characters, over the 128 limit.
  std::string full = "pk_" + table + "_" + cols[0] + "_" + cols[1];
  ASSERT_GE(full.size(), 128u);
  std::string name = convertor::buildPKName("", table, cols);
  // The long name comes back as 70 characters: the first 50 of the full name, then 20 random
  // characters.
  ASSERT_EQ(name.size(), 70u);
  EXPECT_EQ(name.substr(0, 50), full.substr(0, 50));
  for (char c : name.substr(50)) EXPECT_TRUE(std::isdigit(c) || std::isupper(c)) << name;
  EXPECT_EQ(full.substr(0, 127).size(), 127u);
  // "pk_" + 122 x + "_" + "c" is 127 characters, one below the limit, so it is returned in full.
  std::string just_under = convertor::buildPKName("", std::string(127 - 5, 'x'), {"c"});
  EXPECT_EQ(just_under.size(), 127u);  // unchanged below 128

  // The same length, range and seed give the same string, so the output is deterministic per seed.
  EXPECT_EQ(convertor::randomString(20, 36, 42), convertor::randomString(20, 36, 42));
  for (char c : convertor::randomString(200, 36, 7))
    EXPECT_TRUE(std::isdigit(c) || std::isupper(c));
  EXPECT_EQ(convertor::randomString(5, 64, 0).size(), 5u);
}

TEST(Rewrite, TableOptions) {
  // Options are separated by blanks. Quotes around a value are removed, a key without "=" maps to
  // an empty value, and a repeated key keeps its later value.
  auto o = convertor::parseMysqlTableOptions(
      "  engine=InnoDB comment='a b' charset=\"utf8\" x comment='it''s'  ");
  EXPECT_EQ(o.options["engine"], "InnoDB");
  EXPECT_EQ(o.options["charset"], "utf8");
  EXPECT_EQ(o.options["x"], "");
  EXPECT_EQ(o.options["comment"], "it''s");  // later key wins; stays a valid literal body
  auto u = convertor::parseMysqlTableOptions(
      "comment=\xE2\x80\x9C"
      "a b\xE2\x80\x9C k=v");
  // Only comment and k result: the blank inside the curly-quoted value does not start a new
  // option.
  EXPECT_EQ(u.options.size(), 2u);  // a curly-quoted stretch keeps its blank
  EXPECT_EQ(u.options["k"], "v");
}

TEST(Rewrite, OnlyTheFirstJsonColumnOfTheProcessNamesTheConstraint) {
  // Reset first, so table a's j is the first JSON column of the process.
  convertor::resetJsonConstraintForTest();
  auto noKeys = [](const std::string&) -> sqldb::Result<Keys> { return Keys{}; };
  // Single-argument look-ups; this DDL needs no keys.
  convertor::DM dm("CREATE TABLE a (j json, k json); CREATE TABLE b (type json)", noKeys, noKeys);
  auto out = dm.Exec();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_NE(out->find("j text CONSTRAINT ensure_json CHECK (j IS JSON) ,\n"), std::string::npos)
      << *out;
  EXPECT_NE(out->find("k text CHECK (k IS JSON) );"), std::string::npos) << *out;
  EXPECT_NE(out->find("\"type\" text CHECK (\"type\" IS JSON) );"), std::string::npos) << *out;
  // find equals rfind only when ensure_json appears exactly once in the output.
  EXPECT_EQ(out->find("ensure_json"), out->rfind("ensure_json"));
}

// What we print must at least be balanced: MERGE texts of the fallback and
// the ALTER/CREATE INDEX texts parse again with our own parser.
TEST(Rewrite, PrintedFallbackTextsParseAgain) {
  convertor2::Converter conv;
  // Every table reports primary key ID.
  conv.primaryKeyFunc = [](const std::string&) -> sqldb::Result<Keys> { return Keys{"ID"}; };
  for (const char* sql : {
           "ALTER TABLE t ADD COLUMN type tinyint(4) UNSIGNED COMMENT 'x', MODIFY name varchar(50) "
           "DEFAULT 'varchar(1)'",
           "CREATE INDEX idx_a ON user (type) COMMENT 'c'",
       }) {
    SCOPED_TRACE(sql);
    auto out = conv.Convert(sql);
    ASSERT_TRUE(out) << out.error().text();
    // Only the first text each statement yields is checked.
    std::string text = out->front();
    // varchar2 and double-quoted names are not MySQL; put the MySQL forms
    // back for the parse check.
    for (size_t p; (p = text.find("varchar2(")) != std::string::npos;)
      text.replace(p, 9, "varchar(");
    // Turns double-quoted names into backtick-quoted ones, the form the MySQL parser reads.
    std::replace(text.begin(), text.end(), '"', '`');
    auto again = mysql::parse_all(text);
    EXPECT_TRUE(again) << text << "\n" << again.error().text();
  }
}

}  // namespace
}  // namespace sqlconvert
