// Responses whose counts announce more than their bytes hold, decoded under
// a watching allocator: every one fails as a malformed response that marks
// the connection bad, and none asks for storage out of proportion to the
// bytes that arrived.
//
// This binary replaces the global allocation functions: while a decode is
// watched, every request is counted, and one larger than the cap is refused
// with std::bad_alloc without touching the system, as is one that would
// take the bytes handed out past four times the cap (so a fault shows as a
// failed expectation, not as a process that swaps or is killed).

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "dm/session/exec_result.h"
#include "dm/session/statement_messages.h"
#include "dm/session/statement_requests.h"
#include "session_testing.h"

namespace {

struct Watch {
  bool on = false;
  std::size_t cap = 0;
  std::size_t largest = 0;  // the largest request seen while on
  std::size_t total = 0;    // bytes requested while on
};
thread_local Watch watch;

void* allocate(std::size_t n) {
  if (watch.on) {
    watch.largest = std::max(watch.largest, n);
    if (n > watch.cap || watch.total + n > 4 * watch.cap) throw std::bad_alloc();
    watch.total += n;
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace dm::session {
namespace {

using dm::proto::PacketBuffer;
using testing::dm_code;
using testing::LE;

constexpr std::int32_t kCommunicationError = 6001;

// A 64-byte header for `command` followed by `body`, body length set.
LE frame_of(std::int16_t command, const LE& fields, const LE& body) {
  LE f = fields;
  f.at16(4, static_cast<std::uint16_t>(command));
  f.at32(6, static_cast<std::uint32_t>(body.b.size()));
  f.b.insert(f.b.end(), body.b.begin(), body.b.end());
  return f;
}

// A bulk block header of `rows` rows over `types`, then `filler` bytes;
// with `no_nulls` the filler starts with each column's flag 1.
LE bulk_block(std::uint32_t rows, std::initializer_list<std::uint16_t> types, std::size_t filler,
              bool no_nulls = false) {
  LE b;
  b.u32(rows).u16(static_cast<std::uint16_t>(types.size())).raw(std::string(9, '\0'));
  for (auto t : types) b.u16(t);
  for (std::size_t i = 0; i < types.size(); ++i) b.u32(0);
  for (std::size_t i = 0; no_nulls && i < types.size(); ++i) b.u32(1);
  b.raw(std::string(filler, '\0'));
  return b;
}

LE fetch_header(std::uint32_t rows) {
  LE h(64);
  h.at32(28, rows);
  return h;
}

LE select_header(std::uint16_t rows, bool bulk) {
  LE h(64);
  h.at16(20, 160).at16(35, rows).at8(43, bulk ? 2 : 0).at16(44, 0xFFFF);
  return h;
}

// Decodes `frame` as the response `message` expects with allocations
// watched under `cap`; the message is built before the watch starts.
struct Watched {
  sqldb::Result<void> result = sqldb::ok();
  bool escaped = false;  // std::bad_alloc left the decoder
  Watch seen;
};
Watched decode_watched(Message& message, const LE& frame, std::size_t cap) {
  PacketBuffer buf;
  buf.writeBytes(frame.b);
  Watched out;
  watch = Watch{true, cap, 0, 0};
  try {
    out.result = message.decode(buf);
  } catch (const std::bad_alloc&) {
    out.escaped = true;
  }
  out.seen = watch;
  watch.on = false;
  return out;
}

TEST(HostileFrames, CountsAreBoundedByTheBytesPresent) {
  constexpr std::size_t kMB = 1 << 20;
  enum class As { fetch_rows, fetch_bulk, select };
  struct Case {
    const char* what;
    LE frame;
    As as;
    std::size_t columns;  // the statement's
  };
  const Case cases[] = {
      // 10^6 rows over 32767 columns in one megabyte: a row index of 262 GB.
      {"fetch, bulk, 10^6 rows x 32767 columns",
       frame_of(7, fetch_header(1'000'000), bulk_block(1'000'000, {7}, kMB)), As::fetch_bulk,
       32767},
      // 16384 rows over 32767 columns in 289 KB: 4 GB.
      {"fetch, bulk, 16384 rows in 289 KB",
       frame_of(7, fetch_header(16384), bulk_block(16384, {7}, 289 * 1024)), As::fetch_bulk, 32767},
      // A block with no columns of its own still sizes the statement's.
      {"fetch, bulk, a block of no columns",
       frame_of(7, fetch_header(60'000), bulk_block(60'000, {}, 64 * 1024)), As::fetch_bulk, 32767},
      // Values of a type with no bytes: a row must still take a byte a column.
      {"fetch, bulk, zero-byte values",
       frame_of(7, fetch_header(200'000), bulk_block(200'000, {0xFFFF, 0xFFFF}, 256 * 1024, true)),
       As::fetch_bulk, 2},
      {"execute, bulk, 32767 rows x 32767 columns",
       frame_of(13, select_header(32767, true), bulk_block(32767, {7}, 64 * 1024)), As::select,
       32767},
      {"fetch, row layout, 10^6 rows x 32767 columns",
       frame_of(7, fetch_header(1'000'000), LE(kMB)), As::fetch_rows, 32767},
  };
  for (const auto& c : cases) {
    std::vector<ColumnDesc> statement(c.as == As::select ? c.columns : 0);
    ExecContext ctx;
    ctx.columns = &statement;
    ExecuteMessage select(ExecuteRequest{}, ctx);
    FetchMessage fetch(FetchRequest{}, c.as == As::fetch_bulk, c.columns);
    Message& message = c.as == As::select ? static_cast<Message&>(select) : fetch;
    // A decoder may keep a few times the frame's bytes (values, their
    // index), never orders of magnitude more.
    const std::size_t cap = 32 * c.frame.b.size();
    const Watched w = decode_watched(message, c.frame, cap);
    ASSERT_FALSE(w.escaped) << c.what << ": std::bad_alloc escaped the decoder";
    EXPECT_LE(w.seen.largest, cap)
        << c.what << ": asked for " << w.seen.largest << " bytes at once";
    ASSERT_FALSE(w.result) << c.what;
    EXPECT_EQ(dm_code(w.result.error()), kCommunicationError)
        << c.what << ": " << w.result.error().text();
    EXPECT_TRUE(w.result.error().is(sqldb::Marker::bad_connection)) << c.what;
  }
}

// Storage that cannot be had is a malformed response, not an exception:
// with every large request refused, a well-formed window of rows fails
// cleanly and the session is marked bad.
TEST(HostileFrames, AllocationFailureIsAMalformedResponse) {
  LE body;
  for (int r = 0; r < 200; ++r)
    body.u16(0).raw("RRRRRRRR").u16(0).u16(4).u32(static_cast<std::uint32_t>(r));
  LE f = frame_of(7, fetch_header(200), body);
  FetchMessage starved(FetchRequest{}, false, 1);
  const Watched w = decode_watched(starved, f, 512);
  ASSERT_FALSE(w.escaped);
  ASSERT_FALSE(w.result);
  EXPECT_EQ(dm_code(w.result.error()), kCommunicationError) << w.result.error().text();
  EXPECT_TRUE(w.result.error().is(sqldb::Marker::bad_connection));

  // The same frame decodes once storage is there.
  PacketBuffer again;
  again.writeBytes(f.b);
  FetchMessage m(FetchRequest{}, false, 1);
  ASSERT_TRUE(m.decode(again));
  EXPECT_EQ(m.result.rsDatas.size(), 200u);
}

// The server side reads requests with the same care.
TEST(HostileFrames, RequestCountsAreBoundedToo) {
  struct Case {
    const char* what;
    LE frame;
    bool opt;
  };
  LE exec(64);
  exec.at16(21, 1000).at32(24, 13000);  // 1000 parameters, 13000 rows
  LE out_only;
  for (int i = 0; i < 1000; ++i)
    out_only.u8(1).u32(7).u32(4).u32(0);  // output INTs: rows carry nothing
  LE opt(64);
  opt.at16(21, 30000).at32(24, 1);  // 30000 parameters ...
  LE sql;
  sql.raw("select 1").u8(0).raw(std::string(64, '\0'));  // ... in 64 bytes
  const Case cases[] = {
      {"execute, rows of output-only parameters", frame_of(6, exec, out_only), false},
      {"execute with constants, parameters", frame_of(91, opt, sql), true},
  };
  for (const auto& c : cases) {
    PacketBuffer buf;
    buf.writeBytes(c.frame.b);
    watch = Watch{true, 64 * c.frame.b.size(), 0, 0};
    bool failed = false;
    try {
      failed = c.opt ? !read_execute_opt_request(buf) : !read_execute_request(buf);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << c.what << ": std::bad_alloc escaped the reader";
    }
    const Watch seen = watch;
    watch.on = false;
    EXPECT_TRUE(failed) << c.what;
    EXPECT_LE(seen.largest, 64 * c.frame.b.size()) << c.what;
  }
}

}  // namespace
}  // namespace dm::session
