#pragma once
// Base of the statement nodes.

#include <memory>
#include <string>

#include "sqlconvert/mysql/node.h"

namespace sqlconvert::mysql {

// Every statement handed out by the parser keeps its own source text: the
// exact characters from its first token to the end of its last token
// (comments inside included, the delimiter excluded). Statements nested in
// others (subqueries) leave it empty.
struct Statement : Node {
  using Node::Node;
  std::string source;
  uint32_t offset = 0;  // byte offset of the source in the parsed text
};
using StmtPtr = std::unique_ptr<Statement>;

// A name with an optional schema qualifier: db.tbl, tbl.
struct TableName {
  std::string schema;
  std::string name;
  bool empty() const { return name.empty(); }
};

}  // namespace sqlconvert::mysql
