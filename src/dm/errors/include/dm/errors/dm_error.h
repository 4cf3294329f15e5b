#pragma once
// The DM driver's error record and the fixed table of driver error codes.
//
// Every failure the driver detects itself, and every error the server
// reports, reaches the caller as a sqldb::Error whose payload is a DmError.
// Errors are raised fresh from an immutable template, so two errors never
// share a detail or a stack.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/error.h"

namespace dm {

// A named entry of the driver error table: the code and the catalog id that
// the text is looked up under when the error is shown.
struct ErrorTemplate {
  std::int32_t code;
  std::string_view catalog_id;
};

class DmError : public sqldb::ErrorPayload {
 public:
  std::int32_t ErrCode = 0;
  std::string ErrText;  // catalog id for driver errors, server text for server errors
  std::vector<void*> stack;
  std::string detail;
  // A wrapped failure whose text follows `detail`, rendered only when the
  // error is shown: a driver error's text holds its symbolized stack, which
  // costs far more than the failure it describes.
  std::shared_ptr<const sqldb::Error> detailCause;

  // `detail` followed by the text of `detailCause`.
  std::string Detail() const;
  // "Error <code>: <text>" + Detail() + "\nstack info:\n" + FormatStack(),
  // with the text looked up in the current language.
  std::string Error() const;
  std::string FormatStack() const;
  std::string text() const override { return Error(); }
  // Error() up to its stack listing, each wrapped cause brief as well.
  std::string brief() const override;

 private:
  // "Error <code>: <text>" in the current language.
  std::string Head() const;
};

// Raises a fresh error from `tmpl`, capturing the caller's stack. `detail`
// follows the conventions: "\n" + cause text when wrapping a failure, "\t" +
// context when adding context. `marker` lets the generic layer see, for
// example, a bad connection.
sqldb::Error raise(const ErrorTemplate& tmpl, std::string detail = {},
                   sqldb::Marker marker = sqldb::Marker::none);

// As raise, with `prefix` + the text of `cause` as detail, the cause's text
// rendered only when the error is shown.
sqldb::Error raise_wrapping(const ErrorTemplate& tmpl, std::string prefix,
                            const sqldb::Error& cause, sqldb::Marker marker = sqldb::Marker::none);

// Raises a server error: the server's return code and its message text,
// control characters (line feeds included) written as escapes.
sqldb::Error raise_server(std::int32_t code, std::string text,
                          sqldb::Marker marker = sqldb::Marker::none);

// The DmError carried by `err`, or nullptr.
inline const DmError* as_dm_error(const sqldb::Error& err) { return err.as<DmError>(); }

// The driver error table.
extern const ErrorTemplate DSN_INVALID_SCHEMA;
extern const ErrorTemplate UNSUPPORTED_SCAN;
extern const ErrorTemplate INVALID_PARAMETER_NUMBER;
extern const ErrorTemplate THIRD_PART_CIPHER_INIT_FAILED;
extern const ErrorTemplate ECGO_NOT_QUERY_SQL;
extern const ErrorTemplate ECGO_NOT_EXEC_SQL;
extern const ErrorTemplate ECGO_UNKOWN_NETWORK;
extern const ErrorTemplate ECGO_INVALID_CONN;
extern const ErrorTemplate ECGO_UNSUPPORTED_INPARAM_TYPE;
extern const ErrorTemplate ECGO_UNSUPPORTED_OUTPARAM_TYPE;
extern const ErrorTemplate ECGO_STORE_IN_NIL_POINTER;
extern const ErrorTemplate ECGO_IS_NULL;
extern const ErrorTemplate ECGO_CONNECTION_SWITCH_FAILED;
extern const ErrorTemplate ECGO_CONNECTION_SWITCHED;
extern const ErrorTemplate ECGO_COMMUNITION_ERROR;
extern const ErrorTemplate ECGO_MSG_CHECK_ERROR;
extern const ErrorTemplate ECGO_INVALID_TIME_INTERVAL;
extern const ErrorTemplate ECGO_UNSUPPORTED_TYPE;
extern const ErrorTemplate ECGO_DATA_CONVERTION_ERROR;
extern const ErrorTemplate ECGO_INVALID_SQL_TYPE;
extern const ErrorTemplate ECGO_INVALID_DATETIME_FORMAT;
extern const ErrorTemplate ECGO_INVALID_COLUMN_TYPE;
extern const ErrorTemplate ECGO_RESULTSET_IS_READ_ONLY;
extern const ErrorTemplate ECGO_INVALID_SEQUENCE_NUMBER;
extern const ErrorTemplate ECGO_RESULTSET_CLOSED;
extern const ErrorTemplate ECGO_STATEMENT_HANDLE_CLOSED;
extern const ErrorTemplate ECGO_INVALID_PARAMETER_VALUE;
extern const ErrorTemplate ECGO_INVALID_TRAN_ISOLATION;
extern const ErrorTemplate ECGO_COMMIT_IN_AUTOCOMMIT_MODE;
extern const ErrorTemplate ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE;
extern const ErrorTemplate ECGO_UNBINDED_PARAMETER;
extern const ErrorTemplate ECGO_PARAM_COUNT_LIMIT;
extern const ErrorTemplate ECGO_INVALID_LENGTH_OR_OFFSET;
extern const ErrorTemplate ECGO_INTERVAL_OVERFLOW;
extern const ErrorTemplate ECGO_STRING_CUT;
extern const ErrorTemplate ECGO_INVALID_HEX;
extern const ErrorTemplate ECGO_INVALID_CIPHER;
extern const ErrorTemplate ECGO_INVALID_BFILE_STR;
extern const ErrorTemplate ECGO_OSAUTH_ERROR;
extern const ErrorTemplate ECGO_ERROR_SERVER_VERSION;
extern const ErrorTemplate ECGO_USERNAME_TOO_LONG;
extern const ErrorTemplate ECGO_PASSWORD_TOO_LONG;
extern const ErrorTemplate ECGO_INVALID_COMPLEX_TYPE_NAME;
extern const ErrorTemplate ECGO_STRUCT_MEM_NOT_MATCH;
extern const ErrorTemplate ECGO_INVALID_OBJ_BLOB;
extern const ErrorTemplate ECGO_INVALID_ARRAY_LEN;
extern const ErrorTemplate ECGO_INVALID_SERVER_MODE;
extern const ErrorTemplate ECGO_DATA_TOO_LONG;
extern const ErrorTemplate ECGO_BATCH_ERROR;
extern const ErrorTemplate ECGO_MSG_TOO_LONG;
extern const ErrorTemplate ECGO_INVALID_DATETIME_VALUE;
extern const ErrorTemplate ECGO_INIT_SSL_FAILED;
extern const ErrorTemplate ECGO_LOB_FREED;
extern const ErrorTemplate ECGO_FATAL_ERROR;
extern const ErrorTemplate ECGO_DATA_OVERFLOW;
extern const ErrorTemplate ECGO_DATETIME_OVERFLOW;
extern const ErrorTemplate EC_BP_WITH_ERROR;

// Server return codes that are not failures.
inline constexpr std::int32_t EC_RN_EXCEED_ROWSET_SIZE = -7036;

}  // namespace dm
