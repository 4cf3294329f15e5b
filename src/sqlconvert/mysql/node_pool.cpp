#include "sqlconvert/mysql/node_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SQLCONVERT_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQLCONVERT_NODE_POOL 0
#endif
#endif
#ifndef SQLCONVERT_NODE_POOL
#define SQLCONVERT_NODE_POOL 1
#endif

namespace sqlconvert::mysql {

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

size_t round_up(size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

#if SQLCONVERT_NODE_POOL

// The first bytes of every block. `live` is (nodes handed out, once the
// owner retires the block) minus (nodes freed): frees drive it below zero
// while the owner still fills the block, and the owner adds its count when
// it moves on, so it reaches zero exactly once, on whichever side comes last.
struct BlockHeader {
  std::atomic<int64_t> live{0};
};
constexpr size_t kHeaderSize = (sizeof(BlockHeader) + kAlign - 1) & ~(kAlign - 1);
static_assert((kNodeBlockSize & (kNodeBlockSize - 1)) == 0, "blocks are aligned to their size");

BlockHeader* header_of(void* p) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(p) &
                                        ~(uintptr_t{kNodeBlockSize} - 1));
}

// Per-thread state; trivially destructible so that every access is a plain
// thread-local load. The Reaper below cleans it up at thread exit.
struct ThreadState {
  char* block = nullptr;  // block being filled
  size_t used = 0;        // bytes of it handed out, header included
  int64_t count = 0;      // nodes handed out from it
  char* spare[kMaxSpareBlocks] = {};
  size_t spares = 0;
  bool reaper_armed = false;
  bool ended = false;  // the thread is exiting: spare blocks are no longer kept
};
thread_local ThreadState tls;

// A block whose nodes are all freed: kept for reuse while there is room.
void recycle(char* block) {
  ThreadState& t = tls;
  if (!t.ended && t.spares < kMaxSpareBlocks) {
    t.spare[t.spares++] = block;
    return;
  }
  std::free(block);
}

// The owner moves on from its current block.
void retire_current() {
  ThreadState& t = tls;
  if (t.block == nullptr) return;
  char* block = t.block;
  const int64_t count = t.count;
  t.block = nullptr;
  t.used = 0;
  t.count = 0;
  BlockHeader* h = reinterpret_cast<BlockHeader*>(block);
  if (h->live.fetch_add(count, std::memory_order_acq_rel) + count == 0) recycle(block);
}

struct Reaper {
  ~Reaper() {
    ThreadState& t = tls;
    t.ended = true;
    retire_current();
    for (size_t i = 0; i < t.spares; ++i) std::free(t.spare[i]);
    t.spares = 0;
  }
};

void start_block() {
  ThreadState& t = tls;
  if (!t.reaper_armed) {
    t.reaper_armed = true;
    static thread_local Reaper reaper;
    (void)reaper;
  }
  retire_current();
  char* block = nullptr;
  if (t.spares > 0) {
    block = t.spare[--t.spares];
  } else {
    block = static_cast<char*>(std::aligned_alloc(kNodeBlockSize, kNodeBlockSize));
    if (block == nullptr) throw std::bad_alloc();
  }
  new (block) BlockHeader();
  t.block = block;
  t.used = kHeaderSize;
  t.count = 0;
}

#endif

}  // namespace

void* node_alloc(size_t size) {
  size = round_up(size);
#if SQLCONVERT_NODE_POOL
  if (size <= kMaxPooledNodeSize) {
    ThreadState& t = tls;
    if (t.block == nullptr || t.used + size > kNodeBlockSize) start_block();
    char* p = t.block + t.used;
    t.used += size;
    ++t.count;
    return p;
  }
#endif
  return ::operator new(size);
}

void node_free(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  size = round_up(size);
#if SQLCONVERT_NODE_POOL
  if (size <= kMaxPooledNodeSize) {
    BlockHeader* h = header_of(p);
    if (h->live.fetch_sub(1, std::memory_order_acq_rel) == 1) recycle(reinterpret_cast<char*>(h));
    return;
  }
#endif
  ::operator delete(p);
}

size_t node_pool_spare_blocks() {
#if SQLCONVERT_NODE_POOL
  return tls.spares;
#else
  return 0;
#endif
}

bool node_pool_enabled() { return SQLCONVERT_NODE_POOL != 0; }

}  // namespace sqlconvert::mysql
