#include "dmserver/describe_type.h"

#include <cctype>

#include "dm/types/descriptor.h"
#include "dm/types/type_code.h"
#include "dmserver/user_types.h"

namespace dmserver {
namespace {

namespace t = dm::types;

// The text without white space, in upper case.
std::string squeezed(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_describe_type_call(std::string_view sql) {
  // BEGIN needs a blank after it only when a letter follows; the marker does not.
  const std::string s = squeezed(sql);
  return s == "BEGIN?=SF_DESCRIBE_TYPE(?);END;" || s == "BEGIN?=SF_DESCRIBE_TYPE(?);END";
}

std::vector<dm::session::ServerParamDesc> describe_type_params() {
  std::vector<dm::session::ServerParamDesc> out(2);
  dm::session::ServerParamDesc& result = out[0];
  result.colType = t::BLOB;
  result.prec = 0x7FFFFFFF;
  result.nullable = true;
  result.typeFlag = 1;
  result.ioType = t::IO_OUT;
  dm::session::ServerParamDesc& name = out[1];
  name.colType = t::VARCHAR;
  name.prec = 8188;
  name.nullable = true;
  name.typeFlag = 1;
  name.ioType = t::IO_IN;
  return out;
}

SimResult<std::string> describe_type(std::string_view name) {
  const std::string_view given = trim(name);
  std::optional<UserType> type = find_user_type(given);
  if (!type) {
    const std::size_t dot = given.rfind('.');
    if (dot != std::string_view::npos) type = find_user_type(given.substr(dot + 1));
  }
  if (!type) return server_fail(errc::kInvalidTable, "无效的对象名[" + std::string(given) + "]");
  return type->description;
}

}  // namespace dmserver
