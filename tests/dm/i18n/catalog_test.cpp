/*
 * Tests the message catalogs. Catalog JSON is parsed into a language and id/translation pairs,
 * entered either from the built-in texts or through InitConfig, and read back with Get by id and
 * locale number; Get returns the id itself when no translation is found. Every load enters into
 * state that all later Get calls see, so a later entry for an id replaces the earlier one, and
 * lookups must stay correct while another thread loads. Locale is a global atomic that
 * parseLanguage changes only for recognised values, so the tests restore it after use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dm/i18n/builtin_catalogs.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/catalog_json.h"
#include "dm/i18n/locale.h"

namespace dm::i18n {
namespace {

// Parse failure both fails the test and yields an empty set. Because a set collapses duplicates,
// comparing its size with the message count reveals any repeated id.
std::set<std::string> idsOf(std::string_view text) {
  auto parsed = parseCatalog(text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().text());
  std::set<std::string> ids;
  if (parsed) {
    for (auto& [id, _] : parsed->messages) ids.insert(id);
  }
  return ids;
}

TEST(BuiltinCatalogs, ParseWithTheirLanguageAndMatchingIds) {
  auto hans = parseCatalog(kCatalogZhHans);
  auto en = parseCatalog(kCatalogEnUS);
  auto hant = parseCatalog(kCatalogZhHant);
  ASSERT_TRUE(hans && en && hant);
  EXPECT_EQ(hans->language, "zh-Hans");
  EXPECT_EQ(en->language, "en-US");
  EXPECT_EQ(hant->language, "zh-Hant");

  // Both full catalogs carry the same ids, each once; the Traditional one is
  // a subset.
  std::set<std::string> hansIds = idsOf(kCatalogZhHans);
  EXPECT_EQ(hansIds.size(), hans->messages.size());
  EXPECT_EQ(hansIds, idsOf(kCatalogEnUS));
  // Pins the number of ids, so an entry added to or dropped from both full catalogs alike is still
  // caught.
  EXPECT_EQ(hansIds.size(), 57u);
  for (const auto& id : idsOf(kCatalogZhHant)) EXPECT_TRUE(hansIds.contains(id)) << id;
}

// All three built-in catalogs are loaded first. An id missing from that locale's catalog, an
// unknown id, and a locale number outside the three (such as 7 or -1) all return the id unchanged.
// The English text for communicationError keeps its double space exactly as the catalog holds it.
TEST(Catalog, LooksUpEachLanguageAndFallsBackToTheId) {
  loadBuiltinCatalog(LANGUAGE_CN);
  loadBuiltinCatalog(LANGUAGE_EN);
  loadBuiltinCatalog(LANGUAGE_CNT_HK);
  struct Case {
    std::string_view id;
    int locale;
    std::string_view want;
  };
  const Case cases[] = {
      {"error.communicationError", LANGUAGE_CN, "网络通信异常"},
      {"error.communicationError", LANGUAGE_EN, "Communication  error"},
      {"error.communicationError", LANGUAGE_CNT_HK, "網絡通信異常"},
      {"error.dsn.invalidSchema", LANGUAGE_CNT_HK, "DSN串必須以dm://開頭"},
      {"errorCommitInAutoCommitMode", LANGUAGE_EN, "Can't commit in Auto commit status"},
      {"error.osauthError", LANGUAGE_CN, "同时使用了指定用户登录和OS认证登录, 请确定一种方式."},
      // Not in the Traditional catalog, not in any catalog, unknown locale.
      {"error.isNull", LANGUAGE_CNT_HK, "error.isNull"},
      {"no.such.id", LANGUAGE_EN, "no.such.id"},
      {"error.isNull", 7, "error.isNull"},
      {"error.isNull", -1, "error.isNull"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.id, c.locale), c.want) << c.id << " locale " << c.locale;
  }
}

// Within one text, the later of two entries for the same id wins, and a later InitConfig replaces
// it again. Object members may come in any order, and unknown members holding any JSON value
// (arrays, numbers, true, null, objects) are skipped.
TEST(Catalog, LaterEntryReplacesEarlierAndEscapesDecode) {
  ASSERT_TRUE(InitConfig(R"({"language":"en-US","messages":[
      {"id":"test.replace","translation":"first"},
      {"translation":"second","id":"test.replace","note":[1,-2.5e3,true,null,{"x":"y"}]}]})"));
  EXPECT_EQ(Get("test.replace", LANGUAGE_EN), "second");
  ASSERT_TRUE(InitConfig(R"({"messages":[{"id":"test.replace","translation":"third"}],
                              "language":"en-US"})"));
  EXPECT_EQ(Get("test.replace", LANGUAGE_EN), "third");

  ASSERT_TRUE(InitConfig(R"({"language":"zh-Hans","messages":[{"id":"test.escapes",)"
                         R"("translation":"\u6570\u5b57 \"q\" a\\b\/\n\t\ud83d\ude00"}]})"));
  EXPECT_EQ(Get("test.escapes", LANGUAGE_CN), "数字 \"q\" a\\b/\n\t\xF0\x9F\x98\x80");
}

// Rejected texts: empty; not an object; missing messages or language; an entry without
// translation; an unclosed object; a trailing comma; an unknown escape; a lone surrogate; trailing
// text; a bare word; a raw newline inside a string; an unterminated string. Every error starts
// "catalog: ".
TEST(Catalog, MalformedTextEntersNothing) {
  const std::string_view bad[] = {
      "",
      "[]",
      R"({"language":"en-US"})",
      R"({"messages":[]})",
      R"({"language":"en-US","messages":[{"id":"test.bad"}]})",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x"}])",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x"},]})",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x\q"}]})",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"\ud800"}]})",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x"}]} extra)",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x"}],"k":bogus})",
      "{\"language\":\"en-US\",\"messages\":[{\"id\":\"test.bad\",\"translation\":\"a\nb\"}]}",
      R"({"language":"en-US","messages":[{"id":"test.bad","translation":"x)",
  };
  for (std::string_view text : bad) {
    auto r = InitConfig(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().text().find("catalog: "), std::string::npos) << r.error().text();
  }
  // Several rejected texts contained valid entries for test.bad, yet it still falls back to its
  // id: a text that fails enters none of its entries.
  EXPECT_EQ(Get("test.bad", LANGUAGE_EN), "test.bad");

  // Deep nesting in a skipped value is refused rather than recursing without bound.
  std::string deep = R"({"language":"en-US","messages":[],"x":)" + std::string(10000, '[') +
                     std::string(10000, ']') + "}";
  // 10000 nested brackets inside an unknown member must fail rather than exhaust the stack.
  EXPECT_FALSE(InitConfig(deep).has_value());
}

// "en" and "cn" switch the locale regardless of case. Anything else, including "", "cnx" and
// "zh-Hant", leaves the previous value in place.
TEST(Locale, ParseLanguageIgnoresCaseAndUnknownValues) {
  struct Case {
    int before;
    std::string_view value;
    int after;
  };
  const Case cases[] = {
      {LANGUAGE_CN, "EN", LANGUAGE_EN},  {LANGUAGE_CN, "en", LANGUAGE_EN},
      {LANGUAGE_EN, "Cn", LANGUAGE_CN},  {LANGUAGE_EN, "fr", LANGUAGE_EN},
      {LANGUAGE_CN, "fr", LANGUAGE_CN},  {LANGUAGE_EN, "", LANGUAGE_EN},
      {LANGUAGE_EN, "cnx", LANGUAGE_EN}, {LANGUAGE_CNT_HK, "zh-Hant", LANGUAGE_CNT_HK},
  };
  for (const auto& c : cases) {
    Locale.store(c.before);
    parseLanguage(c.value);
    EXPECT_EQ(Locale.load(), c.after) << c.value;
  }
  // Puts the global back to CN so the last case does not carry over into other tests.
  Locale.store(LANGUAGE_CN);
}

// Two readers keep looking up one built-in English id and one id entered by InitConfig, while the
// main thread reloads both 200 times. A reader must always see the full translation or, for the
// loaded id, the fallback id; anything else counts as wrong.
TEST(Catalog, LookupsRunWhileAnotherThreadLoads) {
  loadBuiltinCatalog(LANGUAGE_EN);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string s = Get("error.isNull", LANGUAGE_EN);
        if (s != "Data is NULL") wrong.fetch_add(1);
        std::string fresh = Get("test.concurrent", LANGUAGE_EN);
        if (fresh != "test.concurrent" && fresh != "loaded") wrong.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    loadBuiltinCatalog(LANGUAGE_EN);
    ASSERT_TRUE(InitConfig(
        R"({"language":"en-US","messages":[{"id":"test.concurrent","translation":"loaded"}]})"));
  }
  // stop must be set before joining, or the reader loops never end.
  stop.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dm::i18n
