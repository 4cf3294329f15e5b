#pragma once
// TEST ONLY: the MariaDB server that tests talk to, named by MYSQL_TEST_DSN.
// Without it such tests are skipped, unless ROWTALLY_REQUIRE_MYSQL=1 (as in
// CI), where a missing server is a failure rather than a silent skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string mysql_test_dsn() {
  const char* dsn = std::getenv("MYSQL_TEST_DSN");
  return dsn ? dsn : "";
}

inline bool mysql_required() {
  const char* r = std::getenv("ROWTALLY_REQUIRE_MYSQL");
  return r && std::string(r) == "1";
}

}  // namespace testsupport

// Use at the top of a test body or SetUp when `available` is false.
#define ROWTALLY_SKIP_WITHOUT_MYSQL()                                      \
  do {                                                                     \
    if (testsupport::mysql_required()) FAIL() << "MYSQL_TEST_DSN not set"; \
    GTEST_SKIP() << "MYSQL_TEST_DSN not set";                              \
  } while (0)
