/*
 * Builds the test PKI when a TestPki is constructed. issue makes a P-256 key and a certificate
 * signed either by that same key (a root) or by a given issuer. write saves the certificate and,
 * optionally, the key as PEM, and release frees both. The constructor makes a unique temporary
 * directory and issues each root before the leaves it signs. It then writes every file and frees
 * all the objects; the destructor removes the directory. Any failed OpenSSL or file step throws
 * through check.
 */
#include "net/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {
namespace {

// Turns a failed step into a runtime_error prefixed "test PKI: ".
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so extension values must be literal text, not
  // references to config sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // -1 appends the extension at the end; the certificate keeps its own copy, so ext is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

struct Issued {
  EVP_PKEY* key;
  X509* cert;
};

// issuer == nullptr: self-signed root.
Issued issue(const char* cn, const Issued* issuer, const char* san) {
  // A process-wide counter gives every certificate a distinct serial: 1 to 5 in one constructor,
  // and a second TestPki continues from 6.
  static long serial = 1;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  X509* cert = X509_new();
  // The value 2 means X.509 version 3, which the extensions added below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago, which tolerates small clock differences, until 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // A root is its own issuer: its issuer name is its own subject, and it is signed with its own
  // key below.
  X509* issuer_cert = issuer ? issuer->cert : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
  if (issuer == nullptr) {
    add_ext(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Leaf certificates are marked CA:FALSE so they cannot sign others.
    add_ext(cert, issuer_cert, NID_basic_constraints, "CA:FALSE");
  }
  add_ext(cert, issuer_cert, NID_subject_key_identifier, "hash");
  // Only the server-type certificates carry a subjectAltName, which hostname checks compare
  // against.
  if (san != nullptr) add_ext(cert, issuer_cert, NID_subject_alt_name, san);
  check(X509_sign(cert, issuer ? issuer->key : key, EVP_sha256()) > 0, "sign");
  return {key, cert};
}

void write(const std::string& path, const Issued& item, const std::string& key_path) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr && PEM_write_X509(f, item.cert) == 1, "write cert");
  std::fclose(f);
  // An empty key path writes the certificate alone, as for the two roots.
  if (key_path.empty()) return;
  f = std::fopen(key_path.c_str(), "w");
  check(
      f != nullptr && PEM_write_PrivateKey(f, item.key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "write key");
  std::fclose(f);
}

void release(Issued& item) {
  X509_free(item.cert);
  EVP_PKEY_free(item.key);
}

}  // namespace

TestPki::TestPki() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rowtally-pki-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in tmpl in place with a unique name.
  check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
  dir_ = tmpl;

  const char* names = "DNS:localhost,IP:127.0.0.1";
  Issued ca = issue("rowtally test CA", nullptr, nullptr);
  Issued server = issue("localhost", &ca, names);
  Issued client = issue("client", &ca, nullptr);
  Issued rogue_ca = issue("rogue CA", nullptr, nullptr);
  // The rogue certificate carries the server's names, so only its chain of trust differs from the
  // real server certificate.
  Issued rogue = issue("localhost", &rogue_ca, names);
  write(path("ca.pem"), ca, "");
  write(path("server-cert.pem"), server, path("server-key.pem"));
  write(path("client-cert.pem"), client, path("client-key.pem"));
  write(path("rogue-ca.pem"), rogue_ca, "");
  write(path("rogue-cert.pem"), rogue, path("rogue-key.pem"));
  for (Issued* item : {&ca, &server, &client, &rogue_ca, &rogue}) release(*item);
}

TestPki::~TestPki() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if the removal fails.
  std::filesystem::remove_all(dir_, ec);
}

void TestPki::installClientFiles(const std::string& dir) const {
  // Existing copies under dir are overwritten.
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(path("client-cert.pem"), dir + "/client-cert.pem",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(path("client-key.pem"), dir + "/client-key.pem",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testsupport
