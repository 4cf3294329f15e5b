// Fuzz target over everything a client reads from a DM server during
// session establishment: frame reading (check byte, CRC, bounds,
// decryption, decompression), the return-code check and the startup and
// login response decoders, driven through Access with a transport that
// replays the input as the server's bytes. Whatever the bytes, connect
// either succeeds or fails with an error; it never reads outside a frame,
// never hangs and never crashes.
//
// Input: byte 0 selects client settings (bit 0 loginEncrypt, bit 1 a uKey
// name, bit 2 a charCode of UTF-8, bit 3 a second Access exchange after
// login), the rest is the server's byte stream.
// With bit 4 set the input instead feeds the statement decoders: byte 1
// picks the frame mode (bit 0 CRC, bits 1-2 compression, bit 3 Snappy) and
// the statement's column count (bits 4-5: 3, 0, 255 or 32767), and every
// frame that follows is decoded as an execution, prepare, fetch (row and
// bulk) and LOB read response, and as the requests a server reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "dm/security/symm_cipher.h"
#include "dm/session/access.h"
#include "dm/session/command.h"
#include "dm/session/lob_messages.h"
#include "dm/session/statement_messages.h"
#include "dm/session/statement_requests.h"
#include "dm/types/wire_descriptor.h"

namespace {

using dm::session::Transport;

class ReplayTransport final : public Transport {
 public:
  explicit ReplayTransport(std::span<const std::uint8_t> in) : in_(in) {}
  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    // Hand out small pieces so partial reads are exercised too.
    std::size_t n = std::min({out.size(), in_.size() - pos_, std::size_t{97}});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }
  sqldb::Result<void> write_all(std::span<const std::uint8_t>) override { return sqldb::ok(); }
  sqldb::Result<void> close() override { return sqldb::ok(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// Deterministic keys, real ciphers: no key exchange cost per run.
class FixedSecurity final : public dm::session::SessionSecurity {
 public:
  sqldb::Result<std::string> public_key() override { return std::string(64, '\x11'); }
  sqldb::Result<std::string> session_key(std::string_view) override {
    return std::string(64, '\x22');
  }
  sqldb::Result<std::unique_ptr<dm::security::Cipher>> symm_cipher(std::int32_t id,
                                                                   std::string_view key) override {
    auto c = dm::security::NewSymmCipher(
        id, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    if (!c) return sqldb::fail(c.error());
    return std::unique_ptr<dm::security::Cipher>(std::move(*c));
  }
  sqldb::Result<std::unique_ptr<dm::security::Cipher>> third_part_cipher(std::int32_t,
                                                                         std::string_view,
                                                                         std::string_view,
                                                                         std::int32_t) override {
    return sqldb::fail(sqldb::Error("plugin: not implemented"));
  }
};

class Rollback final : public dm::session::Message {
 public:
  Rollback() : Message(dm::session::CMD_ROLLBACK, 0, {}) {}
};

void fuzz_statement_responses(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  std::uint8_t m = in[0];
  dm::session::FrameCodec codec(
      dm::session::FrameMode{(m & 1) != 0, (m >> 1) & 3, (m & 8) ? 1 : 2, nullptr});
  ReplayTransport t(in.subspan(1));
  dm::proto::PacketBuffer buf;
  constexpr std::size_t kColumns[] = {3, 0, 255, 32767};
  const std::size_t ncolumns = kColumns[(m >> 4) & 3];
  // The statement's columns, as a response with descriptors leaves them.
  std::vector<dm::session::ColumnDesc> columns(ncolumns);
  for (int frame = 0; frame < 8; ++frame) {
    if (!codec.read(t, buf)) return;
    dm::session::ExecContext ctx;
    ctx.param_io_types = {0, 1, 2};
    ctx.columns = &columns;
    // Object-typed descriptors are followed by their type descriptions, read
    // as the driver reads them.
    ctx.read_type_description = dm::types::typeDescriptionReader("UTF-8");
    ctx.read_base_col_name = (frame & 1) != 0;
    dm::session::ExecuteMessage exec(dm::session::ExecuteRequest{}, ctx);
    (void)exec.decode(buf);
    dm::session::PrepareMessage prepare(dm::session::PrepareRequest{}, ctx);
    (void)prepare.decode(buf);
    dm::session::FetchMessage rows(dm::session::FetchRequest{}, false, ncolumns);
    (void)rows.decode(buf);
    dm::session::FetchMessage bulk(dm::session::FetchRequest{}, true, ncolumns);
    (void)bulk.decode(buf);
    dm::session::LobLocation lob;
    dm::session::LobReadMessage piece(lob, 1, 100, true);
    (void)piece.decode(buf);
    (void)dm::session::read_prepare_request(buf);
    (void)dm::session::read_execute_request(buf);
    (void)dm::session::read_execute_opt_request(buf);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t flags = data[0];
  if (flags & 0x10) {
    fuzz_statement_responses(std::span(data + 1, size - 1));
    return 0;
  }
  dm::session::SessionSettings settings;
  settings.user = "SYSDBA";
  settings.password = "fuzz";
  settings.hostName = "fuzz";
  settings.loginEncrypt = (flags & 1) != 0;
  if (flags & 2) settings.uKeyName = "key";
  if (flags & 4) settings.charCode = "UTF-8";

  dm::session::Access access(std::make_unique<ReplayTransport>(std::span(data + 1, size - 1)),
                             std::make_unique<FixedSecurity>());
  dm::session::SessionFacts facts;
  auto connected = access.connect(sqldb::Context::background(), settings, facts);
  if (connected && (flags & 8)) {
    Rollback rollback;
    (void)access.roundTrip(rollback);
  }
  return 0;
}
