#pragma once
// Memory for syntax-tree nodes.
//
// A parse allocates many small nodes and frees them all together when the
// tree goes. Through the general heap that costs a malloc and a free per
// node, and freeing a large tree hands its pages back to the kernel, so the
// next large statement faults them in again. Nodes therefore come from
// blocks that the allocating thread fills in order; a block goes back to a
// small per-thread cache of spare blocks once every node in it is freed, and
// the next trees reuse it.
//
// Contract:
//   - node_alloc(size) returns memory aligned for any node; node_free(p,
//     size) takes it back, with the size given to node_alloc. Sizes above
//     kMaxPooledNodeSize go to the general heap.
//   - Any thread may free a node that another thread allocated; a block's
//     count of live nodes is atomic.
//   - Memory of a freed node is reused only when its whole block is free; a
//     block with one live node stays allocated.
//   - At most kMaxSpareBlocks free blocks are kept per thread; the rest, and
//     every spare block when the thread ends, go back to the general heap.
//   - Under AddressSanitizer every node comes from the general heap, so the
//     sanitizer still sees each node's lifetime.

#include <cstddef>

namespace sqlconvert::mysql {

inline constexpr size_t kNodeBlockSize = size_t{64} * 1024;
inline constexpr size_t kMaxPooledNodeSize = 1024;
inline constexpr size_t kMaxSpareBlocks = 64;

void* node_alloc(size_t size);
void node_free(void* p, size_t size) noexcept;

// Spare blocks held by the calling thread (for tests and diagnostics).
size_t node_pool_spare_blocks();
// False when nodes come from the general heap (sanitizer builds).
bool node_pool_enabled();

}  // namespace sqlconvert::mysql
