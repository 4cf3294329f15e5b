#pragma once
// WireSession: one client connection, from the startup exchange to the
// connection's end.
//
// Order: startup (always in check-byte mode, never compressed or
// encrypted), then the frame mode the startup response announced (CRC,
// compression, body encryption) and TLS, then login, then statement
// requests until the client leaves. Every request gets exactly one
// response; failures of a request are error responses, failures of the
// connection end the session.
//
// Answered commands: startup (200), login (1), allocate (3), free (4),
// prepare (5, direct or not), execute (6, 13), fetch (7), rollback (9),
// more results (44), execute with lifted constants (91), put-data (14),
// pre-execute (90), LOB length (29) and LOB read (32).
//
// Every frame is read and written with the session's message codecs, the
// ones the driver uses: the server has no wire format of its own.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include "dm/proto/packet_buffer.h"
#include "dm/security/cipher.h"
#include "dm/session/descriptor_wire.h"
#include "dm/session/exec_result.h"
#include "dm/session/frame_codec.h"
#include "dm/session/statement_requests.h"
#include "dmserver/activity_log.h"
#include "dmserver/engine.h"
#include "dmserver/server_config.h"
#include "dmserver/server_transport.h"
#include "dmserver/encoded_rows.h"
#include "dmserver/lob_store.h"

namespace dmserver {

class WireSession {
 public:
  WireSession(const ServerConfig& config, Engine& engine, ActivityLog& activity, SSL_CTX* tls,
              ServerTransport& transport, std::uint64_t id);
  ~WireSession();
  void run();

 private:
  struct OpenStatement {
    std::unique_ptr<Statement> stmt;
    std::unique_ptr<EncodedRows> rows;
    bool describe_type = false;  // the SF_DESCRIBE_TYPE block, run without the engine
  };

  bool startup();
  bool login();
  bool serve_one();

  // Builds and sends responses; false when the connection is gone.
  bool send();
  bool send_error(std::int16_t command, std::int32_t handle, std::int32_t code,
                  const std::string& text);
  bool send_empty(std::int16_t command, std::int32_t handle);

  bool on_prepare(std::int32_t handle);
  bool on_execute(std::int16_t command, std::int32_t handle);
  bool on_execute_opt(std::int32_t handle);
  bool on_fetch(std::int32_t handle);
  // More results (44): mode 0 opens the next result of a block.
  bool on_more_results(std::int32_t handle);
  // Fills `resp` with the columns and first window of `rs`.
  void answer_rows(dm::session::ExecResponse& resp, EncodedRows& rs, std::int16_t sql_type);
  // The SF_DESCRIBE_TYPE block (wire_session_describe.cpp).
  bool prepare_describe_type(std::int32_t handle, OpenStatement& os);
  bool answer_describe_type(std::int16_t command, std::int32_t handle,
                            const dm::session::ExecuteRequest& req);
  // LOB length and read, pre-execute and put-data (wire_session_lobs.cpp).
  bool on_lob_request(std::int16_t command, std::int32_t handle);
  // The value of a parameter that came by put-data or as control data.
  SimResult<std::optional<BindValue>> lob_param(std::int32_t handle, std::size_t index,
                                                std::int32_t type,
                                                const dm::session::BindValue& raw);

  // Runs the bound statement once per row and answers with the execution
  // response. A failing row fails the request, unless `continue_on_error`:
  // then it counts -3, is reported with the counts and the rows after it run.
  bool execute_and_answer(std::int16_t command, std::int32_t handle, OpenStatement& os,
                          std::vector<std::vector<BindValue>> rows, bool continue_on_error = false);
  std::size_t window_rows(const EncodedRows& rows, std::size_t first, std::size_t hint) const;
  // The result's column descriptors, names in the session encoding.
  std::vector<dm::session::ColumnDesc> column_descs(const std::vector<Column>& cols) const;
  std::vector<dm::session::ServerParamDesc> param_descs(const Statement& stmt) const;
  // The text as the engine reads it: backslash escapes resolved when the
  // server announced them.
  std::string readable(const std::string& sql) const;
  // A parameter value as the engine binds it, texts in UTF-8.
  SimResult<BindValue> bind_value(std::int32_t type, std::string_view bytes) const;

  std::string to_utf8(std::string_view session_bytes) const;
  std::string to_session(std::string_view utf8) const;

  const ServerConfig& config_;
  Engine& engine_;
  ActivityLog& activity_;
  SSL_CTX* tls_;
  ServerTransport& transport_;
  std::uint64_t id_;
  dm::proto::PacketBuffer buf_;
  dm::session::FrameCodec codec_;
  std::unique_ptr<dm::security::Cipher> cipher_;
  std::unique_ptr<EngineSession> session_;
  std::string login_user_;  // as the login request named it, for the activity log
  std::map<std::int32_t, OpenStatement> statements_;
  LobStore lobs_;
  std::int32_t next_handle_ = 1;
  int responses_ = 0;
  bool started_ = false;
  bool bdta_ = false;  // the client asked for the bulk layout
  bool read_only_ = false;  // SP_SET_SESSION_READONLY(1) made the session read-only
};

}  // namespace dmserver
