/*
 * Defines one FrameMessage per statement command. Each pairs a writer lambda, which calls the
 * matching write_*_request function, with an optional reader lambda that parses the reply into the
 * message's own public members. Readers capture `this`, so the reply lands in the object that sent
 * the request, and the message must stay at one address for the round trip. The three
 * ExecuteMessage constructors share exec_reader, whose lambda holds references to result, changes
 * and ctx_. ctx_ is constructed after the base, and the reader only touches it when a reply is
 * decoded.
 */
#include "dm/session/statement_messages.h"

#include "dm/proto/byte_codec.h"
#include "dm/proto/frame_layout.h"
#include "dm/session/command.h"

namespace dm::session {

using dm::proto::PacketBuffer;

// The reply's statement handle is read at kStmtHandleOffset. Byte 20 equal to 1 turns
// readBaseColName on; any other value leaves it off.
AllocStmtMessage::AllocStmtMessage()
    : FrameMessage(
          CMD_ALLOC_STMT, 0,
          [](PacketBuffer& buf) {
            write_alloc_stmt_request(buf);
            return sqldb::ok();
          },
          [this](PacketBuffer& buf, std::int32_t) {
            handle = dm::proto::codec::load<std::int32_t>(buf.data() +
                                                          dm::proto::frame::kStmtHandleOffset);
            readBaseColName = buf.data()[20] == 1;
            return sqldb::ok();
          }) {}

// No reader: nothing beyond the common frame handling is taken from the reply.
FreeStmtMessage::FreeStmtMessage(std::int32_t handle)
    : FrameMessage(
          CMD_FREE_STMT, handle,
          [handle](PacketBuffer& buf) {
            write_free_stmt_request(buf, handle);
            return sqldb::ok();
          },
          nullptr) {}

// With exec_direct, the reply is an execute response: the return code goes into ctx_ and the
// result and changes are filled. Otherwise it is a prepare response whose transaction status is
// copied into changes. The writer captures req by copy, so reading req.exec_direct for the reader
// sees the same value.
PrepareMessage::PrepareMessage(PrepareRequest req, ExecContext ctx)
    : FrameMessage(
          CMD_PREPARE, req.stmt_handle,
          [req](PacketBuffer& buf) {
            write_prepare_request(buf, req);
            return sqldb::ok();
          },
          [this, direct = req.exec_direct](PacketBuffer& buf,
                                           std::int32_t rc) -> sqldb::Result<void> {
            if (direct) {
              ctx_.return_code = rc;
              SQLDB_ASSIGN_OR_RETURN(result, read_exec_response(buf, ctx_, changes));
              return sqldb::ok();
            }
            SQLDB_ASSIGN_OR_RETURN(prepared, read_prepare_response(buf, ctx_.read_base_col_name,
                                                                   ctx_.read_type_description));
            changes.TrxStatus = prepared->trxStatus;
            return sqldb::ok();
          }),
      ctx_(std::move(ctx)) {}

namespace {
// Stores the return code in ctx before parsing, because read_exec_response takes ctx and reads it.
FrameMessage::Reader exec_reader(execRetInfo& result, SessionChanges& changes, ExecContext& ctx) {
  return [&result, &changes, &ctx](PacketBuffer& buf, std::int32_t rc) -> sqldb::Result<void> {
    ctx.return_code = rc;
    SQLDB_ASSIGN_OR_RETURN(result, read_exec_response(buf, ctx, changes));
    return sqldb::ok();
  };
}
}  // namespace

ExecuteMessage::ExecuteMessage(ExecuteRequest req, ExecContext ctx)
    : FrameMessage(
          req.command, req.stmt_handle,
          [req](PacketBuffer& buf) { return write_execute_request(buf, req); },
          exec_reader(result, changes, ctx_)),
      ctx_(std::move(ctx)) {}

ExecuteMessage::ExecuteMessage(ExecuteOptRequest req, ExecContext ctx)
    : FrameMessage(
          CMD_EXECUTE_OPT, req.exec.stmt_handle,
          [req](PacketBuffer& buf) { return write_execute_opt_request(buf, req); },
          exec_reader(result, changes, ctx_)),
      ctx_(std::move(ctx)) {}

// Asks for the next result of a statement; the mode word goes at offset 20 and the reply is parsed
// like any execute reply.
ExecuteMessage::ExecuteMessage(std::int32_t stmt_handle, std::int16_t mode, ExecContext ctx)
    : FrameMessage(
          CMD_MORE_RESULTS, stmt_handle,
          [stmt_handle, mode](PacketBuffer& buf) {
            write_more_results_request(buf, stmt_handle, mode);
            return sqldb::ok();
          },
          exec_reader(result, changes, ctx_)),
      ctx_(std::move(ctx)) {}

// The reply is parsed as a prepare response into `prepared`. The parameters and the description
// reader move into the lambdas, so the caller's copies are not needed after construction.
PreExecMessage::PreExecMessage(std::int32_t stmt_handle, std::vector<BindDesc> params,
                               bool read_base_col_name, TypeDescriptionReader read_description)
    : FrameMessage(
          CMD_PRE_EXEC, stmt_handle,
          [stmt_handle, params = std::move(params)](PacketBuffer& buf) {
            write_pre_exec_request(buf, stmt_handle, params);
            return sqldb::ok();
          },
          [this, read_base_col_name, read_description = std::move(read_description)](
              PacketBuffer& buf, std::int32_t) -> sqldb::Result<void> {
            SQLDB_ASSIGN_OR_RETURN(
                prepared, read_prepare_response(buf, read_base_col_name, read_description));
            return sqldb::ok();
          }) {}

// The chunk moves into the writer lambda, so the bytes live as long as the message, not the
// caller's string.
PutDataMessage::PutDataMessage(std::int32_t stmt_handle, std::int16_t index, std::string chunk,
                               bool new_lob_flag)
    : FrameMessage(
          CMD_PUT_DATA, stmt_handle,
          [=, chunk = std::move(chunk)](PacketBuffer& buf) {
            write_put_data_request(buf, stmt_handle, index, chunk, new_lob_flag);
            return sqldb::ok();
          },
          nullptr) {}

// bulk and columns are captured by value and handed to read_fetch_response, which fills result.
FetchMessage::FetchMessage(FetchRequest req, bool bulk, std::size_t columns)
    : FrameMessage(
          CMD_FETCH, req.stmt_handle,
          [req](PacketBuffer& buf) {
            write_fetch_request(buf, req);
            return sqldb::ok();
          },
          [this, bulk, columns](PacketBuffer& buf, std::int32_t) {
            return read_fetch_response(buf, bulk, columns, result);
          }) {}

}  // namespace dm::session
