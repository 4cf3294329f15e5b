#pragma once
// TEST ONLY: the ground of the -verify content end-to-end tests: a dmsim
// process loaded with a script into the test's owner, and rowtally run
// with -verify content against it and the test's MariaDB schema.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dmsim_process.h"
#include "mariadb_fixture.h"
#include "support/child_process.h"

namespace e2e {

class ContentTest : public MariaDbTest {
 protected:
  using MariaDbTest::MariaDbTest;

  // Starts dmsim with `script` loaded into the test's owner.
  std::unique_ptr<Dmsim> dmsim(const std::string& script, std::vector<std::string> flags = {}) {
    std::ofstream(dir_ + "/dm.sql") << script;
    flags.insert(flags.begin(), {"--load", owner_ + "=" + dir_ + "/dm.sql"});
    auto d = std::make_unique<Dmsim>(dir_ + "/sim", flags);
    EXPECT_TRUE(d->up());
    return d;
  }
  // rowtally -schema <the test's schema> -verify content `args`.
  testsupport::ChildRun rowtally(const Dmsim& dm, std::vector<std::string> args) {
    args.insert(args.begin(), {"-schema", schema_, "-verify", "content"});
    auto r = testsupport::run_child(ROWTALLY_BIN, std::move(args),
                                    {{{"DM_DSN", dm.dsn()}, {"MYSQL_DSN", mysql_dsn_}}, {}});
    EXPECT_TRUE(r.started && r.in_time);
    return r;
  }
};

}  // namespace e2e
