// rowtally -verify content on large tables split into key ranges: the same
// report whatever the ranges and -parallel, and a run killed part-way
// resumed from its -resume state to the same report, without counting or
// sampling the table again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "content_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The log without its time stamps, and only the lines about contents.
std::string content_log(const std::string& err) {
  std::istringstream in(err);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.size() > 20) line = line.substr(20);
    if (line.find("内容") != std::string::npos || line.find(" 列 ") != std::string::npos ||
        line.find("缺少此行") != std::string::npos || line.find("未列出") != std::string::npos) {
      out += line + "\n";
    }
  }
  return out;
}

std::size_t lines_starting(const std::string& text, const std::string& head) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(head, 0) == 0;
  return n;
}

class RangesE2eTest : public e2e::ContentTest {
 protected:
  RangesE2eTest() : ContentTest("rt_ranges", "rtrg") {}

  std::string read(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(RangesE2eTest, SameReportWhateverTheRangesAndParallel) {
  REQUIRE_MYSQL();
  // A composite key whose text part mixes case: MySQL's collation would
  // put 'a' and 'B' together, so range bounds compared by it would send
  // rows to the wrong range. Differences in several ranges, a second table
  // that runs beside the first.
  std::vector<std::string> dm_rows, my_rows;
  for (int a = 1; a <= 150; ++a) {
    for (const char* b : {"a", "B", "c"}) {
      const std::string row = fmt::format("({}, '{}', {})", a, b, a);
      dm_rows.push_back(row);
      if (a == 40 && b[0] == 'B') continue;  // missing on MySQL
      my_rows.push_back(a % 37 == 0 && b[0] == 'c' ? fmt::format("({}, 'c', -1)", a) : row);
    }
  }
  my_rows.push_back("(151, 'a', 1)");  // missing on DM
  my({"CREATE TABLE " + t("pairs") + " (a INT, b VARCHAR(4), v INT, PRIMARY KEY (a, b))",
      "INSERT INTO " + t("pairs") + " VALUES " + join(my_rows),
      "CREATE TABLE " + t("small") + " (id INT PRIMARY KEY)",
      "INSERT INTO " + t("small") + " VALUES (1), (2)"});
  auto dm = dmsim(
      "CREATE TABLE PAIRS (A INT, B VARCHAR(4), V INT, PRIMARY KEY (A, B));\n"
      "INSERT INTO PAIRS VALUES " +
      join(dm_rows) +
      ";\nCREATE TABLE SMALL (ID INT PRIMARY KEY);\nINSERT INTO SMALL VALUES (1), (2);\n");

  auto whole = rowtally(*dm, {"-range-rows", "0", "-max-diffs", "6"});
  EXPECT_EQ(whole.status, 1) << whole.err;
  EXPECT_THAT(whole.out, HasSubstr(schema_ + "\tpairs\t450\t450\tDIFF\t"
                                             "missing_dm=1,missing_mysql=1,changed=4\n"));
  EXPECT_THAT(whole.err, HasSubstr(".pairs (a=37, b='c') 列 v: DM=37 | MySQL=-1\n"));
  EXPECT_THAT(whole.err, HasSubstr(".pairs (a=40, b='B'): MySQL 中缺少此行\n"));
  for (const char* parallel : {"1", "4"}) {
    SCOPED_TRACE(parallel);
    auto split = rowtally(*dm, {"-range-rows", "31", "-max-diffs", "6", "-parallel", parallel});
    EXPECT_EQ(split.status, 1) << split.err;
    EXPECT_EQ(split.out, whole.out);
    EXPECT_EQ(content_log(split.err), content_log(whole.err));
  }
}

extern "C" char** environ;

TEST_F(RangesE2eTest, RunKilledMidTableResumesToTheSameReport) {
  REQUIRE_MYSQL();
  std::vector<std::string> dm_rows, my_rows;
  for (int i = 1; i <= 2000; ++i) {
    dm_rows.push_back(fmt::format("({}, {})", i, i));
    if (i != 1000) my_rows.push_back(fmt::format("({}, {})", i, i % 450 == 0 ? 0 : i));
  }
  my({"CREATE TABLE " + t("t") + " (id INT PRIMARY KEY, v INT)",
      "INSERT INTO " + t("t") + " VALUES " + join(my_rows)});
  // 20 rows per window at 20 ms a response: each range of 200 rows takes
  // about a quarter of a second to arrive.
  auto dm = dmsim(
      "CREATE TABLE T (ID INT PRIMARY KEY, V INT);\nINSERT INTO T VALUES " + join(dm_rows) + ";\n",
      {"--window-rows", "20", "--latency", "20ms", "--statement-log", dir_ + "/statements"});
  const std::string state = dir_ + "/state";
  const std::vector<std::string> opts{"-range-rows", "200", "-resume", state};

  // Killed outright once two ranges are recorded, whatever the machine's
  // speed.
  std::vector<std::string> argv{ROWTALLY_BIN, "-schema", schema_, "-verify", "content",
                                "-dm-dsn", dm->dsn(), "-mysql-dsn", mysql_dsn_,
                                "-range-rows", "200", "-resume", state};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, ROWTALLY_BIN, &quiet, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (lines_starting(read(state), "range\t") < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run ended before it was killed";
  const std::size_t done_before = lines_starting(read(state), "range\t");
  EXPECT_GT(done_before, 0u);
  EXPECT_LT(done_before, 11u);

  // The cut run recorded its counts and boundaries before its first range.
  const std::string cut = read(state);
  EXPECT_THAT(cut, HasSubstr("\ncounts\t" + owner_ + "\tT\t2000\t1999\n"));
  EXPECT_EQ(lines_starting(cut, "bounds\t"), 1u);
  const std::string cut_statements = read(dir_ + "/statements");
  EXPECT_THAT(cut_statements, HasSubstr("SELECT COUNT(*)"));
  EXPECT_THAT(cut_statements, HasSubstr(" OFFSET 199"));

  auto resumed = rowtally(*dm, opts);
  // It neither counted nor sampled again.
  const std::string resumed_statements = read(dir_ + "/statements").substr(cut_statements.size());
  EXPECT_THAT(resumed_statements, HasSubstr("ORDER BY \"ID\""));
  EXPECT_THAT(resumed_statements, Not(HasSubstr("COUNT(")));
  EXPECT_THAT(resumed_statements, Not(HasSubstr("OFFSET")));
  auto fresh = rowtally(*dm, {"-range-rows", "200"});
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  EXPECT_THAT(fresh.out, HasSubstr("2000\t1999\tDIFF\tmissing_dm=0,missing_mysql=1,changed=4\n"));
  EXPECT_EQ(resumed.status, fresh.status);
  EXPECT_EQ(resumed.out, fresh.out);
  EXPECT_EQ(content_log(resumed.err), content_log(fresh.err));
  // Ten ranges of 200 rows and the empty one after the last key; none
  // finished before was compared again.
  const std::string after = read(state);
  EXPECT_EQ(lines_starting(after, "range\t"), 11u);
  EXPECT_EQ(lines_starting(after, "table\t"), 1u);

  // A finished table comes from the state as it is.
  auto again = rowtally(*dm, opts);
  EXPECT_EQ(again.out, fresh.out);
  EXPECT_EQ(read(state), after);

  auto other = rowtally(*dm, {"-range-rows", "200", "-resume", state, "-max-diffs", "3"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_THAT(other.err, HasSubstr("由不同的选项写入，不能用于本次运行"));
}

}  // namespace
