#pragma once
// A throw-away PKI for TLS tests, generated with the OpenSSL API into a
// temporary directory that is removed with the object:
//   ca.pem                      trusted root
//   server-cert.pem/-key.pem    signed by ca, names localhost and 127.0.0.1
//   client-cert.pem/-key.pem    signed by ca, CN "client"
//   rogue-ca.pem                an unrelated root
//   rogue-cert.pem/-key.pem     signed by rogue-ca, same names as the server

#include <string>

namespace testsupport {

class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& file) const { return dir_ + "/" + file; }
  // Copies the client certificate and key under `dir` as client-cert.pem and
  // client-key.pem (creating the directories).
  void installClientFiles(const std::string& dir) const;

 private:
  std::string dir_;
};

}  // namespace testsupport
