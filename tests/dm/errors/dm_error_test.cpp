/*
 * Checks how the driver's errors are built and shown. raise combines a template's code and catalog
 * id with a detail string. The message is looked up in the current i18n catalog each time the
 * error is shown. A stack is captured when the error is raised and printed after a "stack info:"
 * separator. The tests also check how raise_server, raise_wrapping, sqldb::Error::wrap and
 * sqldb::Error::quoting carry markers and wrapped causes through a chain. The locale is a
 * process-wide value, so the fixture fixes it around every test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>

#include "dm/errors/dm_error.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/locale.h"
#include "support/counting_payload.h"

namespace dm {
namespace {

class DmErrorTest : public ::testing::Test {
 protected:
  // Both built-in catalogs are loaded before any raise, so templates resolve to real texts and not
  // to their ids; Chinese is the language the expected strings assume at the start of each test.
  void SetUp() override {
    i18n::loadBuiltinCatalog(i18n::LANGUAGE_CN);
    i18n::loadBuiltinCatalog(i18n::LANGUAGE_EN);
    i18n::Locale.store(i18n::LANGUAGE_CN);
  }
  // Several tests switch to English or Hong Kong, and the locale outlives the test, so Chinese is
  // restored for whichever test runs next.
  void TearDown() override { i18n::Locale.store(i18n::LANGUAGE_CN); }
};

// The part of the text before the stack listing.
std::string head(const sqldb::Error& err) {
  std::string text = err.text();
  // If the separator is missing, the failure is recorded and substr(0, npos) returns the whole
  // text, so the comparison still shows what was rendered.
  auto at = text.find("\nstack info:\n");
  EXPECT_NE(at, std::string::npos) << text;
  return text.substr(0, at);
}

// noinline keeps this helper as a frame of its own, so the stack test can expect its name as entry
// 1.
__attribute__((noinline)) sqldb::Error raiseFromNamedHelper() {
  return raise(ECGO_COMMUNITION_ERROR, "\tdial address: 127.0.0.1:5236");
}

// Forty nested calls plus the test's own callers give more frames than the 32 a DmError keeps.
__attribute__((noinline)) sqldb::Error raiseDeep(int depth) {
  if (depth == 0) return raise(ECGO_FATAL_ERROR);
  sqldb::Error e = raiseDeep(depth - 1);
  asm volatile("");  // keep the recursion a real call chain
  return e;
}

TEST_F(DmErrorTest, TextFormInBothLanguages) {
  struct Case {
    const ErrorTemplate* tmpl;
    std::string detail;
    int locale;
    std::string want;
  };
  // The detail is appended straight after the message with no separator, so each detail carries
  // its own tab or newline; a negative code keeps its sign, as in "Error -6102".
  const Case cases[] = {
      {&ECGO_DATA_OVERFLOW, "\tcolumn 3", i18n::LANGUAGE_CN, "Error -6102: 数字溢出\tcolumn 3"},
      {&ECGO_DATA_OVERFLOW, "", i18n::LANGUAGE_EN, "Error -6102: Digital overflow"},
      {&ECGO_DATETIME_OVERFLOW, "", i18n::LANGUAGE_EN, "Error -6112: Digital overflow"},
      {&ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE, "", i18n::LANGUAGE_EN,
       "Error 6040: Can't rollback in Auto commit status"},
      {&ECGO_COMMIT_IN_AUTOCOMMIT_MODE, "", i18n::LANGUAGE_EN,
       "Error 6039: Can't commit in Auto commit status"},
      {&ECGO_COMMIT_IN_AUTOCOMMIT_MODE, "", i18n::LANGUAGE_CN,
       "Error 6039: 自动提交模式下不能手动提交"},
      {&ECGO_COMMUNITION_ERROR, "\nread: connection reset", i18n::LANGUAGE_CN,
       "Error 6001: 网络通信异常\nread: connection reset"},
      {&EC_BP_WITH_ERROR, "", i18n::LANGUAGE_EN,
       "Error 121: Warning:Partial failure on execute with batch"},
  };
  for (const auto& c : cases) {
    i18n::Locale.store(c.locale);
    sqldb::Error err = raise(*c.tmpl, c.detail);
    EXPECT_EQ(head(err), c.want);
  }
}

TEST_F(DmErrorTest, TextFollowsTheLanguageAtDisplayTime) {
  // The error is raised while Chinese is active, and its head is read again after the switch, so
  // the catalog lookup happens at each text() call and not at raise.
  sqldb::Error err = raise(ECGO_INVALID_CONN);
  EXPECT_EQ(head(err), "Error 9008: 连接失效");
  i18n::Locale.store(i18n::LANGUAGE_EN);
  EXPECT_EQ(head(err), "Error 9008: Invalid connection");
  // A language whose catalog lacks the id shows the id.
  i18n::Locale.store(i18n::LANGUAGE_CNT_HK);
  EXPECT_EQ(head(err), "Error 9008: error.invalidConn");
}

TEST_F(DmErrorTest, ServerErrorTextIsKeptVerbatim) {
  // The text is full of printf and format placeholders; identical output in both languages shows
  // it is copied as is and never used as a format or a catalog id.
  const std::string text = "100% of [%s] failed %d %n {} {:x}";
  sqldb::Error err = raise_server(-2106, text);
  EXPECT_EQ(head(err), "Error -2106: " + text);
  i18n::Locale.store(i18n::LANGUAGE_EN);
  EXPECT_EQ(head(err), "Error -2106: " + text);
  // as_dm_error gives the DmError inside an sqldb::Error, or nullptr when the payload is something
  // else.
  const DmError* dm = as_dm_error(err);
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->ErrCode, -2106);
  EXPECT_EQ(dm->ErrText, text);
}

TEST_F(DmErrorTest, EveryRaiseIsFresh) {
  sqldb::Error first = raise(ECGO_STRING_CUT, "\tcolumn C1");
  sqldb::Error second = raise(ECGO_STRING_CUT);
  EXPECT_EQ(head(first), "Error 6067: 字符串截断\tcolumn C1");
  EXPECT_EQ(head(second), "Error 6067: 字符串截断");
  // Different pointers show each raise builds a new DmError, so the first call's detail cannot
  // leak into the second.
  EXPECT_NE(as_dm_error(first), as_dm_error(second));
  EXPECT_EQ(ECGO_STRING_CUT.code, 6067);
  EXPECT_EQ(ECGO_STRING_CUT.catalog_id, "error.stringCut");
}

TEST_F(DmErrorTest, MarkerIsVisibleToTheGenericLayer) {
  // The third argument attaches a generic marker; without it, no marker is set, as the next check
  // shows.
  sqldb::Error bad = raise(ECGO_COMMUNITION_ERROR, {}, sqldb::Marker::bad_connection);
  EXPECT_TRUE(bad.is(sqldb::Marker::bad_connection));
  EXPECT_FALSE(raise(ECGO_COMMUNITION_ERROR).is(sqldb::Marker::bad_connection));
  // wrap adds a prefix but keeps both the marker and the inner DmError reachable through
  // as_dm_error.
  sqldb::Error wrapped = sqldb::Error::wrap(bad, "ping: ");
  EXPECT_TRUE(wrapped.is(sqldb::Marker::bad_connection));
  ASSERT_NE(as_dm_error(wrapped), nullptr);
  EXPECT_EQ(as_dm_error(wrapped)->ErrCode, 6001);
  EXPECT_TRUE(
      raise_server(-70019, "x", sqldb::Marker::bad_connection).is(sqldb::Marker::bad_connection));
}

TEST_F(DmErrorTest, AWrappedCauseIsRenderedOnlyWhenTheErrorIsShown) {
  int renders = 0;
  sqldb::Error cause = sqldb::Error::with_payload(
      std::make_shared<testsupport::CountingPayload>(&renders, "Error 6001: cause"),
      sqldb::Marker::bad_connection);
  sqldb::Error err = raise_wrapping(ECGO_CONNECTION_SWITCHED, "\n", cause);
  // Zero renders right after raise_wrapping shows the cause's text is not produced when wrapping.
  EXPECT_EQ(renders, 0);
  // The wrapping error does not inherit the cause's bad_connection marker.
  EXPECT_FALSE(err.is(sqldb::Marker::bad_connection));
  ASSERT_NE(as_dm_error(err), nullptr);
  EXPECT_EQ(as_dm_error(err)->Detail(), "\nError 6001: cause");
  EXPECT_EQ(head(err), "Error 20000: 连接已重置\nError 6001: cause");
  // One render comes from Detail() and one from head(), so the cause is rendered again on every
  // display and not cached.
  EXPECT_EQ(renders, 2);
}

TEST_F(DmErrorTest, TheBriefFormKeepsEveryMessageOfTheChainAndNoStack) {
  sqldb::Error inner = raise(ECGO_COMMUNITION_ERROR, "\tdial address: 127.0.0.1:5236");
  sqldb::Error outer = raise_wrapping(ECGO_CONNECTION_SWITCHED, "\n", inner);
  // quoting puts the prefix in front of the quoted error's text and marks the result
  // deadline_exceeded.
  sqldb::Error quoted =
      sqldb::Error::quoting("context deadline exceeded: ", outer, sqldb::Marker::deadline_exceeded);
  const std::string expected =
      "context deadline exceeded: Error 20000: 连接已重置\nError 6001: 网络通信异常\tdial "
      "address: 127.0.0.1:5236";
  // brief_text joins the message of every error in the chain, outermost first, with no stack.
  EXPECT_EQ(quoted.brief_text(), expected);
  // The full text holds the same messages, then the stacks.
  EXPECT_EQ(head(quoted), expected);
  i18n::Locale.store(i18n::LANGUAGE_EN);
  // Even in English, brief() starts with the error's own code at position 0 and contains no stack
  // listing.
  EXPECT_EQ(as_dm_error(outer)->brief().find("Error 20000: "), 0u);
  EXPECT_EQ(as_dm_error(outer)->brief().find("stack info"), std::string::npos);
}

TEST_F(DmErrorTest, StackStartsAtTheRaisingFunctionWithFileAndLine) {
  sqldb::Error err = raiseFromNamedHelper();
  std::string text = err.text();
  std::string stack = as_dm_error(err)->FormatStack();
  ASSERT_FALSE(stack.empty());
  // The full text is exactly the head, the separator and FormatStack's output, with nothing in
  // between.
  EXPECT_EQ(text, head(err) + "\nstack info:\n" + stack);

  // "   1).  <function>\n    \t<file>:<line>\n", numbered from 1.
  std::smatch m;
  // Each entry is a numbered function line followed by a tab-indented file:line line.
  ASSERT_TRUE(
      std::regex_search(stack, m, std::regex(R"(^   1\)\.  ([^\n]+)\n    \t([^\n]+):(\d+)\n)")))
      << stack;
  EXPECT_EQ(stack.find("dm::raise("), std::string::npos) << "raise itself is not listed";
#if defined(DM_TEST_EXPECT_LINES)
  EXPECT_NE(m[1].str().find("raiseFromNamedHelper"), std::string::npos) << stack;
  EXPECT_NE(stack.find("\n   2).  "), std::string::npos) << stack;
  // With debug information the call site resolves to this file and a line.
  EXPECT_TRUE(m[2].str().ends_with("dm_error_test.cpp")) << stack;
  EXPECT_GT(std::stoi(m[3].str()), 0);
#endif
}

TEST_F(DmErrorTest, StackKeepsAtMost32FramesAndSkipsUnresolved) {
  sqldb::Error err = raiseDeep(40);
  const DmError* dm = as_dm_error(err);
  ASSERT_NE(dm, nullptr);
  // The stack keeps raw return addresses and stops at 32, however deep the chain was.
  EXPECT_EQ(dm->stack.size(), 32u);
  std::string stack = dm->FormatStack();
  EXPECT_EQ(stack.find("   33).  "), std::string::npos);
#if defined(DM_TEST_EXPECT_LINES)
  EXPECT_NE(stack.find("   32).  "), std::string::npos) << stack;
#endif

  // A hand-built DmError has no captured stack; its ErrText is a catalog id, rendered here as the
  // Chinese message, and the separator is still printed with an empty listing.
  DmError bare;
  bare.ErrCode = 6001;
  bare.ErrText = "error.communicationError";
  EXPECT_EQ(bare.FormatStack(), "");
  EXPECT_EQ(bare.Error(), "Error 6001: 网络通信异常\nstack info:\n");
  // Addresses that resolve to no symbol are skipped, so a stack made only of them formats as
  // empty.
  bare.stack = {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)};
  EXPECT_EQ(bare.FormatStack(), "");
}

TEST_F(DmErrorTest, EveryTemplateHasBothTextsAndAUniqueCode) {
  const ErrorTemplate* all[] = {
      &DSN_INVALID_SCHEMA,
      &UNSUPPORTED_SCAN,
      &INVALID_PARAMETER_NUMBER,
      &THIRD_PART_CIPHER_INIT_FAILED,
      &ECGO_NOT_QUERY_SQL,
      &ECGO_NOT_EXEC_SQL,
      &ECGO_UNKOWN_NETWORK,
      &ECGO_INVALID_CONN,
      &ECGO_UNSUPPORTED_INPARAM_TYPE,
      &ECGO_UNSUPPORTED_OUTPARAM_TYPE,
      &ECGO_STORE_IN_NIL_POINTER,
      &ECGO_IS_NULL,
      &ECGO_CONNECTION_SWITCH_FAILED,
      &ECGO_CONNECTION_SWITCHED,
      &ECGO_COMMUNITION_ERROR,
      &ECGO_MSG_CHECK_ERROR,
      &ECGO_INVALID_TIME_INTERVAL,
      &ECGO_UNSUPPORTED_TYPE,
      &ECGO_DATA_CONVERTION_ERROR,
      &ECGO_INVALID_SQL_TYPE,
      &ECGO_INVALID_DATETIME_FORMAT,
      &ECGO_INVALID_COLUMN_TYPE,
      &ECGO_RESULTSET_IS_READ_ONLY,
      &ECGO_INVALID_SEQUENCE_NUMBER,
      &ECGO_RESULTSET_CLOSED,
      &ECGO_STATEMENT_HANDLE_CLOSED,
      &ECGO_INVALID_PARAMETER_VALUE,
      &ECGO_INVALID_TRAN_ISOLATION,
      &ECGO_COMMIT_IN_AUTOCOMMIT_MODE,
      &ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE,
      &ECGO_UNBINDED_PARAMETER,
      &ECGO_PARAM_COUNT_LIMIT,
      &ECGO_INVALID_LENGTH_OR_OFFSET,
      &ECGO_INTERVAL_OVERFLOW,
      &ECGO_STRING_CUT,
      &ECGO_INVALID_HEX,
      &ECGO_INVALID_CIPHER,
      &ECGO_INVALID_BFILE_STR,
      &ECGO_OSAUTH_ERROR,
      &ECGO_ERROR_SERVER_VERSION,
      &ECGO_USERNAME_TOO_LONG,
      &ECGO_PASSWORD_TOO_LONG,
      &ECGO_INVALID_COMPLEX_TYPE_NAME,
      &ECGO_STRUCT_MEM_NOT_MATCH,
      &ECGO_INVALID_OBJ_BLOB,
      &ECGO_INVALID_ARRAY_LEN,
      &ECGO_INVALID_SERVER_MODE,
      &ECGO_DATA_TOO_LONG,
      &ECGO_BATCH_ERROR,
      &ECGO_MSG_TOO_LONG,
      &ECGO_INVALID_DATETIME_VALUE,
      &ECGO_INIT_SSL_FAILED,
      &ECGO_LOB_FREED,
      &ECGO_FATAL_ERROR,
      &ECGO_DATA_OVERFLOW,
      &ECGO_DATETIME_OVERFLOW,
      &EC_BP_WITH_ERROR,
  };
  std::set<std::int32_t> codes;
  for (const ErrorTemplate* t : all) {
    // insert's second value is false for a code already seen, so any duplicate code fails with
    // that code printed.
    EXPECT_TRUE(codes.insert(t->code).second) << t->code;
    // i18n::Get returns the id itself when a catalog lacks it (as the Hong Kong case above shows),
    // so inequality proves the text exists.
    EXPECT_NE(i18n::Get(t->catalog_id, i18n::LANGUAGE_CN), t->catalog_id) << t->code;
    EXPECT_NE(i18n::Get(t->catalog_id, i18n::LANGUAGE_EN), t->catalog_id) << t->code;
  }
  // EC_RN_EXCEED_ROWSET_SIZE is a bare code, not a template; no template may reuse it.
  EXPECT_FALSE(codes.contains(EC_RN_EXCEED_ROWSET_SIZE));
}

}  // namespace
}  // namespace dm
