// The texts of the driver log: a record's text, durations, and the three
// line forms with their fixed fields.

#include "dm/diag/log_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dm/errors/dm_error.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/locale.h"

namespace dm::diag {
namespace {

using namespace std::chrono_literals;

// Each case builds one record and compares the whole ToString output. In the query case the
// parentheses list the parameter types, and the values follow after [PARAMS]. There the NamedValue
// arguments print as a bracketed, space-separated list, the string is quoted and the null prints
// as nil.
TEST(LogRecord, ToStringForms) {
  struct Case {
    const char* name;
    LogRecord r;
    std::string want;
  };
  LogRecord query;
  query.source = "conn-1";
  query.method = "queryCtx";
  const sqldb::NamedValue args[] = {
      {1, "", std::int64_t{7}}, {2, "", std::string("a b")}, {3, "", sqldb::Null{}}};
  query.params = {textParam("select ? from t"), argsParam("[]NamedValue", args)};
  query.returnValue = "rows-1";
  // usedTime is in nanoseconds, so 1500000 appears as 1.5ms at the end of the expected text.
  query.usedTime = 1500000;
  LogRecord close;
  close.source = "conn-1, stmt-2";
  close.method = "close";
  LogRecord bare;
  bare.method = "numInput";
  bare.returnValue = "unknown";
  // With an empty type, the parenthesised list reads nil. A record that never sets usedTime ends
  // after [PARAMS] with no [USED TIME] part.
  bare.params = {{"", "nil"}};
  const Case cases[] = {
      {"query", query,
       "{ conn-1 } queryCtx(string, []NamedValue): rows-1;  [PARAMS]: \"select ? from t\", "
       "[7 \"a b\" nil]; [USED TIME]: 1.5ms"},
      {"no params, no return", close, "{ conn-1, stmt-2 } close();  "},
      {"no source, missing type", bare, "numInput(nil): unknown;  [PARAMS]: nil; "},
  };
  for (const auto& c : cases) EXPECT_EQ(ToString(c.r), c.want) << c.name;
}

// The inputs are nanosecond counts, and the unit grows with the magnitude. For example,
// 3723500000000 ns is 3723.5 s, printed as 1h2m3.5s, while zero prints as 0s.
TEST(LogRecord, DurationsCarryTheirUnit) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0s"},        {850, "850ns"},        {12500, "12.5µs"},      {1500000, "1.5ms"},
      {1000000, "1ms"}, {2250000000, "2.25s"}, {90000000000, "1m30s"}, {3723500000000, "1h2m3.5s"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(formatDuration(n), want) << n;
}

// TZ is forced to UTC so the timestamps in the expected lines do not depend on the host's zone.
// infoLine and sqlLine strip trailing spaces before the newline, and sqlLine keeps leading ones.
// errorLine keeps the text exactly as given and puts the error's text on a line of its own.
TEST(LogRecord, LineFormsPinTheirFixedFields) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto t = std::chrono::system_clock::time_point(1709618828s);  // 2024-03-05 06:07:08 UTC
  EXPECT_EQ(infoLine(t, "{ conn-1 } close();  "),
            "[INFO  - 2024-03-05 06:07:08]{ conn-1 } close();\n");
  EXPECT_EQ(sqlLine(t, "  x  "), "[SQL   - 2024-03-05 06:07:08]  x\n");
  EXPECT_EQ(errorLine(t, "{ conn-1 } ping();  ", sqldb::Error("broken pipe")),
            "[ERROR - 2024-03-05 06:07:08]{ conn-1 } ping();  \nbroken pipe\n");
}

// The error is raised while English is the active language. The earlier language is restored right
// after the stack text is taken, so later tests keep theirs.
TEST(LogRecord, ADriverErrorLineShowsTheMessageBeforeTheStackListing) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto t = std::chrono::system_clock::time_point(1709618828s);
  i18n::loadBuiltinCatalog(i18n::LANGUAGE_EN);
  // exchange returns the previous language so the store below can put it back.
  const int language = i18n::Locale.exchange(i18n::LANGUAGE_EN);
  const sqldb::Error err = raise(ECGO_INVALID_CONN, "\tconn-1");
  const std::string line = errorLine(t, "{ conn-1 } ping();", err);
  const std::string stack = as_dm_error(err)->FormatStack();
  i18n::Locale.store(language);
  const std::string head =
      "[ERROR - 2024-03-05 06:07:08]{ conn-1 } ping();\nError 9008: Invalid connection\tconn-1\n";
  // An empty stack would reduce the final equality to a check of the head alone.
  ASSERT_FALSE(stack.empty()) << "frames of this binary resolve";
  // The listing starts with the first frame's numbered prefix, directly after the message line.
  EXPECT_EQ(stack.rfind("   1).  ", 0), 0u) << stack;
  EXPECT_EQ(line, head + stack) << line;
}

}  // namespace
}  // namespace dm::diag
