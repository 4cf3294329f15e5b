/*
 * Reads the cluster description and applies it to this server. parse_cluster turns its lines into
 * members. member_state and refuse_statement derive the mode reported and which writes fail.
 * cluster_prepare_hook refills the SYS tables behind the V$ views before any statement that names
 * one. The file is read afresh on each of these calls, so nothing is cached between statements,
 * while the SYS database is attached once per connection and its tables emptied and refilled each
 * time.
 */
#include "cluster.h"

#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace dmserver {
namespace {

// dmsim's code for a write refused by a read-only server or session.
constexpr std::int32_t kReadOnly = -817;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs every statement in `sql`, stopping at the first error, and reports SQLite's message under a
// cluster views prefix.
SimResult<void> run(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return {};
  std::string msg = err != nullptr ? err : "cluster view failure";
  sqlite3_free(err);
  return server_fail(errc::kGeneral, "cluster views: " + msg);
}

bool has_sys(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &st, nullptr) != SQLITE_OK) return false;
  bool found = false;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (name != nullptr && std::string_view(name) == "SYS") found = true;
  }
  sqlite3_finalize(st);
  return found;
}

const char* kTables[] = {
    "CREATE TABLE SYS.\"V$DSC_EP_INFO\" (EP_SEQNO INTEGER, EP_NAME VARCHAR, EP_STATUS VARCHAR)",
    "CREATE TABLE SYS.\"V$DM_MAL_INI\" (MAL_INST_NAME VARCHAR, MAL_HOST VARCHAR, "
    "MAL_INST_HOST VARCHAR, MAL_INST_PORT INTEGER, INST_NAME VARCHAR, INST_IP VARCHAR, "
    "INST_PORT INTEGER)",
    "CREATE TABLE SYS.\"V$DCR_GROUP\" (GROUP_NAME VARCHAR, GROUP_TYPE VARCHAR)",
    "CREATE TABLE SYS.\"V$DCR_EP\" (GROUP_NAME VARCHAR, EP_NAME VARCHAR, EP_PORT INTEGER)",
    "CREATE TABLE SYS.\"V$ARCH_STATUS\" (ARCH_DEST VARCHAR, ARCH_TYPE VARCHAR, "
    "ARCH_STATUS VARCHAR)",
    "CREATE TABLE SYS.\"V$MAL_LINK_STATUS\" (CTL_LINK_STATUS VARCHAR, DATA_LINK_STATUS VARCHAR)",
};

}  // namespace

SimResult<std::vector<ClusterMember>> parse_cluster(std::string_view text) {
  std::vector<ClusterMember> out;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // The count includes blank and comment lines, so an error names the line as it stands in the
    // file.
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string name, role, host, port, status;
    // A line that is empty once its comment is cut is skipped; words after STATUS are never read.
    if (!(words >> name)) continue;
    auto bad = [&](const std::string& why) {
      return server_fail(errc::kGeneral,
                         "cluster description line " + std::to_string(number) + ": " + why);
    };
    if (!(words >> role >> host >> port >> status)) return bad("NAME ROLE HOST PORT STATUS");
    ClusterMember m;
    m.name = name;
    m.host = host;
    // Role and status match in any case, e.g. PRIMARY or Open.
    role = lower(role);
    status = lower(status);
    if (role == "normal") m.mode = 0;
    else if (role == "primary") m.mode = 1;
    else if (role == "standby") m.mode = 2;
    else return bad("role must be primary, standby or normal");
    if (status == "mount") m.status = 3;
    else if (status == "open") m.status = 4;
    else if (status == "suspend") m.status = 5;
    else return bad("status must be open, mount or suspend");
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    // The whole word must be a decimal number from 1 to 65535: for "5236x", strtol stops at x and
    // the port is refused.
    if (end == port.c_str() || *end != '\0' || p <= 0 || p > 65535) return bad("bad port");
    m.port = static_cast<int>(p);
    out.push_back(std::move(m));
  }
  return out;
}

SimResult<std::vector<ClusterMember>> read_cluster(const std::string& path) {
  std::ifstream in(path);
  if (!in) return server_fail(errc::kGeneral, "cannot read cluster description " + path);
  std::stringstream text;
  text << in.rdbuf();
  return parse_cluster(text.str());
}

bool is_write(StatementKind kind) {
  switch (kind) {
    case StatementKind::insert:
    case StatementKind::update:
    case StatementKind::delete_:
    case StatementKind::merge:
    case StatementKind::create_schema:
    case StatementKind::ddl: return true;
    default: return false;
  }
}

ServerError read_only_error() { return {kReadOnly, "试图在只读数据库上修改数据"}; }

bool names_cluster_view(std::string_view sql) {
  // A match is any v or V directly followed by $, anywhere in the text, quoted parts included.
  for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
    if ((sql[i] == 'v' || sql[i] == 'V') && sql[i + 1] == '$') return true;
  }
  return false;
}

SimResult<void> refresh_cluster_views(sqlite3* db, const std::vector<ClusterMember>& members,
                                      const std::string& self) {
  // SYS and its tables are created only on the first call for a connection; later calls only
  // refill them.
  if (!has_sys(db)) {
    if (auto r = run(db, "ATTACH DATABASE ':memory:' AS SYS"); !r) return r;
    for (const char* t : kTables)
      if (auto r = run(db, t); !r) return r;
  }
  std::string sql =
      "DELETE FROM SYS.\"V$DSC_EP_INFO\"; DELETE FROM SYS.\"V$DM_MAL_INI\"; "
      "DELETE FROM SYS.\"V$DCR_GROUP\"; DELETE FROM SYS.\"V$DCR_EP\"; "
      "DELETE FROM SYS.\"V$ARCH_STATUS\"; DELETE FROM SYS.\"V$MAL_LINK_STATUS\"; "
      "INSERT INTO SYS.\"V$DCR_GROUP\" VALUES ('GRP_DB', 'DB'); "
      "INSERT INTO SYS.\"V$MAL_LINK_STATUS\" VALUES ('CONNECTED', 'CONNECTED');";
  const ClusterMember* me = nullptr;
  // If several lines carry this member's name, the last one decides.
  for (const ClusterMember& m : members)
    if (m.name == self) me = &m;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ClusterMember& m = members[i];
    const std::string name = sql_literal(m.name), host = sql_literal(m.host),
                      port = std::to_string(m.port);
    // EP_SEQNO is the zero-based position in the file.
    sql += "INSERT INTO SYS.\"V$DSC_EP_INFO\" VALUES (" + std::to_string(i) + ", " + name + ", " +
           (m.status == 4 ? "'OK'" : "'ERROR'") + ");";
    sql += "INSERT INTO SYS.\"V$DM_MAL_INI\" VALUES (" + name + ", " + host + ", " + host + ", " +
           port + ", " + name + ", " + host + ", " + port + ");";
    sql += "INSERT INTO SYS.\"V$DCR_EP\" VALUES ('GRP_DB', " + name + ", " + port + ");";
    // V$ARCH_STATUS gets rows only when this member is primary, one per standby.
    if (me != nullptr && me->mode == 1 && m.mode == 2) {
      sql += "INSERT INTO SYS.\"V$ARCH_STATUS\" VALUES (" + name + ", 'REALTIME', " +
             (m.status == 4 ? "'VALID'" : "'INVALID'") + ");";
    }
  }
  // The deletes and inserts run as one script, so each refresh replaces every row.
  return run(db, sql);
}

MemberState member_state(const ServerConfig& config) {
  MemberState out{config.mode, config.status};
  if (config.cluster_file.empty()) return out;
  auto members = read_cluster(config.cluster_file);
  // An unreadable or malformed file falls back to the configured mode and status rather than
  // failing.
  if (!members) return out;
  for (const ClusterMember& m : *members) {
    // Here the first line naming the member wins.
    if (m.name == config.member) return {m.mode, m.status};
  }
  return out;
}

std::optional<ServerError> refuse_statement(const ServerConfig& config, StatementKind kind,
                                            bool session_read_only) {
  if (!is_write(kind)) return std::nullopt;
  // member_state reads the file each time, so a rewrite that turns this member into a standby
  // refuses writes from the next statement on.
  if (session_read_only || member_state(config).mode == 2) return read_only_error();
  return std::nullopt;
}

std::optional<bool> session_readonly_call(std::string_view sql) {
  std::size_t i = skip_space(sql, 0);
  // An all-upper or all-lower CALL before the name is skipped.
  if (sql.substr(i, 4) == "CALL" || sql.substr(i, 4) == "call") i = skip_space(sql, i + 4);
  constexpr std::string_view kName = "SP_SET_SESSION_READONLY";
  if (sql.size() - i < kName.size()) return std::nullopt;
  for (std::size_t k = 0; k < kName.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(sql[i + k])) != kName[k]) return std::nullopt;
  }
  i = skip_space(sql, i + kName.size());
  if (i >= sql.size() || sql[i] != '(') return std::nullopt;
  i = skip_space(sql, i + 1);
  // Any non-zero digit turns it on: 0 or 00 gives false and 10 gives true. No digits at all also
  // gives false, and nothing after the digits is read.
  bool on = false;
  while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) on |= sql[i++] != '0';
  return on;
}

SimResult<void> cluster_prepare_hook(const ServerConfig& config, sqlite3* db,
                                     std::string_view dm_sql) {
  // Without a cluster file, or when the text names no V$ view, the statement proceeds untouched.
  if (config.cluster_file.empty() || !names_cluster_view(dm_sql)) return {};
  auto members = read_cluster(config.cluster_file);
  // A description that cannot be read or parsed fails the statement with its error.
  if (!members) return std::unexpected(members.error());
  return refresh_cluster_views(db, *members, config.member);
}

}  // namespace dmserver
