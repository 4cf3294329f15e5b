#include "rowtally/report.h"

#include <gtest/gtest.h>

namespace rowtally {
namespace {

using comparecounts::Result;

const std::vector<Result> kResults = {
    {"Project", "T_User", 10, 10},
    {"Project", "ORDERS", 5, 7},
    {"hr", "Staff", -1, 0},
};

TEST(ReportTest, NormalModeListsEveryTableInLowerCase) {
  auto diffs = differences(kResults);
  EXPECT_EQ(report_text(kResults, diffs, false),
            "schema\ttable\tdm_count\tmysql_count\tmatch\n"
            "project\tt_user\t10\t10\tOK\n"
            "project\torders\t5\t7\tDIFF\n"
            "hr\tstaff\t-1\t0\tDIFF\n");
  EXPECT_EQ(report_text({}, {}, false), "schema\ttable\tdm_count\tmysql_count\tmatch\n");
}

TEST(ReportTest, DiffOnlyMode) {
  auto diffs = differences(kResults);
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(report_text(kResults, diffs, true),
            "存在行数不一致的表:\n"
            "project.orders\tDM=5\tMySQL=7\n"
            "hr.staff\tDM=-1\tMySQL=0\n");
  std::vector<Result> same = {kResults[0]};
  EXPECT_EQ(report_text(same, differences(same), true), "所有表行数均一致\n");
}

TEST(ReportTest, Summary) {
  EXPECT_EQ(summary_lines({}), std::vector<std::string>{"所有指定 schema 的表行数均一致"});
  auto lines = summary_lines(differences(kResults));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "================ 行数不一致汇总（共 2 张表） ================",
                       "   project.orders: DM=5, MySQL=7",
                       "   hr.staff: DM=-1, MySQL=0",
                       "===========================================================",
                   }));
  EXPECT_EQ(lines.back().size(), 59u);
}

// A catalogue name holding field and line separators cannot forge a field
// or a row: it stays one escaped field, in the report and in the summary.
TEST(ReportTest, HostileNamesStayOneField) {
  const std::vector<Result> hostile = {
      {"Project", "T\t999\t999\tOK\nproject\tFORGED", 1, 2},
      {"a\\b\rc", "plain", 3, 3},
  };
  auto diffs = differences(hostile);
  EXPECT_EQ(report_text(hostile, diffs, false),
            "schema\ttable\tdm_count\tmysql_count\tmatch\n"
            "project\tt\\t999\\t999\\tok\\nproject\\tforged\t1\t2\tDIFF\n"
            "a\\\\b\\rc\tplain\t3\t3\tOK\n");
  EXPECT_EQ(report_text(hostile, diffs, true),
            "存在行数不一致的表:\n"
            "project.t\\t999\\t999\\tok\\nproject\\tforged\tDM=1\tMySQL=2\n");
  EXPECT_EQ(summary_lines(diffs)[1],
            "   project.t\\t999\\t999\\tok\\nproject\\tforged: DM=1, MySQL=2");
}

}  // namespace
}  // namespace rowtally
