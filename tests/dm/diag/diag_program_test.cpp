// The diagnostics of a program run as a user runs it: dmsql against a dmsim
// process with the log and statistics switched on in its DSN. The files are
// there when it ends, whatever its status, readable by their owner only,
// and nothing of the DSN or the password is in them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "diag_test_util.h"
#include "dmserver/test_fixture.h"
#include "support/child_process.h"

namespace dm::diag {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    sim_ = dmserver::testing::DmsimProcess::start({}, &why);
    ASSERT_TRUE(sim_) << why;
  }
  std::string dsn() const {
    return "dm://SYSDBA:" + sim_->password() + "@" + sim_->address() +
           "?logLevel=sql&statEnable=1&statFlushFreq=3600&logDir=" + tmp_.dir("log") +
           "&statDir=" + tmp_.dir("stat");
  }
  testsupport::ChildRun dmsql(const std::string& text) {
    auto r = testsupport::run_child(DMSQL_BIN, {"-dm-dsn", dsn(), "-e", text}, {{}, {"DM_DSN"}});
    EXPECT_TRUE(r.started && r.in_time);
    return r;
  }

  std::unique_ptr<dmserver::testing::DmsimProcess> sim_;
  testing::ScratchDir tmp_;
};

int modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(ProgramTest, FilesAreWrittenOutAtExitOwnerOnlyAndWithoutSecrets) {
  auto ok = dmsql("select 1 as one");
  EXPECT_EQ(ok.status, 0) << ok.err;
  auto failed = dmsql("select nope from no_such_table");
  EXPECT_NE(failed.status, 0);

  const auto logs = testing::filesBelow(tmp_.path() / "log");
  const auto stats = testing::filesBelow(tmp_.path() / "stat");
  ASSERT_EQ(logs.size(), 2u) << "one log file per run";
  ASSERT_EQ(stats.size(), 2u) << "one statistics file per run";
  EXPECT_EQ(modeOf(tmp_.path() / "log"), 0700);
  for (const auto& f : testing::filesBelow(tmp_.path())) EXPECT_EQ(modeOf(f), 0600) << f;

  const std::string log = testing::readAll(tmp_.path() / "log");
  EXPECT_NE(log.find("[SQL   - "), std::string::npos) << log;
  EXPECT_NE(log.find("no_such_table"), std::string::npos) << "the failing run's lines: " << log;
  const std::string stat = testing::readAll(tmp_.path() / "stat");
  EXPECT_NE(stat.find("|" + sim_->address()), std::string::npos) << stat;

  const std::string all = log + stat + ok.out + ok.err + failed.out + failed.err;
  EXPECT_EQ(all.find(sim_->password()), std::string::npos);
  EXPECT_EQ(all.find("dm://"), std::string::npos);
  EXPECT_EQ(all.find("statEnable"), std::string::npos);
  EXPECT_EQ(ok.err.find("dm log:"), std::string::npos) << ok.err;
}

TEST_F(ProgramTest, RowtallyEndingOnAFatalErrorStillWritesItsLogOut) {
  // The DM side connects and answers its ping; the MySQL side cannot be
  // reached, so the run ends at once with status 1.
  const std::string dmDsn = "dm://SYSDBA:" + sim_->password() + "@" + sim_->address() +
                            "?logLevel=all&logFlushFreq=600000&logDir=" + tmp_.dir("log");
  auto r = testsupport::run_child(ROWTALLY_BIN,
                                  {"-dm-dsn", dmDsn, "-mysql-dsn", "root:x@tcp(127.0.0.1:1)/",
                                   "-schema", "S", "-timeout", "20s"},
                                  {{}, {"DM_DSN", "MYSQL_DSN"}});
  ASSERT_TRUE(r.started && r.in_time);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = testing::readAll(tmp_.path() / "log");
  EXPECT_NE(log.find("ping();"), std::string::npos) << log;
  EXPECT_EQ(log.find(sim_->password()), std::string::npos) << log;
  EXPECT_EQ(r.out.find("dm log:"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dm::diag
