#pragma once
// How deep a stored program's text stands inside BEGIN ... END and
// CASE ... END, fed one token at a time in text order.
//
// END IF, END LOOP, END WHILE and END REPEAT close statements that opened no
// depth; END CASE closes a CASE. A delimiter (or ";") between an END and
// the next word ends that END, so "END; IF" reads as two statements.

#include "sqlconvert/mysql/token.h"

namespace sqlconvert::mysql {

class BlockNesting {
 public:
  void feed(const Token& t);

  // BEGIN and CASE opened minus END closed; below zero after a stray END.
  int depth() const { return depth_; }

 private:
  int depth_ = 0;
  bool after_end_ = false;  // the last word was END: the next word may qualify it
};

}  // namespace sqlconvert::mysql
