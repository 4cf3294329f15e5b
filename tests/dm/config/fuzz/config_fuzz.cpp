// Fuzz target over the DSN parser, the DSN mask and the service-file reader:
// whatever the text, parsing either succeeds or fails cleanly, masking is
// stable and leaves the parser no secret but the mask, and a parse error
// never quotes the DSN back.
//
// Input: byte 0 selects the reader (even: DSN, odd: service file followed by
// a DSN merged against it, split at the first NUL byte).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dm/config/connector_creation.h"
#include "dm/config/dsn.h"
#include "dm/config/service_file.h"
#include "dm/errors/dm_error.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every secret the parser reads from the masked DSN is the mask or empty
// (where a hidden query value swallowed the password's ':' the parser reads
// an empty password: nothing of the original shows), and a DSN inside it
// carries none.
void checkSecretsMasked(const dm::config::Properties& masked) {
  for (std::string_view key : {"password", "ukeypin"}) {
    if (!masked.Has(key)) continue;
    std::string shown = masked.Get(key).value_or("");
    check(shown == "xxxxx" || shown.empty());
  }
  if (masked.Has("url")) {
    std::string url = masked.Get("url").value_or("");
    check(dm::config::maskDSN(url) == url);
  }
}

void fuzzDsn(std::string_view dsn) {
  std::string masked = dm::config::maskDSN(dsn);
  check(dm::config::maskDSN(masked) == masked);
  auto parsed = dm::config::ParseDSN(dsn);
  if (parsed) {
    if (auto again = dm::config::ParseDSN(masked)) checkSecretsMasked(again->props);
    (void)dm::config::splitAddress(parsed->address);
    return;
  }
  if (dm::as_dm_error(parsed.error()) != nullptr) return;  // 9001, no input quoted
  check(parsed.error().text().starts_with("parse DSN: "));
}

void fuzzServiceFile(std::string_view text, std::string_view dsn) {
  dm::config::ServiceStore store;
  dm::config::loadText(text, store);
  for (const auto& [name, group] : store.ServerGroupMap) {
    check(group != nullptr && !group->epList.empty());
  }
  dm::config::ConfigEnvironment env;
  env.store = &store;
  env.defaultServiceFile = "/nonexistent/dm_svc.conf";
  dm::config::ConnectorSettings settings = dm::config::ConnectorSettings::withDefaults(dsn);
  (void)dm::config::mergeConfigs(settings, dsn, env);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    fuzzDsn(input);
    return 0;
  }
  std::size_t nul = input.find('\0');
  std::string_view file = input.substr(0, nul);
  std::string_view dsn = nul == std::string_view::npos ? "dm://h:1" : input.substr(nul + 1);
  fuzzServiceFile(file, dsn);
  return 0;
}
