/*
 * Pops every pending OpenSSL error code with ERR_get_error, formats each into a 256-byte buffer
 * and joins them after the prefix, leaving the queue empty.
 */
#include "net/openssl_error.h"

#include <openssl/err.h>

namespace net {

std::string openssl_error_text(std::string_view what) {
  std::string text(what);
  text += ": ";
  bool first = true;
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!first) text += "; ";
    text += buf;
    first = false;
  }
  if (first) text += "unknown error";
  return text;
}

}  // namespace net
