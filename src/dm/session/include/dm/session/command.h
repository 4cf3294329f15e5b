#pragma once
// Command codes of the DM client/server protocol: the signed 16-bit value at
// offset 4 of every frame header. A response carries the code of its request.

#include <cstdint>

namespace dm::session {

inline constexpr std::int16_t CMD_LOGIN = 1;
inline constexpr std::int16_t CMD_ALLOC_STMT = 3;
inline constexpr std::int16_t CMD_FREE_STMT = 4;
inline constexpr std::int16_t CMD_PREPARE = 5;
inline constexpr std::int16_t CMD_EXECUTE = 6;
inline constexpr std::int16_t CMD_FETCH = 7;
inline constexpr std::int16_t CMD_ROLLBACK = 9;
inline constexpr std::int16_t CMD_EXECUTE2 = 13;
inline constexpr std::int16_t CMD_PUT_DATA = 14;
inline constexpr std::int16_t CMD_LOB_LENGTH = 29;
inline constexpr std::int16_t CMD_LOB_READ = 32;
inline constexpr std::int16_t CMD_MORE_RESULTS = 44;
inline constexpr std::int16_t CMD_PRE_EXEC = 90;
inline constexpr std::int16_t CMD_EXECUTE_OPT = 91;
inline constexpr std::int16_t CMD_STARTUP = 200;

}  // namespace dm::session
