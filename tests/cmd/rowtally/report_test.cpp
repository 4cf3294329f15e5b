/*
 * Tests the rowtally report formats built from a comparecounts::Comparison. differences picks out
 * the tables that disagree. report_text writes either a tab-separated listing of every table or a
 * list of only the differences. summary_lines frames the differences between two rules, and
 * report_json writes one JSON document with an entry per table and the totals. The helpers
 * counted, of and failed build TableResult and Comparison values that carry only the fields each
 * test needs. Text output lower-cases and escapes names, while JSON keeps them as given.
 */
#include "rowtally/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rowtally/report_json.h"

namespace rowtally {
namespace {

using comparecounts::Comparison;
using comparecounts::Outcome;
using comparecounts::Result;
using comparecounts::TableResult;

// Wraps each Result in a TableResult whose other fields keep their defaults, which these tests
// show as counted and OK or DIFF.
std::vector<TableResult> counted(const std::vector<Result>& results) {
  std::vector<TableResult> out;
  for (const auto& r : results) {
    TableResult t;
    t.counts = r;
    out.push_back(std::move(t));
  }
  return out;
}

Comparison of(std::vector<TableResult> tables) {
  Comparison c;
  c.tables = std::move(tables);
  return c;
}

// Marks the MySQL side uncounted, so the reports print "-" for its count and ERROR as the match.
TableResult failed(Result counts, std::string error) {
  TableResult t;
  t.counts = std::move(counts);
  t.outcome = Outcome::failed;
  t.mysql_counted = false;
  t.error = std::move(error);
  return t;
}

// One match, one count mismatch, and a DM count of -1 against 0, which is still a difference.
const std::vector<TableResult> kResults = counted({
    {"Project", "T_User", 10, 10},
    {"Project", "ORDERS", 5, 7},
    {"hr", "Staff", -1, 0},
});

TEST(ReportTest, NormalModeListsEveryTableInLowerCase) {
  auto diffs = differences(kResults);
  EXPECT_EQ(report_text(of(kResults), diffs, false),
            "schema\ttable\tdm_count\tmysql_count\tmatch\n"
            "project\tt_user\t10\t10\tOK\n"
            "project\torders\t5\t7\tDIFF\n"
            "hr\tstaff\t-1\t0\tDIFF\n");
  // An empty comparison gives the header alone.
  EXPECT_EQ(report_text({}, {}, false), "schema\ttable\tdm_count\tmysql_count\tmatch\n");
}

TEST(ReportTest, DiffOnlyMode) {
  auto diffs = differences(kResults);
  // ORDERS and Staff are the two that disagree.
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(report_text(of(kResults), diffs, true),
            "存在行数不一致的表:\n"
            "project.orders\tDM=5\tMySQL=7\n"
            "hr.staff\tDM=-1\tMySQL=0\n");
  std::vector<TableResult> same = {kResults[0]};
  // With nothing to list, diff-only mode prints one consistent line instead of a header.
  EXPECT_EQ(report_text(of(same), differences(same), true), "所有表行数均一致\n");
}

TEST(ReportTest, Summary) {
  EXPECT_EQ(summary_lines({}, {}), std::vector<std::string>{"所有指定 schema 的表行数均一致"});
  auto lines = summary_lines(differences(kResults), {});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "================ 行数不一致汇总（共 2 张表） ================",
                       "   project.orders: DM=5, MySQL=7",
                       "   hr.staff: DM=-1, MySQL=0",
                       "===========================================================",
                   }));
  // The closing rule is 59 bytes long.
  EXPECT_EQ(lines.back().size(), 59u);
}

// A catalogue name holding field and line separators cannot forge a field
// or a row: it stays one escaped field, in the report and in the summary.
TEST(ReportTest, HostileNamesStayOneField) {
  // The table name carries tabs and a line feed laid out like a forged row; the schema carries a
  // backslash and a carriage return.
  const std::vector<TableResult> hostile = counted({
      {"Project", "T\t999\t999\tOK\nproject\tFORGED", 1, 2},
      {"a\\b\rc", "plain", 3, 3},
  });
  auto diffs = differences(hostile);
  // Tab, line feed and carriage return become \t, \n and \r, and a backslash is doubled.
  // Lower-casing covers the whole name, forged text included.
  EXPECT_EQ(report_text(of(hostile), diffs, false),
            "schema\ttable\tdm_count\tmysql_count\tmatch\n"
            "project\tt\\t999\\t999\\tok\\nproject\\tforged\t1\t2\tDIFF\n"
            "a\\\\b\\rc\tplain\t3\t3\tOK\n");
  EXPECT_EQ(report_text(of(hostile), diffs, true),
            "存在行数不一致的表:\n"
            "project.t\\t999\\t999\\tok\\nproject\\tforged\tDM=1\tMySQL=2\n");
  EXPECT_EQ(summary_lines(diffs, {})[1],
            "   project.t\\t999\\t999\\tok\\nproject\\tforged: DM=1, MySQL=2");
}

// Failed counts (-keep-going), MySQL-only tables (-both-sides) and schemas
// empty on DM only (-strict) are differences in every form of the report;
// a plain difference keeps its line.
TEST(ReportTest, ErrorsMissingTablesAndEmptySchemasCountAgainstTheRun) {
  Comparison c;
  c.tables = counted({{"Demo", "A", 1, 1}, {"Demo", "B", 2, 3}});
  c.tables.push_back(failed({"Demo", "Gone", 4, 0}, "统计 MySQL 表 Demo.Gone 行数失败: x"));
  TableResult only_mysql;
  only_mysql.counts = {"Demo", "only_mysql", 0, 9};
  only_mysql.outcome = Outcome::missing_dm;
  only_mysql.dm_counted = false;
  c.tables.push_back(only_mysql);
  c.empty_on_dm.push_back({"Typo", 2});
  // A, B, Gone and only_mysql: A matches, so three differences remain. The empty schema is not one
  // of them and comes from c.empty_on_dm.
  auto diffs = differences(c.tables);
  ASSERT_EQ(diffs.size(), 3u);
  // An uncounted side prints "-", and an empty schema is one row with "*" as its table.
  EXPECT_EQ(report_text(c, diffs, false),
            "schema\ttable\tdm_count\tmysql_count\tmatch\n"
            "demo\ta\t1\t1\tOK\n"
            "demo\tb\t2\t3\tDIFF\n"
            "demo\tgone\t4\t-\tERROR\n"
            "demo\tonly_mysql\t-\t9\tMISSING_DM\n"
            "typo\t*\t-\t-\tEMPTY_DM\n");
  EXPECT_EQ(report_text(c, diffs, true),
            "存在行数不一致的表:\n"
            "demo.b\tDM=2\tMySQL=3\n"
            "demo.gone\tDM=4\tMySQL=-\tERROR\n"
            "demo.only_mysql\tDM=-\tMySQL=9\tMISSING_DM\n"
            "typo.*\tDM=-\tMySQL=-\tEMPTY_DM\n");
  // The title counts 4: the three differing tables plus the empty schema, which gets its own
  // wording with the MySQL table count.
  EXPECT_EQ(summary_lines(diffs, c.empty_on_dm),
            (std::vector<std::string>{
                "================ 行数不一致汇总（共 4 张表） ================",
                "   demo.b: DM=2, MySQL=3",
                "   demo.gone: DM=4, MySQL=- (ERROR)",
                "   demo.only_mysql: DM=-, MySQL=9 (MISSING_DM)",
                "   typo: DM 中没有表，MySQL 中有 2 张表 (EMPTY_DM)",
                "===========================================================",
            }));

  // An empty schema alone is enough to disagree in diff-only mode.
  Comparison only_empty;
  // No tables at all, yet diff-only mode lists the schema instead of the consistent line.
  only_empty.empty_on_dm.push_back({"typo", 1});
  EXPECT_EQ(report_text(only_empty, {}, true),
            "存在行数不一致的表:\ntypo.*\tDM=-\tMySQL=-\tEMPTY_DM\n");
}

TEST(ReportTest, JsonCarriesEveryTableAndTheSummary) {
  Comparison c;
  c.tables = counted({{"Demo", "A", 1, 1}, {"Demo", "B\n", 2, 3}});
  // A took of 1500 ms shows as "seconds": 1.5.
  c.tables[0].took = std::chrono::milliseconds(1500);
  c.tables.push_back(failed({"Demo", "Gone", 4, 0}, "boom"));
  c.empty_on_dm.push_back({"typo", 2});
  auto diffs = differences(c.tables);
  // The first argument is written back as the "schemas" array.
  const std::string text = report_json({"Demo", "typo"}, c, diffs, false);
  ASSERT_TRUE(text.ends_with("}\n"));
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["schemas"], nlohmann::json({"Demo", "typo"}));
  ASSERT_EQ(doc["tables"].size(), 3u);
  EXPECT_EQ(doc["tables"][0], nlohmann::json::parse(R"({"schema": "Demo", "table": "A",
      "dm_count": 1, "mysql_count": 1, "match": "OK", "seconds": 1.5})"));
  // JSON keeps the raw name, with no escape and no lower-casing.
  EXPECT_EQ(doc["tables"][1]["table"], "B\n");
  EXPECT_EQ(doc["tables"][1]["match"], "DIFF");
  // An uncounted side is null, and the table's error text rides along on its entry.
  EXPECT_EQ(doc["tables"][2]["mysql_count"], nullptr);
  EXPECT_EQ(doc["tables"][2]["error"], "boom");
  EXPECT_EQ(doc["errors"], nlohmann::json::parse(R"([{"schema": "Demo", "table": "Gone",
      "error": "boom"}])"));
  EXPECT_EQ(doc["empty_on_dm"],
            nlohmann::json::parse(R"([{"schema": "typo", "mysql_tables": 2}])"));
  // Totals over the three tables: one each of ok, diff and error, plus one empty schema, so
  // consistent is false.
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"({"tables": 3, "ok": 1, "diff": 1,
      "error": 1, "missing_dm": 0, "empty_on_dm": 1, "consistent": false})"));

  // Diff-only narrows the tables, never the summary.
  auto narrowed = nlohmann::json::parse(report_json({"Demo"}, c, diffs, true));
  // Only B and Gone remain after A, the match, is dropped.
  EXPECT_EQ(narrowed["tables"].size(), 2u);
  EXPECT_EQ(narrowed["summary"], doc["summary"]);
}

}  // namespace
}  // namespace rowtally
