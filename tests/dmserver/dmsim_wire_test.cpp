// dmsim as a process on a loopback port, driven by the session transport's
// client (startup, key exchange, login) and hand-built statement requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dm/errors/dm_error.h"
#include "dm/session/access.h"
#include "dm/session/command.h"
#include "dm/session/message.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"

namespace {

using dm::proto::PacketBuffer;
using dmserver::testing::DmsimProcess;

// A request whose header fields and body the test writes itself; the
// opened response frame is kept whole.
class RawMessage final : public dm::session::Message {
 public:
  using Fill = std::function<void(PacketBuffer&)>;
  // fill writes the header fields and the body of the request. The text context has no converter
  // and names UTF-8.
  RawMessage(std::int16_t command, std::int32_t handle, Fill fill)
      : Message(command, handle, dm::session::TextContext{nullptr, "UTF-8"}),
        fill_(std::move(fill)) {}
  // Holds every byte of the response buffer, so the tests read header fields from offset 20 and
  // body data from offset 64.
  std::vector<std::uint8_t> frame;

 protected:
  sqldb::Result<void> encodeBody(PacketBuffer& buf) override {
    // With no fill the request has an empty body, as with the statement free below.
    if (fill_) fill_(buf);
    return sqldb::ok();
  }
  sqldb::Result<void> decodeBody(PacketBuffer& buf) override {
    frame.assign(buf.data(), buf.data() + buf.length());
    return sqldb::ok();
  }

 private:
  Fill fill_;
};

// Reads a T at a byte offset with memcpy, so the offset need not be aligned and host byte order
// applies. Past the end it returns a zero T: a short frame then fails an assertion instead of
// reading beyond the buffer.
template <typename T>
T at(const std::vector<std::uint8_t>& f, std::size_t pos) {
  T v{};
  if (pos + sizeof(T) <= f.size()) std::memcpy(&v, f.data() + pos, sizeof(T));
  return v;
}

struct Col {
  std::int32_t type = 0, prec = 0;
  std::string name;
};
// Fields taken from one execute or prepare response. schema is set only for a set-schema response.
struct ExecResult {
  std::int16_t sql_type = 0;
  std::int64_t update_count = 0;
  std::vector<Col> cols;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string schema;
};

// Reads rows in the row layout from `pos`.
void read_rows(const std::vector<std::uint8_t>& f, std::size_t& pos, std::size_t nrows,
               std::size_t ncols, ExecResult& out) {
  // Each row begins with 2 + 8 + 2×ncols bytes that are skipped unread.
  for (std::size_t r = 0; r < nrows; ++r) {
    pos += 2 + 8 + 2 * ncols;
    std::vector<std::optional<std::string>> row;
    for (std::size_t c = 0; c < ncols; ++c) {
      // A cell's 16-bit length: 0xFFFE marks NULL and 0xFFFF means a 32-bit length follows. Any
      // other value is the byte count, for example 5 for "row 1".
      std::uint16_t n = at<std::uint16_t>(f, pos);
      pos += 2;
      if (n == 0xFFFE) {
        row.emplace_back();
        continue;
      }
      std::size_t len = n;
      if (n == 0xFFFF) {
        len = static_cast<std::size_t>(at<std::int32_t>(f, pos));
        pos += 4;
      }
      row.emplace_back(std::string(f.begin() + pos, f.begin() + pos + len));
      pos += len;
    }
    out.rows.push_back(std::move(row));
  }
}

// The header gives the sql type at offset 20, the column count at 22, the update count at 24 and
// the row count as 16 bits at 35. Descriptors and rows follow from offset 64.
ExecResult parse_exec(const std::vector<std::uint8_t>& f) {
  ExecResult out;
  out.sql_type = at<std::int16_t>(f, 20);
  std::size_t ncols = static_cast<std::size_t>(at<std::int16_t>(f, 22));
  out.update_count = at<std::int64_t>(f, 24);
  std::size_t nrows = static_cast<std::size_t>(at<std::int16_t>(f, 35));
  std::size_t pos = 64;
  // For sql type 153 the body is only a 32-bit length followed by the schema name, with no columns
  // or rows.
  if (out.sql_type == 153) {
    std::size_t n = static_cast<std::size_t>(at<std::int32_t>(f, pos));
    out.schema.assign(f.begin() + pos + 4, f.begin() + pos + 4 + n);
    return out;
  }
  for (std::size_t c = 0; c < ncols; ++c) {
    Col col;
    col.type = at<std::int32_t>(f, pos);
    col.prec = at<std::int32_t>(f, pos + 4);
    // A descriptor has type and precision in its first 8 bytes and 24 bytes before four 16-bit
    // lengths. Only the first length, the name, is kept; the other three are skipped.
    pos += 16 + 2 + 6;
    std::size_t lens[4];
    for (auto& l : lens) {
      l = static_cast<std::size_t>(at<std::int16_t>(f, pos));
      pos += 2;
    }
    col.name.assign(f.begin() + pos, f.begin() + pos + lens[0]);
    pos += lens[0] + lens[1] + lens[2] + lens[3];
    out.cols.push_back(col);
  }
  read_rows(f, pos, nrows, ncols, out);
  return out;
}

// Errors that are not DM errors give 0, so a test that expects a server code still fails on them.
std::int32_t dm_code(const sqldb::Error& e) {
  const dm::DmError* d = dm::as_dm_error(e);
  return d != nullptr ? d->ErrCode : 0;
}

// Copies v's four bytes in host order. The comparisons with INT cells on the wire hold on a
// little-endian host.
std::string le32(std::int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

class Client {
 public:
  // An empty password falls back to the one the simulator was started with. connect fills facts
  // with what the login reported.
  sqldb::Result<void> connect(const DmsimProcess& sim, std::string user = "SYSDBA",
                              std::string password = {}) {
    settings.host = sim.host();
    settings.port = sim.port();
    settings.user = user;
    settings.password = password.empty() ? sim.password() : password;
    settings.hostName = "test";
    auto ctx = sqldb::Context::background();
    SQLDB_ASSIGN_OR_RETURN(access, dm::session::Access::newAccess(settings, ctx));
    return access->connect(ctx, settings, facts);
  }

  sqldb::Result<std::vector<std::uint8_t>> exchange(std::int16_t command, std::int32_t handle,
                                                    RawMessage::Fill fill = {}) {
    RawMessage m(command, handle, std::move(fill));
    SQLDB_RETURN_IF_ERROR(access->roundTrip(m));
    return m.frame;
  }
  // Byte 20 of the request is set to 1. The new handle is the first 4 bytes of the response frame.
  sqldb::Result<std::int32_t> alloc() {
    SQLDB_ASSIGN_OR_RETURN(auto f, exchange(dm::session::CMD_ALLOC_STMT, 0,
                                            [](PacketBuffer& b) { b.putUint8At(20, 1).value(); }));
    return at<std::int32_t>(f, 0);
  }
  // Byte 21 selects direct execution. The tests read result rows from a direct prepare's response,
  // while a plain prepare only describes parameters and columns. The SQL goes NUL-terminated.
  sqldb::Result<std::vector<std::uint8_t>> prepare(std::int32_t h, const std::string& sql,
                                                   bool direct) {
    return exchange(dm::session::CMD_PREPARE, h, [&](PacketBuffer& b) {
      b.putUint8At(20, 1).value();
      b.putUint8At(21, direct ? 1 : 0).value();
      b.writeBytesNul(
          dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(sql.data()), sql.size()));
    });
  }
  // Execute with one row of VARCHAR values.
  sqldb::Result<std::vector<std::uint8_t>> execute(std::int32_t h, std::vector<std::string> args) {
    // The parameter count goes at 21 and the row count at 24, which is 1 whenever any argument is
    // given. One descriptor is written per argument, then each value as a 16-bit length followed
    // by its bytes.
    return exchange(dm::session::CMD_EXECUTE2, h, [&](PacketBuffer& b) {
      b.putInt16At(21, static_cast<std::int16_t>(args.size())).value();
      b.putInt64At(24, args.empty() ? 0 : 1).value();
      for (const auto& a : args) {
        (void)a;
        b.writeUint8(0);
        b.writeInt32(2);  // VARCHAR
        b.writeInt32(8188);
        b.writeInt32(0);
      }
      for (const auto& a : args) {
        b.writeUint16(static_cast<std::uint16_t>(a.size()));
        b.writeBytes(
            dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()));
      }
    });
  }
  // Asks for rows from start with a count of INT64_MAX. How many rows come back is left to the
  // server's window.
  sqldb::Result<std::vector<std::uint8_t>> fetch(std::int32_t h, std::int64_t start) {
    return exchange(dm::session::CMD_FETCH, h, [&](PacketBuffer& b) {
      b.putInt64At(20, start).value();
      b.putInt64At(28, INT64_MAX).value();
    });
  }

  // Tests may set TLS paths or isBdtaRS in settings before connect.
  dm::session::SessionSettings settings;
  dm::session::SessionFacts facts;
  std::unique_ptr<dm::session::Access> access;
};

// ctest runs each case of a parameterised test as its own process at the same time as the
// others, so each process keeps its scratch files in a directory of its own, removed when
// the process ends.
std::string scratch_path(const std::string& name) {
  // Function-local static: the directory is made on first call and removed with everything in it
  // at process exit.
  static const struct ScratchDir {
    std::string path;
    ScratchDir() {
      std::string pattern = ::testing::TempDir() + "dmsim_wire_XXXXXX";
      if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path + "/" + name;
}

std::string write_script(const std::string& name, const std::string& text) {
  std::string path = scratch_path(name);
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // path reaches the simulator.
  std::ofstream(path) << text;
  return path;
}

// Builds 250 rows. b is i × 10⁹, which reaches 2.5 × 10¹¹ and needs the LL literal to stay out of
// int overflow. c is 'c' followed by i % 10.
std::string numbers_script() {
  std::ostringstream s;
  s << "create table nums (n int, b bigint, d double, v varchar(32), c char(8));\n"
       "create table \"Mixed\" (x int);\n"
       "create view v_nums as select n from nums;\n";
  for (int i = 1; i <= 250; ++i)
    s << "insert into nums values (" << i << ", " << i * 1000000000LL << ", " << i << ".5, 'row "
      << i << "', 'c" << i % 10 << "');\n";
  return s.str();
}

// Every session mode: the same statements must work.
class DmsimModes : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DmsimModes, LoginQueryAndWindowedFetch) {
  std::vector<std::string> args = GetParam();
  // Every mode loads the same APP script and uses 100-row windows.
  args.insert(args.end(), {"--load", "APP=" + write_script("dmsim_modes.sql", numbers_script()),
                           "--window-rows", "100"});
  std::string error;
  auto sim = DmsimProcess::start(args, &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  auto connected = c.connect(*sim);
  ASSERT_TRUE(connected) << connected.error().text();
  // After login the current schema is the user's name.
  EXPECT_EQ(c.facts.Schema, "SYSDBA");

  auto h = c.alloc();
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_GT(*h, 0);

  // A direct "select 1" gives sql type 160 and one 8-byte BIGINT cell.
  auto one = c.prepare(*h, "select 1", true);
  ASSERT_TRUE(one) << one.error().text();
  ExecResult r = parse_exec(*one);
  EXPECT_EQ(r.sql_type, 160);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(*r.rows[0][0], std::string("\x01\0\0\0\0\0\0\0", 8));  // BIGINT 1

  // The comparison's listing query, prepared then executed with its owner.
  auto prepared = c.prepare(
      *h, "select TABLE_NAME from ALL_TABLES where OWNER = :v1 order by TABLE_NAME asc", false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  // Read at fixed offsets, because a non-direct prepare carries counts but no rows.
  EXPECT_EQ(at<std::uint16_t>(*prepared, 22), 1);  // one parameter
  EXPECT_EQ(at<std::int16_t>(*prepared, 24), 1);   // one column
  // Lists APP's tables in ascending order. "Mixed" sorts before "NUMS" because 'M' < 'N', and the
  // view v_nums does not appear.
  auto listed = c.execute(*h, {"APP"});
  ASSERT_TRUE(listed) << listed.error().text();
  r = parse_exec(*listed);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(*r.rows[0][0], "Mixed");
  EXPECT_EQ(*r.rows[1][0], "NUMS");

  // 250 rows in windows of 100: the execute carries the first window, then
  // fetches from 100 and 200, and a fetch past the end delivers nothing.
  auto all = c.prepare(*h, "select n, b, d, v, c from \"APP\".\"NUMS\" order by n", true);
  ASSERT_TRUE(all) << all.error().text();
  r = parse_exec(*all);
  // update_count carries the full 250 even though this frame holds only the first 100 rows.
  EXPECT_EQ(r.update_count, 250);
  ASSERT_EQ(r.cols.size(), 5u);
  EXPECT_EQ(r.cols[0].type, 7);
  EXPECT_EQ(r.cols[1].type, 8);
  EXPECT_EQ(r.cols[2].type, 11);
  EXPECT_EQ(r.cols[3].type, 2);
  EXPECT_EQ(r.cols[4].type, 0);
  EXPECT_EQ(r.cols[4].prec, 8);
  ASSERT_EQ(r.rows.size(), 100u);
  EXPECT_EQ(*r.rows[0][0], le32(1));
  EXPECT_EQ(*r.rows[0][3], "row 1");
  EXPECT_EQ(*r.rows[0][4], "c1      ");  // CHAR(8) padded
  std::size_t seen = r.rows.size();
  // Starting at 100 and at 200 each gives 100 rows whose first n is start + 1. Starting at 250
  // gives 0, so the total is 100 + 100 + 50 + 0 = 250.
  for (std::int64_t start : {100, 200, 250}) {
    auto f = c.fetch(*h, start);
    ASSERT_TRUE(f) << f.error().text();
    // A fetch response has the total at 20 and this window's row count at 28.
    EXPECT_EQ(at<std::int64_t>(*f, 20), 250);
    std::size_t n = static_cast<std::size_t>(at<std::int32_t>(*f, 28));
    ExecResult w;
    std::size_t pos = 64;
    read_rows(*f, pos, n, 5, w);
    if (!w.rows.empty()) {
      EXPECT_EQ(*w.rows[0][0], le32(static_cast<std::int32_t>(start + 1)));
    }
    // Ending exactly at the frame's size proves the window holds n rows and nothing more.
    EXPECT_EQ(pos, f->size());
    seen += n;
  }
  EXPECT_EQ(seen, 250u);

  // The free request has no body. Success is all that is checked.
  auto freed = c.exchange(dm::session::CMD_FREE_STMT, *h);
  EXPECT_TRUE(freed);
}

// Each vector adds simulator flags to the shared arguments, so the same login, query and fetch run
// under CRC, encryption, compression and their mixes.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DmsimModes,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--crc"},
                      std::vector<std::string>{"--encrypt", "login"},
                      std::vector<std::string>{"--encrypt", "all", "--cipher", "132"},
                      std::vector<std::string>{"--encrypt", "all", "--cipher", "514"},
                      std::vector<std::string>{"--encrypt", "all", "--cipher", "258", "--crc"},
                      std::vector<std::string>{"--encrypt", "all", "--cipher", "4096"},
                      std::vector<std::string>{"--compress", "1", "--compress-id", "1"},
                      std::vector<std::string>{"--compress", "1", "--compress-id", "0", "--crc"},
                      std::vector<std::string>{"--compress", "2", "--encrypt", "all", "--cipher",
                                               "2049"}));

TEST(Dmsim, SetSchemaCountAndServerErrors) {
  std::string error;
  auto sim = DmsimProcess::start(
      {"--load", "APP=" + write_script("dmsim_errors.sql", numbers_script())}, &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  ASSERT_TRUE(c.connect(*sim));
  auto h = c.alloc();
  ASSERT_TRUE(h);

  // set schema answers with sql type 153 and the new schema name.
  auto set = c.prepare(*h, "set schema \"APP\"", true);
  ASSERT_TRUE(set) << set.error().text();
  ExecResult r = parse_exec(*set);
  EXPECT_EQ(r.sql_type, 153);
  EXPECT_EQ(r.schema, "APP");
  auto count = c.prepare(*h, "SELECT COUNT(*) FROM \"APP\".\"NUMS\"", true);
  ASSERT_TRUE(count);
  r = parse_exec(*count);
  ASSERT_EQ(r.rows.size(), 1u);
  // The count arrives as an 8-byte cell; 0xFA is 250.
  EXPECT_EQ(*r.rows[0][0], std::string("\xFA\0\0\0\0\0\0\0", 8));  // 250

  struct Case {
    const char* sql;
    std::int32_t code;
  } cases[] = {{"selec 1", -2007}, {"select * from nosuch", -2106}, {"set schema NOPE", -2103}};
  for (const Case& k : cases) {
    auto bad = c.prepare(*h, k.sql, true);
    ASSERT_FALSE(bad) << k.sql;
    EXPECT_EQ(dm_code(bad.error()), k.code) << k.sql << ": " << bad.error().text();
  }
  // The session survives server errors.
  EXPECT_TRUE(c.prepare(*h, "select 1", true));
}

TEST(Dmsim, LoginFailures) {
  // Lines starting with '#' are comments and every other line is NAME:password.
  std::string users = write_script("dmsim_users.txt", "# users\nALICE:wonder\nbob:builder\n");
  std::string error;
  auto sim = DmsimProcess::start({"--users", users}, &error);
  ASSERT_TRUE(sim) << error;
  {
    Client ok;
    auto r = ok.connect(*sim, "bob", "builder");
    ASSERT_TRUE(r) << r.error().text();
    // bob logs in with a schema named "BOB", in upper case.
    EXPECT_EQ(ok.facts.Schema, "BOB");
  }
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"ALICE", "wrong"}, {"carol", "wonder"}, {"alice", "wonde"}};
  for (const Case& k : cases) {
    Client c;
    auto r = c.connect(*sim, k.user, k.password);
    ASSERT_FALSE(r) << k.user;
    EXPECT_EQ(dm_code(r.error()), -2501) << r.error().text();
  }

  // The refuse-login fault fails every login with -2504.
  auto refusing = DmsimProcess::start({"--fault", "refuse-login"}, &error);
  ASSERT_TRUE(refusing) << error;
  Client c;
  auto r = c.connect(*refusing);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), -2504);
}

// The simulator's --mode and --status values reach the client as SvrMode 2 and SvrStat 3.
TEST(Dmsim, ModeAndStatusReachTheLogin) {
  std::string error;
  auto sim = DmsimProcess::start({"--mode", "standby", "--status", "mount"}, &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  ASSERT_TRUE(c.connect(*sim));
  EXPECT_EQ(c.facts.SvrMode, 2);
  EXPECT_EQ(c.facts.SvrStat, 3);
}

TEST(Dmsim, ClosesInTheMiddleOfAFetch) {
  // Responses: startup, login, allocate, execute; the fetch finds the
  // connection gone.
  std::string error;
  // With 10-row windows the direct prepare carries rows 1 to 10. The fault closes the connection
  // after four responses, so the next fetch gets no reply.
  auto sim =
      DmsimProcess::start({"--load", "APP=" + write_script("dmsim_close.sql", numbers_script()),
                           "--window-rows", "10", "--fault", "close-after-frames=4"},
                          &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  ASSERT_TRUE(c.connect(*sim));
  auto h = c.alloc();
  ASSERT_TRUE(h);
  auto first = c.prepare(*h, "select n from APP.nums", true);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(parse_exec(*first).rows.size(), 10u);
  auto next = c.fetch(*h, 10);
  ASSERT_FALSE(next);
  // A closed connection is reported with the bad_connection marker, not as a server error.
  EXPECT_TRUE(next.error().is(sqldb::Marker::bad_connection)) << next.error().text();
}

TEST(Dmsim, CorruptChecksumFailsTheLogin) {
  // Both with and without --crc, a corrupted checksum makes the login fail as a bad connection.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--fault", "corrupt-checksum"},
        std::vector<std::string>{"--fault", "corrupt-checksum", "--crc"}}) {
    std::string error;
    auto sim = DmsimProcess::start(args, &error);
    ASSERT_TRUE(sim) << error;
    Client c;
    auto r = c.connect(*sim);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection)) << r.error().text();
  }
}

TEST(Dmsim, StatementLogRecordsWhatArrived) {
  std::string log = scratch_path("dmsim_statements.log");
  std::string error;
  auto sim = DmsimProcess::start({"--statement-log", log}, &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  ASSERT_TRUE(c.connect(*sim));
  auto h = c.alloc();
  ASSERT_TRUE(h);
  ASSERT_TRUE(c.prepare(*h, "select 'a\nb'", true));
  // The simulator is stopped first so its log is complete before it is read.
  sim->stop();
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One tab-separated line per request: startup, login, allocate and prepare. Only the prepare
  // line carries text, with its newline written as backslash-n so each request stays on one line.
  EXPECT_EQ(text, "1\t200\t\n1\t1\t\n1\t3\t\n1\t5\tselect 'a\\nb'\n");
}

TEST(Dmsim, RefusesToStartWithoutAPassword) {
  // env -u removes DMSIM_PASSWORD. Port 0 leaves the port choice to the system, and the process
  // has to exit normally with status 2.
  std::string cmd = std::string("env -u DMSIM_PASSWORD ") + DMSIM_BINARY +
                    " --listen 127.0.0.1:0 >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace

namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl command.
bool make_cert(const std::string& stem) {
  // Writes stem.key and stem.pem and discards openssl's output. A nonzero exit returns false and
  // the test is skipped.
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=dmsim -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      stem + ".key -out " + stem + ".pem >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Two separate self-signed certificates are made, so one can act as a CA that did not sign the
// server's certificate.
TEST(DmsimTls, HandshakeModesAndAnUntrustedCertificate) {
  std::string server = scratch_path("dmsim_server");
  std::string other = scratch_path("dmsim_other");
  if (!make_cert(server) || !make_cert(other)) GTEST_SKIP() << "openssl command not available";
  // TLS modes 1 and 2, each combined with full encryption.
  for (const char* mode : {"1", "2"}) {
    std::string error;
    auto sim = DmsimProcess::start({"--tls", mode, "--tls-cert", server + ".pem", "--tls-key",
                                    server + ".key", "--encrypt", "all", "--cipher", "514"},
                                   &error);
    ASSERT_TRUE(sim) << error;
    Client c;
    c.settings.sslCertPath = server + ".pem";  // the client presents a certificate too
    c.settings.sslKeyPath = server + ".key";
    c.settings.sslCaFile = server + ".pem";
    auto r = c.connect(*sim);
    ASSERT_TRUE(r) << mode << ": " << r.error().text();
    // The login reports the TLS mode it used as sslEncrypt.
    EXPECT_EQ(c.facts.sslEncrypt, std::stoi(mode));
    auto h = c.alloc();
    ASSERT_TRUE(h) << h.error().text();
    auto one = c.prepare(*h, "select 1", true);
    ASSERT_TRUE(one) << one.error().text();
    EXPECT_EQ(parse_exec(*one).rows.size(), 1u);

    Client untrusting;
    untrusting.settings.sslCertPath = server + ".pem";
    untrusting.settings.sslKeyPath = server + ".key";
    // Trusting only the other certificate, this client must fail to connect.
    untrusting.settings.sslCaFile = other + ".pem";
    EXPECT_FALSE(untrusting.connect(*sim));
  }
}

}  // namespace

namespace {

// One bulk block: the block's column types and, per column, the values.
struct Block {
  std::vector<std::uint16_t> types;
  std::vector<std::vector<std::optional<std::string>>> columns;
};

// Block layout: a 32-bit row count and a 16-bit column count, 9 bytes skipped, a 16-bit type for
// each column, then 4 bytes per column skipped.
Block read_block(const std::vector<std::uint8_t>& f, std::size_t pos) {
  Block b;
  std::size_t rows = static_cast<std::size_t>(at<std::int32_t>(f, pos));
  std::size_t cols = at<std::uint16_t>(f, pos + 4);
  pos += 4 + 2 + 9;
  for (std::size_t c = 0; c < cols; ++c, pos += 2) b.types.push_back(at<std::uint16_t>(f, pos));
  pos += 4 * cols;
  for (std::size_t c = 0; c < cols; ++c) {
    // A flag of 1 means every row has a value. Any other flag is followed by one presence byte per
    // row.
    std::int32_t flag = at<std::int32_t>(f, pos);
    pos += 4;
    std::vector<bool> present(rows, true);
    if (flag != 1) {
      for (std::size_t r = 0; r < rows; ++r) present[r] = f[pos + r] != 0;
      pos += rows;
    }
    std::vector<std::optional<std::string>> values;
    for (std::size_t r = 0; r < rows; ++r) {
      if (!present[r]) {
        values.emplace_back();
        continue;
      }
      // Types 8 and 11 take 8 bytes and type 7 takes 4. Every other type is a 32-bit pad and a
      // 32-bit length, then the bytes, with pad trailing bytes that are read back as spaces.
      std::size_t width = b.types[c] == 8 || b.types[c] == 11 ? 8 : b.types[c] == 7 ? 4 : 0;
      if (width == 0) {
        std::size_t pad = static_cast<std::size_t>(at<std::int32_t>(f, pos));
        std::size_t len = static_cast<std::size_t>(at<std::int32_t>(f, pos + 4));
        pos += 8;
        values.emplace_back(std::string(f.begin() + pos, f.begin() + pos + len) +
                            std::string(pad, ' '));
        pos += pad + len;
      } else {
        values.emplace_back(std::string(f.begin() + pos, f.begin() + pos + width));
        pos += width;
      }
    }
    b.columns.push_back(std::move(values));
  }
  // The block has to end exactly where the frame ends.
  EXPECT_EQ(pos, f.size());
  return b;
}

// Bulk rows are sent only when the client sets isBdtaRS, and the login echoes it in facts.
TEST(Dmsim, BulkLayoutWhenTheClientAsks) {
  std::string error;
  auto sim = DmsimProcess::start(
      {"--load",
       "APP=" + write_script("dmsim_bulk.sql",
                             "create table t (n int, v varchar(8));\n"
                             "insert into t values (1, 'a'), (2, null), (3, 'ccc');\n"),
       "--window-rows", "2"},
      &error);
  ASSERT_TRUE(sim) << error;
  Client c;
  c.settings.isBdtaRS = true;
  ASSERT_TRUE(c.connect(*sim));
  EXPECT_TRUE(c.facts.isBdtaRS);
  auto h = c.alloc();
  ASSERT_TRUE(h);
  auto first = c.prepare(*h, "select n, v from APP.t order by n", true);
  ASSERT_TRUE(first) << first.error().text();
  // With 2-row windows the first response holds rows 1 and 2 in bulk layout.
  EXPECT_EQ(at<std::uint8_t>(*first, 43), 2);  // bulk layout
  EXPECT_EQ(at<std::int16_t>(*first, 44), 0);  // the row id is block column 0
  EXPECT_EQ(at<std::int16_t>(*first, 35), 2);
  // Skip the two column descriptors (no names longer than one byte here).
  std::size_t pos = 64;
  // Each descriptor is 24 bytes, then four 16-bit name lengths (8 bytes), then the names.
  for (int c2 = 0; c2 < 2; ++c2) {
    pos += 24;
    std::size_t names = 0;
    for (int i = 0; i < 4; ++i)
      names += static_cast<std::size_t>(at<std::int16_t>(*first, pos + 2 * i));
    pos += 8 + names;
  }
  Block b = read_block(*first, pos);
  // The first block has a row-id column ahead of n and v. The NULL v of row 2 comes back as an
  // absent value.
  EXPECT_EQ(b.types, (std::vector<std::uint16_t>{8, 7, 2}));
  EXPECT_EQ(b.columns[1][1], le32(2));
  EXPECT_EQ(b.columns[2][0], "a");
  EXPECT_FALSE(b.columns[2][1].has_value());

  // The fetch from 2 returns one row, and its block has no row-id column, so n is column 0.
  auto next = c.fetch(*h, 2);
  ASSERT_TRUE(next) << next.error().text();
  ASSERT_EQ(at<std::int32_t>(*next, 28), 1);
  Block tail = read_block(*next, 64);
  EXPECT_EQ(tail.types, (std::vector<std::uint16_t>{7, 2}));  // no row-id column
  EXPECT_EQ(tail.columns[0][0], le32(3));
  EXPECT_EQ(tail.columns[1][0], "ccc");
}

}  // namespace
