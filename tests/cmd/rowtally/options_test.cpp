#include "rowtally/options.h"

#include <gtest/gtest.h>

namespace rowtally {
namespace {

using Strings = std::vector<std::string>;

// The -schema option as the command line fills it.
TEST(SchemaListFlagTest, CommandLinesToSchemaLists) {
  struct Case {
    Strings args;
    Strings want;
  };
  const Case cases[] = {
      {{}, {"project"}},
      {{"-schema", "a", "-schema", "b,c"}, {"a", "b", "c"}},
      {{"-schema", " a , ,A "}, {"a"}},
      {{"-schema", ""}, {}},
      {{"-schema", ","}, {}},
      {{"-schema=Sales,sales,SALES", "--schema", "hr"}, {"Sales", "hr"}},
      {{"-schema", "project", "-schema", "x"}, {"project", "x"}},
  };
  for (const auto& c : cases) {
    cli::FlagSet set("rowtally");
    Options opts("dm://u:p@h:1", "u:p@tcp(h:2)/");
    define_options(set, opts);
    ASSERT_TRUE(set.parse(c.args));
    EXPECT_EQ(opts.schema.Values(), c.want) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(SchemaListFlagTest, DefaultsAreTrimmedAndStringJoins) {
  schemaListFlag f({" x ", "", "  ", "y"});
  EXPECT_EQ(f.values(), (Strings{"x", "y"}));
  EXPECT_EQ(f.string(), "x,y");
  ASSERT_TRUE(f.set("a, b"));
  EXPECT_TRUE(f.was_set());
  EXPECT_EQ(f.string(), "a,b");
  ASSERT_TRUE(f.set(""));
  EXPECT_EQ(f.string(), "a,b");
}

TEST(OptionsTest, ToolOptionsAndTheirDefaults) {
  cli::FlagSet set("rowtally");
  Options opts("dm://sysdba:Vexlamp@127.0.0.1:5236", "root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true");
  define_options(set, opts);
  Strings args{"-dm-dsn", "dm://a:b@c:1", "-timeout", "1h30m", "-diff-only", "-DM_HOME", "/opt/dm"};
  ASSERT_TRUE(set.parse(args));
  EXPECT_EQ(opts.dm_dsn.value(), "dm://a:b@c:1");
  EXPECT_EQ(opts.mysql_dsn.value(), "root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true");
  EXPECT_EQ(*opts.timeout, std::chrono::minutes(90));
  EXPECT_TRUE(*opts.diff_only);
  // The listing never shows the built-in passwords.
  std::string usage = set.usage();
  EXPECT_EQ(usage.find("Vexlamp"), std::string::npos);
  EXPECT_EQ(usage.find("quorblin"), std::string::npos);
  EXPECT_NE(usage.find("-DM_HOME string\n    \tWhere DMDB installed\n"), std::string::npos);
  EXPECT_NE(usage.find("(default 10h0m0s)"), std::string::npos);
}

TEST(OptionsTest, MaskDsnPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"dm://sysdba:Vexlamp@127.0.0.1:5236", "dm://sysdba:xxxxx@127.0.0.1:5236"},
      {"root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true", "root:xxxxx@tcp(127.0.0.1:3306)/?parseTime=true"},
      {"u:p@ss@tcp(h:1)/db", "u:xxxxx@tcp(h:1)/db"},
      {"dm://host:5236?user=x", "dm://host:5236?user=x"},
      {"root@tcp(h:1)/", "root@tcp(h:1)/"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mask_dsn_password(in), want);
}

TEST(OptionsTest, EnvironmentOnlyWhenNotEmpty) {
  ::setenv("RT_TEST_ENV", "", 1);
  EXPECT_EQ(env_or("RT_TEST_ENV", "dflt"), "dflt");
  ::setenv("RT_TEST_ENV", "set", 1);
  EXPECT_EQ(env_or("RT_TEST_ENV", "dflt"), "set");
  ::unsetenv("RT_TEST_ENV");
  EXPECT_EQ(env_or("RT_TEST_ENV", "dflt"), "dflt");
}

}  // namespace
}  // namespace rowtally
