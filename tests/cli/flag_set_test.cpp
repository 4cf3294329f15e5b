/*
 * Tests FlagSet the way a caller uses it: options are defined, a command line is parsed, and
 * values are read back through the storage the definitions returned. The parse helper builds the
 * same set on every call, with a string, a boolean, a duration and a repeatable custom value. It
 * copies out the result, outcome, error text and leftover arguments, so each test compares plain
 * values. Later tests cover exact error messages, masking through add_secret_mask, help detection,
 * usage text and definitions that share a name.
 */
#include "cli/flag_set.h"

#include <gtest/gtest.h>

#include "cli/secret_mask.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

// Collects every occurrence, like a repeatable list option.
class ListValue final : public FlagValue {
 public:
  // Each occurrence appends its text unchanged, so "--item=y,z" stays one item with its comma. It
  // never fails.
  sqldb::Result<void> set(std::string_view t) override {
    items.emplace_back(t);
    return sqldb::ok();
  }
  std::string string() const override {
    std::string out;
    // For items {"x","y"}, the first adds "x" since out is still empty, and the second adds ",y".
    for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
    return out;
  }
  std::vector<std::string> items;
};

// A snapshot of one parse, copied out while the FlagSet built in parse() is still alive.
struct Parsed {
  bool ok = false;
  // Stays ok when the parse failed; read it only when `ok` is true.
  ParseOutcome outcome = ParseOutcome::ok;
  std::string error;
  std::string name;
  bool flag = false;
  std::chrono::nanoseconds wait{};
  std::vector<std::string> list;
  std::vector<std::string> rest;
};

// Defines the four options in a fresh set on each call, so no test sees another's values. The
// ListValue is local and is read after the parse.
Parsed parse(std::vector<std::string> args) {
  FlagSet set("tool");
  auto* name = set.string_var("name", "dflt", "a name");
  auto* flag = set.bool_var("flag", false, "a switch");
  auto* wait = set.duration_var("wait", 10h, "a duration");
  ListValue list;
  set.var(list, "item", "repeatable");
  Parsed p;
  auto r = set.parse(args);
  p.ok = static_cast<bool>(r);
  if (r) p.outcome = *r;
  if (!r) p.error = r.error().text();
  p.name = *name;
  p.flag = *flag;
  p.wait = *wait;
  p.list = list.items;
  p.rest = set.args();
  return p;
}

// Single and double dashes are equivalent, a value comes after "=" or as the next argument, and a
// repeated list option appends.
TEST(FlagSetTest, AcceptedForms) {
  auto p = parse(
      {"-name", "a", "--flag", "--wait=1h30m", "-item", "x", "--item=y,z", "rest", "-name", "b"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.name, "a");
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.wait, 90min);
  EXPECT_EQ(p.list, (std::vector<std::string>{"x", "y,z"}));
  // Parsing stops at the first non-option; the rest is left alone.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"rest", "-name", "b"}));

  // With no arguments, every option keeps the default it was defined with.
  auto defaults = parse({});
  EXPECT_EQ(defaults.name, "dflt");
  EXPECT_FALSE(defaults.flag);
  EXPECT_EQ(defaults.wait, 10h);

  // A boolean takes its value only after '='; a following word is not an
  // option value and ends the options.
  auto b = parse({"-flag", "false", "-name", "x"});
  ASSERT_TRUE(b.ok);
  EXPECT_TRUE(b.flag);
  EXPECT_EQ(b.name, "dflt");
  EXPECT_EQ(b.rest, (std::vector<std::string>{"false", "-name", "x"}));
  EXPECT_FALSE(parse({"-flag=false"}).flag);

  // Only the first '=' splits name from value, so "-name=v=w" sets "v=w". "--" is consumed, and
  // everything after it is left over, even option-like text.
  auto dashdash = parse({"-name=v=w", "--", "-flag"});
  ASSERT_TRUE(dashdash.ok);
  EXPECT_EQ(dashdash.name, "v=w");
  EXPECT_FALSE(dashdash.flag);
  EXPECT_EQ(dashdash.rest, (std::vector<std::string>{"-flag"}));

  // A lone "-" is not an option: it ends parsing and stays in the leftovers with what follows.
  auto lone = parse({"-", "-flag"});
  EXPECT_EQ(lone.rest, (std::vector<std::string>{"-", "-flag"}));

  // An empty value is a value.
  EXPECT_EQ(parse({"-name", ""}).name, "");
}

// Each bad line fails with this exact text. A double-dash name is reported with one dash, a value
// missing at the end is named, and a duration's own parse error is appended after the flag name.
TEST(FlagSetTest, MalformedCommandLines) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-name"}, "flag needs an argument: -name"},
      {{"-wait", "soon"}, "invalid value \"soon\" for flag -wait: time: invalid duration \"soon\""},
      {{"-wait", "10"},
       "invalid value \"10\" for flag -wait: time: missing unit in duration \"10\""},
      {{"-flag=maybe"}, "invalid boolean value \"maybe\" for -flag: parse error"},
      {{"---name", "x"}, "bad flag syntax: ---name"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& [args, want] : cases) {
    auto p = parse(args);
    EXPECT_FALSE(p.ok) << args[0];
    EXPECT_EQ(p.error, want);
  }
}

// A stand-in for a DSN mask: every "Secret" becomes "xxxxx".
std::string hideSecret(std::string_view text) {
  // Replaces each "Secret" with five x's, so "u:Secret@h" becomes "u:xxxxx@h". The search resumes
  // at the replacement, and since "xxxxx" holds no "Secret", the loop ends.
  std::string out(text);
  for (auto at = out.find("Secret"); at != std::string::npos; at = out.find("Secret", at)) {
    out.replace(at, 6, "xxxxx");
  }
  return out;
}

// The mask applies to every quoted argument: bad syntax, unknown flags and bad values. A value's
// own error is dropped only in the cases where masking changed the text. Control characters are
// written as escapes, so one error stays one line.
TEST(FlagSetTest, QuotedArgumentsAreMaskedAndOnOneLine) {
  add_secret_mask(hideSecret);
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"---dm-dsn=dm://u:Secret@h"}, "bad flag syntax: ---dm-dsn=dm://u:xxxxx@h"},
      {{"-dm://u:Secret@h"}, "flag provided but not defined: -dm://u:xxxxx@h"},
      // The value's own error is left out: it may quote a piece of it.
      {{"-wait", "u:Secret@h"}, "invalid value \"u:xxxxx@h\" for flag -wait"},
      {{"-flag=Secret"}, "invalid boolean value \"xxxxx\" for -flag"},
      {{"-wait", "5Secret"}, "invalid value \"5xxxxx\" for flag -wait"},
      {{"-nope\x1b[2J\n2024/01/01 00:00:00 forged"},
       "flag provided but not defined: -nope\\x1b[2J\\n2024/01/01 00:00:00 forged"},
      {{"-wait", "1\r\x7f"},
       "invalid value \"1\\r\\x7f\" for flag -wait: time: unknown unit \"\\r\\x7f\" in duration "
       "\"1\\r\\x7f\""},
  };
  for (const auto& [args, want] : cases) {
    auto p = parse(args);
    EXPECT_FALSE(p.ok) << args[0];
    EXPECT_EQ(p.error, want);
  }
}

// Help is recognised in all four spellings, even after other options, and it is reported as the
// help outcome. The unknown "-nope" after it produces no error.
TEST(FlagSetTest, HelpIsAskedFor) {
  for (const char* h : {"-h", "-help", "--help", "--h"}) {
    auto p = parse({"-name", "x", h, "-nope"});
    ASSERT_TRUE(p.ok) << h;
    EXPECT_EQ(p.outcome, ParseOutcome::help);
  }
}

// Options are listed in byte order, so "Empty" comes before "flag". The value type follows each
// name except for the boolean. No default is shown for the false boolean or the empty string.
TEST(FlagSetTest, UsageListsOptionsSortedWithDefaults) {
  FlagSet set("tool");
  set.string_var("name", "dflt", "a name");
  set.bool_var("flag", false, "a switch");
  set.duration_var("wait", 10h, "a duration");
  set.string_var("Empty", "", "no default shown");
  EXPECT_EQ(set.usage(),
            "Usage of tool:\n"
            "  -Empty string\n    \tno default shown\n"
            "  -flag\n    \ta switch\n"
            "  -name string\n    \ta name (default \"dflt\")\n"
            "  -wait duration\n    \ta duration (default 10h0m0s)\n");
}

// Defaults are quoted with control characters escaped, so a default holding a newline still prints
// on one line.
TEST(FlagSetTest, UsageShowsDefaultsOnOneLine) {
  FlagSet set("tool");
  set.string_var("name", "a\nb\x1b[0m", "a name");
  EXPECT_EQ(set.usage(),
            "Usage of tool:\n  -name string\n    \ta name (default \"a\\nb\\x1b[0m\")\n");
}

// Defining the same name twice returns the first storage, so both pointers see the parsed value,
// and is_set and lookup report it as well.
TEST(FlagSetTest, SharedDefinitionsReturnTheSameStorage) {
  FlagSet set("tool");
  std::string* a = set.string_var("DM_HOME", "", "Where DMDB installed");
  std::string* b = set.string_var("DM_HOME", "", "Where DMDB installed");
  EXPECT_EQ(a, b);
  std::vector<std::string> args{"-DM_HOME", "/opt/dm"};
  ASSERT_TRUE(set.parse(args));
  EXPECT_EQ(*a, "/opt/dm");
  EXPECT_TRUE(set.is_set("DM_HOME"));
  EXPECT_EQ(set.lookup("DM_HOME")->value->string(), "/opt/dm");
}

// The func_var callback receives every occurrence in order. The later string_var of the same name
// does not replace it, and usage shows it as a string option with no default.
TEST(FlagSetTest, ModuleOwnedTextOption) {
  FlagSet set("tool");
  std::vector<std::string> seen;
  set.func_var("DM_HOME", "Where DMDB installed", "",
               [&](std::string_view v) { seen.emplace_back(v); });
  // A later plain definition of the same name keeps the module's one.
  set.string_var("DM_HOME", "", "Where DMDB installed");
  std::vector<std::string> args{"-DM_HOME", "/opt/dm", "--DM_HOME=/opt/dm8"};
  ASSERT_TRUE(set.parse(args));
  EXPECT_EQ(seen, (std::vector<std::string>{"/opt/dm", "/opt/dm8"}));
  EXPECT_NE(set.usage().find("  -DM_HOME string\n    \tWhere DMDB installed\n"), std::string::npos);
}

}  // namespace
}  // namespace cli
