#pragma once
// Statement requests: allocation and release of handles, prepare, execute
// (6 / 13), execute with lifted constants (91), pre-execute (90), put-data
// (14), more results (44) and fetch (7). Each has a plain record, a writer
// that builds the whole frame (ready for FrameCodec::seal) and a reader for
// the server side. Values arrive already encoded by the type layer.
//
// Header fields, by command (all little-endian):
//   3 alloc     20 u8 1
//   5 prepare   20 u8 autoCommit, 21 u8 execDirect, 23 u8 1, 27 i64 maxRows,
//               35 u8 2 if isBdtaRS, 38 u8 execDirect-or-1, 41 i32 queryTimeout,
//               45 u8 innerExec; body: SQL bytes, 0
//   6/13 exec   20 u8 autoCommit, 21 i16 params, 23 u8 1, 24 i64 rows,
//               32 i64 cursorUpdateRow, 40 i64 maxRows, 48 u8 1,
//               49 u8 continueBatchOnError, 52 i32 queryTimeout (0 -> -1),
//               56 i32 batchAllowMaxErrors, 60 u8 innerExec;
//               body: bind descriptors, then the rows
//   91 opt      as exec with rows 1, 62 u8 0; body: SQL, 0, descriptors, values
//   90 preexec  20 i16 params, 22 u8 0; body: bind descriptors
//   14 putdata  20 i16 index; body: i32 chunk length, [i32 -1], chunk
//   44 more     20 i16 mode
//   7 fetch     20 i64 start, 28 i64 max, 36 i16 result set id, 38 i32 bytes

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/chunk_queue.h"
#include "dm/proto/packet_buffer.h"
#include "dm/session/descriptor_wire.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::int64_t kNoRowLimit = std::numeric_limits<std::int64_t>::max();
inline constexpr std::size_t kMaxShortValue = 65280;
inline constexpr std::int32_t kMaxParams = 65536;
inline constexpr std::size_t kPutDataChunk = 16000;

// A value streamed to the server with put-data requests before the
// execute request (an off-row binder).
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Adds the next bytes to `queue`.
  virtual sqldb::Result<void> read(dm::proto::chunkQueue& queue) = 0;
  // True once every byte has been handed out.
  virtual bool isReadOver() const = 0;
};

// One parameter value of a row.
struct BindValue {
  enum class Kind {
    null,         // FE FF
    streamed,     // 00 00: the data went ahead by put-data
    lob_locator,  // FB FF, then the locator bytes
    bytes,        // u16 length (<= 65280) or FF FF, i32 length
    cursor,       // i16 4, i32 handle of the cursor statement
    stream,       // streamed by executeRow first, then sent as `streamed`
  };
  Kind kind = Kind::null;
  std::string bytes;  // bytes or locator
  std::int32_t cursor_handle = 0;
  std::shared_ptr<StreamSource> source;  // Kind::stream

  static BindValue null() { return {}; }
  static BindValue of(std::string b) { return {Kind::bytes, std::move(b), 0, nullptr}; }
  static BindValue streamed_from(std::shared_ptr<StreamSource> s) {
    return {Kind::stream, {}, 0, std::move(s)};
  }
};

using BindRow = std::vector<BindValue>;

struct PrepareRequest {
  std::int32_t stmt_handle = 0;
  bool auto_commit = true;
  bool exec_direct = false;
  std::int64_t max_rows = kNoRowLimit;  // already kNoRowLimit for <= 0 or rs cache
  bool is_bdta_rs = false;
  std::int32_t msg_version = 8;
  std::int32_t query_timeout = 0;
  bool inner_exec = false;
  std::string sql;  // session-encoded
};

struct ExecuteRequest {
  std::int16_t command = 13;  // 6 or 13
  std::int32_t stmt_handle = 0;
  bool auto_commit = true;
  std::vector<BindDesc> params;
  std::vector<BindRow> rows;
  std::int64_t cursor_update_row = 0;
  std::int64_t max_rows = kNoRowLimit;
  bool continue_batch_on_error = false;
  std::int32_t query_timeout = 0;
  std::int32_t batch_allow_max_errors = 0;
  bool inner_exec = false;
  std::int32_t msg_version = 8;  // the server's: long values need 6 or more
};

// A lifted constant's descriptor; its value bytes sit in the buffer of the
// OptParameters that holds it.
struct OptParameter {
  std::uint8_t ioType = 0;
  std::int32_t tp = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  bool null = true;
  std::size_t offset = 0;  // a null's too: where the bytes stood then
  std::size_t size = 0;
};

// The constants of one statement: all their value bytes live in one buffer,
// so a statement's constants cost no allocation each.
class OptParameters {
 public:
  // Appends a parameter with a copy of `bytes` as its value.
  OptParameter& add(std::string_view bytes) {
    OptParameter& p = params_.emplace_back();
    p.null = false;
    p.offset = data_.size();
    p.size = bytes.size();
    data_.append(bytes);
    return p;
  }
  OptParameter& addNull() {
    OptParameter& p = params_.emplace_back();
    p.offset = data_.size();
    return p;
  }
  // None: null.
  std::optional<std::string_view> value(const OptParameter& p) const {
    if (p.null) return std::nullopt;
    return std::string_view(data_).substr(p.offset, p.size);
  }
  // Keeps the first `n` parameters and drops the value bytes of the rest.
  void truncate(std::size_t n) {
    if (n >= params_.size()) return;
    data_.resize(params_[n].offset);
    params_.resize(n);
  }
  void clear() {
    params_.clear();
    data_.clear();
  }
  std::size_t size() const { return params_.size(); }
  bool empty() const { return params_.empty(); }
  const OptParameter& operator[](std::size_t i) const { return params_[i]; }
  auto begin() const { return params_.begin(); }
  auto end() const { return params_.end(); }

 private:
  std::vector<OptParameter> params_;
  std::string data_;
};

struct ExecuteOptRequest {
  ExecuteRequest exec;  // header fields; params and rows unused
  std::string sql;
  OptParameters opt_params;
};

struct FetchRequest {
  std::int32_t stmt_handle = 0;
  std::int64_t start_pos = 0;
  std::int16_t result_set_id = 0;
  std::int32_t bytes_hint = 0;  // see fetch_bytes_hint
};

// The fetch size hint: sizeOfRow x fetchSize limited to 2^31-1 and clamped
// to 32..65536, or 0 when either is 0.
std::int32_t fetch_bytes_hint(std::int64_t size_of_row, std::int64_t fetch_size);

void write_alloc_stmt_request(dm::proto::PacketBuffer& buf);
void write_free_stmt_request(dm::proto::PacketBuffer& buf, std::int32_t handle);
void write_prepare_request(dm::proto::PacketBuffer& buf, const PrepareRequest& req);
// Fails with ECGO_PARAM_COUNT_LIMIT, ECGO_DATA_TOO_LONG or the invalid
// value text before anything is written to the wire.
sqldb::Result<void> write_execute_request(dm::proto::PacketBuffer& buf, const ExecuteRequest& req);
sqldb::Result<void> write_execute_opt_request(dm::proto::PacketBuffer& buf,
                                              const ExecuteOptRequest& req);
void write_pre_exec_request(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                            const std::vector<BindDesc>& params);
void write_put_data_request(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                            std::int16_t index, std::string_view chunk, bool new_lob_flag);
// The same with the chunk taken (consumed) from the front of `queue`.
void write_put_data_request(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                            std::int16_t index, dm::proto::chunkQueue& queue, std::size_t length,
                            bool new_lob_flag);
void write_more_results_request(dm::proto::PacketBuffer& buf, std::int32_t stmt_handle,
                                std::int16_t mode);
void write_fetch_request(dm::proto::PacketBuffer& buf, const FetchRequest& req);

// Server side.
sqldb::Result<PrepareRequest> read_prepare_request(dm::proto::PacketBuffer& buf);
// Reads the bind descriptors and rows; output-only parameters (ioType 1)
// carry no value and come back null. A LOB passed back by its control data
// comes back as a lob_locator value; the control data is 43 bytes long
// with `new_lob_flag`, else 21.
sqldb::Result<ExecuteRequest> read_execute_request(dm::proto::PacketBuffer& buf,
                                                   bool new_lob_flag = true);
// The header into `exec` (rows and params unused), the SQL, the
// parameters' descriptors and their values.
sqldb::Result<ExecuteOptRequest> read_execute_opt_request(dm::proto::PacketBuffer& buf);
FetchRequest read_fetch_request(const dm::proto::PacketBuffer& buf);

}  // namespace dm::session
