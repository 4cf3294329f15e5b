#pragma once
// The error a DM server reports: a negative return code and its message.
//
// dmsim answers every failed request with one of these; the codes follow the
// DM server's own numbering so that a client sees the codes it would see
// against a real server.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace dmserver {

struct ServerError {
  std::int32_t code = 0;
  std::string text;
};

template <typename T>
using SimResult = std::expected<T, ServerError>;

inline std::unexpected<ServerError> server_fail(std::int32_t code, std::string text) {
  return std::unexpected<ServerError>(ServerError{code, std::move(text)});
}

// Return codes dmsim uses.
namespace errc {
inline constexpr std::int32_t kSyntax = -2007;            // syntax error
inline constexpr std::int32_t kInvalidTable = -2106;      // no such table or view
inline constexpr std::int32_t kInvalidColumn = -2111;     // no such column
inline constexpr std::int32_t kInvalidSchema = -2103;     // no such schema
inline constexpr std::int32_t kObjectExists = -2124;      // object already exists
inline constexpr std::int32_t kUniqueViolation = -6602;   // unique constraint violated
inline constexpr std::int32_t kNotNullViolation = -6609;  // NULL into a NOT NULL column
inline constexpr std::int32_t kConstraint = -6604;        // other constraint
inline constexpr std::int32_t kParamCount = -6803;        // wrong number of bound values
inline constexpr std::int32_t kUnsupportedType = -6806;   // a value type dmsim cannot take
inline constexpr std::int32_t kInvalidHandle = -6018;     // unknown statement handle
inline constexpr std::int32_t kBadMessage = -6001;        // malformed request
inline constexpr std::int32_t kLoginFailed = -2501;       // wrong user name or password
inline constexpr std::int32_t kLoginRefused = -2504;      // logins refused
inline constexpr std::int32_t kGeneral = -2000;           // any other failure of the store
}  // namespace errc

}  // namespace dmserver
