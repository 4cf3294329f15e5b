#pragma once
// TEST ONLY: the ground an end-to-end test against dmsim and MariaDB stands
// on: a scratch directory, a MariaDB schema and the name of a DM owner, all
// the test process's own (named after its pid), made afresh before each
// test and removed after it. Without MYSQL_TEST_DSN, `mysql_` stays empty
// and REQUIRE_MYSQL() skips the test (or fails it where a server is
// required).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drivers/mysql/driver.h"
#include "sqldb/db.h"
#include "support/mysql_test_env.h"

namespace e2e {

class MariaDbTest : public ::testing::Test {
 protected:
  // The directory is "<tmp>/<dir_stem>_<pid>", the schema
  // "<schema_stem>_<pid>" and the owner the schema's name in upper case.
  MariaDbTest(const std::string& dir_stem, const std::string& schema_stem) {
    const std::string pid = std::to_string(::getpid());
    dir_ = (std::filesystem::temp_directory_path() / (dir_stem + "_" + pid)).string();
    schema_ = schema_stem + "_" + pid;
    for (char c : schema_) owner_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string dsn = testsupport::mysql_test_dsn();
    if (dsn.empty()) return;
    mysql_dsn_ = dsn;
    drivers::mysql::register_driver();
    auto db = sqldb::DB::open("mysql", dsn);
    ASSERT_TRUE(db) << db.error().text();
    mysql_ = *db;
    my({"DROP DATABASE IF EXISTS `" + schema_ + "`", "CREATE DATABASE `" + schema_ + "`"});
  }
  void TearDown() override {
    if (mysql_) {
      (void)mysql_->exec(ctx_, "DROP DATABASE IF EXISTS `" + schema_ + "`");
      (void)mysql_->close();
    }
    std::filesystem::remove_all(dir_);
  }

  // Runs `statements` on MariaDB in order; the first failure fails the test.
  void my(const std::vector<std::string>& statements) {
    for (const std::string& s : statements) {
      auto r = mysql_->exec(ctx_, s);
      ASSERT_TRUE(r) << s.substr(0, 200) << ": " << r.error().text();
    }
  }
  // `table` qualified with the test's schema.
  std::string t(const std::string& table) const { return "`" + schema_ + "`." + table; }

  std::string dir_, schema_, owner_, mysql_dsn_;
  std::optional<sqldb::DB> mysql_;
  sqldb::Context ctx_ = sqldb::Context::background();
};

}  // namespace e2e

#define REQUIRE_MYSQL() \
  if (!mysql_) ROWTALLY_SKIP_WITHOUT_MYSQL()
