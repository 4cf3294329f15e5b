// The describe block (describe_type.h): prepared without the engine, and
// answered with the type's description as the output BLOB.
#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "dmserver/describe_type.h"
#include "wire_session.h"

namespace dmserver {

namespace cmd = dm::session;

// Clears any engine statement and rows the handle held, so it carries only the describe_type flag.
// It then answers with the block's own parameter list as a procedure prepare response, in the
// session's current transaction state.
bool WireSession::prepare_describe_type(std::int32_t handle, OpenStatement& os) {
  os.rows.reset();
  os.stmt.reset();
  os.describe_type = true;
  dm::session::PrepareResponse resp;
  resp.retSqlType = cmd::kSqlProcedure;
  resp.params = describe_type_params();
  resp.trxStatus = session_->trx_status();
  dm::session::write_prepare_response(buf_, handle, resp, false);
  return send();
}

// Only one row of exactly two parameters, the second sent as raw bytes, is accepted; any other
// shape gets the parameter-count error. The second value, converted from the session encoding to
// UTF-8, names the type. Its description is put in the session's LOB store, and the locator is the
// response's only output value.
bool WireSession::answer_describe_type(std::int16_t command, std::int32_t handle,
                                       const dm::session::ExecuteRequest& req) {
  using Kind = dm::session::BindValue::Kind;
  if (req.rows.size() != 1 || req.rows[0].size() != 2 || req.rows[0][1].kind != Kind::bytes)
    return send_error(command, handle, errc::kParamCount, "参数个数不匹配");
  auto description = describe_type(to_utf8(req.rows[0][1].bytes));
  if (!description)
    return send_error(command, handle, description.error().code, description.error().text);
  dm::session::ExecResponse resp;
  resp.retSqlType = cmd::kSqlProcedure;
  resp.trxStatus = session_->trx_status();
  resp.outValues.push_back(lobs_.locator(false, *description));
  dm::session::write_exec_response(buf_, command, handle, resp);
  return send();
}

}  // namespace dmserver
