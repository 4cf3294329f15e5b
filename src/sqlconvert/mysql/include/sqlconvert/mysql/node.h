#pragma once
// Base of every node of the MySQL-dialect syntax tree.
//
// Trees are owned top-down through std::unique_ptr; a node never points back
// to its parent. Each node carries its kind (one kind per concrete type, so a
// static_cast after checking `kind` is safe) and the byte offset where its
// text starts in the parsed input.

#include <cstdint>
#include <memory>

#include "sqlconvert/mysql/node_pool.h"

namespace sqlconvert::mysql {

enum class NodeKind : uint8_t {
  // expressions
  literal,
  param,
  column_ref,
  star,
  func_call,
  values_func,
  unary,
  binary,
  is_test,
  between,
  paren,
  tuple,
  subquery,
  exists,
  case_expr,
  cast,
  convert_using,
  interval,
  variable,
  default_value,
  collate,
  match_against,
  // table expressions
  aliased_table,
  join,
  paren_tables,
  // statements
  select,
  paren_select,
  union_stmt,
  insert,
  update,
  delete_stmt,
  show,
  create_table,
  drop_table,
  alter_table,
  create_index,
  drop_index,
  create_view,
  drop_view,
  rename_table,
  truncate,
  other,
  // DDL parts
  column_def,
  index_def,
};

struct Node {
  explicit Node(NodeKind k, uint32_t p = 0) : kind(k), pos(p) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Nodes live in per-thread blocks (node_pool.h); the virtual destructor
  // passes the most derived type's size back.
  static void* operator new(size_t size) { return node_alloc(size); }
  static void operator delete(void* p, size_t size) noexcept { node_free(p, size); }

  const NodeKind kind;
  uint32_t pos;
};

// Downcast after checking the kind; T::kKind names the kind of T.
template <typename T>
T* as(Node* n) {
  return n != nullptr && n->kind == T::kKind ? static_cast<T*>(n) : nullptr;
}
template <typename T>
const T* as(const Node* n) {
  return n != nullptr && n->kind == T::kKind ? static_cast<const T*>(n) : nullptr;
}

}  // namespace sqlconvert::mysql
