// The connect path over the real session transport and loopback sockets:
// a server that accepts and never answers, and a port nobody listens on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "dm/access_transport.h"
#include "dm/dm_connector.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/endpoint_group.h"

namespace dm {
namespace {

using std::chrono::milliseconds;

// A loopback listener that never accepts: the kernel completes the TCP
// handshake, and the client's startup then waits for an answer forever.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::shared_ptr<DmConnector> connectorTo(int port, std::int64_t switchInterval) {
  ConnectSettings s;
  s.session.user = "SYSDBA";
  s.policy.switchInterval = switchInterval;
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "loopback", std::vector<ha::SimpleEndpointGroup::Address>{{"127.0.0.1", port}});
  return std::make_shared<DmConnector>(s, group, accessDialer());
}

TEST(SessionDeadline, SilentServerEndsPromptlyWithTheDeadlineError) {
  SilentListener server;
  auto connector = connectorTo(server.port(), 30000);
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto conn = connector->Connect(ctx);
  const auto took = std::chrono::steady_clock::now() - start;
  cancel();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(sqldb::Marker::deadline_exceeded)) << conn.error().text();
  EXPECT_TRUE(conn.error().text().starts_with("context deadline exceeded"));
  EXPECT_EQ(conn.error().text().find("context deadline exceeded", 1), std::string::npos)
      << "said once: " << conn.error().text();
  EXPECT_LT(took, milliseconds(1500)) << "the 30 s pause after the failed pass must not run";
}

TEST(SessionDeadline, RefusedPortIsACommunicationErrorNamingTheAddress) {
  int port = 0;
  {
    SilentListener closedSoon;  // take a free port, then close it
    port = closedSoon.port();
  }
  auto connector = connectorTo(port, 1);
  auto conn = connector->Connect(sqldb::Context::background());
  ASSERT_FALSE(conn);
  const DmError* dm = as_dm_error(conn.error());
  ASSERT_NE(dm, nullptr) << conn.error().text();
  EXPECT_EQ(dm->ErrCode, ECGO_COMMUNITION_ERROR.code);
  EXPECT_NE(conn.error().text().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << conn.error().text();
}

}  // namespace
}  // namespace dm
