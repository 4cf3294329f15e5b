// The frames dmsim writes, byte for byte: one response of every kind it
// sends, asked for over a plain socket (no CRC, compression or encryption,
// so the bytes read are the bytes written) and compared with the pinned
// bytes. The requests are built with the driver's own writers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/session/bulk_layout.h"
#include "dm/session/command.h"
#include "dm/session/frame_codec.h"
#include "dm/session/login_message.h"
#include "dm/session/message.h"
#include "dm/session/startup_message.h"
#include "dm/session/statement_requests.h"
#include "dmserver/test_fixture.h"

namespace {

using dm::proto::PacketBuffer;
using dmserver::testing::DmsimProcess;
namespace s = dm::session;

// Each byte becomes two lowercase hex digits, high nibble first, so 0xC8 gives "c8". This matches
// how the pinned strings are written.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// One client connection that speaks in whole frames.
class RawConnection {
 public:
  // If the connection fails, fd_ is left at -1, so ok() reports false and the destructor closes
  // nothing. The host must be a numeric address for inet_pton.
  explicit RawConnection(const DmsimProcess& sim) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(sim.port()));
    ::inet_pton(AF_INET, sim.host().c_str(), &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Seals the request in `buf` with the check byte, sends it and returns
  // the response frame as read from the socket.
  std::vector<std::uint8_t> exchange(PacketBuffer& buf) {
    s::FrameCodec codec;
    // Any failure returns an empty vector, which then differs from its pinned bytes and fails
    // under its kind's name.
    if (!codec.seal(buf)) return {};
    if (!send_all(buf.data(), buf.length())) return {};
    std::vector<std::uint8_t> frame(64);
    if (!recv_all(frame.data(), 64)) return {};
    std::int32_t body = 0;
    // The body length is read from header bytes 6 to 9.
    std::memcpy(&body, frame.data() + 6, 4);
    // The frame grows to the 64-byte header plus the body, so the bytes compared are the whole
    // frame as received.
    frame.resize(64 + static_cast<std::size_t>(body));
    if (!recv_all(frame.data() + 64, static_cast<std::size_t>(body))) return {};
    return frame;
  }

 private:
  // send may write fewer bytes than asked, so this loops until all are out. MSG_NOSIGNAL turns a
  // closed peer into a failed call instead of a SIGPIPE.
  bool send_all(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  // recv may return fewer bytes than asked, so this loops. A return of 0 (peer closed) or less
  // fails the read.
  bool recv_all(std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t r = ::recv(fd_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
};

// Startup and login; returns the two responses.
std::vector<std::vector<std::uint8_t>> open_session(RawConnection& c, const DmsimProcess& sim,
                                                    bool bulk) {
  PacketBuffer buf;
  s::StartupRequest startup;
  // With bulk set, the startup asks for bulk result sets, the layout the second connection's
  // frames are pinned in.
  startup.is_bdta_rs = bulk;
  s::write_startup_request(buf, startup);
  auto started = c.exchange(buf);
  s::LoginRequest login;
  login.user = "SYSDBA";
  login.password = sim.password();
  login.host_name = "test";
  s::write_login_request(buf, login);
  return {started, c.exchange(buf)};
}

// With direct set, the statement runs at once and the response is an execute response. Without it,
// the statement is only prepared.
std::vector<std::uint8_t> prepare(RawConnection& c, std::int32_t handle, const std::string& sql,
                                  bool direct, bool bulk = false) {
  PacketBuffer buf;
  s::PrepareRequest req;
  req.stmt_handle = handle;
  req.exec_direct = direct;
  req.is_bdta_rs = bulk;
  req.sql = sql;
  s::write_prepare_request(buf, req);
  return c.exchange(buf);
}

std::vector<std::uint8_t> fetch(RawConnection& c, std::int32_t handle, std::int64_t start) {
  PacketBuffer buf;
  // This fetches from the zero-based row start on the given statement handle.
  s::write_fetch_request(buf, s::FetchRequest{handle, start, 0, 0});
  return c.exchange(buf);
}

std::unique_ptr<DmsimProcess> start_sim(std::string* error) {
  std::string script = ::testing::TempDir() + "dmsim_frames.sql";
  std::ofstream(script) << "create table t (n int, v varchar(8));\n"
                           "insert into t values (1, 'a');\n"
                           "insert into t values (2, null);\n"
                           "insert into t values (3, 'ccc');\n";
  // With --encrypt none, the socket bytes are the bytes written. With --window-rows 2, a result
  // set's first response carries two rows and the third needs a fetch.
  return DmsimProcess::start(
      {"--encrypt", "none", "--window-rows", "2", "--load", "SYSDBA=" + script}, error);
}

struct Pinned {
  // The kind names the case in the failure message.
  const char* kind;
  std::vector<std::uint8_t> frame;
  std::string bytes;  // hex
};

TEST(DmsimFrames, EveryResponseKindIsThePinnedBytes) {
  std::string error;
  auto sim = start_sim(&error);
  ASSERT_TRUE(sim) << error;
  RawConnection c(*sim);
  ASSERT_TRUE(c.ok());
  auto opened = open_session(c, *sim, false);

  PacketBuffer buf;
  s::write_alloc_stmt_request(buf);
  auto alloc = c.exchange(buf);
  // Handle 1 is the statement just allocated. The statement is prepared, not run, so its parameter
  // is bound by the execute below.
  const auto prepared = prepare(c, 1, "select n, v from t where n > ?", false);
  s::ExecuteRequest exec;
  exec.stmt_handle = 1;
  exec.params = {s::BindDesc{0, 2, 8188, 0, 0, 0, {}}};
  // The one parameter is bound to "0", so n > 0 matches all three loaded rows. The window of two
  // returns rows 1 and 2.
  exec.rows = {{s::BindValue::of("0")}};
  ASSERT_TRUE(s::write_execute_request(buf, exec));
  auto rows = c.exchange(buf);
  // The fetch starts at row 2 (zero-based), the third row the window held back.
  auto fetched = fetch(c, 1, 2);
  auto inserted = prepare(c, 1, "insert into t values (4, 'd')", true);
  // SET SCHEMA runs on the same handle and gives its own response kind.
  auto schema = prepare(c, 1, "set schema SYSDBA", true);
  s::write_more_results_request(buf, 1, 0);
  auto more = c.exchange(buf);
  // A fetch on a statement that now has no result set gives the error frame.
  auto no_rows = fetch(c, 1, 0);
  s::write_free_stmt_request(buf, 1);
  auto freed = c.exchange(buf);
  // The rollback request is built with the empty-response writer because its frame is only a
  // header with the rollback command.
  s::write_empty_response(buf, s::CMD_ROLLBACK, 0);  // a rollback request is a bare header too
  auto rolled_back = c.exchange(buf);

  RawConnection b(*sim);
  ASSERT_TRUE(b.ok());
  // The second connection opens with bulk result sets, so its results come in the bulk layout.
  open_session(b, *sim, true);
  s::write_alloc_stmt_request(buf);
  b.exchange(buf);
  // n < 4 leaves out the row inserted by the first connection, so this again returns rows 1 and 2
  // in the window and row 3 by the fetch.
  auto bulk_rows = prepare(b, 1, "select n, v from t where n < 4 order by n", true, true);
  auto bulk_fetched = fetch(b, 1, 2);

  // Each frame: the 64-byte header (handle, command, body length, return
  // code, check byte at 19, the command's fields from 20), then the body.
  const Pinned pinned[] = {
      {"startup", opened[0],
       "00000000c8001d000000000000000000000000d5000000000000000001000000"
       "0000000000000000000000000000000108000000000000000000000000000000"
       "0000000000000000000000000000000009000000382e312e332e313030"},
      {"login", opened[1],
       "0000000001004d0000000000000000000000004c000001000000000001010000"
       "0001000000040000000000010000000000000000000000000000000000000000"
       "0000000000000000000000000000000005000000444d53494d06000000535953"
       "4442410000000000000000000000000000000000000000000000000600000044"
       "414d454e470100000000000000"},
      {"allocate", alloc,
       "0100000003000000000000000000000000000002000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"prepare", prepared,
       "0100000005007a0000000000000000000000007ea00001000200000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "3600000000000000000000000100000008000000000000000000000000000000"
       "0700000004000000000000000100000000000000000000000100030001000600"
       "4e494e5454535953444241020000000800000000000000010000000000000000"
       "0000000100070001000600565641524348415254535953444241"},
      {"execute, rows", rows,
       "010000000d00870000000000000000000000008ba00002000300000000000000"
       "000000020000000000000000ffff000000000000000000000000000000000000"
       "0700000004000000000000000100000000000000000000000100030001000600"
       "4e494e5454535953444241020000000800000000000000010000000000000000"
       "0000000100070001000600565641524348415254535953444241000001000000"
       "0000000000000000040001000000010061000002000000000000000000000004"
       "0002000000feff"},
      {"fetch, rows", fetched,
       "010000000700190000000000000000000000001f030000000000000001000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "00000300000000000000000000000400030000000300636363"},
      {"execute, update count", inserted,
       "01000000050000000000000000000000000000049d0000000100000000000000"
       "0000000000000000000000040000000000000000000000000000000000000000"},
      {"execute, set schema", schema,
       "0100000005000a0000000000000000000000000e990000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "06000000535953444241"},
      {"more results", more,
       "010000002c00000000000000000000000000002da20000000000000000000000"
       "000000000000000000000000ffff000000000000000000000000000000000000"},
      {"error", no_rows,
       "010000000700280000007ee8ffff0000000000b8000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000018000000e6b2a1e69c89e68993e5bc80e79a84e7"
       "bb93e69e9ce99b86"},
      {"free", freed,
       "0100000004000000000000000000000000000005000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"rollback", rolled_back,
       "0000000009000000000000000000000000000009000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"execute, bulk rows", bulk_rows,
       "010000000500aa000000000000000000000000aea00002000300000000000000"
       "0000000200000000000000020000000000000000000000000000000000000000"
       "0700000004000000000000000100000000000000000000000100030001000600"
       "4e494e5454535953444241020000000800000000000000010000000000000000"
       "0000000100070001000600565641524348415254535953444241020000000300"
       "0000000000000000000800070002000000000000000000000000000100000001"
       "0000000000000002000000000000000100000001000000020000000000000001"
       "00000000000100000061"},
      {"fetch, bulk rows", bulk_fetched,
       "0100000007003200000000000000000000000034030000000000000001000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "0100000002000000000000000000000700020000000000000000000100000003"
       "000000010000000000000003000000636363"},
  };
  // Each frame is compared as hex, so a mismatch shows both strings with the kind named.
  for (const auto& p : pinned) EXPECT_EQ(hex(p.frame), p.bytes) << p.kind;
}

}  // namespace
