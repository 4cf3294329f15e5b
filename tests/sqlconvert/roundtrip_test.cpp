// Print / re-parse / print: the two prints must be equal for every statement
// form the parser accepts, and the first print is pinned where the normal
// form is fixed.

#include <gtest/gtest.h>

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"

namespace sqlconvert::mysql {
namespace {

// Parses and prints exactly one statement with mysql_settings. Failures come back as "ERROR: ..."
// text rather than test failures, so EXPECT_EQ shows the parser message or the statement count
// next to the expected form.
std::string print_one(std::string_view sql) {
  auto stmts = parse_all(sql);
  if (!stmts) return "ERROR: " + stmts.error().text();
  // Two statements or none give "ERROR: 2 statements" or "ERROR: 0 statements".
  if (stmts->size() != 1) return "ERROR: " + std::to_string(stmts->size()) + " statements";
  return print(*stmts->front(), mysql_settings());
}

struct Case {
  // Any MySQL text the parser accepts, in any letter case and spacing.
  const char* in;
  const char* out;  // expected first print
};

// Each input with its normal form side by side.
const Case kCases[] = {
    // a loosely binding interval operand is parenthesised, and reads back as an interval
    {"select date_add(d, interval a + 1 day), interval(3, 1, 5)",
     "select date_add(d, interval (a + 1) day), interval(3, 1, 5)"},
    {"SELECT a, b FROM t WHERE a = 1 ORDER BY b", "select a, b from t where a = 1 order by b asc"},
    {"select distinct a from t", "select distinct a from t"},
    {"select * from t1 inner join t2 on t1.a = t2.a left outer join t3 using (id)",
     "select * from t1 inner join t2 on t1.a = t2.a left outer join t3 using (id)"},
    {"select t.* from db.t as t force index (idx_a) where x in (1, 2) and y not between 1 and 2",
     "select t.* from db.t as t force index (idx_a) where x in (1, 2) and y not between 1 and 2"},
    {"select a from t limit 10", "select a from t limit 10"},
    {"select a from t limit 5, 10", "select a from t limit 5, 10"},
    {"select a from t limit 10 offset 5", "select a from t limit 5, 10"},
    {"select a from t for update", "select a from t for update"},
    {"select a from t lock in share mode", "select a from t lock in share mode"},
    {"select count(*), count(distinct a, b), group_concat(distinct x order by y desc separator "
     "';') from t",
     "select count(*), count(distinct a, b), group_concat(distinct x order by y desc separator "
     "';') from t"},
    {"select a from t group by a with rollup having count(*) > 1",
     "select a from t group by a with rollup having count(*) > 1"},
    {"select a from t union all select b from u order by 1 limit 3",
     "select a from t union all select b from u order by 1 asc limit 3"},
    {"(select a from t) union distinct (select b from u)",
     "(select a from t) union distinct (select b from u)"},
    {"select 1 ^ 2 * 3, 4 div 2, 5 mod 3, a xor b, a || b, a && b, a <=> b",
     "select 1 ^ 2 * 3, 4 div 2, 5 mod 3, a xor b, a or b, a and b, a <=> b"},
    {"select (a + b) * c, a - -1, - a, ~a, !a, not a",
     "select (a + b) * c, a - -1, -a, ~a, !a, not a"},
    {"select a is null, a is not true, a like 'x%' escape '!', a not regexp 'z', a rlike 'y'",
     "select a is null, a is not true, a like 'x%' escape '!', a not regexp 'z', a regexp 'y'"},
    {"select case a when 1 then 'x' else 'y' end, case when a > 1 then b end from t",
     "select case a when 1 then 'x' else 'y' end, case when a > 1 then b end from t"},
    {"select cast(a as char(10)), cast(b as unsigned integer), convert(c, decimal(10,2)), "
     "convert(d using utf8mb4)",
     "select cast(a as char(10)), cast(b as unsigned integer), convert(c, decimal(10, 2)), "
     "convert(d using utf8mb4)"},
    {"select date_add(d, interval 1 day), d + interval 2 hour_minute",
     "select date_add(d, interval 1 day), d + interval 2 hour_minute"},
    {"select trim(leading 'x' from y), trim(both from z), substring(s from 2 for 3), extract(year "
     "from d), position('a' in s)",
     "select trim(leading 'x' from y), trim(both from z), substring(s from 2 for 3), extract(year "
     "from d), position('a' in s)"},
    {"select exists (select 1 from u where u.id = t.id), (select max(x) from u) from t",
     "select exists (select 1 from u where u.id = t.id), (select max(x) from u) from t"},
    {"select * from (select a from t) as x join (t2, t3) on x.a = t2.a",
     "select * from (select a from t) as x join (t2, t3) on x.a = t2.a"},
    {"select (a, b) = (1, 2), row(1, 2), a = any (select b from u)",
     "select (a, b) = (1, 2), row(1, 2), a = any(select b from u)"},
    {"select @a := 1, @@session.sql_mode, ?, ? from dual",
     "select @a := 1, @@session.sql_mode, ?, ? from dual"},
    {"select _utf8mb4'x', N'y', X'CAFE', 0xCC, b'101', 0b11, 1e3, .5, 1.5e-3, date '2024-01-01'",
     "select _utf8mb4'x', N'y', X'CAFE', 0xCC, b'101', 0b11, 1e3, .5, 1.5e-3, date '2024-01-01'"},
    {"select 'it''s', \"dq\", 'a\\nb', 'back\\\\slash' from t",
     "select 'it''s', 'dq', 'a\\nb', 'back\\\\slash' from t"},
    {"select `select`, `a``b`, 1col, `1` from `order`",
     "select `select`, `a``b`, `1col`, `1` from `order`"},
    {"select current_timestamp, now(), if(a, 1, 2), left(s, 2) from t",
     "select current_timestamp, now(), if(a, 1, 2), left(s, 2) from t"},
    {"select a collate utf8_bin, binary b, match(a, b) against ('x' in boolean mode) from t",
     "select a collate utf8_bin, binary b, match(a, b) against ('x' in boolean mode) from t"},
    {"select row_number() over (partition by a order by b) from t",
     "select row_number() over (partition by a order by b) from t"},
    {"with c as (select 1) select * from c", "with c as (select 1) select * from c"},
    {"select /*+ MAX_EXECUTION_TIME(1000) */ a from t",
     "select /*+ MAX_EXECUTION_TIME(1000) */ a from t"},
    {"insert into t (a, b) values (1, 'x'), (2, default)",
     "insert into t(a, b) values (1, 'x'), (2, default)"},
    {"INSERT IGNORE INTO db.t SET a = 1, b = ?", "insert ignore into db.t(a, b) values (1, ?)"},
    {"replace into t select * from u", "replace into t select * from u"},
    {"insert into t (id, cnt) values (1, 2) on duplicate key update cnt = cnt + values(cnt), x = "
     "if(a = 1, b, values(b))",
     "insert into t(id, cnt) values (1, 2) on duplicate key update cnt = cnt + values(cnt), x = "
     "if(a = 1, b, values(b))"},
    {"update low_priority t set a = a + 1, b = 'x' where id = 3 order by id desc limit 1",
     "update low_priority t set a = a + 1, b = 'x' where id = 3 order by id desc limit 1"},
    {"update t1 join t2 on t1.id = t2.id set t1.a = t2.b",
     "update t1 join t2 on t1.id = t2.id set t1.a = t2.b"},
    {"delete from t where a = 1 order by b limit 2",
     "delete from t where a = 1 order by b asc limit 2"},
    {"delete t1, t2 from t1 join t2 on t1.id = t2.id where t1.a = 1",
     "delete t1, t2 from t1 join t2 on t1.id = t2.id where t1.a = 1"},
    {"delete from t1 using t1 join t2 on t1.id = t2.id",
     "delete from t1 using t1 join t2 on t1.id = t2.id"},
    {"CREATE TABLE t (id int(11) unsigned NOT NULL AUTO_INCREMENT, name varchar(100) CHARACTER SET "
     "utf8 DEFAULT 'x' "
     "COMMENT 'the name', price decimal(10,2) zerofill, kind enum('a','b''c') NOT NULL, ts "
     "timestamp NOT NULL DEFAULT "
     "CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, PRIMARY KEY (id), UNIQUE KEY uk_name "
     "(name(10)), KEY idx_k "
     "(kind, ts) USING BTREE, FULLTEXT KEY ft (name), CONSTRAINT fk FOREIGN KEY (id) REFERENCES u "
     "(id) ON DELETE "
     "CASCADE ON UPDATE SET NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 AUTO_INCREMENT=100 "
     "COMMENT='it''s'",
     "create table t (id int(11) unsigned not null auto_increment, name varchar(100) character set "
     "utf8 default 'x' "
     "comment 'the name', price decimal(10,2) zerofill, kind enum('a', 'b''c') not null, ts "
     "timestamp not null default "
     "current_timestamp on update current_timestamp, primary key (id), unique key uk_name "
     "(name(10)), key idx_k "
     "(kind, ts) using btree, fulltext key ft (name), constraint fk foreign key (id) references u "
     "(id) on delete "
     "cascade on update set null) engine=InnoDB default charset=utf8mb4 auto_increment=100 "
     "comment='it''s'"},
    {"create table if not exists a.b (x double(16,4) DEFAULT '0' NOT NULL, y json, z geometry)",
     "create table if not exists a.b (x double(16,4) default '0' not null, y json, z geometry)"},
    {"create table t like u", "create table t like u"},
    {"drop table if exists a, b.c", "drop table if exists a, b.c"},
    {"alter table t add column c int not null default 0 after b, modify d varchar(10), change e f "
     "bigint, drop g, "
     "add index idx (a, b), add primary key (id), drop index idx2, rename to t2, engine=InnoDB",
     "alter table t add column c int not null default 0 after b, modify d varchar(10), change e f "
     "bigint, drop g, "
     "add index idx (a, b), add primary key (id), drop index idx2, rename to t2, engine=InnoDB"},
    {"create unique index idx_a on t (a, b desc) comment 'c'",
     "create unique index idx_a on t (a, b desc) comment 'c'"},
};

// Two checks per entry. The first print must equal the pinned normal form, and printing the
// re-parse of that form must give it back unchanged, so the normal form is a fixed point. For
// "limit 10 offset 5" the first print is "limit 5, 10", and re-parsing "limit 5, 10" prints the
// same.
TEST(RoundTrip, NormalFormAndStableReprint) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string first = print_one(c.in);
    EXPECT_EQ(first, c.out);
    EXPECT_EQ(print_one(first), first);
  }
}

// With default settings, ? markers print as :v1, :v2 and so on, numbered across the whole parsed
// text, not per statement. mysql_settings instead keeps ?, as the kCases entries show.
TEST(Printer, MarkersAreNumberedOverTheWholeText) {
  auto stmts = parse_all("select ? from t where a = ?; update t set b = ? where c = ?");
  ASSERT_TRUE(stmts) << stmts.error().text();
  ASSERT_EQ(stmts->size(), 2u);
  EXPECT_EQ(print(*(*stmts)[0]), "select :v1 from t where a = :v2");
  // The second statement continues at :v3 because the count began in the first.
  EXPECT_EQ(print(*(*stmts)[1]), "update t set b = :v3 where c = :v4");
}

// The hook is offered each node before the printer writes it. Returning true means the hook has
// written the node itself; false leaves default printing. Here only column references are
// replaced.
TEST(Printer, HookSeesEveryNodeAndMayReplaceIt) {
  auto stmts = parse_all("select upper(a) from t where b in (select c from u)");
  ASSERT_TRUE(stmts);
  int columns = 0;
  Printer::Hook hook = [&](const Node& n, Printer& p) {
    // Non-column nodes, including the table names t and u, are left to the printer.
    if (n.kind != NodeKind::column_ref) return false;
    ++columns;
    // The kind check above makes the node a ColumnRef; write returns the printer, so calls chain.
    p.write("<").write(static_cast<const ColumnRef&>(n).name).write(">");
    return true;
  };
  EXPECT_EQ(print(*stmts->front(), {}, hook),
            "select upper(<a>) from t where <b> in (select <c> from u)");
  // a inside upper(), b in the WHERE clause and c inside the subquery: nested nodes reach the hook
  // too.
  EXPECT_EQ(columns, 3);
}

TEST(Printer, StandardStringsDoubleOnlyTheQuote) {
  // The raw string holds two backslashes, which MySQL reads as one backslash in the value.
  auto stmts = parse_all(R"(select 'a\\b''c', _utf8mb4'x')");
  ASSERT_TRUE(stmts);
  PrintSettings s;
  // Standard style writes the backslash alone and doubles only the quote; with introducers off,
  // _utf8mb4 is dropped.
  s.strings = StringStyle::standard;
  s.charset_introducers = false;
  EXPECT_EQ(print(*stmts->front(), s), R"(select 'a\b''c', 'x')");
  // Default settings escape the backslash again and keep the introducer.
  EXPECT_EQ(print(*stmts->front()), R"(select 'a\\b''c', _utf8mb4'x')");
}

TEST(RoundTrip, StatementsKeepTheirSourceText) {
  // Four statements separated by semicolons, with a block comment before the second and a line
  // comment after it.
  auto stmts = parse_all("select 1 ; /* c */ SELECT  2 -- x\n;show tables;set names utf8");
  ASSERT_TRUE(stmts) << stmts.error().text();
  ASSERT_EQ(stmts->size(), 4u);
  // Source is the statement's own text, without the separator or surrounding spaces.
  EXPECT_EQ((*stmts)[0]->source, "select 1");
  // The leading block comment and the trailing -- comment are not part of the source, while the
  // double blank inside is kept.
  EXPECT_EQ((*stmts)[1]->source, "SELECT  2");
  EXPECT_EQ((*stmts)[2]->kind, NodeKind::show);
  // show becomes a Show node with its object word in type.
  EXPECT_EQ(static_cast<Show&>(*(*stmts)[2]).type, "tables");
  auto* other = as<OtherStmt>((*stmts)[3].get());
  ASSERT_NE(other, nullptr);
  // set names has no node kind of its own, so it is kept as an OtherStmt with its first word and
  // whole text.
  EXPECT_EQ(other->kind_words, "set");
  EXPECT_EQ(other->source, "set names utf8");
}

// VALUES items: lone literals, and items that only look like one at first
// (adjacent strings, a sign, an operator), each with its kind, text and offset.
TEST(Parser, ValuesItemsKeepKindTextAndOffset) {
  // In the SQL text the third item is 'a''b\n' with a backslash and n, which the parser decodes to
  // a quote and a line break.
  const std::string sql =
      "insert into t values (1, 2.5e3, 'a''b\\n', NuLL, 'x' 'y', -2, 3 + 4, 'z')";
  auto stmts = parse_all(sql);
  ASSERT_TRUE(stmts.has_value()) << stmts.error().text();
  const auto& ins = static_cast<const Insert&>(*stmts->front());
  ASSERT_EQ(ins.rows.size(), 1u);
  const ExprList& row = ins.rows[0];
  struct Want {
    LiteralKind kind;
    const char* text;
    const char* at;  // the item's text starts here in `sql`
  };
  // text is the decoded value and at locates the item's start. NuLL reads back as "null", and 'x'
  // 'y' is one string "xy" starting at the first quote. -2 is one integer literal whose offset is
  // the minus sign.
  const Want want[] = {
      {LiteralKind::integer, "1", "1, 2.5e3"}, {LiteralKind::decimal, "2.5e3", "2.5e3"},
      {LiteralKind::string, "a'b\n", "'a''b"}, {LiteralKind::null_value, "null", "NuLL"},
      {LiteralKind::string, "xy", "'x' 'y'"},  {LiteralKind::integer, "-2", "-2"},
  };
  // Eight items: the six literals above, the sum 3 + 4 and the final 'z'.
  ASSERT_EQ(row.size(), 8u);
  for (size_t i = 0; i < std::size(want); ++i) {
    // Indexing the items by position also shows that the adjacent strings became one item.
    const auto* lit = as<Literal>(row[i].get());
    ASSERT_NE(lit, nullptr) << "item " << i;
    EXPECT_EQ(lit->lit, want[i].kind) << "item " << i;
    EXPECT_EQ(lit->text, want[i].text) << "item " << i;
    EXPECT_EQ(lit->pos, sql.find(want[i].at)) << "item " << i;
  }
  // 3 + 4 starts like a literal but stays a Binary node positioned at its first operand.
  const auto* sum = as<Binary>(row[6].get());
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->op, BinaryOp::plus);
  EXPECT_EQ(sum->pos, sql.find("3 + 4"));
  const auto* last = as<Literal>(row[7].get());
  ASSERT_NE(last, nullptr);
  // After the non-literal item, the offset still points at 'z' in the source.
  EXPECT_EQ(last->pos, sql.find("'z'"));
}

}  // namespace
}  // namespace sqlconvert::mysql
