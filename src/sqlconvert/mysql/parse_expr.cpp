// Expression parsing: precedence climbing over the MySQL operator table.

#include <array>

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/reserved_words.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::mysql {

namespace {

// Binding strength, weakest first.
enum Prec : int {
  // Levels are ranked from weakest to strongest, and a higher value binds tighter. The first level
  // starts at 1 so that a prec of 0 can mean "not a binary operator", which is what binary_op_info
  // and the OpInfo default return. kBitXor ranks above kMul, so in a * b ^ c the b ^ c part is
  // grouped first.
  kAssign = 1,
  kOr,
  kXor,
  kAnd,
  kNot,
  kCmp,
  kBitOr,
  kBitAnd,
  kShift,
  kAdd,
  kMul,
  kBitXor,
  kUnary,
  kJson,
};

// Describes one operator token for the loop in expr(). A default-built OpInfo has prec 0, and the
// loop stops on that.
struct OpInfo {
  int prec = 0;
  BinaryOp op = BinaryOp::eq;
  int words = 1;         // tokens the operator spans
  // When special is set, expr() does not build a Binary from op. It hands the tokens to the
  // keyword branches, which consume them and choose the real operator.
  bool special = false;  // IS / IN / BETWEEN / LIKE / REGEXP / MEMBER OF / SOUNDS LIKE
};

// Function names that may appear without parentheses. When no "(" follows, primary() turns one of
// these words into a FuncCall with no_parens set. When "(" does follow, it becomes an ordinary
// call.
constexpr std::array<std::string_view, 9> kNoParenFuncs = {
    "current_timestamp", "current_date", "current_time",  "localtime",   "localtimestamp",
    "utc_date",          "utc_time",     "utc_timestamp", "current_user"};

// Unit words accepted by interval_unit(). primary() also checks this list to tell "INTERVAL (expr)
// unit" apart from the INTERVAL(...) function.
constexpr std::array<std::string_view, 20> kIntervalUnits = {"microsecond",
                                                             "second",
                                                             "minute",
                                                             "hour",
                                                             "day",
                                                             "week",
                                                             "month",
                                                             "quarter",
                                                             "year",
                                                             "second_microsecond",
                                                             "minute_microsecond",
                                                             "minute_second",
                                                             "hour_microsecond",
                                                             "hour_second",
                                                             "hour_minute",
                                                             "day_microsecond",
                                                             "day_second",
                                                             "day_minute",
                                                             "day_hour",
                                                             "year_month"};

// Charset introducers, each written with its leading underscore. primary() treats an identifier as
// one of these only if it is in this list and a string or hex string token follows it.
constexpr std::array<std::string_view, 29> kCharsets = {
    "_utf8",    "_utf8mb4", "_utf8mb3", "_latin1", "_binary",  "_ascii",  "_gbk",    "_gb2312",
    "_gb18030", "_big5",    "_ucs2",    "_utf16",  "_utf16le", "_utf32",  "_cp1251", "_cp1250",
    "_cp1256",  "_cp1257",  "_cp850",   "_latin2", "_latin5",  "_latin7", "_greek",  "_hebrew",
    "_koi8r",   "_koi8u",   "_sjis",    "_ujis",   "_euckr"};

// Runs a linear scan that compares case-insensitively and returns false on an empty list. The auto
// parameter makes this a template, so it accepts both std::array and the plain kAggregates array.
bool in_list(std::string_view w, auto const& list) {
  for (auto x : list) {
    if (iequals(w, x)) return true;
  }
  return false;
}

// The binary operator an operator token stands for; prec 0 when none.
OpInfo binary_op_info(std::string_view o) {
  // An empty token gives '\0'. No size branch matches that, so the function falls through to the
  // default prec-0 result.
  const char a = o.empty() ? '\0' : o[0];
  if (o.size() == 1) {
    switch (a) {
      case '=': return {kCmp, BinaryOp::eq};
      case '<': return {kCmp, BinaryOp::lt};
      case '>': return {kCmp, BinaryOp::gt};
      case '|': return {kBitOr, BinaryOp::bit_or};
      case '&': return {kBitAnd, BinaryOp::bit_and};
      case '+': return {kAdd, BinaryOp::plus};
      case '-': return {kAdd, BinaryOp::minus};
      case '*': return {kMul, BinaryOp::mul};
      case '/': return {kMul, BinaryOp::div};
      case '%': return {kMul, BinaryOp::mod};
      case '^': return {kBitXor, BinaryOp::bit_xor};
      default: return {};
    }
  }
  // For two-character operators the second character decides the result. Note that "<>" and "!="
  // map to different ops (ne_ltgt and ne), and "||" is read as logical OR.
  if (o.size() == 2) {
    const char b = o[1];
    switch (a) {
      case '|': return b == '|' ? OpInfo{kOr, BinaryOp::or_} : OpInfo{};
      case '&': return b == '&' ? OpInfo{kAnd, BinaryOp::and_} : OpInfo{};
      case '<':
        if (b == '=') return {kCmp, BinaryOp::le};
        if (b == '>') return {kCmp, BinaryOp::ne_ltgt};
        if (b == '<') return {kShift, BinaryOp::shift_left};
        return {};
      case '>':
        if (b == '=') return {kCmp, BinaryOp::ge};
        if (b == '>') return {kShift, BinaryOp::shift_right};
        return {};
      case '!': return b == '=' ? OpInfo{kCmp, BinaryOp::ne} : OpInfo{};
      // ":=" gets the weakest level, so an assignment takes a whole OR/AND chain as its value.
      case ':': return b == '=' ? OpInfo{kAssign, BinaryOp::assign} : OpInfo{};
      case '-': return b == '>' ? OpInfo{kJson, BinaryOp::json_extract} : OpInfo{};
      default: return {};
    }
  }
  // Only these two three-character operators are known. Anything longer has prec 0.
  if (o == "<=>") return {kCmp, BinaryOp::null_safe_eq};
  if (o == "->>") return {kJson, BinaryOp::json_unquote};
  return {};
}

}  // namespace

// Parses a comma-separated list of items, and expected only reserves capacity. Each item tries the
// list_literal() shortcut first and falls back to full expr(). There is always at least one push,
// even when that item is null after a failure. The closing ")" is left for the caller.
ExprList Parser::expr_list(size_t expected) {
  ExprList out;
  out.reserve(expected);
  do {
    ExprPtr e = list_literal();
    out.push_back(e ? std::move(e) : expr());
  } while (!failed() && accept_op(","));
  return out;
}

// Data dumps are lists of plain literals: a number, a string or NULL that a
// ',' or ')' follows is the whole list item, so primary() alone reads it and
// the operator climb of expr() is skipped. Anything else returns null and
// goes through expr().
ExprPtr Parser::list_literal() {
  // At the depth limit the function returns null, so the fallback expr() call reaches enter() and
  // reports the error there.
  if (depth_ >= kMaxDepth) return nullptr;  // let expr() report the nesting
  const Token& after = peek(1);             // first: reading ahead may move the buffer
  if (!after.is_op(",") && !after.is_op(")")) return nullptr;
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  // Examples: "1," and "'x')" and "NULL," qualify. "-1," starts with an operator token and "a," is
  // a plain identifier, so both of those go through expr().
  const bool plain = t.kind == TokenKind::integer || t.kind == TokenKind::decimal ||
                     t.kind == TokenKind::string ||
                     (t.kind == TokenKind::ident && iequals(t.text, "null"));
  return plain ? primary() : nullptr;
}

// Parses each item as a full expression with an optional ASC or DESC. Without either word, dir
// keeps its OrderItem default. GROUP_CONCAT's ORDER BY uses this.
OrderList Parser::order_list() {
  OrderList out;
  do {
    OrderItem item;
    item.expr = expr();
    if (accept_kw("asc")) item.dir = OrderItem::Dir::asc;
    else if (accept_kw("desc")) item.dir = OrderItem::Dir::desc;
    out.push_back(std::move(item));
  } while (!failed() && accept_op(","));
  return out;
}

// Precondition: the current token is LIMIT. The operands are read with unary(), not expr(), so
// binary operators end an operand. "LIMIT 10, 5" gives offset 10 and count 5. "LIMIT 5 OFFSET 10"
// gives the same result. "LIMIT 5" sets only count.
std::unique_ptr<Limit> Parser::limit_clause() {
  take();  // LIMIT
  auto l = std::make_unique<Limit>();
  ExprPtr first = unary();
  if (accept_op(",")) {
    l->offset = std::move(first);
    l->count = unary();
  } else if (accept_kw("offset")) {
    l->count = std::move(first);
    l->offset = unary();
  } else {
    l->count = std::move(first);
  }
  return l;
}

// Returns the unit in lowercase, so "DAY" gives "day". On a mismatch nothing is consumed, a
// failure is recorded and an empty string is returned.
std::string Parser::interval_unit() {
  if (peek().kind == TokenKind::ident && in_list(peek().text, kIntervalUnits))
    return to_lower(take().text);
  fail_here("expected an interval unit");
  return {};
}

// This is a precedence climber. It first reads a prefix, then keeps folding in operators whose
// prec is at least min_prec. Each right operand is read at prec + 1, which makes the operators
// left-associative. For a - b - c, the right side of the first "-" reads b and stops at the second
// "-" because kAdd < kAdd + 1, so the result is (a - b) - c. For a + b * c, the right side reads b
// * c, because kMul >= kAdd + 1.
ExprPtr Parser::expr(int min_prec) {
  if (!enter()) return nullptr;
  ExprPtr left;
  // A leading NOT is taken here only when the caller allows NOT's level. Its operand is read at
  // kNot, so NOT a = b becomes NOT (a = b), while NOT a AND b becomes (NOT a) AND b.
  if (is_kw("not") && min_prec <= kNot) {
    uint32_t pos = take().pos;
    left = std::make_unique<Unary>(UnaryOp::not_kw, expr(kNot));
    left->pos = pos;
  } else {
    left = unary();
  }
  while (!failed()) {
    const Token t = peek();  // a copy: looking further ahead may move the buffer
    OpInfo info;
    if (t.kind == TokenKind::op) {
      info = binary_op_info(t.text);
    } else if (t.kind == TokenKind::ident) {
      // Word operators are matched case-insensitively. A two-word form is confirmed by peeking at
      // the next token, so a lone "member" or "sounds" is not an operator and ends the loop. NOT
      // counts as an operator only before IN, LIKE, BETWEEN, REGEXP or RLIKE.
      std::string_view w = t.text;
      if (iequals(w, "or")) info = {kOr, BinaryOp::or_};
      else if (iequals(w, "xor")) info = {kXor, BinaryOp::xor_};
      else if (iequals(w, "and")) info = {kAnd, BinaryOp::and_};
      else if (iequals(w, "div")) info = {kMul, BinaryOp::int_div};
      else if (iequals(w, "mod")) info = {kMul, BinaryOp::mod_kw};
      else if (iequals(w, "is") || iequals(w, "in") || iequals(w, "like") ||
               iequals(w, "between") || iequals(w, "regexp") || iequals(w, "rlike") ||
               (iequals(w, "member") && is_kw("of", 1)) ||
               (iequals(w, "sounds") && is_kw("like", 1)))
        info = {kCmp, BinaryOp::eq, 1, true};
      else if (iequals(w, "not") && (is_kw("in", 1) || is_kw("like", 1) || is_kw("between", 1) ||
                                     is_kw("regexp", 1) || is_kw("rlike", 1)))
        info = {kCmp, BinaryOp::eq, 2, true};
    }
    // The loop stops on a non-operator or on an operator weaker than this call's level. The
    // caller, which is running at a lower level, then picks that operator up.
    if (info.prec == 0 || info.prec < min_prec) break;
    // Each node records where its left operand starts, so a whole chain points at its first token.
    // When left is null, the operator's own position is used instead.
    const uint32_t pos = left ? left->pos : t.pos;
    if (!info.special) {
      take();
      // The right side of ":=" is read at kAssign itself, which makes assignment
      // right-associative: a := b := c becomes a := (b := c).
      ExprPtr right = info.op == BinaryOp::assign ? expr(kAssign) : expr(info.prec + 1);
      // a comparison with ANY/ALL/SOME (subquery) keeps the word as a function
      left = std::make_unique<Binary>(info.op, std::move(left), std::move(right));
      left->pos = pos;
      continue;
    }
    // The classifier above only peeked at the tokens. The optional NOT and the keyword are
    // consumed here, and the accept_kw that succeeds selects the branch.
    bool negated = false;
    if (accept_kw("not")) negated = true;
    // n is the NOT inside "IS NOT". negated cannot be set on this path, because the classifier
    // only takes a NOT that comes before IN, LIKE, BETWEEN, REGEXP or RLIKE.
    if (accept_kw("is")) {
      bool n = accept_kw("not");
      IsTest::What what;
      if (accept_kw("null")) what = IsTest::What::null_value;
      else if (accept_kw("true")) what = IsTest::What::true_value;
      else if (accept_kw("false")) what = IsTest::What::false_value;
      else if (accept_kw("unknown")) what = IsTest::What::unknown;
      else {
        // The break leaves the loop, so the partly built left is returned with the failure
        // recorded.
        fail_here("expected NULL, TRUE, FALSE or UNKNOWN");
        break;
      }
      left = std::make_unique<IsTest>(std::move(left), n, what);
      left->pos = pos;
      continue;
    }
    if (accept_kw("in")) {
      ExprPtr right;
      // A "(" followed by SELECT or WITH is read as a subquery. Anything else is a value list, and
      // "IN ()" yields a Tuple with no items.
      if (is_op("(") && (is_kw("select", 1) || is_kw("with", 1))) {
        right = subquery_paren();
      } else {
        auto tuple = std::make_unique<Tuple>();
        tuple->pos = peek().pos;
        expect_op("(");
        if (!is_op(")")) tuple->items = expr_list();
        expect_op(")");
        right = std::move(tuple);
      }
      left = std::make_unique<Binary>(negated ? BinaryOp::not_in : BinaryOp::in, std::move(left),
                                      std::move(right));
      left->pos = pos;
      continue;
    }
    if (accept_kw("between")) {
      auto b = std::make_unique<Between>();
      b->pos = pos;
      b->negated = negated;
      b->expr = std::move(left);
      // The bounds are read at kBitOr, so neither AND nor a comparison can fall inside a bound. In
      // "a BETWEEN 1 AND 5 AND b", low is 1, expect_kw consumes the first AND, high is 5, and the
      // outer loop then builds (BETWEEN ...) AND b.
      b->low = expr(kBitOr);
      expect_kw("and");
      b->high = expr(kBitOr);
      left = std::move(b);
      continue;
    }
    if (accept_kw("like")) {
      // The pattern is read at kBitOr, so a following comparison or AND ends it. An ESCAPE
      // expression, when present, is stored on the same Binary node.
      auto b = std::make_unique<Binary>(negated ? BinaryOp::not_like : BinaryOp::like,
                                        std::move(left), expr(kBitOr));
      b->pos = pos;
      if (accept_kw("escape")) b->escape = expr(kBitOr);
      left = std::move(b);
      continue;
    }
    // RLIKE yields the same op as REGEXP, so the spelling that was used is not kept.
    if (accept_kw("regexp") || accept_kw("rlike")) {
      left = std::make_unique<Binary>(negated ? BinaryOp::not_regexp : BinaryOp::regexp,
                                      std::move(left), expr(kBitOr));
      left->pos = pos;
      continue;
    }
    // negated is not consulted here, because the classifier never pairs NOT with MEMBER OF or
    // SOUNDS LIKE.
    if (accept_kws({"member", "of"})) {
      left = std::make_unique<Binary>(BinaryOp::member_of, std::move(left), expr(kBitOr));
      left->pos = pos;
      continue;
    }
    if (accept_kws({"sounds", "like"})) {
      left = std::make_unique<Binary>(BinaryOp::sounds_like, std::move(left), expr(kBitOr));
      left->pos = pos;
      continue;
    }
    fail_here("unexpected operator");
  }
  // This leave() balances the enter() on every path past it, including the break paths.
  leave();
  return left;
}

// Prefix operators read their operand at kUnary, so -a * b becomes (-a) * b. After the prefix, any
// number of COLLATE clauses wrap the result.
ExprPtr Parser::unary() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  const uint32_t pos = t.pos;
  ExprPtr e;
  // A unary minus applied to an unsigned numeric literal is folded into the literal's text: "-5"
  // becomes Literal "-5" placed at the "-". In "- -5" the inner minus has already produced "-5",
  // so the outer one builds a Unary instead of producing the text "--5".
  if (t.is_op("-")) {
    take();
    if (!enter()) return nullptr;
    ExprPtr operand = expr(kUnary);
    leave();
    auto* lit = as<Literal>(operand.get());
    if (lit != nullptr && (lit->lit == LiteralKind::integer || lit->lit == LiteralKind::decimal) &&
        !lit->text.starts_with('-')) {
      lit->text.insert(0, "-");
      lit->pos = pos;
      e = std::move(operand);
    } else {
      e = std::make_unique<Unary>(UnaryOp::minus, std::move(operand));
    }
  } else if (t.is_op("+") || t.is_op("~") || t.is_op("!")) {
    UnaryOp op = t.is_op("+") ? UnaryOp::plus : t.is_op("~") ? UnaryOp::bit_not : UnaryOp::bang;
    take();
    if (!enter()) return nullptr;
    e = std::make_unique<Unary>(op, expr(kUnary));
    leave();
  } else if (t.kind == TokenKind::ident && iequals(t.text, "binary") && !is_op("(", 1)) {
    take();
    if (!enter()) return nullptr;
    e = std::make_unique<Unary>(UnaryOp::binary, expr(kUnary));
    leave();
  } else if (t.kind == TokenKind::ident && iequals(t.text, "not")) {
    take();
    e = std::make_unique<Unary>(UnaryOp::not_kw, expr(kNot));
  } else {
    e = primary();
  }
  // The result's position is moved to the first token. For a folded negative literal this means
  // the "-".
  if (e) e->pos = pos;
  // Each COLLATE wraps the expression built so far, so "x COLLATE a COLLATE b" nests twice. The
  // collation may be written as a string or as a bare word.
  while (!failed() && is_kw("collate")) {
    take();
    auto c = std::make_unique<Collate>();
    c->pos = pos;
    c->expr = std::move(e);
    if (peek().kind == TokenKind::string) c->collation = string_value();
    else c->collation = any_word();
    e = std::move(c);
  }
  return e;
}

ExprPtr Parser::literal_string() {
  // The position is captured before string_value() consumes the token.
  const uint32_t pos = peek().pos;
  std::string v = string_value();
  auto lit = std::make_unique<Literal>(LiteralKind::string, std::move(v), pos);
  return lit;
}

// Expects "(" query ")". All the nodes point at the "(".
std::unique_ptr<Subquery> Parser::subquery_paren() {
  const uint32_t pos = peek().pos;
  expect_op("(");
  QueryPtr q = query();
  expect_op(")");
  auto s = std::make_unique<Subquery>(std::move(q));
  s->pos = pos;
  return s;
}

// Precondition: the current token is "(". Looking one token past it for SELECT or WITH picks the
// subquery form. Otherwise, one item gives a Paren and several give a Tuple: "(a)" gives a Paren,
// "(a, b)" gives a Tuple with two items.
ExprPtr Parser::paren_or_subquery() {
  if (is_kw("select", 1) || is_kw("with", 1)) {
    std::unique_ptr<Subquery> s = subquery_paren();
    return s;
  }
  if (!enter()) return nullptr;
  const uint32_t pos = take().pos;  // (
  ExprList items = expr_list();
  expect_op(")");
  leave();
  if (items.size() == 1) {
    auto p = std::make_unique<Paren>(std::move(items[0]));
    p->pos = pos;
    return p;
  }
  auto t = std::make_unique<Tuple>();
  t->pos = pos;
  t->items = std::move(items);
  return t;
}

// The simple form has an operand before the first WHEN, and the searched form starts directly with
// WHEN. At least one WHEN is required, ELSE is optional, and END must close the expression.
ExprPtr Parser::case_expr() {
  auto c = std::make_unique<CaseExpr>();
  c->pos = take().pos;  // CASE
  if (!is_kw("when")) c->operand = expr();
  while (!failed() && accept_kw("when")) {
    CaseExpr::When w;
    w.cond = expr();
    expect_kw("then");
    w.result = expr();
    c->whens.push_back(std::move(w));
  }
  if (c->whens.empty()) fail_here("expected WHEN");
  if (accept_kw("else")) c->else_expr = expr();
  expect_kw("end");
  return c;
}

// Fills the CastType fields. The name is lowercased, the optional "(length[, scale])" is kept as
// digit text, and any trailing modifiers are joined with spaces in extra. "DECIMAL(10,2)" gives
// decimal, "10" and "2". "UNSIGNED INTEGER" gives name "unsigned" and extra "integer". Returns
// false on failure.
bool Parser::cast_type(CastType* t) {
  if (peek().kind != TokenKind::ident) {
    fail_here("expected a type");
    return false;
  }
  t->name = to_lower(take().text);
  if ((t->name == "double" && accept_kw("precision"))) t->name = "double precision";
  if (accept_op("(")) {
    if (peek().kind != TokenKind::integer) {
      fail_here("expected a length");
      return false;
    }
    t->length = std::string(take().text);
    if (accept_op(",")) {
      if (peek().kind != TokenKind::integer) {
        fail_here("expected a scale");
        return false;
      }
      t->scale = std::string(take().text);
    }
    expect_op(")");
  }
  for (;;) {
    // INT and INTEGER are both recorded as "integer". The loop accepts modifiers in any order and
    // any number of times.
    if (accept_kw("integer") || accept_kw("int")) {
      t->extra += t->extra.empty() ? "integer" : " integer";
    } else if (accept_kws({"character", "set"}) || accept_kw("charset")) {
      std::string cs = lower_word();
      if (!t->extra.empty()) t->extra.push_back(' ');
      t->extra.append("character set ").append(cs);
    } else if (accept_kw("ascii") || accept_kw("unicode") || accept_kw("binary")) {
      // last_ is the token just accepted, so its text tells which of the three words matched.
      std::string w = to_lower(last_.text);
      t->extra += (t->extra.empty() ? "" : " ") + w;
    } else {
      break;
    }
  }
  return !failed();
}

// Precondition: the current token is "(". When keyword_name is true, the caller has already
// lowercased name. Otherwise f->name keeps its original spelling, and the lowercase copy is used
// only for matching. The special argument syntaxes are tried first, and the generic list comes
// last.
ExprPtr Parser::function_call(std::string name, bool keyword_name, uint32_t pos) {
  if (!enter()) return nullptr;
  expect_op("(");
  auto f = std::make_unique<FuncCall>();
  f->pos = pos;
  f->name = std::move(name);
  const std::string lname = keyword_name ? f->name : to_lower(f->name);
  // Every successful path returns through finish(). It consumes the ")", parses an optional OVER
  // clause, and calls the leave() that pairs with the enter() above.
  auto finish = [&]() -> ExprPtr {
    expect_op(")");
    if (is_kw("over")) {
      take();
      // The window definition is not parsed. The source text from "(" through the matching ")" is
      // copied verbatim, and a nesting counter tracks the parentheses. For "OVER (ORDER BY (b))"
      // the counter goes 1, 2, 1, 0.
      uint32_t start = peek().pos;
      if (accept_op("(")) {
        int level = 1;
        while (!failed() && level > 0 && !at_statement_end()) {
          Token t = take();
          if (t.is_op("(")) ++level;
          if (t.is_op(")")) --level;
        }
        if (level != 0) fail_here("unbalanced window definition");
        f->over = std::string(text_.substr(start, last_.pos + last_.text.size() - start));
      } else {
        // "OVER w" stores the window name only.
        f->over = ident();
      }
    }
    leave();
    return ExprPtr(std::move(f));
  };
  // COUNT(*) stores a Star as its single argument.
  if (lname == "count" && is_op("*")) {
    auto s = std::make_unique<Star>();
    s->pos = take().pos;
    f->args.push_back(std::move(s));
    return finish();
  }
  // With a specifier, "TRIM(LEADING 'x' FROM s)" gives prefix "leading", args ['x', s] and seps
  // ["from"]. "TRIM(BOTH FROM s)" gives prefix "both from" and args [s]. A specifier without FROM
  // is an error. Without a specifier, a plain comma list is also accepted.
  if (lname == "trim") {
    if (accept_kw("leading") || accept_kw("trailing") || accept_kw("both")) {
      f->prefix = to_lower(last_.text);
      if (accept_kw("from")) {
        f->prefix += " from";
        f->args.push_back(expr());
        return finish();
      }
    }
    f->args.push_back(expr());
    if (accept_kw("from")) {
      f->seps.emplace_back("from");
      f->args.push_back(expr());
    } else if (f->prefix.empty()) {
      while (!failed() && accept_op(",")) f->args.push_back(expr());
    } else {
      fail_here("expected FROM");
    }
    return finish();
  }
  // "EXTRACT(YEAR FROM d)" gives prefix "year from" and d as the only argument.
  if (lname == "extract") {
    f->prefix = interval_unit() + " from";
    expect_kw("from");
    f->args.push_back(expr());
    return finish();
  }
  // The first argument is read at kBitOr because IN is a kCmp operator. That way expr() stops
  // before IN instead of reading "a IN b" as a membership test.
  if (lname == "position" && !is_op(")")) {
    f->args.push_back(expr(kBitOr));
    if (accept_kw("in")) {
      f->seps.emplace_back("in");
      f->args.push_back(expr());
      return finish();
    }
    while (!failed() && accept_op(",")) f->args.push_back(expr());
    return finish();
  }
  // "SUBSTRING(s FROM 2 FOR 3)" gives args [s, 2, 3] and seps ["from", "for"]. Without FROM, the
  // arguments are a plain comma list.
  if ((lname == "substring" || lname == "substr" || lname == "mid") && !is_op(")")) {
    f->args.push_back(expr());
    if (accept_kw("from")) {
      f->seps.emplace_back("from");
      f->args.push_back(expr());
      if (accept_kw("for")) {
        f->seps.emplace_back("for");
        f->args.push_back(expr());
      }
      return finish();
    }
    while (!failed() && accept_op(",")) f->args.push_back(expr());
    return finish();
  }
  // For these names, DISTINCT and DISTINCTROW set the distinct flag. ALL is consumed and not
  // recorded.
  static constexpr std::string_view kAggregates[] = {
      "count",        "sum",     "avg",           "min",        "max",
      "group_concat", "std",     "stddev",        "variance",   "bit_and",
      "bit_or",       "bit_xor", "json_arrayagg", "stddev_pop", "var_pop"};
  if (in_list(lname, kAggregates)) {
    if (accept_kw("distinct") || accept_kw("distinctrow")) f->distinct = true;
    else accept_kw("all");
  }
  // A query that follows the function's own "(" directly, as in ANY(SELECT ...), is stored as a
  // Subquery argument.
  if (is_kw("select") || is_kw("with")) {
    // ANY (SELECT ...), ALL (SELECT ...)
    const uint32_t qpos = peek().pos;
    auto sub = std::make_unique<Subquery>(query());
    sub->pos = qpos;
    f->args.push_back(std::move(sub));
    return finish();
  }
  if (!is_op(")")) f->args = expr_list();
  // GROUP_CONCAT's ORDER BY and SEPARATOR are recognised only after the arguments and only in that
  // order.
  if (lname == "group_concat") {
    if (accept_kws({"order", "by"})) f->order_by = order_list();
    if (accept_kw("separator")) f->separator = string_value();
  }
  if (lname == "char" && accept_kw("using")) f->suffix = "using " + lower_word();
  return finish();
}

// An identifier followed by "(" is a call that keeps its spelling. Otherwise up to three dotted
// parts build col, table.col or schema.table.col. A trailing ".*" ends the name as a Star, and
// "schema.func(...)" is a call.
ExprPtr Parser::column_or_call() {
  const uint32_t pos = peek().pos;
  const bool quoted = peek().kind == TokenKind::quoted_ident;
  std::string first = ident();
  if (is_op("(")) return function_call(std::move(first), false, pos);
  (void)quoted;
  std::string parts[3];
  int n = 1;
  parts[0] = std::move(first);
  while (!failed() && is_op(".")) {
    take();
    // "t.*" and "s.t.*" build a Star. With three parts already read, the failure is recorded but
    // the Star is still returned.
    if (is_op("*")) {
      take();
      auto s = std::make_unique<Star>();
      s->pos = pos;
      if (n == 1) {
        s->table = std::move(parts[0]);
      } else {
        s->schema = std::move(parts[0]);
        s->table = std::move(parts[1]);
      }
      if (n > 2) fail_here("too many qualifiers");
      return s;
    }
    // A fourth part is rejected before it is written, so the parts index stays within its three
    // slots.
    if (n == 3) {
      fail_here("too many qualifiers");
      return nullptr;
    }
    parts[n++] = any_word();
    // Only a two-part name is checked for a call. "a.b.c(" is not.
    if (n == 2 && is_op("(")) {
      auto e = function_call(std::move(parts[1]), false, pos);
      if (auto* f = as<FuncCall>(e.get())) f->schema = std::move(parts[0]);
      return e;
    }
  }
  auto c = std::make_unique<ColumnRef>();
  c->pos = pos;
  if (n == 1) {
    c->name = std::move(parts[0]);
  } else if (n == 2) {
    c->table = std::move(parts[0]);
    c->name = std::move(parts[1]);
  } else {
    c->schema = std::move(parts[0]);
    c->table = std::move(parts[1]);
    c->name = std::move(parts[2]);
  }
  return c;
}

// Dispatches on token kind. Literals are built directly. Identifiers are checked against the
// keyword forms below in order, then against the reserved-word test, and finally go to
// column_or_call().
ExprPtr Parser::primary() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  const uint32_t pos = t.pos;
  switch (t.kind) {
    case TokenKind::integer:
      return std::make_unique<Literal>(LiteralKind::integer, std::string(take().text), pos);
    case TokenKind::decimal:
      return std::make_unique<Literal>(LiteralKind::decimal, std::string(take().text), pos);
    case TokenKind::string: return literal_string();
    case TokenKind::nstring: {
      std::string_view raw = take().text;
      // The first character of an nstring token is dropped, and the rest is decoded as a string.
      auto lit = std::make_unique<Literal>(LiteralKind::string, decode_string(raw.substr(1)), pos);
      lit->national = true;
      return lit;
    }
    case TokenKind::hex_string: {
      std::string_view raw = take().text;
      // The quoted form "X'AB'" keeps only the text between the quotes, "AB", which is
      // raw.substr(2, 5 - 3). Any other form keeps its whole text as hex_num.
      if (raw.size() > 1 && (raw[1] == '\'')) {
        return std::make_unique<Literal>(LiteralKind::hex_string,
                                         std::string(raw.substr(2, raw.size() - 3)), pos);
      }
      return std::make_unique<Literal>(LiteralKind::hex_num, std::string(raw), pos);
    }
    case TokenKind::bit_string: {
      std::string_view raw = take().text;
      // This works like the hex case: the quoted form keeps the digits between the quotes, and any
      // other form keeps its whole text as bit_num.
      if (raw.size() > 1 && (raw[1] == '\'')) {
        return std::make_unique<Literal>(LiteralKind::bit_string,
                                         std::string(raw.substr(2, raw.size() - 3)), pos);
      }
      return std::make_unique<Literal>(LiteralKind::bit_num, std::string(raw), pos);
    }
    case TokenKind::param: {
      Token p = take();
      auto e = std::make_unique<Param>(p.param_index, pos);
      return e;
    }
    // No position is passed here. When this is reached through unary(), that function sets it.
    case TokenKind::variable: return std::make_unique<Variable>(std::string(take().text));
    case TokenKind::quoted_ident: return column_or_call();
    case TokenKind::op:
      if (t.is_op("(")) return paren_or_subquery();
      fail_here("unexpected operator");
      return nullptr;
    case TokenKind::ident: break;
    default: fail_here("expected an expression"); return nullptr;
  }
  const std::string_view w = t.text;
  // call looks one token ahead, so "cast(" starts a CAST while a bare "cast" does not take this
  // path.
  const bool call = is_op("(", 1);
  if (iequals(w, "null")) {
    take();
    return std::make_unique<Literal>(LiteralKind::null_value, "null", pos);
  }
  if (iequals(w, "true") || iequals(w, "false")) {
    return std::make_unique<Literal>(LiteralKind::boolean, to_lower(take().text), pos);
  }
  if (iequals(w, "exists") && call) {
    take();
    auto e = std::make_unique<Exists>(subquery_paren());
    e->pos = pos;
    return e;
  }
  if (iequals(w, "case")) return case_expr();
  // Three forms are handled: CAST(x AS type), CONVERT(x, type) and CONVERT(x USING cs). The first
  // two share the Cast node, and convert_form records which one was used.
  if ((iequals(w, "cast") || iequals(w, "convert")) && call) {
    const bool is_convert = iequals(w, "convert");
    take();
    if (!enter()) return nullptr;
    expect_op("(");
    ExprPtr inner = expr();
    ExprPtr out;
    if (is_convert && accept_kw("using")) {
      auto c = std::make_unique<ConvertUsing>();
      c->expr = std::move(inner);
      c->charset = lower_word();
      out = std::move(c);
    } else {
      auto c = std::make_unique<Cast>();
      c->expr = std::move(inner);
      c->convert_form = is_convert;
      if (is_convert) expect_op(",");
      else expect_kw("as");
      cast_type(&c->type);
      out = std::move(c);
    }
    expect_op(")");
    leave();
    out->pos = pos;
    return out;
  }
  if (iequals(w, "interval") && call) {
    // INTERVAL(N, N1, ...) is a function, but "INTERVAL (expr) unit" is an
    // interval whose operand is parenthesised, as the printer writes one
    // that binds loosely ("interval (a + 1) day").
    take();
    const uint32_t paren_pos = peek().pos;
    ExprPtr e = function_call("interval", true, pos);
    auto* f = as<FuncCall>(e.get());
    // The function call is kept unless it has exactly one argument, has no OVER, and a unit word
    // follows the ")". "INTERVAL(5, 1, 10)" stays a function. "INTERVAL (a + 1) DAY" becomes an
    // Interval over Paren(a + 1) with unit "day".
    if (f == nullptr || f->args.size() != 1 || !f->over.empty() ||
        peek().kind != TokenKind::ident || !in_list(peek().text, kIntervalUnits))
      return e;
    auto paren = std::make_unique<Paren>(std::move(f->args[0]));
    paren->pos = paren_pos;
    auto i = std::make_unique<Interval>();
    i->pos = pos;
    i->expr = std::move(paren);
    i->unit = interval_unit();
    return i;
  }
  if (iequals(w, "interval") && !call) {
    take();
    auto i = std::make_unique<Interval>();
    i->pos = pos;
    // The operand is a full expression, as in "INTERVAL 1 DAY" or "INTERVAL n + 1 DAY".
    i->expr = expr();
    i->unit = interval_unit();
    return i;
  }
  // The two take() calls consume VALUES and the "(" that call guarantees. The argument must come
  // out as a ColumnRef.
  if (iequals(w, "values") && call) {
    take();
    take();  // (
    auto v = std::make_unique<ValuesFunc>();
    v->pos = pos;
    ExprPtr col = column_or_call();
    if (auto* c = as<ColumnRef>(col.get())) {
      // release() followed by reset() moves ownership of the same object from the generic ExprPtr
      // into the typed field.
      col.release();
      v->column.reset(c);
    } else {
      fail_here("VALUES() takes a column name");
    }
    expect_op(")");
    return v;
  }
  if (iequals(w, "default") && !call) {
    take();
    auto d = std::make_unique<DefaultValue>();
    d->pos = pos;
    return d;
  }
  // "ROW(a, b)" gives a Tuple with row_word set. "ROW(x)" gives a Paren, which has no such flag.
  if (iequals(w, "row") && call) {
    take();
    ExprPtr e = paren_or_subquery();
    if (auto* tup = as<Tuple>(e.get())) tup->row_word = true;
    return e;
  }
  // The search expression is read at kBitOr, so it stops before modifier words such as "IN BOOLEAN
  // MODE", since IN would otherwise be taken as an operator. The remaining identifier tokens are
  // lowercased and joined with spaces into modifier.
  if (iequals(w, "match") && call) {
    take();
    auto m = std::make_unique<MatchAgainst>();
    m->pos = pos;
    expect_op("(");
    do {
      ExprPtr col = column_or_call();
      if (auto* c = as<ColumnRef>(col.get())) {
        col.release();
        m->columns.emplace_back(c);
      } else {
        fail_here("MATCH takes column names");
      }
    } while (!failed() && accept_op(","));
    expect_op(")");
    expect_kw("against");
    expect_op("(");
    m->against = expr(kBitOr);
    std::vector<std::string> words;
    while (!failed() && peek().kind == TokenKind::ident) words.push_back(to_lower(take().text));
    for (auto& x : words) m->modifier += (m->modifier.empty() ? "" : " ") + x;
    expect_op(")");
    return m;
  }
  // For "DATE 'literal'", the keyword is stored as type_word on the string literal.
  // literal_string() always builds a Literal.
  if ((iequals(w, "date") || iequals(w, "time") || iequals(w, "timestamp")) &&
      peek(1).kind == TokenKind::string) {
    std::string word = to_lower(take().text);
    ExprPtr e = literal_string();
    static_cast<Literal*>(e.get())->type_word = std::move(word);
    e->pos = pos;
    return e;
  }
  // The introducer's underscore is stripped and the rest is lowercased into charset. The literal
  // that follows is read by calling primary() again.
  if (w.size() > 1 && w[0] == '_' && in_list(w, kCharsets) &&
      (peek(1).kind == TokenKind::string || peek(1).kind == TokenKind::hex_string)) {
    std::string cs = to_lower(take().text.substr(1));
    ExprPtr e = primary();
    if (auto* lit = as<Literal>(e.get())) lit->charset = std::move(cs);
    if (e) e->pos = pos;
    return e;
  }
  // These words can be used bare or called with parentheses, and their names are stored in
  // lowercase.
  if (in_list(w, kNoParenFuncs)) {
    std::string name = to_lower(take().text);
    if (is_op("(")) return function_call(std::move(name), true, pos);
    auto f = std::make_unique<FuncCall>();
    f->pos = pos;
    f->name = std::move(name);
    f->no_parens = true;
    return f;
  }
  // A reserved word followed by "(" is read as a function call. A bare reserved word is rejected
  // here.
  if (is_mysql_reserved(w)) {
    if (call) {
      std::string name = to_lower(take().text);
      return function_call(std::move(name), true, pos);
    }
    fail_here("unexpected keyword");
    return nullptr;
  }
  // Any other identifier is a column reference or a function call.
  return column_or_call();
}

}  // namespace sqlconvert::mysql
