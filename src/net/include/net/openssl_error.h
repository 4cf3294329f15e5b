#pragma once
// Text of the calling thread's OpenSSL error queue.

#include <string>
#include <string_view>

namespace net {

// Drains the thread's OpenSSL error queue into "what: reason; reason...".
// When the queue is empty the text is "what: unknown error".
std::string openssl_error_text(std::string_view what);

}  // namespace net
