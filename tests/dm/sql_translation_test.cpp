// The text a connection sends: translation, the patch table and the
// fallback translator.

#include <gtest/gtest.h>

#include "dm/sql_translation.h"

namespace dm {
namespace {

// Each case gives formatSpecialSQL's input, whether it reports a change, and its expected output.
// Trimming alone is not reported as a change, as the whitespace case shows. Lowercase key and
// distinct get quoted, uppercase KEY is left alone, and MERGE INTO counts as changed.
TEST(FormatSpecialSQL, PatchTable) {
  struct Case {
    std::string in;
    bool changed;
    std::string out;
  };
  const Case cases[] = {
      {"update t set key=1", true, "update t set\"key\"=1"},
      {"update t set a=1,key=2", true, "update t set a=1,\"key\"=2"},
      {"select key from t", true, "select \"key\" from t"},
      {"select a,key from t", true, "select a,\"key\" from t"},
      {"select a,key,b from t", true, "select a,\"key\",b from t"},
      {"select key,b from t", true, "select \"key\",b from t"},
      {"select a, distinct, b", true, "select a, \"distinct\", b"},
      {"select a,distinct,b", true, "select a,\"distinct\",b"},
      {"  select a from t  ", false, "select a from t"},
      {"select KEY from t", false, "select KEY from t"},
      {"  MERGE INTO t using s on (1=1) ", true, "MERGE INTO t using s on (1=1)"},
      {"select key from t where key =1", true, "select \"key\" from t where \"key\" =1"},
  };
  for (const auto& c : cases) {
    auto [changed, out] = formatSpecialSQL(c.in);
    EXPECT_EQ(changed, c.changed) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

class TranslationTest : public ::testing::Test {
 protected:
  // Clears the installed hooks after every test, so a later test starts with no translator and no
  // fallback.
  void TearDown() override { setTranslatorHooks({}); }
  // A translator that fails for every text, used to push a text past translation to the patch
  // table or the fallback.
  static sqldb::Result<std::string> refuse(std::string_view, const KeyLookups&) {
    return sqldb::fail(sqldb::Error("syntax error"));
  }
};

TEST_F(TranslationTest, QueryUsesTranslationElsePatchElseTextAsWritten) {
  // This translator succeeds for every text, so its output is always used; the "empty" case shows
  // an empty string still counts as a success.
  setTranslatorHooks({.translate = [](std::string_view sql, const KeyLookups&) -> sqldb::Result<std::string> {
                        if (sql == "empty") return std::string();
                        return "T(" + std::string(sql) + ")";
                      },
                      .fallback = nullptr});
  EXPECT_EQ(translateForQuery("select 1", {}), "T(select 1)");
  EXPECT_EQ(translateForQuery("empty", {}), "") << "an empty translation is still used";

  // With translation refused, a query takes formatSpecialSQL's output when it reports a change,
  // else the text exactly as given. The fallback is installed and would return "F", but a query
  // never calls it.
  setTranslatorHooks({.translate = refuse, .fallback = [](std::string_view, const KeyLookups&) {
                        return sqldb::Result<std::vector<std::string>>(std::vector<std::string>{"F"});
                      }});
  EXPECT_EQ(translateForQuery(" select key from t ", {}), "select \"key\" from t");
  EXPECT_EQ(translateForQuery(" alter table t add c int ", {}), " alter table t add c int ")
      << "a query never reaches the fallback and is not trimmed";
}

TEST_F(TranslationTest, PrepareFallsBackToTheSecondTranslatorsFirstText) {
  std::vector<std::string> fallbackOut;
  bool fallbackFails = false;
  setTranslatorHooks(
      {.translate = refuse,
       .fallback = [&](std::string_view, const KeyLookups&) -> sqldb::Result<std::vector<std::string>> {
         if (fallbackFails) return sqldb::fail(sqldb::Error("unparsable"));
         return fallbackOut;
       }});
  // Only the first of the fallback's texts is used. An empty list or a failing fallback leaves the
  // text as written.
  fallbackOut = {"ALTER TABLE t ADD c INT", "second"};
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "ALTER TABLE t ADD c INT");
  fallbackOut = {};
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "alter table t add c int");
  fallbackFails = true;
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "alter table t add c int");
  // The patch table changes a MERGE INTO text, so its trimmed form is returned before the fallback
  // is tried.
  EXPECT_EQ(translateForPrepare(" MERGE INTO t x", {}), "MERGE INTO t x")
      << "a patched text never reaches the fallback";
}

// With no hooks installed, both the query and prepare paths send the text unchanged.
TEST_F(TranslationTest, NothingInstalledSendsTextAsWritten) {
  EXPECT_EQ(translateForQuery("select 1", {}), "select 1");
  EXPECT_EQ(translateForPrepare("select ?", {}), "select ?");
}

}  // namespace
}  // namespace dm
