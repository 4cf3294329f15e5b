/*
 * Tests how the rowtally command line fills Options. define_options binds every flag on a
 * cli::FlagSet to one Options built from DM and MySQL DSN defaults, and parse writes the typed
 * values into that Options. The -schema flag gathers comma-separated values, trimmed, without
 * duplicates that differ only in case, and falls back to its default when no value is given. The
 * usage listing and every parse error are checked for any piece of a password, whether it comes
 * from the defaults or from the typed arguments. env_or is checked to treat an empty variable like
 * an unset one.
 */
#include "rowtally/options.h"

#include <gtest/gtest.h>

namespace rowtally {
namespace {

using Strings = std::vector<std::string>;

// The -schema option as the command line fills it.
TEST(SchemaListFlagTest, CommandLinesToSchemaLists) {
  // Each case pairs the arguments with the schema list after parsing. The empty list shows the
  // default "project". A first -schema "" leaves an empty list, so any -schema value replaces the
  // default rather than adding to it.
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
    // The DSN defaults play no part in schema parsing; any values will do.
    Options opts("dm://u:p@h:1", "u:p@tcp(h:2)/");
    define_options(set, opts);
    ASSERT_TRUE(set.parse(c.args));
    // The last argument is streamed so a failure names its case.
    EXPECT_EQ(opts.schema.Values(), c.want) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(SchemaListFlagTest, DefaultsAreTrimmedAndStringJoins) {
  // Blank and whitespace-only defaults are dropped and the rest trimmed, so string() joins only x
  // and y, with no spaces.
  schemaListFlag f({" x ", "", "  ", "y"});
  EXPECT_EQ(f.values(), (Strings{"x", "y"}));
  EXPECT_EQ(f.string(), "x,y");
  ASSERT_TRUE(f.set("a, b"));
  EXPECT_TRUE(f.was_set());
  EXPECT_EQ(f.string(), "a,b");
  // A later empty set succeeds but adds nothing, so a, b stay.
  ASSERT_TRUE(f.set(""));
  EXPECT_EQ(f.string(), "a,b");
}

TEST(OptionsTest, ToolOptionsAndTheirDefaults) {
  cli::FlagSet set("rowtally");
  Options opts("dm://sysdba:Vexlamp@127.0.0.1:5236",
               "root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true");
  define_options(set, opts);
  // -timeout takes duration text such as 1h30m, which is 90 minutes, and a bare -diff-only turns
  // that boolean on.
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
  // Each usage entry is the flag and its type, then a tab-indented description; the timeout
  // default is printed in the same duration text.
  EXPECT_NE(usage.find("-DM_HOME string\n    \tWhere DMDB installed\n"), std::string::npos);
  EXPECT_NE(usage.find("(default 10h0m0s)"), std::string::npos);
}

// The usage listing and every parse error, for DSN defaults in every form a
// password can take and for mistyped command lines that hold one.
TEST(OptionsTest, UsageAndParseErrorsNeverShowAPassword) {
  struct Case {
    std::string dm, mysql;
    Strings args;
  };
  // The defaults hide passwords behind a raw '?', a '/', an extra '@', query parameters in either
  // case and percent escapes; the later cases type a DSN into a malformed flag, an undefined flag
  // or a flag value of the wrong type.
  const Case cases[] = {
      {"dm://SYSDBA:Se?cret@127.0.0.1:5236", "root:Se?cret@tcp(h:1)/", {"-h"}},
      {"dm://SYSDBA:12?Secret@127.0.0.1:5236", "root:Se/cret@tcp(h:1)", {"-h"}},
      {"dm://h:1?password=Secret&uKeyPin=Secret",
       "root:Se@cret@tcp(h:1)/db?parseTime=true",
       {"-h"}},
      {"dm://h:1?Password=Se%40cret#x", "dm://h:1?password=Secret", {"-h"}},
      {"dm://h:1", "r:p@tcp(h:1)/", {"---dm-dsn=dm://SYSDBA:Secret@127.0.0.1:5236"}},
      {"dm://h:1", "r:p@tcp(h:1)/", {"-dm://SYSDBA:Secret@127.0.0.1:5236"}},
      {"dm://h:1",
       "r:p@tcp(h:1)/",
       {"-mysql-dsn=root:Secret@tcp(h:1)/", "-diff-only=root:Secret@tcp(h)/"}},
      {"dm://h:1", "r:p@tcp(h:1)/", {"-timeout", "dm://h:1?password=Secret"}},
      {"dm://h:1", "r:p@tcp(h:1)/", {"-timeout", "root:Secret@tcp(h:1)/"}},
  };
  for (const auto& c : cases) {
    cli::FlagSet set("rowtally");
    Options opts(c.dm, c.mysql);
    define_options(set, opts);
    auto r = set.parse(c.args);
    // Usage and parse error are joined so one search covers both.
    std::string shown = set.usage() + (r ? "" : r.error().text());
    EXPECT_EQ(shown.find("cret"), std::string::npos) << c.args.back() << ":\n" << shown;
    // "12?" is what a password split at its raw '?' would leave behind.
    EXPECT_EQ(shown.find("12?"), std::string::npos) << shown;
  }
}

// env_or returns the fallback both for an unset variable and for one set to the empty string.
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
