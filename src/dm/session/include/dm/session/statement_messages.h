#pragma once
// Client messages of the statement requests, ready for Access::roundTrip.
// Each builds its frame with the writers of statement_requests.h and reads
// its response with the readers of exec_result.h; results are left in the
// message.
//
//   AllocStmtMessage    -> handle, readBaseColName
//   FreeStmtMessage     -> (return code only)
//   PrepareMessage      -> PrepareResponse, or execRetInfo with execDirect
//   ExecuteMessage      -> execRetInfo (execute 6/13, execute-opt 91, more results 44)
//   PreExecMessage      -> PrepareResponse
//   PutDataMessage      -> (return code only)
//   FetchMessage        -> execRetInfo

#include <cstdint>
#include <functional>
#include <optional>

#include "dm/session/exec_result.h"
#include "dm/session/message.h"
#include "dm/session/statement_requests.h"

namespace dm::session {

// A message whose frame comes whole from a writer; the response is handed
// to a reader after the return-code check.
class FrameMessage : public Message {
 public:
  using Writer = std::function<sqldb::Result<void>(dm::proto::PacketBuffer&)>;
  using Reader =
      std::function<sqldb::Result<void>(dm::proto::PacketBuffer&, std::int32_t return_code)>;
  FrameMessage(std::int16_t command, std::int32_t stmt_handle, Writer writer, Reader reader)
      : Message(command, stmt_handle, {}), writer_(std::move(writer)), reader_(std::move(reader)) {}
  // The reader refers to the message's own result fields.
  FrameMessage(const FrameMessage&) = delete;
  FrameMessage& operator=(const FrameMessage&) = delete;

 protected:
  sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf) override { return writer_(buf); }
  void encodeHeader(dm::proto::PacketBuffer&) override {}
  sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf) override {
    return reader_ ? reader_(buf, return_code_) : sqldb::ok();
  }

 private:
  Writer writer_;
  Reader reader_;
};

class AllocStmtMessage final : public FrameMessage {
 public:
  AllocStmtMessage();
  std::int32_t handle = 0;
  bool readBaseColName = false;
};

class FreeStmtMessage final : public FrameMessage {
 public:
  explicit FreeStmtMessage(std::int32_t handle);
};

class PrepareMessage final : public FrameMessage {
 public:
  // With req.exec_direct the response is an execution response read with
  // `ctx`; otherwise a prepare response.
  PrepareMessage(PrepareRequest req, ExecContext ctx);
  std::optional<PrepareResponse> prepared;
  std::optional<execRetInfo> result;
  SessionChanges changes;

 private:
  ExecContext ctx_;
};

class ExecuteMessage final : public FrameMessage {
 public:
  ExecuteMessage(ExecuteRequest req, ExecContext ctx);
  ExecuteMessage(ExecuteOptRequest req, ExecContext ctx);
  ExecuteMessage(std::int32_t stmt_handle, std::int16_t more_results_mode, ExecContext ctx);
  execRetInfo result;
  SessionChanges changes;

 private:
  ExecContext ctx_;
};

class PreExecMessage final : public FrameMessage {
 public:
  PreExecMessage(std::int32_t stmt_handle, std::vector<BindDesc> params, bool read_base_col_name,
                 TypeDescriptionReader read_description = {});
  PrepareResponse prepared;
};

class PutDataMessage final : public FrameMessage {
 public:
  PutDataMessage(std::int32_t stmt_handle, std::int16_t index, std::string chunk,
                 bool new_lob_flag);
};

class FetchMessage final : public FrameMessage {
 public:
  FetchMessage(FetchRequest req, bool bulk, std::size_t columns);
  // The rows are read into result.rsDatas, reusing the storage it holds: a
  // reader that swaps its previous window in before the exchange (and the
  // new one out after it) fetches without allocating once warm.
  execRetInfo result;
};

}  // namespace dm::session
