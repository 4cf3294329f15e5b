// Translation of whole texts, driven by translate_cases.txt, plus the
// identifier rules, the textual patches and the key file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sqlconvert/convertor/container.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor/format_special_sql.h"
#include "sqlconvert/convertor/key_file.h"

namespace sqlconvert::convertor {
namespace {

struct DataCase {
  std::string name;
  std::string input;
  std::string expected;
};

// Strips line breaks at both ends only: "\nA\nB\n\n" gives "A\nB".
std::string trim_newlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  while (!s.empty() && s.front() == '\n') s.erase(0, 1);
  return s;
}

// Cases start at "== ". The first "----" splits input from expected, and later "----" lines stay
// in the expected text. There is no end marker, so a case runs to the next "== " or the end of the
// file.
std::vector<DataCase> load_cases(const std::string& path) {
  std::ifstream in(path);
  std::vector<DataCase> out;
  std::string line;
  DataCase* cur = nullptr;
  bool in_expected = false;
  while (std::getline(in, line)) {
    // Comment lines are skipped only before the first case; inside a case they are kept as text.
    if (line.starts_with("#") && cur == nullptr) continue;
    if (line.starts_with("== ")) {
      out.push_back({line.substr(3), "", ""});
      cur = &out.back();
      in_expected = false;
      continue;
    }
    if (cur == nullptr) continue;
    if (line == "----" && !in_expected) {
      in_expected = true;
      continue;
    }
    (in_expected ? cur->expected : cur->input) += line + "\n";
  }
  // Trimming afterwards drops the blank lines that separate cases.
  for (auto& c : out) {
    c.input = trim_newlines(c.input);
    c.expected = trim_newlines(c.expected);
  }
  return out;
}

TEST(Translate, DataCases) {
  auto cases = load_cases(SQLCONVERT_TEST_DATA "/translate_cases.txt");
  // More than 30 cases must load, so a missing or truncated file fails the test instead of passing
  // with no cases.
  ASSERT_GT(cases.size(), 30u);
  // Look-ups that report no keys for any table.
  auto no_keys = [](const std::string&) -> sqldb::Result<std::vector<std::string>> {
    return std::vector<std::string>{};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DM dm(c.input, no_keys, no_keys);
    auto out = dm.Exec();
    if (c.expected.starts_with("error: ")) {
      ASSERT_FALSE(out) << "got: " << *out;
      EXPECT_NE(out.error().text().find(c.expected.substr(7)), std::string::npos)
          << out.error().text();
    } else {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, c.expected);
    }
  }
}

// The look-up receives the table as DM writes it, here the keyword user in quotes, and its error
// stops Exec.
TEST(Translate, KeyLookupsGetTheQuotedTableNameAndTheirErrorsPropagate) {
  std::vector<std::string> asked;
  KeyLookup failing = [&](const std::string& t) -> sqldb::Result<std::vector<std::string>> {
    asked.push_back(t);
    return sqldb::fail(sqldb::Error("catalog down"));
  };
  DM dm("insert into user (id) values (1) on duplicate key update id = 2", failing, failing);
  auto out = dm.Exec();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "catalog down");
  // One call only: after the first failure no second look-up is made.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "\"user\"");
}

TEST(Keywords, ListAndRules) {
  // Checks the exact list size, then words inside the list and names outside it; the empty string
  // is no keyword.
  EXPECT_EQ(dmKeywords().size(), 719u);
  for (const char* w : {"KEYWORD", "ABORT", "ZONE", "TYPE", "USER", "SIZE", "COUNT"})
    EXPECT_TRUE(isDmKeyword(w)) << w;
  for (const char* w :
       {"TABLE_NAME", "OWNER", "VIEW_NAME", "ALL_TABLES", "ALL_VIEWS", "NAME", "STATUS", ""})
    EXPECT_FALSE(isDmKeyword(w)) << w;
  struct Row {
    const char* in;
    const char* convert;
    const char* lower;
  };
  // convert quotes a keyword and keeps its spelling; lower also lower-cases it. Name is not a
  // keyword and stays bare.
  const Row rows[] = {
      {"key", "\"key\"", "\"key\""},    {"Key", "\"Key\"", "\"key\""},
      {"KEY", "\"KEY\"", "\"key\""},    {"Name", "Name", "Name"},
      {"ſize", "\"ſize\"", "\"ſize\""},  // long s upper-cases to S
      {"größe", "größe", "größe"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KeywordConvert(r.in), r.convert) << r.in;
    EXPECT_EQ(KeywordConvertToLower(r.in), r.lower) << r.in;
  }
  EXPECT_EQ(fullTableName("", "user"), "\"user\"");
  // Level is quoted with its case kept, while t stays bare.
  EXPECT_EQ(fullTableName("Level", "t"), "\"Level\".t");
  mysql::ColumnRef c;
  c.schema = "user";
  c.table = "User";
  c.name = "TYPE";
  // Changes table and name in place, putting the keywords User and TYPE in lower case inside
  // quotes, but leaves the schema user unchanged.
  convertColName(c);
  EXPECT_EQ(c.schema, "user");
  EXPECT_EQ(c.table, "\"user\"");
  EXPECT_EQ(c.name, "\"type\"");
}

TEST(FormatSpecialSql, Patches) {
  struct Row {
    const char* in;
    bool changed;
    const char* out;
  };
  // Outer blanks are trimmed even when changed stays false. A keyword used as a name is quoted,
  // and the blank before it is dropped, as in "set\"key\"=1". Text inside quotes or backticks is
  // never patched.
  const Row rows[] = {
      {"  MERGE INTO t USING x  ", true, "MERGE INTO t USING x"},
      {" merge into t ", false, "merge into t"},
      {"update t set key=1", true, "update t set\"key\"=1"},
      {"select a,key,b from t", true, "select a,\"key\",b from t"},
      {"select key from t where a=1", true, "select \"key\" from t where a=1"},
      {"select distinct, a,distinct,b", true, "select \"distinct\", a,\"distinct\",b"},
      {"SELECT COUNT(*) FROM \"S\".\"T\"", false, "SELECT COUNT(*) FROM \"S\".\"T\""},
      // patches never touch literals or quoted names
      {"insert into t values ('a key here', \"x,key,y\") on key=1", true,
       "insert into t values ('a key here', \"x,key,y\") on\"key\"=1"},
      {"select 'it''s a key, ok' from `a key,`", false, "select 'it''s a key, ok' from `a key,`"},
      {"select 'unterminated key ", false, "select 'unterminated key"},
  };
  for (const auto& r : rows) {
    SpecialSQL s = formatSpecialSQL(r.in);
    EXPECT_EQ(s.changed, r.changed) << r.in;
    EXPECT_EQ(s.text, r.out) << r.in;
  }
}

// Render joins each element's text with lineSuffix and drops the last suffix when
// ignoreLastLineSuffix is set. An empty list gives "".
TEST(Container, RenderJoinsAndStopsAtTheFirstError) {
  struct Failing : Element {
    sqldb::Result<std::string> Format() override { return sqldb::fail(sqldb::Error("boom")); }
  };
  Container c;
  c.lineSuffix = ",\n";
  c.ignoreLastLineSuffix = true;
  EXPECT_EQ(*c.Render(), "");
  c.list.push_back(std::make_unique<TextElement>("a"));
  c.list.push_back(std::make_unique<TextElement>("b"));
  EXPECT_EQ(*c.Render(), "a,\nb");
  c.ignoreLastLineSuffix = false;
  EXPECT_EQ(*c.Render(), "a,\nb,\n");
  c.list.push_back(std::make_unique<Failing>());
  // The failing third element turns the whole render into its error.
  auto r = c.Render();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "boom");
}

TEST(KeyFile, ParsesAndMatchesWithoutCaseOrQuotes) {
  // Fields are table, kind and columns separated by tabs. "#" lines are skipped and a CRLF ending
  // is accepted.
  auto kf = KeyFile::parse(
      "# keys\n\"User\"\tprimary\tID\nuser\tunique\tNAME, EMAIL\r\nt\tprimary\tA,B\n");
  ASSERT_TRUE(kf) << kf.error().text();
  EXPECT_EQ(*kf->primary()("\"user\""), (std::vector<std::string>{"ID"}));
  // Tables match regardless of case and quotes; column lists are split on commas with blanks
  // removed.
  EXPECT_EQ(*kf->unique()("USER"), (std::vector<std::string>{"NAME", "EMAIL"}));
  EXPECT_EQ(*kf->primary()("T"), (std::vector<std::string>{"A", "B"}));
  // A table with no entry of that kind gives an empty list, not an error.
  EXPECT_TRUE(kf->unique()("t")->empty());
  auto bad = KeyFile::parse("t\tprimary\ta\nu\tforeign\tb\n");
  ASSERT_FALSE(bad);
  // Errors name the 1-based line with the bad kind.
  EXPECT_EQ(bad.error().text(), "key file line 2: expected primary or unique");
  EXPECT_FALSE(KeyFile::parse("only one field\n"));
}

}  // namespace
}  // namespace sqlconvert::convertor
