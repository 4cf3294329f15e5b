// The text a connection sends: translation first, then the textual patches,
// then (for prepared texts only) the fallback translator.

#include <gtest/gtest.h>

#include "dm/sql_translation.h"

namespace dm {
namespace {

class TranslationTest : public ::testing::Test {
 protected:
  void TearDown() override { setTranslatorHooks(defaultTranslatorHooks()); }

  // A translator that refuses every text, patches that rewrite "key" and
  // trim, and a fallback that returns `fallbackOut` or fails.
  void installRefusing() {
    TranslatorHooks h;
    h.translate = [](std::string_view, const KeyLookups&) -> sqldb::Result<std::string> {
      return sqldb::fail(sqldb::Error("syntax error"));
    };
    h.formatSpecial = [](std::string_view sql) {
      std::string s(sql);
      const auto at = s.find(" key ");
      if (at == std::string::npos) return std::pair<bool, std::string>(false, s);
      s.replace(at, 5, " \"key\" ");
      return std::pair<bool, std::string>(true, s);
    };
    h.fallback = [this](std::string_view,
                        const KeyLookups&) -> sqldb::Result<std::vector<std::string>> {
      if (fallbackFails) return sqldb::fail(sqldb::Error("unparsable"));
      return fallbackOut;
    };
    setTranslatorHooks(h);
  }

  std::vector<std::string> fallbackOut{"FALLBACK"};
  bool fallbackFails = false;
};

TEST_F(TranslationTest, TranslationIsUsedEvenWhenEmpty) {
  TranslatorHooks h;
  h.translate = [](std::string_view sql, const KeyLookups&) -> sqldb::Result<std::string> {
    if (sql == "set names utf8") return std::string();
    return "T(" + std::string(sql) + ")";
  };
  h.formatSpecial = [](std::string_view) { return std::pair<bool, std::string>(true, "PATCHED"); };
  setTranslatorHooks(h);
  EXPECT_EQ(translateForQuery("select 1", {}), "T(select 1)");
  EXPECT_EQ(translateForQuery("set names utf8", {}), "");
  EXPECT_EQ(translateForPrepare("select ?", {}), "T(select ?)");
}

TEST_F(TranslationTest, RefusedQueryIsPatchedOrSentAsWritten) {
  installRefusing();
  EXPECT_EQ(translateForQuery("select key from t", {}), "select \"key\" from t");
  EXPECT_EQ(translateForQuery(" alter table t add c int ", {}), " alter table t add c int ")
      << "a query never reaches the fallback translator and is not trimmed";
}

TEST_F(TranslationTest, RefusedPrepareFallsBackToTheSecondTranslatorsFirstText) {
  installRefusing();
  fallbackOut = {"ALTER TABLE t ADD c INT", "second"};
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "ALTER TABLE t ADD c INT");
  EXPECT_EQ(translateForPrepare("select key from t", {}), "select \"key\" from t")
      << "a patched text never reaches the fallback";
  fallbackOut = {};
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "alter table t add c int");
  fallbackFails = true;
  EXPECT_EQ(translateForPrepare("alter table t add c int", {}), "alter table t add c int");
}

TEST_F(TranslationTest, DefaultTranslatorSendsWhatItCannotTranslateAsWritten) {
  // These all used to become the empty text, which the server took as success.
  EXPECT_EQ(translateForQuery("truncate t", {}), "TRUNCATE TABLE t;");
  EXPECT_EQ(translateForQuery("call p(1)", {}), "call p(1)");
  EXPECT_EQ(translateForQuery("show databases", {}), "show databases");
  // a MySQL session setting stays skipped
  EXPECT_EQ(translateForQuery("set names utf8", {}), "");
  // refused: a generated column must not become a plain one
  const char* generated = "create table t (a int, b int as (a + 1))";
  EXPECT_EQ(translateForPrepare(generated, {}), generated);
}

TEST_F(TranslationTest, NothingInstalledSendsTextAsWritten) {
  setTranslatorHooks({});
  EXPECT_EQ(translateForQuery("select key from t", {}), "select key from t");
  EXPECT_EQ(translateForPrepare("select ?", {}), "select ?");
}

}  // namespace
}  // namespace dm
