#include "dm/sqltext/const_lifting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/dm_decimal.h"
#include "dm/types/type_code.h"

namespace dm::sqltext {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// "tp/prec/hex bytes" per parameter ("-" for null), after the text.
std::string lifted(std::string_view text, std::string_view charset = "UTF-8",
                   bool backslashEscape = false) {
  Lexer lexer;
  session::OptParameters params;
  auto r = execOpt(lexer, text, params, charset, nullptr, backslashEscape);
  if (!r) return "error: " + r.error().message();
  std::string out = *r;
  for (const auto& p : params) {
    EXPECT_EQ(p.ioType, 0);
    EXPECT_EQ(p.scale, 0);
    out += " | " + std::to_string(p.tp) + "/" + std::to_string(p.prec) + "/" +
           (params.value(p) ? hex(*params.value(p)) : "-");
  }
  return out;
}

TEST(ConstLifting, LiftsTheLiteralsOfDml) {
  struct Case {
    std::string text, out;
  };
  const std::vector<Case> cases = {
      {"select * from t where a = 1 and b = 'x'",
       "select * from t where a = ? and b = ? | 7/4/01000000 | 2/8188/78"},
      {"insert into t values (3000000000, 1e3, 0x1F, NULL, -2147483648, 2147483647)",
       "insert into t values (?, ?, 0x1F, ?, -?, ?) | 8/8/005ed0b200000000"
       " | 11/8/0000000000408f40 | 28/0/- | 8/8/0000008000000000 | 7/4/ffffff7f"},
      // A doubled quote is one quote of the value.
      {"update t set a = 'it''s' where b is null and c not null",
       "update t set a = ? where b is null and c not null | 2/8188/69742773"},
      {"DELETE from t where c = 'x'' OR 1=1 --'",
       "DELETE from t where c = ? | 2/8188/7827204f5220313d31202d2d"},
      {"Select q'[a'b]', '' from dual", "Select ?, ? from dual | 2/8188/612762 | 2/8188/"},
      // Only the four statements, and only when they come first.
      {" select 1", " select 1"},
      {"/*c*/select 1", "/*c*/select 1"},
      {"create table t (a int default 1)", "create table t (a int default 1)"},
      {"{call p(1)}", "{call p(1)}"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lifted(c.text), c.out) << c.text;
}

TEST(ConstLifting, DecimalsTravelAsDecimals) {
  Lexer lexer;
  session::OptParameters params;
  auto r = execOpt(lexer, "select 1.5, .25, 10.", params, "UTF-8", nullptr, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "select ?, ?, ?");
  const std::vector<std::string> want = {"1.5", "0.25", "10"};
  ASSERT_EQ(params.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(params[i].tp, types::DECIMAL);
    EXPECT_EQ(params[i].prec, 0);
    const std::string_view b = *params.value(params[i]);
    auto d = types::decodeDecimal(
        proto::ByteView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), 0, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->String(), want[i]);
  }
}

// A string is lifted only when its encoded form fits a VARCHAR parameter;
// the same characters fit in a two-byte encoding and not in UTF-8.
TEST(ConstLifting, LongStringsStayInTheText) {
  const std::string fits(kMaxLiftedStringBytes, 'a');
  const std::string over = fits + "a";
  EXPECT_EQ(lifted("select '" + fits + "'").substr(0, 20), "select ? | 2/8188/61");
  EXPECT_EQ(lifted("select '" + over + "'"), "select '" + over + "'");
  std::string han;
  for (int i = 0; i < 3000; ++i) han += "\xE4\xB8\xAD";  // 9000 bytes in UTF-8
  EXPECT_EQ(lifted("select '" + han + "'"), "select '" + han + "'");
  EXPECT_EQ(lifted("select '" + han + "'", "GB18030").substr(0, 22), "select ? | 2/8188/d6d0");
}

TEST(ConstLifting, BackslashEscapedLiteralsStayAsWritten) {
  EXPECT_EQ(lifted("select 'a\\'b', 'c' from t", "UTF-8", true),
            "select 'a\\'b', ? from t | 2/8188/63");
  // Without backslash escapes the backslash is content of the first literal.
  EXPECT_EQ(lifted("select 'a\\', 'b'", "UTF-8", false), "select ?, ? | 2/8188/615c | 2/8188/62");
}

// A failure takes back what the statement lifted before it, value bytes
// included: the given parameters and later ones read as they should.
TEST(ConstLifting, FailsOnConstantsItCannotConvert) {
  for (const char* text : {"select 99999999999999999999", "select 'a long string lifted first', 2d",
                           "select 1e999", "select 7, 'open"}) {
    Lexer lexer;
    session::OptParameters params;
    params.add("given");
    auto r = execOpt(lexer, text, params, "UTF-8", nullptr, false);
    EXPECT_FALSE(r) << text;
    ASSERT_EQ(params.size(), 1u) << text;
    ASSERT_TRUE(execOpt(lexer, "select 'next'", params, "UTF-8", nullptr, false));
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params.value(params[0]), "given") << text;
    EXPECT_EQ(params.value(params[1]), "next") << text;
  }
}

TEST(ConstLifting, AppendsToTheGivenParameters) {
  Lexer lexer;
  session::OptParameters params;
  params.addNull().tp = 99;
  ASSERT_TRUE(execOpt(lexer, "select 7", params, "UTF-8", nullptr, false));
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].tp, 99);
  EXPECT_FALSE(params.value(params[0]));
  EXPECT_EQ(params[1].tp, types::INT);
  EXPECT_EQ(params.value(params[1]), std::string_view("\x07\0\0\0", 4));
}

// One execution carries at most kMaxLiftedParams parameters, those given
// included; a statement with more constants than that goes as written
// instead of failing on its way out.
TEST(ConstLifting, StatementsWithTooManyConstantsAreNotLifted) {
  auto values = [](std::size_t n, std::string_view each) {
    std::string text = "insert into t values (0";
    for (std::size_t i = 1; i < n; ++i) text.append(",").append(each);
    return text + ")";
  };
  struct Case {
    std::size_t given, constants;
    bool lifted;
  };
  for (const Case c : {Case{0, kMaxLiftedParams, true}, Case{0, kMaxLiftedParams + 1, false},
                       Case{1, kMaxLiftedParams - 1, true}, Case{1, kMaxLiftedParams, false}}) {
    const std::string text = values(c.constants, "1");
    Lexer lexer;
    session::OptParameters params;
    for (std::size_t i = 0; i < c.given; ++i) params.addNull();
    auto r = execOpt(lexer, text, params, "UTF-8", nullptr, false);
    ASSERT_TRUE(r) << c.constants;
    EXPECT_EQ(*r, c.lifted ? values(c.constants, "?").replace(22, 1, "?") : text) << c.constants;
    EXPECT_EQ(params.size(), c.lifted ? kMaxLiftedParams : c.given) << c.constants;
  }
  // A literal with doubled quotes is one constant, far into a long text too.
  for (const std::size_t constants : {kMaxLiftedParams, kMaxLiftedParams + 1}) {
    const std::string text = values(300, "1") + " or a in ('a''b'," + values(constants - 301, "2");
    Lexer lexer;
    session::OptParameters params;
    auto r = execOpt(lexer, text, params, "UTF-8", nullptr, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r == text, constants > kMaxLiftedParams) << constants;
    EXPECT_EQ(params.size(), constants > kMaxLiftedParams ? 0 : kMaxLiftedParams) << constants;
  }
  // Constants that stay in the text do not count.
  const std::string longText(kMaxLiftedStringBytes + 1, 'a');
  Lexer lexer;
  session::OptParameters params;
  ASSERT_TRUE(execOpt(lexer, values(kMaxLiftedParams, "1") + " or '" + longText + "'", params,
                      "UTF-8", nullptr, false));
  EXPECT_EQ(params.size(), kMaxLiftedParams);
}

// Lifting stops at whichever comes first: a constant that fails, a text
// that cannot be cut, or one constant more than an execution takes. A
// constant whose fate only lifting tells (a decimal, a long integer, a
// string in another encoding) may come before the limit.
TEST(ConstLifting, TheFirstOfFailureAndLimitDecides) {
  auto ones = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.append(i == 0 ? "" : ",").append("1");
    return text;
  };
  // With one parameter given: as many as fit, and one more.
  const std::string fits = ones(kMaxLiftedParams - 1), over = ones(kMaxLiftedParams);
  struct Case {
    std::string text;
    const char* charset;
    const char* outcome;  // "error", "as written" or "lifted"
  };
  const std::vector<Case> cases = {
      {"select 1e999," + over, "UTF-8", "error"},
      {"select " + over + ",1e999", "UTF-8", "as written"},
      {"select " + fits + ",'open", "UTF-8", "error"},
      {"select " + over + ",'open", "UTF-8", "as written"},
      {"select 1.5," + fits, "UTF-8", "as written"},
      {"select 99999999999999999999," + over, "UTF-8", "error"},
      {"select 'x'," + fits, "GB18030", "as written"},
      {"select 'x'," + ones(kMaxLiftedParams - 2), "GB18030", "lifted"},
      {"select 0x1,'\\x'," + fits, "UTF-8", "lifted"},
      // Past the first few hundred constants of a long text: what stays
      // in the text, what fails or cannot be cut is still seen in order.
      {"select " + ones(300) + ",'a''b',null,0x1,'\\x','" + std::string(8188, 'a') + "'," +
           ones(kMaxLiftedParams - 303),
       "UTF-8", "lifted"},
      {"select " + ones(300) + ",'a''b',null,0x1,'\\x','" + std::string(8188, 'a') + "'," +
           ones(kMaxLiftedParams - 302),
       "UTF-8", "as written"},
      {"select " + fits + " -- " + over + "\n", "UTF-8", "lifted"},
      {"select " + fits + " /* " + over + " */", "UTF-8", "lifted"},
      {"select " + fits + " \"" + over + "\"", "UTF-8", "lifted"},
      {"select " + ones(300) + ",1e999," + over, "UTF-8", "error"},
      {"select " + ones(300) + ",99999999999999999999," + over, "UTF-8", "error"},
      {"select " + ones(300) + ",'open," + over, "UTF-8", "error"},
      {"select " + ones(300) + ",x is null,/* ' */ \"a'\",'\xc3\xa9',1.5," + fits, "UTF-8",
       "as written"},
  };
  for (const Case& c : cases) {
    Lexer lexer;
    session::OptParameters params;
    params.add("given");
    auto r = execOpt(lexer, c.text, params, c.charset, nullptr, true);
    const std::string outcome = !r ? "error" : *r == c.text ? "as written" : "lifted";
    EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 40);
    EXPECT_EQ(params.size(), outcome == "lifted" ? kMaxLiftedParams : 1u) << c.text.substr(0, 40);
  }
}

// The lifted text lands in the caller's room, kept from statement to
// statement; a text without a lifted constant is not copied.
TEST(ConstLifting, LiftsIntoTheCallersRoom) {
  Lexer lexer;
  session::OptParameters params;
  std::string room;
  const std::string lifted = "select a from t where b = 12 and c = 'x'";
  auto r = execOpt(lexer, lifted, params, "UTF-8", nullptr, false, room);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "select a from t where b = ? and c = ?");
  EXPECT_EQ(r->data(), room.data());
  for (const std::string text :
       {"select a from t", "create table t (a int default 1)", "select 0x1F, 'a\\b'"}) {
    auto same = execOpt(lexer, text, params, "UTF-8", nullptr, true, room);
    ASSERT_TRUE(same) << text;
    EXPECT_EQ(same->data(), text.data()) << text;
  }
  auto again = execOpt(lexer, "delete from t where a = 1", params, "UTF-8", nullptr, false, room);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "delete from t where a = ?");
  EXPECT_EQ(params.size(), 3u);
}

}  // namespace
}  // namespace dm::sqltext
