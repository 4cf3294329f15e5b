// dmsim's activity log: the form of its lines and the escaping of what
// peers and the store put into them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "dmserver/activity_log.h"

namespace dmserver {
namespace {

TEST(ActivityLog, EscapesControlCharactersOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain SYSDBA", "plain SYSDBA"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"back\\slash", "back\\\\slash"},
      {std::string_view("nul\0bell\a esc\x1b del\x7f", 19), "nul\\x00bell\\x07 esc\\x1b del\\x7f"},
      {"c1 \xC2\x85 \xC2\x9B end", "c1 \\u0085 \\u009b end"},
      {"用户名或密码错误 \xC2\xA0", "用户名或密码错误 \xC2\xA0"},  // text and NBSP stay
      {"cut \xC2", "cut \xC2"},
  };
  // The input is streamed with a failure so that the failing case is named.
  for (const auto& [in, want] : cases) EXPECT_EQ(escape_control(in), want) << in;
}

TEST(ActivityLog, OneStampedLinePerEventAndNothingWhenOff) {
  std::ostringstream out;
  ActivityLog log(true, out);
  log.connected(3, "127.0.0.1:40112");
  // A user name holding a newline must come out escaped on one line. Otherwise it could write what
  // looks like a second, forged log line.
  log.login_refused(3, "EVE\nsession 9: login SYSDBA ok", -2501, "用户名或密码错误");
  // With an empty user name, the line drops the name and reads "login refused".
  log.login_refused(4, "", -6001, "无效的登录请求");
  log.logged_in(5, "SYSDBA");
  log.request_failed(5, 5, -2106, "无效的表或视图名: no such table: T");
  log.disconnected(5);

  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Each line must start with a date and time stamp and a space. The group captures the rest of
  // the line so it can be compared without the clock.
  const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
  const std::vector<std::string> want{
      "session 3: connected from 127.0.0.1:40112",
      "session 3: login EVE\\nsession 9: login SYSDBA ok refused: -2501 用户名或密码错误",
      "session 4: login refused: -6001 无效的登录请求",
      "session 5: login SYSDBA ok",
      "session 5: command 5 failed: -2106 无效的表或视图名: no such table: T",
      "session 5: disconnected",
  };
  // This is an ASSERT so the indexed loop below never reads past either vector.
  ASSERT_EQ(lines.size(), want.size()) << out.str();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
    EXPECT_EQ(m[1].str(), want[i]);
  }

  std::ostringstream quiet;
  // A log built with false writes nothing to its stream for any event.
  ActivityLog off(false, quiet);
  off.connected(1, "127.0.0.1:1");
  off.logged_in(1, "SYSDBA");
  off.disconnected(1);
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace dmserver
