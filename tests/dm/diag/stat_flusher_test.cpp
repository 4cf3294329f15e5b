// The statistics flusher: cycles written out to owner-only files, and a
// directory that cannot be made keeping memory capped with one report.

#include "dm/diag/stat_flusher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "diag_test_util.h"

namespace dm::diag {
namespace {

using namespace std::chrono_literals;

// One endpoint holding one SQL text with a success count of 2, so each cycle has a row that names
// "SELECT 1".
std::shared_ptr<statStore> storeWithOneText() {
  auto store = std::make_shared<statStore>();
  auto ep = store->createConnStat("db.example:5236", 100);
  ep->createSqlStat("SELECT 1", 0)->ExecuteSuccessCount = 2;
  return store;
}

// An empty store has no endpoint, so flushNow succeeds yet creates no file. startTask false keeps
// the background task from writing on its own.
TEST(StatFlusher, NothingIsWrittenBeforeTheFirstEndpoint) {
  testing::ScratchDir tmp;
  StatFlusherOptions o;
  o.dir = [&] { return tmp.dir(); };
  o.startTask = false;
  statFlusher f(std::make_shared<statStore>(), o);
  EXPECT_TRUE(f.flushNow(1s));
  EXPECT_TRUE(testing::filesBelow(tmp.path()).empty());
}

// The background task runs every 20 ms. The test waits until the text shows up, then expects
// exactly one file named dm_go_stat_*.txt with mode 0600.
TEST(StatFlusher, TheTaskWritesCyclesToAnOwnerOnlyFile) {
  testing::ScratchDir tmp;
  StatFlusherOptions o;
  o.dir = [&] { return tmp.dir(); };
  o.flushFreq = 20ms;
  statFlusher f(storeWithOneText(), o);
  ASSERT_TRUE(testing::eventually(
      [&] { return testing::readAll(tmp.path()).find("SELECT 1") != std::string::npos; }));
  const auto files = testing::filesBelow(tmp.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("dm_go_stat_", 0), 0u);
  EXPECT_EQ(files[0].extension(), ".txt");
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The directory lies below a regular file, so all 200 manual flushes fail. Unwritten text is held
// to at most pendingCap bytes, no directory appears, and the failure is reported only once.
TEST(StatFlusher, WithNoFileToOpenMemoryStaysCappedAndTheFailureIsReportedOnce) {
  testing::ScratchDir tmp;
  std::ofstream(tmp.path() / "plain") << "x";
  testing::Reports reports;
  StatFlusherOptions o;
  o.dir = [&] { return tmp.dir("plain/stat"); };
  o.startTask = false;
  o.pendingCap = 4096;
  o.report = reports.sink();
  statFlusher f(storeWithOneText(), o);
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(f.flushNow(1s));
  EXPECT_LE(f.pendingBytes(), 4096u);
  EXPECT_EQ(testing::filesBelow(tmp.path()).size(), 1u);
  const auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("Not a directory"), std::string::npos) << got[0];
}

}  // namespace
}  // namespace dm::diag
