// Every command answers --version on standard output; dmsql, mysql2dm and
// dmsim print their help there too and exit 0 (rowtally keeps its usage
// listing on standard error).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

testsupport::ChildRun run(const char* bin, std::vector<std::string> args) {
  auto r = testsupport::run_child(bin, std::move(args), {{}, {"DM_DSN", "MYSQL_DSN"}});
  if (!r.started || !r.in_time) ADD_FAILURE() << bin << " did not run";
  return r;
}

TEST(CommandsTest, VersionAndHelp) {
  const std::pair<const char*, const char*> commands[] = {
      {ROWTALLY_BIN, "rowtally"},
      {DMSQL_BIN, "dmsql"},
      {MYSQL2DM_BIN, "mysql2dm"},
      {DMSIM_BINARY, "dmsim"},
  };
  for (const auto& [bin, name] : commands) {
    SCOPED_TRACE(name);
    auto v = run(bin, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_THAT(v.out, MatchesRegex(std::string(name) + " [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    EXPECT_EQ(v.err, "");

    auto h = run(bin, {"--help"});
    EXPECT_EQ(h.status, 0);
    if (std::string(name) == "rowtally") {
      EXPECT_EQ(h.out, "");
      EXPECT_THAT(h.err, HasSubstr("-version"));
    } else {
      EXPECT_THAT(h.out, ::testing::ContainsRegex("^[Uu]sage"));
      EXPECT_THAT(h.out, HasSubstr("version"));
      EXPECT_EQ(h.err, "");
    }
  }
}

}  // namespace
