/*
 * A plain aggregate whose default member initializers are the starting values, so assigning a
 * default-constructed SessionValues puts every field back in one step. It has no methods, and each
 * field is read and written directly by its users.
 */
#pragma once
// The session values a connection receives at login, with the values a fresh
// connection starts from (and a re-established one is reset to).

#include <cstdint>
#include <string>

namespace dm {

// Every field has an initializer, so no constructor is needed. The declared widths (int8, int16,
// int32 and int64) bound what each field can hold when login values are stored into it.
struct SessionValues {
  std::string serverEncoding = "GB18030";
  std::int32_t GlobalServerSeries = 0;
  std::string ServerVersion;
  bool Malini2 = true;
  bool Execute2 = true;
  bool LobEmptyCompOrcl = false;
  std::int32_t IsoLevel = -1;
  bool ReadOnly = false;
  bool NewLobFlag = true;
  std::int32_t sslEncrypt = 0;
  std::int32_t MaxRowSize = 0;
  bool DDLAutoCommit = false;
  bool BackslashEscape = false;
  std::int32_t SvrStat = -1;
  std::int32_t SvrMode = -1;
  bool ConstParaOpt = false;
  std::int16_t DbTimezone = 0;
  std::int16_t LifeTimeRemainder = 0;
  std::string InstanceName;
  std::string Schema;
  std::string LastLoginIP;
  std::string LastLoginTime;
  std::int32_t FailedAttempts = 0;
  std::int32_t LoginWarningID = 0;
  std::int32_t GraceTimeRemainder = 0;
  std::string Guid;
  std::string DbName;
  std::string StandbyHost;
  std::int32_t StandbyPort = 0;
  std::int32_t StandbyCount = 0;
  std::int64_t SessionID = 0;
  std::int8_t OracleDateLanguage = 0;
  std::string FormatDate;
  std::string FormatTimestamp;
  std::string FormatTimestampTZ;
  std::string FormatTime;
  std::string FormatTimeTZ;
  bool Local = false;
  std::int32_t MsgVersion = 8;
  std::int32_t TrxStatus = 0;
  bool dscControl = false;
};

}  // namespace dm
