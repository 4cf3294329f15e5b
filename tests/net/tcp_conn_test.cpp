/*
 * Tests TcpConn against a raw loopback socket. Pair dials a Listener and accepts the server end,
 * so each test can drive the peer directly with recv and send. The cases cover socket options and
 * addresses, an 8 MiB write drained by a concurrent reader, the two kinds of end of stream,
 * deadlines, and Close from another thread. They also cover three failed dials: refused, timed out
 * and canceled. FullListener makes a dial hang by filling an accept queue that has a zero backlog.
 */
#include "net/tcp_conn.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback_server.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testsupport::Listener;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A connected pair: our TcpConn and the server's raw end.
struct Pair {
  Listener listener;
  std::unique_ptr<TcpConn> conn;
  int server = -1;
  // The dial completes against the listen backlog before acceptOne runs. If Dial fails, conn stays
  // null and server may be -1 after the 5-second wait; the tests assert both.
  Pair() {
    auto dialed = TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(listener.port()));
    EXPECT_TRUE(dialed.has_value()) << dialed.error().text();
    if (dialed) conn = std::move(*dialed);
    server = listener.acceptOne();
  }
  // Only the raw server end is closed here; conn and listener close in their own destructors.
  ~Pair() {
    if (server >= 0) ::close(server);
  }
};

TEST(TcpConn, DialsSetsOptionsAndCarriesBytesBothWays) {
  Pair p;
  ASSERT_TRUE(p.conn);
  ASSERT_GE(p.server, 0);
  auto opts = p.conn->socket_options();
  ASSERT_TRUE(opts) << opts.error().text();
  EXPECT_TRUE(opts->keep_alive);
  EXPECT_EQ(opts->keep_alive_idle_seconds, 2);
  EXPECT_EQ(opts->keep_alive_interval_seconds, 2);
  EXPECT_TRUE(opts->no_delay);
  EXPECT_EQ(p.conn->host(), "127.0.0.1");
  EXPECT_EQ(p.conn->remote_address(), "127.0.0.1:" + std::to_string(p.listener.port()));

  auto out = bytes("ping");
  ASSERT_TRUE(p.conn->WriteAll(out));
  char got[4];
  // MSG_WAITALL makes recv wait for all 4 bytes rather than return a partial segment.
  ASSERT_EQ(::recv(p.server, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(got, 4), "ping");

  ASSERT_EQ(::send(p.server, "pong!", 5, 0), 5);
  std::vector<std::uint8_t> in(5);
  ASSERT_TRUE(p.conn->ReadFull(in));
  EXPECT_EQ(in, bytes("pong!"));
}

TEST(TcpConn, LargeWriteCompletesAgainstSlowReader) {
  Pair p;
  ASSERT_TRUE(p.conn);
  // 8 << 20 is 8 MiB, far more than the socket buffers hold, so WriteAll must keep writing as the
  // reader drains; i * 131 cut to a byte makes a pattern that shows dropped or reordered chunks.
  std::vector<std::uint8_t> big(8 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131);
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> got(big.size());
    std::size_t done = 0;
    while (done < got.size()) {
      ssize_t n = ::recv(p.server, got.data() + done, got.size() - done, 0);
      // On error or end of stream the reader stops early, leaving zeros that make the final
      // comparison fail.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return got;
  });
  ASSERT_TRUE(p.conn->WriteAll(big));
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(reader.get() == big);
}

TEST(TcpConn, ReadFullReportsEofAndUnexpectedEof) {
  {
    Pair p;
    ASSERT_TRUE(p.conn);
    ::close(p.server);
    p.server = -1;
    std::vector<std::uint8_t> in(4);
    auto r = p.conn->ReadFull(in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "EOF");
  }
  {
    Pair p;
    ASSERT_TRUE(p.conn);
    ASSERT_EQ(::send(p.server, "abc", 3, 0), 3);
    ::close(p.server);
    p.server = -1;
    std::vector<std::uint8_t> in(5);
    auto r = p.conn->ReadFull(in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "unexpected EOF");
  }
}

TEST(TcpConn, DeadlineEndsABlockedRead) {
  Pair p;
  ASSERT_TRUE(p.conn);
  p.conn->SetDeadline(TcpConn::Clock::now() + 100ms);
  std::vector<std::uint8_t> in(1);
  auto start = TcpConn::Clock::now();
  auto r = p.conn->Read(in);
  auto took = TcpConn::Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("i/o timeout"), std::string::npos) << r.error().text();
  // The 90 ms floor allows 10 ms of timer slack under the 100 ms deadline; the 3 s ceiling would
  // catch a deadline that was ignored.
  EXPECT_GE(took, 90ms);
  EXPECT_LT(took, 3s);

  // Clearing the deadline makes the connection usable again.
  p.conn->SetDeadline(std::nullopt);
  ASSERT_EQ(::send(p.server, "x", 1, 0), 1);
  auto again = p.conn->Read(in);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, 1u);
}

TEST(TcpConn, CloseFromAnotherThreadUnblocksRead) {
  Pair p;
  ASSERT_TRUE(p.conn);
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> in(16);
    return p.conn->Read(in);
  });
  // The reader is blocked: the server sends nothing.
  ASSERT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(p.conn->Close());
  ASSERT_EQ(reader.wait_for(3s), std::future_status::ready);
  auto r = reader.get();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("use of closed network connection"), std::string::npos)
      << r.error().text();

  // The peer sees the connection end; later calls fail; Close is idempotent.
  char c;
  // recv returning 0 means the server end saw an orderly close.
  EXPECT_EQ(::recv(p.server, &c, 1, 0), 0);
  std::vector<std::uint8_t> in(1);
  EXPECT_FALSE(p.conn->Read(in));
  EXPECT_FALSE(p.conn->WriteAll(in));
  EXPECT_TRUE(p.conn->closed());
  EXPECT_TRUE(p.conn->Close());
}

TEST(TcpConn, DialToClosedPortIsRefusedPromptly) {
  int port;
  {
    // The listener closes when this block ends, so the dial below targets a port with nothing
    // listening.
    Listener gone;
    port = gone.port();
  }
  auto start = TcpConn::Clock::now();
  auto r =
      TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(port), {.timeout = 5s, .context = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: Connection refused");
  // Under 2 s, far below the 5 s time-out, shows that the refusal is reported at once rather than
  // after waiting.
  EXPECT_LT(TcpConn::Clock::now() - start, 2s);
}

// A listener whose accept queue is full drops further connection requests,
// so a dial to it hangs until its time-out.
struct FullListener {
  // A backlog of 0, plus four non-blocking connects that return at once, fills the accept queue;
  // the 50 ms sleep gives those connects time to reach the queue before a test dials.
  Listener listener{0};
  std::vector<int> fillers;
  FullListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
  }
  ~FullListener() {
    for (int fd : fillers) ::close(fd);
  }
};

TEST(TcpConn, DialTimesOutWhenNobodyAnswers) {
  FullListener full;
  auto start = TcpConn::Clock::now();
  auto r = TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(full.listener.port()),
                         {.timeout = 200ms, .context = {}});
  auto took = TcpConn::Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("i/o timeout"), std::string::npos) << r.error().text();
  // The 150 ms floor sits under the 200 ms dial time-out, with slack for timers.
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3s);
}

TEST(TcpConn, DialStopsWhenItsContextIsCanceled) {
  FullListener full;
  // No time-out is passed to Dial below, so only the cancel fired after 100 ms ends it; the 3 s
  // bound shows that cancellation is seen promptly.
  auto [ctx, cancel] = sqldb::Context::background().with_cancel();
  auto canceler = std::async(std::launch::async, [&, cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = TcpConn::Clock::now();
  auto r = TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(full.listener.port()),
                         {.context = ctx});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqldb::Marker::canceled)) << r.error().text();
  EXPECT_LT(TcpConn::Clock::now() - start, 3s);
}

}  // namespace
}  // namespace net
