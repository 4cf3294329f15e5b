/*
 * Keeps a process-wide list of mask functions, added without duplicates by pointer, and runs text
 * through them in order before quoting.
 */
#include "cli/secret_mask.h"

#include <algorithm>
#include <vector>

#include "sqldb/text_escape.h"

namespace cli {
namespace {

std::vector<SecretMask>& masks() {
  static std::vector<SecretMask> registered;
  return registered;
}

}  // namespace

void add_secret_mask(SecretMask mask) {
  auto& all = masks();
  if (std::find(all.begin(), all.end(), mask) == all.end()) all.push_back(mask);
}

std::string mask_secrets(std::string_view text) {
  std::string out(text);
  // Each mask receives the previous mask's output, so masks compose in registration order.
  for (SecretMask mask : masks()) out = mask(out);
  return out;
}

std::string quote_argument(std::string_view argument) {
  return sqldb::escape_controls(mask_secrets(argument), sqldb::LineFeeds::escape);
}

}  // namespace cli
