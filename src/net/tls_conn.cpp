/*
 * Runs a TLS client session over an already connected TcpConn using OpenSSL. Handshake builds a
 * context and a session from TlsClientConfig (trusted roots, an optional client certificate and
 * key, the name to verify). It plugs in a custom BIO whose callbacks read and write through the
 * TcpConn, then runs SSL_connect; only a finished handshake yields a TlsConn, which owns the Impl.
 * Read, ReadFull and WriteAll then call SSL_read_ex and SSL_write_ex, which reach the socket
 * through the same BIO. Before each SSL call the OpenSSL error queue and the BIO's recorded socket
 * error are cleared, so Impl::failure describes that call alone; both the TlsConn and the BIO
 * refer to the TcpConn, so it must outlive the TlsConn.
 */
#include "net/tls_conn.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <optional>

#include "net/openssl_error.h"

namespace net {
namespace {

// OpenSSL talks to the socket through this BIO so that every byte goes
// through TcpConn: its deadline, its cross-thread Close and its errors.
struct BioState {
  // Set by Handshake before the BIO is attached to the session; both callbacks dereference it.
  TcpConn* tcp = nullptr;
  // The last socket error a callback saw; reset before each SSL call and preferred by
  // Impl::failure over OpenSSL's own text.
  std::optional<sqldb::Error> io_error;
};

int bio_write_ex(BIO* bio, const char* data, size_t len, size_t* written) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  // The callbacks never set a retry flag, so a failed transfer ends the SSL call instead of asking
  // OpenSSL to try again.
  BIO_clear_retry_flags(bio);
  // WriteAll sends every byte or fails, so a success always reports the full length.
  auto result = state->tcp->WriteAll({reinterpret_cast<const std::uint8_t*>(data), len});
  if (!result) {
    state->io_error = result.error();
    return 0;
  }
  *written = len;
  return 1;
}

int bio_read_ex(BIO* bio, char* data, size_t len, size_t* read) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  // A single Read, which may return fewer bytes than asked for.
  auto result = state->tcp->Read({reinterpret_cast<std::uint8_t*>(data), len});
  if (!result) {
    state->io_error = result.error();
    return 0;
  }
  *read = *result;
  // A zero-byte read means end of stream; it returns 0 with no io_error recorded, so Impl::failure
  // falls back to OpenSSL's own report.
  return *result > 0 ? 1 : 0;
}

// Flush succeeds because bio_write_ex has already handed every byte to TcpConn; every other
// control command returns 0.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  // The data pointer is attached later by Handshake with BIO_set_data.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* tcp_bio_method() {
  // Built once on first use and shared by every connection; null when BIO_meth_new fails, which
  // Handshake checks.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "rowtally tcp");
    if (m == nullptr) return m;
    BIO_meth_set_write_ex(m, bio_write_ex);
    BIO_meth_set_read_ex(m, bio_read_ex);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// Keys protected by a pass phrase fail to load instead of prompting on the
// terminal.
int no_pass_phrase(char*, int, int, void*) { return 0; }

bool is_ip_literal(const std::string& name) {
  // Large enough for either address form; only the result of inet_pton is used.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

// Owns the context and the session; SSL_free also frees the BIO given to SSL_set_bio, and both
// free calls accept null, so an Impl dropped partway through Handshake releases whatever it holds.
struct TlsConn::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BioState bio_state;

  ~Impl() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }

  // The error of a failed SSL call: a socket failure seen by the BIO wins,
  // since OpenSSL only knows that the transport broke.
  sqldb::Error failure(int rc, const char* what) {
    // SSL_get_error consults the error queue, so it runs before anything clears it.
    int reason = SSL_get_error(ssl, rc);
    if (bio_state.io_error) {
      ERR_clear_error();
      return *bio_state.io_error;
    }
    // A transport failure with an empty queue and no recorded socket error is reported as an end
    // of stream the protocol did not expect.
    if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return sqldb::Error(std::string("tls: ") + what + ": unexpected EOF");
    }
    return sqldb::Error(openssl_error_text(std::string("tls: ") + what));
  }
};

sqldb::Result<std::unique_ptr<TlsConn>> TlsConn::Handshake(TcpConn& tcp,
                                                           const TlsClientConfig& config) {
  // Drops errors left by earlier OpenSSL calls on this thread so they are not read as this
  // handshake's.
  ERR_clear_error();
  auto impl = std::make_unique<Impl>();
  impl->ctx = SSL_CTX_new(TLS_client_method());
  if (impl->ctx == nullptr) return sqldb::fail(sqldb::Error(openssl_error_text("tls: context")));
  SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
  // With no callback, a chain that does not verify makes SSL_connect fail.
  SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_passwd_cb(impl->ctx, no_pass_phrase);

  // An empty ca_file means the system's default roots; otherwise only the given file is trusted.
  int roots = config.ca_file.empty()
                  ? SSL_CTX_set_default_verify_paths(impl->ctx)
                  : SSL_CTX_load_verify_locations(impl->ctx, config.ca_file.c_str(), nullptr);
  if (roots != 1) {
    return sqldb::fail(
        sqldb::Error(openssl_error_text("tls: load trusted roots " + config.ca_file)));
  }
  // Giving only one of cert_file and key_file still tries to load both, and the empty path fails
  // to load.
  if (!config.cert_file.empty() || !config.key_file.empty()) {
    if (SSL_CTX_use_certificate_chain_file(impl->ctx, config.cert_file.c_str()) != 1) {
      return sqldb::fail(
          sqldb::Error(openssl_error_text("tls: load certificate " + config.cert_file)));
    }
    if (SSL_CTX_use_PrivateKey_file(impl->ctx, config.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      return sqldb::fail(
          sqldb::Error(openssl_error_text("tls: load private key " + config.key_file)));
    }
    if (SSL_CTX_check_private_key(impl->ctx) != 1) {
      return sqldb::fail(
          sqldb::Error(openssl_error_text("tls: private key does not match certificate")));
    }
  }

  const std::string name = config.server_name.empty() ? tcp.host() : config.server_name;
  // Without a name the certificate could not be matched to anything.
  if (name.empty()) return sqldb::fail(sqldb::Error("tls: no server name to verify"));

  impl->ssl = SSL_new(impl->ctx);
  if (impl->ssl == nullptr) return sqldb::fail(sqldb::Error(openssl_error_text("tls: session")));
  X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
  // A wildcard must be a whole left-most label, not part of one.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP literal is checked against the certificate's IP addresses and sent with no SNI; a host
  // name gets both the name check and SNI.
  bool named = is_ip_literal(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                                   : SSL_set1_host(impl->ssl, name.c_str()) == 1 &&
                                         SSL_set_tlsext_host_name(impl->ssl, name.c_str()) == 1;
  if (!named) return sqldb::fail(sqldb::Error(openssl_error_text("tls: server name " + name)));

  const BIO_METHOD* method = tcp_bio_method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio == nullptr) return sqldb::fail(sqldb::Error(openssl_error_text("tls: bio")));
  // impl is heap-allocated and later moved into the TlsConn by pointer, so this address into it
  // stays valid for the session's life.
  impl->bio_state.tcp = &tcp;
  BIO_set_data(bio, &impl->bio_state);
  // The one BIO serves both directions and the session takes ownership of it.
  SSL_set_bio(impl->ssl, bio, bio);

  int rc = SSL_connect(impl->ssl);
  if (rc != 1) {
    // A failed certificate check gets its own reason text instead of the generic queue text.
    long verify = SSL_get_verify_result(impl->ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return sqldb::fail(sqldb::Error(std::string("tls: handshake: certificate verify failed: ") +
                                      X509_verify_cert_error_string(verify)));
    }
    return sqldb::fail(impl->failure(rc, "handshake"));
  }
  return std::unique_ptr<TlsConn>(new TlsConn(tcp, std::move(impl)));
}

TlsConn::TlsConn(TcpConn& tcp, std::unique_ptr<Impl> impl) : tcp_(tcp), impl_(std::move(impl)) {}

TlsConn::~TlsConn() = default;

std::string TlsConn::version() const { return SSL_get_version(impl_->ssl); }

sqldb::Result<std::size_t> TlsConn::Read(std::span<std::uint8_t> buffer) {
  // Returns 0 at once, without an SSL call.
  if (buffer.empty()) return std::size_t{0};
  ERR_clear_error();
  impl_->bio_state.io_error.reset();
  std::size_t n = 0;
  int rc = SSL_read_ex(impl_->ssl, buffer.data(), buffer.size(), &n);
  if (rc == 1) return n;
  // The peer closed the session with a closure alert; reported as a read of zero bytes.
  if (SSL_get_error(impl_->ssl, rc) == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
  return sqldb::fail(impl_->failure(rc, "read"));
}

// Example: with a 10-byte buffer, Read giving 4 and then 0 fails with "unexpected EOF"; a 0 on the
// first Read fails with "EOF".
sqldb::Result<void> TlsConn::ReadFull(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    SQLDB_ASSIGN_OR_RETURN(std::size_t n, Read(buffer.subspan(done)));
    if (n == 0) return sqldb::fail(sqldb::Error(done == 0 ? "EOF" : "unexpected EOF"));
    done += n;
  }
  return sqldb::ok();
}

sqldb::Result<void> TlsConn::WriteAll(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  // Loops on the byte count SSL_write_ex reports, clearing errors before each call as Read does.
  while (done < data.size()) {
    ERR_clear_error();
    impl_->bio_state.io_error.reset();
    std::size_t n = 0;
    int rc = SSL_write_ex(impl_->ssl, data.data() + done, data.size() - done, &n);
    if (rc != 1) return sqldb::fail(impl_->failure(rc, "write"));
    done += n;
  }
  return sqldb::ok();
}

}  // namespace net
