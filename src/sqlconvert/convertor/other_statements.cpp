/*
 * Decides what happens to statements the parser keeps by kind only, and renders SHOW TABLES.
 * classifyOther checks, in order, for client commands, USE, LOCK/UNLOCK, and SETs that only set up
 * a MySQL session; these are skipped, and everything else is passed through. isSessionSetup lexes
 * the SET text again and walks its comma-separated assignments. translateShow turns SHOW TABLES
 * into a query on user_tables or all_tables, and returns nullopt for other SHOW forms.
 */
#include "other_statements.h"

#include <fmt/format.h>

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/mysql/lexer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// MySQL settings whose DM session has its own meaning: setting them is not
// a setup step to drop.
bool hasDmMeaning(std::string_view variable) {
  // Compared in lower case, so AUTOCOMMIT matches too.
  std::string v = to_lower(variable);
  return v == "autocommit" || v == "transaction_isolation" || v == "tx_isolation" ||
         v == "transaction_read_only" || v == "tx_read_only";
}

// SET whose every assignment sets a MySQL session variable, or saves one
// into a user variable (SET @OLD_X=@@X) as dumps do.
bool isSessionSetup(std::string_view source) {
  Lexer lexer(source);
  std::vector<Token> tokens;
  // Lexing stops at the end or at a delimiter; an invalid token means the SET is passed through
  // rather than skipped.
  for (Token t = lexer.next(); t.kind != TokenKind::end && t.kind != TokenKind::delimiter;
       t = lexer.next()) {
    if (t.kind == TokenKind::invalid) return false;
    tokens.push_back(t);
  }
  // tokens[0] is SET itself; a SET with nothing after it is not setup.
  if (tokens.size() < 2) return false;
  size_t i = 1;  // after SET
  // SET NAMES, SET CHARSET and SET CHARACTER SET are setup whatever follows them.
  if (tokens[i].kind == TokenKind::ident &&
      (iequals(tokens[i].text, "names") || iequals(tokens[i].text, "charset") ||
       (iequals(tokens[i].text, "character") && i + 1 < tokens.size() &&
        iequals(tokens[i + 1].text, "set"))))
    return true;
  while (i < tokens.size()) {
    // one assignment: [GLOBAL|SESSION|LOCAL] target = value
    if (tokens[i].kind == TokenKind::ident &&
        (iequals(tokens[i].text, "global") || iequals(tokens[i].text, "session") ||
         iequals(tokens[i].text, "local") || iequals(tokens[i].text, "persist")))
      ++i;
    if (i >= tokens.size()) return false;
    const Token& target = tokens[i];
    bool userVariable = false;
    std::string_view name = target.text;
    if (target.kind == TokenKind::variable) {
      // @@session.sql_mode is reduced to sql_mode: the @@ and everything up to the first dot are
      // removed.
      if (name.starts_with("@@")) {
        name.remove_prefix(2);
        if (auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
      } else {
        userVariable = true;
      }
    } else if (target.kind != TokenKind::ident) {
      return false;
    }
    // One such assignment (or SET TRANSACTION, PASSWORD, ROLE) makes the whole statement go to the
    // server.
    if (!userVariable && (hasDmMeaning(name) || iequals(name, "transaction") ||
                          iequals(name, "password") || iequals(name, "role")))
      return false;
    ++i;
    if (i >= tokens.size() || !(tokens[i].is_op("=") || tokens[i].is_op(":="))) return false;
    ++i;
    // the value runs to the next comma outside parentheses
    size_t start = i;
    int depth = 0;
    // Commas inside parentheses belong to the value: in SET @@x = IF(a,b,c), y = 1 the value of
    // @@x ends at the comma after ")".
    while (i < tokens.size() && !(depth == 0 && tokens[i].is_op(","))) {
      if (tokens[i].is_op("(")) ++depth;
      if (tokens[i].is_op(")")) --depth;
      ++i;
    }
    // SET @OLD_X=@@X is setup; SET @a=1 or SET @a=@@x+1 is not, because the value must be a single
    // @@ token.
    if (userVariable) {
      // only the saving of a session variable is setup
      if (i - start != 1 || tokens[start].kind != TokenKind::variable ||
          !tokens[start].text.starts_with("@@"))
        return false;
    }
    if (i < tokens.size()) ++i;  // the comma
  }
  return true;
}

}  // namespace

Disposition classifyOther(const OtherStmt& s) {
  const std::string& kind = s.kind_words;
  // Client commands are checked first; the reason names the kind in upper case.
  if (s.client_command) return {Outcome::skipped, "client command " + upper(kind)};
  if (kind == "use") return {Outcome::skipped, "USE: the session's schema applies"};
  if (kind == "lock" || kind == "unlock") {
    return {Outcome::skipped, upper(kind) + " TABLES only guards MySQL's load"};
  }
  if (kind == "set" && isSessionSetup(s.source)) {
    return {Outcome::skipped, "SET of MySQL session settings"};
  }
  // Anything not matched above, such as CALL or CREATE PROCEDURE, goes to the server unchanged.
  return {Outcome::passed_through, upper(kind) + " has no DM translation"};
}

sqldb::Result<std::optional<std::string>> translateShow(const Show& show,
                                                        const TranslationContext& ctx) {
  // Other SHOW forms give an empty optional, not an error.
  if (show.type != "tables") return std::optional<std::string>();
  if (show.where) return sqldb::fail(ctx.refuse(show.where->pos, "SHOW TABLES ... WHERE"));
  std::string like;
  // Both sides are upper-cased, so the pattern matches without regard to case.
  if (show.like) like = "upper(table_name) like upper(" + single_quoted(*show.like) + ")";
  if (show.from.empty()) {
    if (like.empty()) return std::optional<std::string>("select table_name from user_tables;");
    return std::optional<std::string>("select table_name from user_tables where " + like + ";");
  }
  // the catalog holds unquoted names in upper case, reserved ones as created
  std::string owner = isDmKeyword(show.from) ? to_lower(show.from) : upper(show.from);
  return std::optional<std::string>(
      fmt::format("select table_name from all_tables where owner = {}{};", single_quoted(owner),
                  like.empty() ? "" : " and " + like));
}

}  // namespace sqlconvert::convertor
