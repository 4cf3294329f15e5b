// rowtally -verify content run as a user runs it, against a real dmsim
// process and the MariaDB named by MYSQL_TEST_DSN, with tables holding
// every type pair of the DDL translation's type map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// One type pair: the DM and MySQL column types, a value written for each
// side (equal content, often written differently), and a changed MySQL
// value with how the log shows the two.
struct TypePair {
  const char* column;
  const char* dm_type;
  const char* mysql_type;
  const char* dm_value;
  const char* mysql_value;
  const char* mysql_changed;
  const char* shown_dm;
  const char* shown_mysql;
};

const TypePair kPairs[] = {
    {"vc", "VARCHAR2(30)", "VARCHAR(10)", "'abc'", "'abc'", "'abd'", "'abc'", "'abd'"},
    {"vb", "VARBINARY(8)", "VARBINARY(8)", "X'0102'", "X'0102'", "X'0103'", "0x0102", "0x0103"},
    {"ch", "CHAR(8)", "CHAR(8)", "'ab      '", "'ab'", "'ac'", "'ab'", "'ac'"},
    {"bn", "BINARY(4)", "BINARY(4)", "X'6162'", "'ab'", "'ac'", "0x6162", "0x6163"},
    {"tt", "VARCHAR2(255)", "TINYTEXT", "'tiny'", "'tiny'", "'tinY'", "'tiny'", "'tinY'"},
    {"bi", "BIGINT", "BIGINT", "9007199254740993", "9007199254740993", "9007199254740994",
     "9007199254740993", "9007199254740994"},
    {"ti", "SMALLINT", "TINYINT", "-5", "-5", "-6", "-5", "-6"},
    {"si", "INT", "SMALLINT", "300", "300", "301", "300", "301"},
    {"mi", "INT", "MEDIUMINT", "70000", "70000", "70001", "70000", "70001"},
    {"bt", "BIT", "BIT(1)", "1", "1", "0", "1", "0"},
    {"bo", "BIT", "BOOL", "1", "TRUE", "FALSE", "1", "0"},
    {"dc", "DECIMAL(38,10)", "DECIMAL(38,10)", "'1234.5000000001'", "1234.50000000010",
     "1234.5000000002", "1234.5000000001", "1234.5000000002"},
    {"fl", "FLOAT", "FLOAT", "1.1", "1.1", "1.2", "1.1", "1.2"},
    {"db", "DOUBLE", "DOUBLE", "0.1", "0.1", "0.10000000000000002", "0.1", "0.10000000000000002"},
    {"tx", "TEXT", "TEXT", "'hello'", "'hello'", "'hellp'", "<5 bytes, sha256 2cf24dba>",
     "<5 bytes, sha256 fdd7585e>"},
    {"mt", "TEXT", "MEDIUMTEXT", "'m'", "'m'", "'n'", "<1 bytes, sha256 62c66a7a>",
     "<1 bytes, sha256 1b16b1df>"},
    {"lt", "TEXT", "LONGTEXT", "'l'", "'l'", "'L'", "<1 bytes, sha256 acac86c0>",
     "<1 bytes, sha256 72dfcfb0>"},
    {"tb", "BLOB", "TINYBLOB", "X'01'", "X'01'", "X'02'", "<1 bytes, sha256 4bf5122f>",
     "<1 bytes, sha256 dbc1b4c9>"},
    {"bl", "BLOB", "BLOB", "X'DEADBEEF'", "X'DEADBEEF'", "X'DEADBEEE'",
     "<4 bytes, sha256 5f78c332>", "<4 bytes, sha256 a4499970>"},
    {"mb", "BLOB", "MEDIUMBLOB", "X'02'", "X'02'", "X''", "<1 bytes, sha256 dbc1b4c9>",
     "<0 bytes, sha256 e3b0c442>"},
    {"lb", "BLOB", "LONGBLOB", "X'03'", "X'03'", "NULL", "<1 bytes, sha256 084fed08>", "NULL"},
    {"yr", "NUMBER(4)", "YEAR", "2024", "2024", "2025", "2024", "2025"},
    {"dt", "DATE", "DATE", "'2024-01-02'", "'2024-01-02'", "'2024-01-03'", "2024-01-02",
     "2024-01-03"},
    {"tm", "TIME", "TIME(6)", "'10:11:12'", "'10:11:12'", "'10:11:12.000001'", "10:11:12.000000",
     "10:11:12.000001"},
    {"dtm", "TIMESTAMP", "DATETIME(6)", "'2024-01-02 03:04:05.123456'",
     "'2024-01-02 03:04:05.123456'", "'2024-01-02 03:04:05.123457'", "2024-01-02 03:04:05.123456",
     "2024-01-02 03:04:05.123457"},
    {"ts", "TIMESTAMP", "TIMESTAMP(6) NULL", "'2024-01-02 03:04:05'", "'2024-01-02 03:04:05'",
     "'2024-01-02 03:04:06'", "2024-01-02 03:04:05.000000", "2024-01-02 03:04:06.000000"},
    {"en", "VARCHAR2(64)", "ENUM('a','b')", "'a'", "'a'", "'b'", "'a'", "'b'"},
    {"st", "VARCHAR2(64)", "SET('a','b')", "'a,b'", "'a,b'", "'a'", "'a,b'", "'a'"},
    {"js", "TEXT", "JSON", "'{\"k\": 1}'", "'{\"k\": 1}'", "'{\"k\": 2}'",
     "<8 bytes, sha256 4514a0c6>", "<8 bytes, sha256 e16c5319>"},
};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// CREATE TABLE name (id INT PRIMARY KEY, every pair's column) for one side.
std::string create_all(const std::string& name, bool dm) {
  std::vector<std::string> cols{dm ? "ID INT PRIMARY KEY" : "id INT PRIMARY KEY"};
  for (const auto& p : kPairs)
    cols.push_back(fmt::format("{} {}", p.column, dm ? p.dm_type : p.mysql_type));
  return fmt::format("CREATE TABLE {} ({})", name, join(cols));
}

// Row `id`: every pair's value, the one at `changed` (if any) changed.
std::string row(int id, bool dm, int changed = -1) {
  std::vector<std::string> values{std::to_string(id)};
  for (int i = 0; i < static_cast<int>(std::size(kPairs)); ++i) {
    const auto& p = kPairs[i];
    values.push_back(i == changed ? p.mysql_changed : dm ? p.dm_value : p.mysql_value);
  }
  return "(" + join(values) + ")";
}

std::string null_row(int id) {
  std::string out = "(" + std::to_string(id);
  for (std::size_t i = 0; i < std::size(kPairs); ++i) out += ", NULL";
  return out + ")";
}

class ContentE2eTest : public e2e::ContentTest {
 protected:
  ContentE2eTest() : ContentTest("rt_content", "rtct") {}

  std::string line(const std::string& table, const std::string& rest) const {
    return schema_ + "\t" + table + "\t" + rest + "\n";
  }
};

TEST_F(ContentE2eTest, EqualContentOnEveryTypePairAndEachChangeNamed) {
  REQUIRE_MYSQL();
  std::string dm_script = create_all("ALLTYPES", true) + ";\nINSERT INTO ALLTYPES VALUES " +
                          row(1, true) + ", " + null_row(2) + ";\n" + create_all("CHANGES", true) +
                          ";\n";
  std::vector<std::string> changed_rows;
  for (int i = 0; i < static_cast<int>(std::size(kPairs)); ++i) {
    dm_script += "INSERT INTO CHANGES VALUES " + row(i + 1, true) + ";\n";
    changed_rows.push_back(row(i + 1, false, i));
  }
  my({create_all(t("alltypes"), false),
      "INSERT INTO " + t("alltypes") + " VALUES " + row(1, false) + ", " + null_row(2),
      create_all(t("changes"), false),
      "INSERT INTO " + t("changes") + " VALUES " + join(changed_rows)});
  auto dm = dmsim(dm_script);

  auto equal = rowtally(*dm, {"-include", "alltypes"});
  EXPECT_EQ(equal.status, 0) << equal.err;
  EXPECT_EQ(equal.out, "schema\ttable\tdm_count\tmysql_count\tmatch\tcontent\n" +
                           line("alltypes", "2\t2\tOK\tOK"));

  const std::size_t n = std::size(kPairs);
  auto changed = rowtally(*dm, {"-include", "changes", "-max-diffs", "100"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_THAT(
      changed.out,
      HasSubstr(line("changes",
                     fmt::format("{0}\t{0}\tDIFF\tmissing_dm=0,missing_mysql=0,changed={0}", n))));
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = kPairs[i];
    SCOPED_TRACE(p.column);
    EXPECT_THAT(changed.err,
                HasSubstr(fmt::format("{}.changes (id={}) 列 {}: DM={} | MySQL={}\n", schema_,
                                      i + 1, p.column, p.shown_dm, p.shown_mysql)));
  }
}

// Rows missing on each side under a composite key of a mixed-case table,
// a table without a key, and a count difference with content requested.
constexpr const char* kKeysDm = R"(
CREATE TABLE "MixedKey" (A INT, B VARCHAR(10), V INT, PRIMARY KEY (A, B));
INSERT INTO "MixedKey" VALUES (1, 'x', 1), (1, 'y', 2), (2, 'B', 3), (2, 'a', 4);
CREATE TABLE NOKEY (A INT, B VARCHAR(10));
INSERT INTO NOKEY VALUES (1, 'a'), (1, 'a'), (2, 'b');
)";

TEST_F(ContentE2eTest, MissingRowsCompositeKeyMultisetAndCountDifference) {
  REQUIRE_MYSQL();
  my({"CREATE TABLE " + t("mixedkey") + " (a INT, b VARCHAR(10), v INT, PRIMARY KEY (a, b))",
      // MySQL reads this key in its own collation unless told otherwise;
      // both sides must walk it in byte order ('B' before 'a').
      "INSERT INTO " + t("mixedkey") + " VALUES (1, 'x', 1), (2, 'a', 5), (2, 'B', 3), (3, 'z', 6)",
      "CREATE TABLE " + t("nokey") + " (a INT, b VARCHAR(10))",
      "INSERT INTO " + t("nokey") + " VALUES (2, 'b'), (1, 'a')"});
  auto dm = dmsim(kKeysDm);
  auto r = rowtally(*dm, {"-format", "json"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["tables"].size(), 2u);
  const auto& mk = doc["tables"][0];
  EXPECT_EQ(mk["table"], "MixedKey");
  EXPECT_EQ(mk["match"], "DIFF");
  EXPECT_EQ(mk["content"]["result"], "missing_dm=1,missing_mysql=1,changed=1");
  EXPECT_EQ(mk["content"]["key"], nlohmann::json::array({"a", "b"}));
  EXPECT_EQ(mk["content"]["differences"], nlohmann::json::parse(R"j([
              {"kind": "missing_on_mysql", "key": "(a=1, b='y')"},
              {"kind": "changed", "key": "(a=2, b='a')",
               "columns": [{"column": "v", "dm": "4", "mysql": "5"}]},
              {"kind": "missing_on_dm", "key": "(a=3, b='z')"}])j"));
  const auto& nk = doc["tables"][1];
  EXPECT_EQ(nk["dm_count"], 3);
  EXPECT_EQ(nk["mysql_count"], 2);
  EXPECT_EQ(nk["content"]["keyed"], false);
  EXPECT_EQ(nk["content"]["result"], "missing_dm=0,missing_mysql=1");
  EXPECT_EQ(nk["content"]["differences"], nlohmann::json::array());
  EXPECT_THAT(r.err, HasSubstr(schema_ + ".nokey 没有主键或唯一键，按行摘要的多重集比较\n"));
}

TEST_F(ContentE2eTest, WhereAndMaxDiffs) {
  REQUIRE_MYSQL();
  std::string dm_script = "CREATE TABLE T (ID INT PRIMARY KEY, V INT);\n";
  std::vector<std::string> mine;
  for (int i = 1; i <= 20; ++i) {
    dm_script += fmt::format("INSERT INTO T VALUES ({}, {});\n", i, i);
    mine.push_back(fmt::format("({}, {})", i, i + 100));
  }
  my({"CREATE TABLE " + t("t") + " (id INT PRIMARY KEY, v INT)",
      "INSERT INTO " + t("t") + " VALUES " + join(mine)});
  auto dm = dmsim(dm_script);

  auto limited = rowtally(*dm, {"-max-diffs", "2"});
  EXPECT_EQ(limited.status, 1);
  EXPECT_THAT(limited.out, HasSubstr("DIFF\tmissing_dm=0,missing_mysql=0,changed=20\n"));
  EXPECT_THAT(limited.err, HasSubstr(".t (id=2) 列 v: DM=2 | MySQL=102\n"));
  EXPECT_THAT(limited.err, Not(HasSubstr("(id=3)")));
  EXPECT_THAT(limited.err, HasSubstr(".t 另有 18 行不同未列出 (-max-diffs)\n"));

  auto slice = rowtally(*dm, {"-where", schema_ + ".T:id BETWEEN 5 AND 6 AND v IS NOT NULL"});
  EXPECT_EQ(slice.status, 1);
  EXPECT_THAT(slice.out, HasSubstr("DIFF\tmissing_dm=0,missing_mysql=0,changed=2\n"));
  EXPECT_THAT(slice.err, HasSubstr("(id=5) 列 v"));
  EXPECT_THAT(slice.err, Not(HasSubstr("(id=4)")));

  auto bad = rowtally(*dm, {"-where", "a.b;c:1=1"});
  EXPECT_EQ(bad.status, 2);
}

TEST_F(ContentE2eTest, TenMegabyteClobDifferingInItsLastByte) {
  REQUIRE_MYSQL();
  const std::string big(10 << 20, 'c');
  my({"CREATE TABLE " + t("big") + " (id INT PRIMARY KEY, c LONGTEXT)",
      "INSERT INTO " + t("big") + " VALUES (1, REPEAT('c', " + std::to_string(big.size()) +
          ")), (2, CONCAT(REPEAT('c', " + std::to_string(big.size() - 1) + "), 'd'))"});
  auto dm = dmsim("CREATE TABLE BIG (ID INT PRIMARY KEY, C TEXT);\nINSERT INTO BIG VALUES (1, '" +
                  big + "'), (2, '" + big + "');\n");
  auto r = rowtally(*dm, {});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out, HasSubstr("DIFF\tmissing_dm=0,missing_mysql=0,changed=1\n"));
  EXPECT_THAT(r.err, HasSubstr(".big (id=2) 列 c: DM=<10485760 bytes, sha256 "));
  EXPECT_THAT(r.err, Not(HasSubstr("(id=1)")));
}

TEST_F(ContentE2eTest, DeadlinePassingMidTableIsFatal) {
  REQUIRE_MYSQL();
  std::vector<std::string> rows;
  for (int i = 1; i <= 3000; ++i) rows.push_back(fmt::format("({})", i));
  my({"CREATE TABLE " + t("t") + " (id INT PRIMARY KEY)",
      "INSERT INTO " + t("t") + " VALUES " + join(rows)});
  // Ten rows per window and 20 ms per response: the rows take six seconds
  // to arrive, the connections and counts well under one.
  auto dm =
      dmsim("CREATE TABLE T (ID INT PRIMARY KEY);\nINSERT INTO T VALUES " + join(rows) + ";\n",
            {"--window-rows", "10", "--latency", "20ms"});
  auto r = rowtally(*dm, {"-timeout", "3s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("对比失败: "));
  EXPECT_THAT(r.err, HasSubstr("context deadline exceeded"));
  EXPECT_THAT(r.err, Not(HasSubstr("内容一致")));
}

// A MySQL table's primary key reaches DM the way the translator writes it
// (ALTER TABLE ... ADD CONSTRAINT after CREATE TABLE), through mysql2dm's
// script loaded as it stands: the check walks that key and names a changed
// row by it.
TEST_F(ContentE2eTest, TranslatedPrimaryKeyNamesAChangedRow) {
  REQUIRE_MYSQL();
  const std::string columns =
      " (code VARCHAR(10) NOT NULL, id INT NOT NULL, v INT, PRIMARY KEY (id, code))";
  std::ofstream(dir_ + "/my.sql") << "CREATE TABLE keyed" << columns << ";\n";
  auto translated = testsupport::run_child(MYSQL2DM_BIN, {dir_ + "/my.sql"}, {{}, {}});
  ASSERT_EQ(translated.status, 0) << translated.err;
  ASSERT_THAT(translated.out, HasSubstr("ADD CONSTRAINT"));
  my({"CREATE TABLE " + t("keyed") + columns,
      "INSERT INTO " + t("keyed") + " VALUES ('a', 1, 1), ('b', 2, 20), ('c', 2, 3)"});
  auto dm =
      dmsim(translated.out + "\nINSERT INTO KEYED VALUES ('c', 2, 3), ('b', 2, 2), ('a', 1, 1);\n");
  auto r = rowtally(*dm, {});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr(line("keyed", "3\t3\tDIFF\tmissing_dm=0,missing_mysql=0,changed=1")));
  EXPECT_THAT(r.err, HasSubstr(schema_ + ".keyed (id=2, code='b') 列 v: DM=2 | MySQL=20\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("多重集")));
}

// A unique key over a nullable column is passed by for the next one of NOT
// NULL columns; a table with no other is compared as a multiset.
TEST_F(ContentE2eTest, NullableUniqueKeyIsNoKey) {
  REQUIRE_MYSQL();
  my({"CREATE TABLE " + t("two_keys") + " (a INT, b INT NOT NULL, v INT)",
      "INSERT INTO " + t("two_keys") + " VALUES (NULL, 1, 1), (NULL, 2, 20)",
      "CREATE TABLE " + t("nullable_key") + " (a INT, v INT)",
      "INSERT INTO " + t("nullable_key") + " VALUES (NULL, 1), (NULL, 2)"});
  auto dm = dmsim(R"(
CREATE TABLE TWO_KEYS (A INT, B INT NOT NULL, V INT);
CREATE UNIQUE INDEX UNQ_TWO_KEYS_A ON TWO_KEYS (A);
CREATE UNIQUE INDEX UNQ_TWO_KEYS_B ON TWO_KEYS (B);
INSERT INTO TWO_KEYS VALUES (NULL, 2, 2), (NULL, 1, 1);
CREATE TABLE NULLABLE_KEY (A INT, V INT);
CREATE UNIQUE INDEX UNQ_NULLABLE_KEY_A ON NULLABLE_KEY (A);
INSERT INTO NULLABLE_KEY VALUES (NULL, 2), (NULL, 1);
)");
  auto r = rowtally(*dm, {});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr(line("nullable_key", "2\t2\tOK\tOK") +
                        line("two_keys", "2\t2\tDIFF\tmissing_dm=0,missing_mysql=0,changed=1")));
  EXPECT_THAT(r.err, HasSubstr(schema_ + ".two_keys (b=2) 列 v: DM=2 | MySQL=20\n"));
  EXPECT_THAT(r.err, HasSubstr(schema_ + ".nullable_key 没有主键或唯一键，按行摘要的多重集比较\n"));
}

}  // namespace
