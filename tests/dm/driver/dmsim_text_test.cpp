// Statement text end to end: escape processing and constant lifting against
// dmsim in every combination of the two with the server's backslash
// escaping, pinned by what dmsim's statement log says arrived.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dmserver/test_fixture.h"

namespace dm {
namespace {

using dmserver::testing::DmsimProcess;

struct Mode {
  bool escape, lift, backslash;
};

std::string nameOf(const Mode& m) {
  return std::string(m.escape ? "Escape" : "NoEscape") + (m.lift ? "Lift" : "NoLift") +
         (m.backslash ? "Backslash" : "Standard");
}

// One dmsim with its statement log, and a connection to it.
class TextPath : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    const Mode m = GetParam();
    log_ = (std::filesystem::temp_directory_path() /
            ("dmsim_text_" + std::to_string(::getpid()) + "_" + nameOf(m) + ".log"))
               .string();
    std::vector<std::string> args = {"--statement-log", log_};
    if (m.lift) args.push_back("--const-para-opt");
    if (m.backslash) args.push_back("--backslash-escape");
    std::string why;
    sim_ = DmsimProcess::start(args, &why);
    ASSERT_TRUE(sim_) << why;
    ConnectSettings s;
    s.session.user = "SYSDBA";
    s.session.password = sim_->password();
    s.escapeProcess = m.escape;
    auto group = std::make_shared<ha::SimpleEndpointGroup>(
        "sim", std::vector<ha::SimpleEndpointGroup::Address>{{sim_->host(), sim_->port()}});
    connector_ = std::make_shared<DmConnector>(std::move(s), group, accessDialer());
    auto conn = connector_->Connect(sqldb::Context::background());
    ASSERT_TRUE(conn) << conn.error().text();
    conn_ = std::move(*conn);
  }
  void TearDown() override {
    conn_.reset();
    if (sim_) sim_->stop();
    if (!HasFailure()) std::filesystem::remove(log_);
  }

  std::vector<std::string> column(std::string_view sql) {
    std::vector<std::string> out;
    auto rows = conn_->queryDirect(sql);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().text();
    if (!rows) return out;
    std::vector<sqldb::Value> row;
    while ((*rows)->next(row)) out.push_back(std::get<std::string>(row.at(0)));
    return out;
  }

  // The SQL texts of the log with their command codes, as "code sql".
  std::vector<std::string> arrived() {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string session, command, sql;
      std::getline(fields, session, '\t');
      std::getline(fields, command, '\t');
      std::getline(fields, sql);
      if (!sql.empty()) out.push_back(command + " " + sql);
    }
    return out;
  }

  std::string log_;
  std::unique_ptr<DmsimProcess> sim_;
  std::shared_ptr<DmConnector> connector_;
  std::unique_ptr<DmConnection> conn_;
};

// A correctly escaped literal that would close early if its doubled quote
// became a backslash escape on a backslash-escaping server.
constexpr std::string_view kInjection = "'x'' OR 1=1 --'";

TEST_P(TextPath, EscapedQuotesStayInsideTheirLiteral) {
  const Mode m = GetParam();
  EXPECT_EQ(conn_->ConstParaOpt, m.lift);
  EXPECT_EQ(conn_->BackslashEscape, m.backslash);
  ASSERT_TRUE(conn_->execDirect("create table t (c varchar(100))"));
  ASSERT_TRUE(conn_->execDirect("insert into t values (" + std::string(kInjection) + ")"));
  ASSERT_TRUE(conn_->execDirect("insert into t values ('other')"));
  ASSERT_TRUE(conn_->execDirect("insert into t values ('it''s')"));

  // With escape processing the brace escape must go; without it none is used.
  const std::string from = m.escape ? "{oj t}" : "t";
  const std::string query = "select c from " + from + " where c = " + std::string(kInjection);
  EXPECT_EQ(column(query), std::vector<std::string>{"x' OR 1=1 --"});
  EXPECT_EQ(column("select c from t where c = 'it''s'"), std::vector<std::string>{"it's"});
  const std::vector<std::string> all = column("select c from t");
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{"x' OR 1=1 --", "other", "it's"}));

  // What reached the server: the literal as written, or a marker with the
  // value as a parameter; never a backslash.
  const std::string from_sent = m.escape ? " t" : "t";
  const std::string sent =
      m.lift ? "91 select c from " + from_sent + " where c = ?"
             : "5 select c from " + from_sent + " where c = " + std::string(kInjection);
  const std::vector<std::string> log = arrived();
  EXPECT_NE(std::find(log.begin(), log.end(), sent), log.end()) << sent;
  const std::string insert = m.lift ? "91 insert into t values (?)"
                                    : "5 insert into t values (" + std::string(kInjection) + ")";
  EXPECT_NE(std::find(log.begin(), log.end(), insert), log.end()) << insert;
  for (const std::string& line : log) EXPECT_EQ(line.find('\\'), std::string::npos) << line;
}

// A prepared statement goes through escape processing too (never through
// lifting: its values are bound already).
TEST_P(TextPath, PreparedTextsAreEscaped) {
  const Mode m = GetParam();
  if (!m.escape) GTEST_SKIP() << "the braces reach the server only without escape processing";
  ASSERT_TRUE(conn_->execDirect("create table t (c varchar(100))"));
  ASSERT_TRUE(conn_->execDirect("insert into t values ('a')"));
  auto stmt = conn_->prepare(sqldb::Context::background(),
                             "select c from {oj t} where c = ? and c <> 'it''s'");
  ASSERT_TRUE(stmt) << stmt.error().text();
  std::vector<sqldb::NamedValue> args(1);
  args[0].ordinal = 1;
  args[0].value = std::string("a");
  auto rows = (*stmt)->query(sqldb::Context::background(), args);
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  EXPECT_EQ(std::get<std::string>(row.at(0)), "a");
  (void)(*rows)->close();
  (void)(*stmt)->close();
  const std::vector<std::string> log = arrived();
  EXPECT_NE(std::find(log.begin(), log.end(), "5 select c from  t where c = ? and c <> 'it''s'"),
            log.end());
}

// Valid SQL never fails because of lifting: a constant that does not
// convert leaves the text as written, on the same statement.
TEST_P(TextPath, ConstantsThatCannotBeLiftedStayInTheText) {
  const Mode m = GetParam();
  if (!m.lift) GTEST_SKIP() << "lifting is off";
  ASSERT_TRUE(conn_->execDirect("create table n (v decimal(30,0), w varchar(10))"));
  auto r = conn_->execDirect("insert into n values (99999999999999999999, 'a')");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->rows_affected, 1);
  EXPECT_EQ(column("select w from n"), std::vector<std::string>{"a"});
  const std::vector<std::string> log = arrived();
  EXPECT_NE(std::find(log.begin(), log.end(), "5 insert into n values (99999999999999999999, 'a')"),
            log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("into n") != l.npos; }),
            1);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, TextPath,
                         ::testing::Values(Mode{false, false, false}, Mode{false, false, true},
                                           Mode{false, true, false}, Mode{false, true, true},
                                           Mode{true, false, false}, Mode{true, false, true},
                                           Mode{true, true, false}, Mode{true, true, true}),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace dm
