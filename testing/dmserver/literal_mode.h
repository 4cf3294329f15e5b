#pragma once
// How dmsim reads string literals, as announced at login.
//
// Started with --backslash-escape, dmsim reads a backslash in a string
// literal as an escape, as a DM server with backslash escaping does:
// "\'" is a quote of the literal, "\\" a backslash, "\n", "\r", "\t" and
// "\0" their control characters, and a backslash before any other
// character that character. Otherwise (the default) a backslash is an
// ordinary character. A doubled quote is one quote in both modes.
//
// With --const-para-opt dmsim tells clients it executes statements whose
// constants were lifted into parameters.

#include <string>
#include <string_view>

namespace dmserver {

struct LiteralMode {
  bool backslash_escape = false;
  bool const_para_opt = false;
};

// `dm_sql` with every backslash-escaped literal written in standard form
// (quotes doubled, no escapes), for the rest of dmsim to read. Quoted names
// and comments pass unchanged; an unterminated literal is left as it is.
std::string standard_literals(std::string_view dm_sql);

}  // namespace dmserver
