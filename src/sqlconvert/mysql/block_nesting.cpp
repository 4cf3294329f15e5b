/*
 * Updates a BEGIN/CASE depth count from each token, looking one word past END to tell END IF,
 * LOOP, WHILE, REPEAT and CASE from an END that closes a block.
 */
#include "sqlconvert/mysql/block_nesting.h"

#include "sqlconvert/mysql/lexer.h"

namespace sqlconvert::mysql {

void BlockNesting::feed(const Token& t) {
  const bool word = t.kind == TokenKind::ident;
  if (after_end_) {
    after_end_ = false;
    if (word && (iequals(t.text, "if") || iequals(t.text, "loop") || iequals(t.text, "while") ||
                 iequals(t.text, "repeat"))) {
      ++depth_;  // that END closed no block
      return;
    }
    if (word && iequals(t.text, "case")) return;  // END CASE: the CASE opens nothing
  }
  if (!word) return;
  if (iequals(t.text, "begin") || iequals(t.text, "case")) {
    ++depth_;
  } else if (iequals(t.text, "end")) {
    --depth_;
    after_end_ = true;
  }
}

}  // namespace sqlconvert::mysql
