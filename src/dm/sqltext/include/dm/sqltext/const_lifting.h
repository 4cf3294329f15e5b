#pragma once
// Constant lifting: the literals of an INSERT, SELECT, UPDATE or DELETE
// leave the text as "?" markers and travel as parameters already encoded
// for the wire, for a server that announced it takes them.
//
// Only a literal whose value is known exactly and fits its parameter is
// lifted: a string whose encoded form does not fit a VARCHAR parameter, or
// whose meaning rests on the server's backslash escapes, stays in the text
// as written.

#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/text_codec.h"
#include "dm/session/statement_requests.h"
#include "dm/sqltext/lexer.h"
#include "sqldb/result.h"

namespace dm::sqltext {

// Longest encoded string that is lifted (the driver binds longer texts as
// CLOB).
inline constexpr std::size_t kMaxLiftedStringBytes = 8187;

// The most parameters one execution carries: their count travels as a
// signed 16-bit number.
inline constexpr std::size_t kMaxLiftedParams = 32767;

// The text with its literals lifted; the parameters are appended to
// `params` in the order of their markers. A text that is not one of the
// four statements (a leading blank or comment included) comes back
// unchanged, without being read further, and so does one with more
// constants than `params` can take up to kMaxLiftedParams. Fails on a text the lexer cannot
// cut and on a number that does not convert (out of range, a d/f suffix);
// `params` is then as given.
// Strings are encoded in `charset` (through `conn` when given).
// The result is `text` itself when no constant is lifted, and otherwise the
// contents of `buffer` (which must not hold `text`), whose room a caller
// keeps from statement to statement.
sqldb::Result<std::string_view> execOpt(Lexer& lexer, std::string_view text,
                                        session::OptParameters& params, std::string_view charset,
                                        proto::TextConnection* conn, bool backslashEscape,
                                        std::string& buffer);
// The same as a string of its own.
sqldb::Result<std::string> execOpt(Lexer& lexer, std::string_view text,
                                   session::OptParameters& params, std::string_view charset,
                                   proto::TextConnection* conn, bool backslashEscape);

}  // namespace dm::sqltext
