// The resume state: its lines pinned, read back, a torn last line dropped
// and a file of other options refused.
#include "verify/resume_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "verify/table_check.h"

namespace verify {
namespace {

namespace fs = std::filesystem;

// Each test uses a temp file named after the process id, removed before and after the test, so no
// earlier run's state is read.
class ResumeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("resume_" + std::to_string(::getpid()))).string();
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string path_;
  const TableRef t_{"app", "APP", "T", "t"};
};

// One of each part: a key, a skipped column, counts, a missing row and a changed row whose texts
// hold a tab, a percent sign and a backslash, to test escaping.
ContentResult sample() {
  ContentResult r;
  r.key = {"id"};
  r.skipped = {"g (类型 geometry 无法比较)"};
  r.rows_compared = 7;
  r.missing_on_dm = 1;
  r.changed = 1;
  r.diffs = {{RowDiff::Kind::missing_on_dm, "(id=3)"},
             {RowDiff::Kind::changed, "(id=5)", {{"v", "'a\tb%'", "'a\\nb'"}}}};
  return r;
}

TEST_F(ResumeLogTest, LinesAreWrittenReadBackAndEscaped) {
  {
    // The second argument is the options digest; it is written into the header line.
    auto log = ResumeLog::open(path_, "d1");
    ASSERT_TRUE(log) << log.error().text();
    ASSERT_TRUE((*log)->range_done(t_, 2, "(id=1)..(id=9)", sample()));
    ASSERT_TRUE((*log)->table_done(t_, sample()));
  }
  // Fields are tab-separated: the kind, then 7 compared, 1 missing on DM, 0 on MySQL, 1 changed,
  // then each list as its length followed by its items. A tab becomes %09 and % becomes %25, while
  // the backslash passes through.
  const std::string result =
      "keyed\t7\t1\t0\t1\t1\tid\t1\tg (类型 geometry 无法比较)\t2\tmissing_dm\t(id=3)\t0\t"
      "changed\t(id=5)\t1\tv\t'a%09b%25'\t'a\\nb'\n";
  EXPECT_EQ(contents(), "rowtally-resume\t1\td1\nrange\tAPP\tT\t2\t(id=1)..(id=9)\t" + result +
                            "table\tAPP\tT\t" + result);

  auto again = ResumeLog::open(path_, "d1");
  ASSERT_TRUE(again) << again.error().text();
  // A range is found only by table, index and name together; a different index or name misses.
  EXPECT_EQ((*again)->range(t_, 2, "(id=1)..(id=9)"), sample());
  EXPECT_FALSE((*again)->range(t_, 1, "(id=1)..(id=9)"));
  EXPECT_FALSE((*again)->range(t_, 2, "(id=1)..(id=8)"));
  EXPECT_EQ((*again)->table(t_), sample());
  EXPECT_FALSE((*again)->table(TableRef{"app", "APP", "U", "u"}));
}

// A driver value of its own type, with none of Value's built-in kinds.
struct DriverOwn final : sqldb::CustomValue {
  std::string to_string() const override { return "1.5"; }
};

TEST_F(ResumeLogTest, CountsAndBoundsAreWrittenAndReadBack) {
  using sqldb::Value;
  sqldb::Timestamp when;
  when.utc = std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(1700000000123456789));
  // The time is written as UTC nanoseconds and the offset in seconds, separated by a comma.
  when.offset_seconds = 28800;
  const KeyBounds bounds{
      {Value(std::int64_t{-5}), Value("a\tb"), Value(sqldb::Bytes{0x00, 0xff}), Value(true)},
      {Value(0.1), Value(when), Value(sqldb::Null{}), Value(false)}};
  {
    auto log = ResumeLog::open(path_, "d1");
    ASSERT_TRUE(log) << log.error().text();
    ASSERT_TRUE((*log)->counts_found(t_, {450, 449}));
    ASSERT_TRUE((*log)->bounds_found(t_, bounds));
    ASSERT_TRUE((*log)->bounds_found(TableRef{"app", "APP", "E", "e"}, {}));
    // A driver's own value has no text here: the table is sampled again.
    const TableRef own{"app", "APP", "D", "d"};
    ASSERT_TRUE((*log)->bounds_found(own, {{Value(std::make_shared<const DriverOwn>())}}));
    EXPECT_FALSE((*log)->bounds(own));
  }
  // A bounds line gives the number of bounds and the values per bound, then a type tag and text
  // for each value: bytes as hex, bools as 1 or 0, NULL with empty text. Table D gets no line at
  // all.
  EXPECT_EQ(contents(),
            "rowtally-resume\t1\td1\n"
            "counts\tAPP\tT\t450\t449\n"
            "bounds\tAPP\tT\t2\t4\tint\t-5\ttext\ta%09b\tbytes\t00ff\tbool\t1\t"
            "double\t0.1\ttime\t1700000000123456789,28800\tnull\t\tbool\t0\n"
            "bounds\tAPP\tE\t0\t1\n");

  auto again = ResumeLog::open(path_, "d1");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ((*again)->counts(t_), (TableCounts{450, 449}));
  EXPECT_EQ((*again)->bounds(t_), bounds);
  // Recorded empty bounds read back as empty KeyBounds, unlike a table with no record; E has no
  // counts line.
  EXPECT_EQ((*again)->bounds(TableRef{"app", "APP", "E", "e"}), KeyBounds{});
  EXPECT_FALSE((*again)->counts(TableRef{"app", "APP", "E", "e"}));
}

TEST_F(ResumeLogTest, TornLastLineIsDroppedAndOtherOptionsRefused) {
  {
    auto log = ResumeLog::open(path_, "d1");
    ASSERT_TRUE(log);
    ASSERT_TRUE((*log)->range_done(t_, 0, "..(id=4)", sample()));
  }
  const std::string whole = contents();
  // Appends a record without its newline, as an interrupted write would leave it.
  std::ofstream(path_, std::ios::app) << "range\tAPP\tT\t1\t(id=4)..\tkeyed\t3";
  {
    auto log = ResumeLog::open(path_, "d1");
    ASSERT_TRUE(log) << log.error().text();
    EXPECT_TRUE((*log)->range(t_, 0, "..(id=4)"));
    EXPECT_FALSE((*log)->range(t_, 1, "(id=4).."));
    // The cut line is gone, so the next record starts on a line of its own.
    ASSERT_TRUE((*log)->range_done(t_, 1, "(id=4)..", ContentResult{}));
  }
  // The earlier lines stay byte for byte, and the torn tail is replaced, not kept.
  EXPECT_EQ(contents().substr(0, whole.size()), whole);
  // An empty result writes all of its counts and list lengths as zero.
  EXPECT_EQ(contents().substr(whole.size()),
            "range\tAPP\tT\t1\t(id=4)..\tkeyed\t0\t0\t0\t0\t0\t0\t0\n");

  // A different digest refuses the file, so state written under other options is never reused.
  auto other = ResumeLog::open(path_, "d2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "续传状态文件 " + path_ + " 由不同的选项写入，不能用于本次运行");
}

TEST_F(ResumeLogTest, DamagedLinesAreRefused) {
  // Each line breaks one rule: a non-numeric index, a list length past the fields, a trailing
  // field, an unknown record, a bad escape, a short or non-numeric counts line, too few bound
  // values, a bad hex byte, a fractional int, an unknown tag and a time without an offset.
  for (const char* bad :
       {"range\tAPP\tT\tx\tn\tkeyed\t0\t0\t0\t0\t0\t0\t0\n",
        "range\tAPP\tT\t0\tn\tkeyed\t0\t0\t0\t0\t99\n",
        "table\tAPP\tT\tkeyed\t0\t0\t0\t0\t0\t0\t0\textra\n", "what\tAPP\n",
        "table\tAPP\tT\tke%Zyed\n", "counts\tAPP\tT\t1\n", "counts\tAPP\tT\tx\t1\n",
        "bounds\tAPP\tT\t1\t1\tint\n", "bounds\tAPP\tT\t2\t1\tint\t1\n",
        "bounds\tAPP\tT\t1\t1\tbytes\t0g\n", "bounds\tAPP\tT\t1\t1\tint\t1.5\n",
        "bounds\tAPP\tT\t1\t1\twhat\t1\n", "bounds\tAPP\tT\t1\t1\ttime\t12\n"}) {
    SCOPED_TRACE(bad);
    std::ofstream(path_, std::ios::trunc) << "rowtally-resume\t1\td1\n" << bad;
    auto log = ResumeLog::open(path_, "d1");
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error().text(), "续传状态文件 " + path_ + " 第 2 行已损坏");
  }
}

TEST(OptionsDigest, EachOptionCountsAndBoundariesMatter) {
  EXPECT_EQ(options_digest({"a", "b"}), options_digest({"a", "b"}));
  EXPECT_NE(options_digest({"a", "b"}), options_digest({"a", "c"}));
  // Splitting the same letters differently changes the digest, so option boundaries count, not
  // only their joined text.
  EXPECT_NE(options_digest({"ab", ""}), options_digest({"a", "b"}));
  // Even with no options the digest text is 32 characters long.
  EXPECT_EQ(options_digest({}).size(), 32u);
}

}  // namespace
}  // namespace verify
