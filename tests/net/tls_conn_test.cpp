/*
 * Tests TlsConn::Handshake over a TcpConn against TlsEchoServer, using one TestPki shared by the
 * whole suite. Each test starts its own server and dials it with a 10-second deadline. The cases
 * cover mutual TLS with echoed data, matching the server name, rejecting an untrusted server
 * certificate, and failing on bad client files. Two more cover Close from another thread and show
 * that dropping the TLS layer leaves the TCP socket open.
 */
#include "net/tls_conn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "net/loopback_server.h"
#include "net/test_pki.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testsupport::TestPki;
using testsupport::TlsEchoServer;

class TlsConnTest : public ::testing::Test {
 protected:
  // The PKI is generated once per suite, not per test, and deleted in TearDownTestSuite.
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  // Every server requires a client certificate that chains to ca.pem; the "rogue" prefix swaps in
  // the rogue certificate and key.
  static TlsEchoServer::Config serverConfig(const std::string& prefix = "server") {
    return {pki_->path(prefix + "-cert.pem"), pki_->path(prefix + "-key.pem"),
            pki_->path("ca.pem")};
  }

  TlsClientConfig clientConfig() const {
    // The client presents the CA-signed client certificate and trusts only ca.pem; the third field
    // is left empty.
    return {pki_->path("client-cert.pem"), pki_->path("client-key.pem"), "", pki_->path("ca.pem")};
  }

  std::unique_ptr<TcpConn> dial(const TlsEchoServer& server) {
    auto conn = TcpConn::Dial("127.0.0.1", static_cast<std::uint16_t>(server.port()),
                              {.timeout = 5s, .context = {}});
    EXPECT_TRUE(conn) << conn.error().text();
    if (!conn) return nullptr;
    (*conn)->SetDeadline(TcpConn::Clock::now() + 10s);  // bound every test
    return std::move(*conn);
  }

  static TestPki* pki_;
};

TestPki* TlsConnTest::pki_ = nullptr;

TEST_F(TlsConnTest, HandshakePresentsClientCertificateAndCarriesData) {
  TlsEchoServer server(serverConfig());
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  auto tls = TlsConn::Handshake(*tcp, clientConfig());
  ASSERT_TRUE(tls) << tls.error().text();
  EXPECT_EQ((*tls)->version().rfind("TLSv1.", 0), 0u);

  // 70000 bytes is more than one TLS record can hold and more than the server's 4096-byte buffer,
  // so the data crosses several records and several echo rounds before ReadFull has it all.
  std::vector<std::uint8_t> out(70000);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE((*tls)->WriteAll(out));
  std::vector<std::uint8_t> in(out.size());
  ASSERT_TRUE((*tls)->ReadFull(in));
  EXPECT_TRUE(in == out);
  // The server recorded CN "client", so the client certificate was sent.
  EXPECT_EQ(server.lastClientName(), "client");
}

TEST_F(TlsConnTest, ServerNameMustMatchTheCertificate) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The certificate names localhost and 127.0.0.1.
  for (const Case& c :
       {Case{"", true}, Case{"localhost", true}, Case{"127.0.0.1", true},
        Case{"db.example.test", false}, Case{"127.0.0.2", false}, Case{"host.localhost", false}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server and connection, because a failed handshake leaves its
    // connection unusable.
    TlsEchoServer server(serverConfig());
    auto tcp = dial(server);
    ASSERT_TRUE(tcp);
    TlsClientConfig config = clientConfig();
    config.server_name = c.name;
    auto tls = TlsConn::Handshake(*tcp, config);
    if (c.accepted) {
      EXPECT_TRUE(tls) << tls.error().text();
      continue;
    }
    ASSERT_FALSE(tls);
    EXPECT_NE(tls.error().text().find("certificate verify failed"), std::string::npos)
        << tls.error().text();
    EXPECT_NE(tls.error().text().find("mismatch"), std::string::npos) << tls.error().text();
  }
}

TEST_F(TlsConnTest, UntrustedServerCertificateIsRejected) {
  TlsEchoServer server(serverConfig("rogue"));
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  auto tls = TlsConn::Handshake(*tcp, clientConfig());
  ASSERT_FALSE(tls);
  // A handshake the client aborts is never counted by the server.
  EXPECT_EQ(tls.error().text(),
            "tls: handshake: certificate verify failed: unable to get local issuer certificate");
  EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(TlsConnTest, SystemRootsDoNotTrustAPrivateCa) {
  TlsEchoServer server(serverConfig());
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  TlsClientConfig config = clientConfig();
  // With ca_file cleared, only the system roots are trusted, and they do not include the private
  // test CA.
  config.ca_file.clear();
  auto tls = TlsConn::Handshake(*tcp, config);
  ASSERT_FALSE(tls);
  EXPECT_NE(tls.error().text().find("certificate verify failed"), std::string::npos)
      << tls.error().text();
}

TEST_F(TlsConnTest, UnreadableClientFilesFailBeforeConnecting) {
  TlsEchoServer server(serverConfig());
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  TlsClientConfig config = clientConfig();
  config.cert_file = pki_->path("missing.pem");
  auto tls = TlsConn::Handshake(*tcp, config);
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().text().rfind("tls: load certificate " + config.cert_file + ": ", 0), 0u)
      << tls.error().text();

  config = clientConfig();
  config.key_file = pki_->path("server-key.pem");  // not the certificate's key
  // The same TCP connection is reused for this second attempt.
  tls = TlsConn::Handshake(*tcp, config);
  ASSERT_FALSE(tls);
  EXPECT_NE(tls.error().text().find("tls: "), std::string::npos);
  // Neither bad configuration let a handshake complete on the server.
  EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(TlsConnTest, CloseFromAnotherThreadUnblocksTlsRead) {
  TlsEchoServer server(serverConfig());
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  auto tls = TlsConn::Handshake(*tcp, clientConfig());
  ASSERT_TRUE(tls) << tls.error().text();
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> in(8);
    return (*tls)->Read(in);
  });
  ASSERT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  // This closes the underlying TcpConn, not the TLS layer; the blocked TLS read must end with the
  // TCP error.
  ASSERT_TRUE(tcp->Close());
  ASSERT_EQ(reader.wait_for(3s), std::future_status::ready);
  auto r = reader.get();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("use of closed network connection"), std::string::npos)
      << r.error().text();
}

TEST_F(TlsConnTest, DroppingTheTlsLayerLeavesThePlainSocketOpen) {
  TlsEchoServer server(serverConfig());
  auto tcp = dial(server);
  ASSERT_TRUE(tcp);
  {
    auto tls = TlsConn::Handshake(*tcp, clientConfig());
    ASSERT_TRUE(tls) << tls.error().text();
  }
  // Destroying the TlsConn does not close the TcpConn it ran over.
  EXPECT_FALSE(tcp->closed());
  // The socket still works: the TLS server reads our plain bytes as a
  // broken record and hangs up, which we observe as end of stream.
  std::vector<std::uint8_t> junk(16, 0x41);
  ASSERT_TRUE(tcp->WriteAll(junk));
  std::vector<std::uint8_t> in(1024);
  auto r = tcp->Read(in);
  ASSERT_TRUE(r) << r.error().text();
}

}  // namespace
}  // namespace net
