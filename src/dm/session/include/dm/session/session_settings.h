#pragma once
// What a session needs from its connector and connection (SessionSettings)
// and what the startup and login responses set (SessionFacts).
//
// Access knows nothing of DmConnector or DmConnection: the connection copies
// the settings in before connecting, and the login fills the connection's
// own session values (which are SessionFacts) in place. Facts named after
// connector properties (compress, compressID, isBdtaRS, newClientType,
// caseSensitive, bufPrefetch) replace those properties for that session
// only. The defaults are what a session reports before it has logged in.

#include <cstdint>
#include <optional>
#include <string>

namespace dm::session {

struct SessionSettings {
  // Dialing.
  std::string host = "127.0.0.1";
  std::int32_t port = 5236;
  std::int64_t socketTimeout = 0;  // seconds, 0: no bound of the driver's own

  // Startup.
  std::int32_t compress = 0;
  std::uint8_t compressID = 0;
  bool loginEncrypt = true;
  bool isBdtaRS = false;
  std::string loginCertificate;
  std::string uKeyName;
  std::string charCode;         // empty: the server's encoding is used
  std::int16_t MsgVersion = 8;  // the connection's current message version

  // TLS and cipher.
  std::string sslCertPath;
  std::string sslKeyPath;
  std::string sslCaFile;  // roots the server certificate must chain to; empty: the system's
  std::string cipherPath;

  // Login.
  std::string user;
  std::string password;  // never logged; dropped from error texts
  std::string appName;
  std::string osName = "linux";
  std::optional<std::string> hostName;  // none: this host's name
  std::int32_t IsoLevel = -1;
  std::int32_t Locale = 0;  // 0 Simplified Chinese, 1 English, 2 Traditional Chinese
  bool ReadOnly = false;
  std::int16_t localTimezone = 0;  // minutes
  std::int32_t sessionTimeout = 0;
  bool mppLocal = false;
  bool rwSeparate = false;
  bool NewLobFlag = true;
  std::uint8_t osAuthType = 0;
  bool rwStandby = false;
  std::int64_t bufPrefetch = 0;  // the login fills it only while it is 0
};

struct SessionFacts {
  // Startup response.
  std::int32_t sslEncrypt = 0;
  std::int32_t GlobalServerSeries = 0;
  std::string serverEncoding = "GB18030";
  std::int32_t compress = 0;    // replaces the connector's compress
  bool isBdtaRS = false;        // replaces the connector's isBdtaRS
  std::uint8_t compressID = 0;  // replaces the connector's compressID
  bool newClientType = false;   // replaces the connector's newClientType
  std::int32_t MsgVersion = 8;
  std::string ServerVersion;
  bool Malini2 = true;
  bool Execute2 = true;
  bool LobEmptyCompOrcl = false;
  std::string uKeyRandom;

  // Login response.
  std::int32_t MaxRowSize = 0;
  bool DDLAutoCommit = false;
  std::int32_t IsoLevel = -1;
  bool caseSensitive = true;  // replaces the connector's caseSensitive
  bool BackslashEscape = false;
  std::int32_t SvrMode = -1;  // -1: not known yet
  std::int32_t SvrStat = -1;
  bool ConstParaOpt = false;
  std::int16_t DbTimezone = 0;
  bool NewLobFlag = true;
  std::int64_t bufPrefetch = 0;  // replaces the connector's bufPrefetch
  std::int16_t LifeTimeRemainder = 0;
  bool dscControl = false;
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
  std::int64_t SessionID = -1;
  std::string FormatDate;
  std::string FormatTime;
  std::string FormatTimestamp;
  std::string FormatTimestampTZ;
  std::string FormatTimeTZ;

  // The encoding texts travel in: charCode when set, else serverEncoding.
  std::string session_encoding(const SessionSettings& s) const {
    return s.charCode.empty() ? serverEncoding : s.charCode;
  }
};

}  // namespace dm::session
