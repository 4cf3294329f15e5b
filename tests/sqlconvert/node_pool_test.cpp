// Node memory: blocks are reused once all their nodes are freed, from any
// thread, and oversized nodes stay out of the blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sqlconvert/mysql/node_pool.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"

namespace sqlconvert::mysql {
namespace {

constexpr size_t kNode = 128;

uintptr_t block_of(void* p) {
  return reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kNodeBlockSize} - 1);
}

// Runs `f` on a fresh thread, so that it starts with no block and no spares.
template <typename F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(NodePool, BlockIsReusedOnlyWhenItsLastNodeIsFreed) {
  if (!node_pool_enabled()) GTEST_SKIP() << "nodes come from the general heap in sanitizer builds";
  on_fresh_thread([] {
    // Enough nodes for four blocks: three retired, one being filled.
    const size_t per_block = kNodeBlockSize / kNode;
    std::vector<void*> nodes;
    for (size_t i = 0; i < 3 * per_block + 10; ++i) nodes.push_back(node_alloc(kNode));
    std::set<uintptr_t> blocks;
    for (void* p : nodes) blocks.insert(block_of(p));
    ASSERT_EQ(blocks.size(), 4u);
    void* keeper = nodes.front();
    for (size_t i = 1; i < nodes.size(); ++i) node_free(nodes[i], kNode);
    // the first block still holds a node; the current block is not given up
    EXPECT_EQ(node_pool_spare_blocks(), 2u);
    node_free(keeper, kNode);
    EXPECT_EQ(node_pool_spare_blocks(), 3u);

    // New nodes fill the blocks already held instead of fresh memory.
    std::vector<void*> again;
    for (size_t i = 0; i < 2 * per_block; ++i) again.push_back(node_alloc(kNode));
    for (void* p : again) EXPECT_TRUE(blocks.contains(block_of(p)));
    EXPECT_LT(node_pool_spare_blocks(), 3u);
    for (void* p : again) node_free(p, kNode);
  });
}

TEST(NodePool, OversizedNodesDoNotTakeBlockSpace) {
  if (!node_pool_enabled()) GTEST_SKIP() << "nodes come from the general heap in sanitizer builds";
  on_fresh_thread([] {
    void* a = node_alloc(kNode);
    void* big = node_alloc(kMaxPooledNodeSize + 1);
    void* b = node_alloc(kNode);
    EXPECT_EQ(static_cast<char*>(b), static_cast<char*>(a) + kNode);
    EXPECT_NE(block_of(big), block_of(a));
    node_free(big, kMaxPooledNodeSize + 1);
    node_free(a, kNode);
    node_free(b, kNode);
  });
}

TEST(NodePool, NodesFreedOnAnotherThreadReturnTheirBlocks) {
  if (!node_pool_enabled()) GTEST_SKIP() << "nodes come from the general heap in sanitizer builds";
  std::vector<void*> nodes;
  std::set<uintptr_t> blocks;
  // The allocating thread ends first, with its last block still in use.
  on_fresh_thread([&] {
    for (size_t i = 0; i < 2 * kNodeBlockSize / kNode + 5; ++i) nodes.push_back(node_alloc(kNode));
  });
  for (void* p : nodes) blocks.insert(block_of(p));
  ASSERT_EQ(blocks.size(), 3u);
  on_fresh_thread([&] {
    for (void* p : nodes) node_free(p, kNode);
    EXPECT_EQ(node_pool_spare_blocks(), blocks.size());
  });
}

TEST(NodePool, TreesOutliveTheParsingThread) {
  std::string text = "insert into t (a, b) values ";
  for (int i = 0; i < 3000; ++i) {
    if (i) text += ", ";
    text += "(" + std::to_string(i) + ", 'row " + std::to_string(i) + "')";
  }
  std::vector<StmtPtr> trees;
  std::string printed_there;
  on_fresh_thread([&] {
    auto r = parse_all(text);
    ASSERT_TRUE(r.has_value());
    trees = std::move(*r);
    printed_there = print(*trees.front(), mysql_settings());
  });
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(print(*trees.front(), mysql_settings()), printed_there);
  EXPECT_NE(printed_there.find("(2999, 'row 2999')"), std::string::npos);
  trees.clear();
}

}  // namespace
}  // namespace sqlconvert::mysql
