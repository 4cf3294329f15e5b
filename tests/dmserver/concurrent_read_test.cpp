// Sessions of one engine on a file store: a read outside a transaction
// runs beside the other sessions' statements instead of holding them off.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "dmserver/engine.h"
#include "engine_rows.h"

namespace dmserver {
namespace {

// Collects the rows, and at the first one waits (a bounded time) until the
// test lets it go on.
class PausingSink : public Collect {
 public:
  void row(const RowReader& r) override {
    Collect::row(r);
    if (rows.size() != 1) return;
    std::unique_lock lock(mu);
    reading = true;
    cv.notify_all();
    released = cv.wait_for(lock, std::chrono::seconds(5), [&] { return go_on; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool reading = false;
  bool go_on = false;
  bool released = false;  // go_on came while the read was paused
};

TEST(ConcurrentRead, OtherSessionsWriteAndReadWhileAReadIsUnderWay) {
  std::string dir = (std::filesystem::temp_directory_path() / "dmsim-read-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  {
    Engine engine(dir);
    ASSERT_TRUE(engine.open());
    ASSERT_TRUE(engine.load_script(
        "S", "create table t (id int primary key); insert into t values (1), (2), (3);"));
    EngineSession reader(engine, "S");
    EngineSession other(engine, "S");

    auto stmt = reader.prepare("select id from t order by id");
    ASSERT_TRUE(stmt) << stmt.error().text;
    ASSERT_TRUE((*stmt)->bind({}));
    PausingSink sink;
    SimResult<ExecOutcome> read_done;
    std::thread reading([&] { read_done = (*stmt)->execute(sink); });
    {
      std::unique_lock lock(sink.mu);
      ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return sink.reading; }));
    }
    // Held off by a lock the read keeps, these would wait until the read
    // gave up its pause.
    auto inserted = run_statement(other, "insert into t values (4)");
    auto counted = run_statement(other, "select count(*) from t");
    {
      std::lock_guard lock(sink.mu);
      sink.go_on = true;
      sink.cv.notify_all();
    }
    reading.join();

    ASSERT_TRUE(inserted) << inserted.error().text;
    ASSERT_TRUE(counted) << counted.error().text;
    EXPECT_EQ(counted->first_column(), std::vector<std::string>{"4"});
    EXPECT_TRUE(sink.released) << "the other session waited for the read to end";
    ASSERT_TRUE(read_done) << read_done.error().text;
    // The read keeps the data as it was when it began.
    EXPECT_EQ(sink.first_column(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(read_done->update_count, 3);
    stmt->reset();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dmserver
