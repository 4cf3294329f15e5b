#pragma once
// Masks for the secrets an argument text may carry. A command registers the
// masks of the DSN kinds it knows at start-up (the DM DSN's, the MySQL
// DSN's); every piece of an argument it quotes back in an error or a usage
// listing goes through mask_secrets() first, so that a mistyped option
// holding a DSN never echoes its password.
//
// Registration happens before the command line is parsed, from one thread;
// reading is safe from any thread afterwards.

#include <string>
#include <string_view>

namespace cli {

using SecretMask = std::string (*)(std::string_view);

// Adds `mask` (once; adding the same function again does nothing).
void add_secret_mask(SecretMask mask);

// `text` passed through every registered mask in registration order.
std::string mask_secrets(std::string_view text);

// An argument as an error message quotes it: mask_secrets(), then on one
// line with its control characters escaped (see text_escape.h).
std::string quote_argument(std::string_view argument);

}  // namespace cli
