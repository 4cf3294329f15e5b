// The read/write split's pure parts: which texts only read, and the
// proportion kept by rwCounter.

#include <gtest/gtest.h>

#include "dm/ha/dsc_sites.h"
#include "dm/ha/read_only_text.h"
#include "dm/ha/rw_counter.h"

namespace dm::ha {
namespace {

// The rows show what counts as a read. Leading blanks and comments are skipped. Parenthesised and
// WITH-led queries are reads, and so is "for update" inside quotes. FOR UPDATE is a write even
// when split across a line break, as are a WITH-led INSERT, MERGE, GRANT, REVOKE, COMMENT, CALL,
// anonymous blocks, SET and procedure calls. The empty text counts as a read.
TEST(ReadOnlyText, OnlyQueriesThatReadGoToAStandby) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {"SELECT * FROM T", true},
      {"  select 1", true},
      {"/* hint */ -- note\n SELECT 1", true},
      {"(SELECT 1) UNION (SELECT 2)", true},
      {"WITH X AS (SELECT 1 A) SELECT * FROM X", true},
      {"SELECT 'for update' FROM T", true},
      {"SELECT * FROM T FOR UPDATE", false},
      {"select * from t for\n update nowait", false},
      {"WITH X AS (SELECT 1 A) INSERT INTO T SELECT * FROM X", false},
      {"INSERT\nINTO T VALUES (1)", false},
      {"insert(a) values (1)", false},
      {"MERGE INTO T USING (SELECT 1 A FROM DUAL) S ON (T.A = S.A) WHEN NOT MATCHED THEN "
       "INSERT (A) VALUES (S.A)",
       false},
      {"GRANT SELECT ON T TO U", false},
      {"REVOKE SELECT ON T FROM U", false},
      {"COMMENT ON TABLE T IS 'x'", false},
      {"CALL P(1)", false},
      {"BEGIN INSERT INTO T VALUES (1); END;", false},
      {"DECLARE X INT; BEGIN NULL; END;", false},
      {"SET SCHEMA APP", false},
      {"SP_SET_PARA_VALUE(1, 'X', 1)", false},
      {"UPDATE T SET A = 1", false},
      {"", true},
  };
  // Every row runs with rwIgnoreSql false. Each text is streamed into the failure message, so a
  // failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(textOnlyReads(c.text, false), c.reads) << c.text;
  // rwIgnoreSql: every text counts as a read.
  EXPECT_TRUE(textOnlyReads("INSERT INTO T VALUES (1)", true));
}

// The match ignores case, and the first word ends at a blank or an opening parenthesis. A longer
// name that only starts with the wanted one, such as SP_SET_PARA_VALUES, does not match.
TEST(ReadOnlyText, FirstWordEndsAtBlankOrParenthesis) {
  EXPECT_TRUE(firstWordIs("sp_set_para_value(1, 'A', 2)", "SP_SET_PARA_VALUE"));
  EXPECT_TRUE(firstWordIs("  SP_SET_SESSION_READONLY (1)", "SP_SET_SESSION_READONLY"));
  EXPECT_FALSE(firstWordIs("SP_SET_PARA_VALUES(1)", "SP_SET_PARA_VALUE"));
}

// increments lists the primary's share first, then one share per standby. For 25% with two
// standbys the list is {2,3,3}, out of 8 in all: the primary gets 2/8 = 0.25 and each standby gets
// 3/8 = 0.375. With one standby it is {1,3}, giving 0.25 and 0.75.
TEST(RwCounter, RefillsFollowThePercentAndStandbyCount) {
  struct Case {
    std::int32_t percent, standbys;
    std::vector<std::int32_t> increments;
    double primary, standby;
  };
  // The last row has no standby: every decision goes to the primary, so the primary gets 1 and the
  // standby 0.
  const Case cases[] = {
      {25, 1, {1, 3}, 0.25, 0.75},
      {25, 2, {2, 3, 3}, 0.25, 0.375},
      // GCD with a zero operand is 1.
      {0, 1, {0, 100}, 0, 1},
      {100, 1, {100, 0}, 1, 0},
      {50, 0, {0}, 1, 0},
  };
  for (const auto& c : cases) {
    rwCounter counter;
    counter.reset(c.percent, c.standbys);
    EXPECT_EQ(counter.increments(), c.increments) << c.percent << "/" << c.standbys;
    EXPECT_DOUBLE_EQ(counter.primaryPercent(), c.primary);
    EXPECT_DOUBLE_EQ(counter.standbyPercent(), c.standby);
  }
}

TEST(RwCounter, DecisionsKeepTheProportion) {
  struct Case {
    std::int32_t percent;
    int decisions, toPrimary;
  };
  const Case cases[] = {{25, 40, 10}, {0, 40, 0}, {100, 40, 40}, {50, 40, 20}};
  for (const auto& c : cases) {
    rwCounter counter;
    counter.reset(c.percent, 1);
    int primary = 0;
    // A return of 0 from count is a primary decision. Over 40 decisions at 25%, exactly 10 must
    // land there, and the standby "h:1" must be credited with the other 30.
    for (int i = 0; i < c.decisions; ++i) primary += counter.count(2, "h:1") == 0;
    EXPECT_EQ(primary, c.toPrimary) << c.percent;
    EXPECT_EQ(counter.ntrxTotal(), c.decisions);
    EXPECT_EQ(counter.ntrxPrimary(), c.toPrimary);
    EXPECT_EQ(counter.standbyNtrx("h:1"), c.decisions - c.toPrimary);
  }
}

// At 25%, the first count goes to the standby (returns 1). countPrimary then records one more
// decision, this time for the primary, making 1 primary out of 2 in total. String shows both
// percents, both tallies and an empty standby section.
TEST(RwCounter, AWriteAfterStandbyReadsCountsAPrimaryDecision) {
  rwCounter counter;
  counter.reset(25, 1);
  EXPECT_EQ(counter.count(2, "h:1"), 1);
  counter.countPrimary();
  EXPECT_EQ(counter.ntrxPrimary(), 1);
  EXPECT_EQ(counter.ntrxTotal(), 2);
  EXPECT_EQ(counter.String(),
            "PERCENT(P/S) : 0.25/0.75\nNTRX_PRIMARY : 1\nNTRX_TOTAL : 2\nNTRX_STANDBY : ");
}

// The same primary host, port and percent give back the same shared counter, while another percent
// gives a different one. Asking with a new standby count returns the same object reset: its total
// drops to 0. random(5) then draws only below 2, the standby count, not below the argument 5.
TEST(RwCounter, SharedPerPrimaryAndPercentResetForAnotherStandbyCount) {
  auto a = getRwCounterInstance("10.0.0.1", 5236, 25, 1);
  auto b = getRwCounterInstance("10.0.0.1", 5236, 25, 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, getRwCounterInstance("10.0.0.1", 5236, 30, 1));
  (void)a->count(2, "s:1");
  auto c = getRwCounterInstance("10.0.0.1", 5236, 25, 2);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->standbyCount(), 2);
  EXPECT_EQ(c->ntrxTotal(), 0);
  for (int i = 0; i < 20; ++i) {
    const auto r = c->random(5);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 2) << "drawn among the standbys the counter was made for";
  }
}

TEST(DscSites, PreferredEndpointUpOnlyBeforeTheOneInUse) {
  const std::vector<Address> group{{"h", 1}, {"h", 2}, {"h", 3}};
  const std::vector<DscSite> sites{
      {"h", 1, 0, kEpStatusOther}, {"h", 2, 1, kEpStatusOk}, {"h", 3, 2, kEpStatusOk}};
  EXPECT_TRUE(preferredSiteUp(sites, group, 2));
  EXPECT_FALSE(preferredSiteUp(sites, group, 1)) << "the first is not OK";
  EXPECT_EQ(siteStatus("ok"), kEpStatusOk);
  EXPECT_EQ(siteStatus("OK "), kEpStatusOther);
  EXPECT_EQ(positionOf(group, "h", 3), 2u);
  EXPECT_FALSE(positionOf(group, "x", 3));
}

}  // namespace
}  // namespace dm::ha
