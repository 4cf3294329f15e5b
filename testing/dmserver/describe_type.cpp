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

}  // namespace

bool is_describe_type_call(std::string_view sql) {
  // Blanks can go before comparing: none of them separates two words here.
  const std::string s = squeezed(sql);
  return s == "BEGIN?=SF_DESCRIBE_TYPE(?);END;" || s == "BEGIN?=SF_DESCRIBE_TYPE(?);END";
}

std::vector<dm::session::ServerParamDesc> describe_type_params() {
  auto param = [](std::int32_t type, std::int32_t prec, std::int8_t io) {
    dm::session::ServerParamDesc d;
    d.colType = type;
    d.prec = prec;
    d.nullable = true;
    d.typeFlag = 1;  // fixed by the server
    d.ioType = io;
    return d;
  };
  return {param(t::BLOB, 0x7FFFFFFF, t::IO_OUT), param(t::VARCHAR, 8188, t::IO_IN)};
}

SimResult<std::string> describe_type(std::string_view name) {
  // find_user_type ignores case and surrounding blanks.
  std::optional<UserType> type = find_user_type(name);
  if (!type) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) type = find_user_type(name.substr(dot + 1));
  }
  if (!type) return server_fail(errc::kInvalidTable, "无效的对象名[" + std::string(name) + "]");
  return type->description;
}

}  // namespace dmserver
