/*
 * Tests how the client certificate and key paths are resolved, falling back to DM_HOME, and how a
 * TLS session is opened over a TCP connection to a loopback echo server that uses a test PKI.
 * DmHomeTest saves the process-wide DM_HOME before each test, and NewTlsTest builds on it. Every
 * test that depends on path resolution calls SetDmHome before resolveTlsFiles or NewTLSFromTCP,
 * because both read that shared value. The handshake tests pass a CA file so the server
 * certificate can be checked, and they look at what the server saw.
 */
#include "dm/security/tls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dm/security/dm_home_option.h"
#include "net/loopback_server.h"
#include "net/test_pki.h"

namespace dm::security {
namespace {

using namespace std::chrono_literals;

// Restores the process-wide DM_HOME after each test.
class DmHomeTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DmHome(); }
  void TearDown() override { SetDmHome(saved_); }
  // Holds the value read in SetUp. gtest runs TearDown even after a fatal ASSERT, so DM_HOME is
  // written back for the next test either way.
  std::string saved_;
};

TEST_F(DmHomeTest, OptionIsDefinedForTheProcessOptionSet) {
  const StringOption& opt = DmHomeOption();
  EXPECT_EQ(opt.name, "DM_HOME");
  EXPECT_EQ(opt.usage, "Where DMDB installed");
  EXPECT_EQ(opt.defaultValue, "");
  // Setting the option writes the same state that DmHome() reads, so the option and SetDmHome
  // share one value.
  opt.set("/opt/dmdbms");
  EXPECT_EQ(DmHome(), "/opt/dmdbms");
}

TEST_F(DmHomeTest, CertificatePathsFallBackToDmHome) {
  struct Case {
    std::string home, cert, key, user;
    std::string want_cert, want_key, error;
  };
  const std::string empty_error = "sslCertPath and sslKeyPath can not be empty!";
  const std::string user_error =
      "dm/security: user name is not usable as a client certificate directory";
  // When both paths are empty, they are derived as home + "/bin/client_ssl/" + user +
  // "/client-cert.pem" (or client-key.pem). For example, "/opt/dm" and "SYSDBA" give
  // "/opt/dm/bin/client_ssl/SYSDBA/client-cert.pem". An empty home with empty paths fails, and a
  // single given path is returned as is, even with no home.
  const Case cases[] = {
      {"", "", "", "SYSDBA", "", "", empty_error},
      {"/opt/dm", "", "", "SYSDBA", "/opt/dm/bin/client_ssl/SYSDBA/client-cert.pem",
       "/opt/dm/bin/client_ssl/SYSDBA/client-key.pem", ""},
      // Given paths win over DM_HOME, even when only one is given.
      {"/opt/dm", "/c.pem", "/k.pem", "SYSDBA", "/c.pem", "/k.pem", ""},
      {"", "/c.pem", "", "SYSDBA", "/c.pem", "", ""},
      // The user name must stay one directory below client_ssl.
      {"/opt/dm", "", "", "../../etc", "", "", user_error},
      {"/opt/dm", "", "", "a/b", "", "", user_error},
      {"/opt/dm", "", "", "..", "", "", user_error},
      {"/opt/dm", "", "", "", "", "", user_error},
  };
  for (const Case& c : cases) {
    // The loop runs every case in one test, so the trace names the failing row by its home, cert
    // and user.
    SCOPED_TRACE(c.home + "|" + c.cert + "|" + c.user);
    SetDmHome(c.home);
    auto files = resolveTlsFiles(c.cert, c.key, c.user);
    // On a failing row only the error text is compared, and the loop moves on before any path is
    // read.
    if (!c.error.empty()) {
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(files->certPath, c.want_cert);
    EXPECT_EQ(files->keyPath, c.want_key);
  }
}

class NewTlsTest : public DmHomeTest {
 protected:
  testsupport::TestPki pki_;

  // A prefix picks which key pair the echo server presents. "rogue" names one that the PKI's
  // ca.pem does not issue, and every config trusts that CA for client certificates.
  testsupport::TlsEchoServer::Config server(const std::string& prefix = "server") {
    return {pki_.path(prefix + "-cert.pem"), pki_.path(prefix + "-key.pem"), pki_.path("ca.pem")};
  }
  // EXPECT rather than ASSERT is used because the helper returns a value; on failure it hands back
  // nullptr, and each caller then stops with ASSERT_TRUE(tcp).
  std::unique_ptr<net::TcpConn> dial(int port) {
    auto conn = net::TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(port),
                                   {.timeout = 5s, .context = {}});
    EXPECT_TRUE(conn) << conn.error().text();
    if (!conn) return nullptr;
    (*conn)->SetDeadline(net::TcpConn::Clock::now() + 10s);
    return std::move(*conn);
  }
};

TEST_F(NewTlsTest, HandshakeWithClientFilesUnderDmHome) {
  const std::string home = pki_.path("dmhome");
  // The files go exactly where resolution looks for SYSDBA under this home, so the empty paths
  // passed below resolve to them.
  pki_.installClientFiles(home + "/bin/client_ssl/SYSDBA");
  SetDmHome(home);
  testsupport::TlsEchoServer srv(server());
  auto tcp = dial(srv.port());
  ASSERT_TRUE(tcp);
  auto tls =
      NewTLSFromTCP(*tcp, "", "", "SYSDBA", {.caFile = pki_.path("ca.pem"), .serverName = {}});
  ASSERT_TRUE(tls) << tls.error().text();
  const std::vector<std::uint8_t> hello{'d', 'm'};
  ASSERT_TRUE((*tls)->WriteAll(hello));
  std::vector<std::uint8_t> in(2);
  ASSERT_TRUE((*tls)->ReadFull(in));
  EXPECT_EQ(in, hello);
  // The echo server reports "client" as the peer name, which shows that the certificate found
  // under DM_HOME was the one presented.
  EXPECT_EQ(srv.lastClientName(), "client");
}

TEST_F(NewTlsTest, ServerIsVerifiedByDefault) {
  struct Case {
    const char* name;
    std::string server_prefix;
    TlsVerify verify;
    std::string error_part;
  };
  // Each row breaks one check. In the first, the certificate does not chain to the trusted CA. In
  // the second, the name asked for does not match the certificate. In the third, an empty
  // TlsVerify gives no CA file at all, so the private CA is unknown. Only a substring of the error
  // is compared.
  const Case cases[] = {
      {"untrusted server", "rogue", {pki_.path("ca.pem"), ""}, "unable to get local issuer"},
      {"wrong host name", "server", {pki_.path("ca.pem"), "dm.example.test"}, "hostname mismatch"},
      {"private CA without trust", "server", {}, "certificate verify failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TlsEchoServer srv(server(c.server_prefix));
    auto tcp = dial(srv.port());
    ASSERT_TRUE(tcp);
    auto tls = NewTLSFromTCP(*tcp, pki_.path("client-cert.pem"), pki_.path("client-key.pem"),
                             "SYSDBA", c.verify);
    ASSERT_FALSE(tls);
    EXPECT_NE(tls.error().text().find(c.error_part), std::string::npos) << tls.error().text();
  }
}

TEST_F(NewTlsTest, MissingPathsAndDmHomeFailBeforeTheHandshake) {
  SetDmHome("");
  testsupport::TlsEchoServer srv(server());
  auto tcp = dial(srv.port());
  ASSERT_TRUE(tcp);
  auto tls = NewTLSFromTCP(*tcp, "", "", "SYSDBA");
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().text(), "sslCertPath and sslKeyPath can not be empty!");
  // A handshake count of zero shows that the empty-path check fails before any bytes reach the
  // server.
  EXPECT_EQ(srv.handshakes(), 0);
}

}  // namespace
}  // namespace dm::security
