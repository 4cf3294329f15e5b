/*
 * Checks that a logged message reaches the sink as one line, with escape and carriage-return
 * characters escaped but line feeds and tabs kept.
 */
#include "cli/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

TEST(LoggerTest, LinesCarryNoControlCharactersButLineFeeds) {
  std::vector<std::string> lines;
  set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  log_line("server says \x1b[2Jhi\r\nstack info:\n\tframe");
  set_log_sink({});
  ASSERT_EQ(lines.size(), 1u);
  // The first 20 characters, which the logger writes before the message, are skipped so that only
  // the message is compared.
  EXPECT_EQ(lines[0].substr(20), "server says \\x1b[2Jhi\\r\nstack info:\n\tframe\n");
}

}  // namespace
}  // namespace cli
