#pragma once
// dmsim as a member of a cluster.
//
// Several dmsim processes form a cluster by naming one description file
// (--cluster FILE) and each its own line in it (--member NAME). One line per
// member, blank lines and "#" comments ignored:
//
//   NAME ROLE HOST PORT STATUS      e.g.  DM1 primary 127.0.0.1 5236 open
//
// ROLE is primary, standby or normal; STATUS open, mount or suspend. The
// file is read afresh at every login and every statement, so whoever runs
// the cluster fails it over by rewriting the file (a standby becomes the
// primary) – the members never talk to one another.
//
// What a member takes from the file: the mode and status it reports at
// login; whether it refuses writes (a standby does); and the rows of the
// cluster's catalogue views, kept as tables of an in-memory database
// attached as SYS to each session's store connection and refilled before
// every statement that names a V$ view:
//   V$DSC_EP_INFO (EP_SEQNO, EP_NAME, EP_STATUS 'OK' for an open member)
//   V$DM_MAL_INI (MAL_INST_NAME, MAL_HOST, MAL_INST_HOST, MAL_INST_PORT,
//                 INST_NAME, INST_IP, INST_PORT)
//   V$DCR_GROUP (GROUP_NAME, GROUP_TYPE 'DB'), V$DCR_EP (GROUP_NAME,
//                 EP_NAME, EP_PORT)
//   V$ARCH_STATUS (ARCH_DEST, ARCH_TYPE 'REALTIME', ARCH_STATUS): on the
//                 primary, one row per standby, 'VALID' when it is open
//   V$MAL_LINK_STATUS (CTL_LINK_STATUS, DATA_LINK_STATUS, both 'CONNECTED')
//
// All members of one cluster are meant to share one store (--data DIR):
// a write that the primary reported done is there on every member, as
// with synchronous archiving, so a failover loses nothing and the row
// counts of a drill can be read from any member.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_config.h"
#include "server_error.h"
#include "sql_text.h"

struct sqlite3;

namespace dmserver {

struct ClusterMember {
  std::string name;
  std::int16_t mode = 0;  // 0 normal, 1 primary, 2 standby
  std::string host;
  int port = 0;
  std::int16_t status = 4;  // 3 mount, 4 open, 5 suspend
};

// The members in file order; a malformed line is an error naming it.
SimResult<std::vector<ClusterMember>> parse_cluster(std::string_view text);
SimResult<std::vector<ClusterMember>> read_cluster(const std::string& path);

// Whether statements of this kind change data or definitions.
bool is_write(StatementKind kind);

// The server's refusal of a write on a read-only server or session.
ServerError read_only_error();

// Whether the text names a V$ catalogue view.
bool names_cluster_view(std::string_view sql);

// Attaches SYS to `db` when needed and fills its V$ tables from `members`
// as seen by member `self`.
SimResult<void> refresh_cluster_views(sqlite3* db, const std::vector<ClusterMember>& members,
                                      const std::string& self);

// The mode and status this server reports now: its line of the cluster
// description, else (no cluster, or the line is missing or unreadable) its
// --mode and --status.
struct MemberState {
  std::int16_t mode = 0;
  std::int16_t status = 4;
};
MemberState member_state(const ServerConfig& config);

// The refusal of a statement of `kind` on this server now: writes fail on a
// standby member and in a session made read-only.
std::optional<ServerError> refuse_statement(const ServerConfig& config, StatementKind kind,
                                            bool session_read_only);

// For "SP_SET_SESSION_READONLY(n)" (any case, blanks allowed): whether n is
// not 0; nullopt for every other text.
std::optional<bool> session_readonly_call(std::string_view sql);

// The prepare hook of a cluster member (Engine::set_prepare_hook).
SimResult<void> cluster_prepare_hook(const ServerConfig& config, sqlite3* db,
                                     std::string_view dm_sql);

}  // namespace dmserver
