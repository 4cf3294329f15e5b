// The log writer: batching at the queue boundary, daily and size rotation,
// file creation that exposes nothing and follows no link, and the cases in
// which it must not be in the program's way (a writer that died, a
// directory that cannot be written, a full disk, many threads).

#include "dm/diag/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "diag_test_util.h"

namespace dm::diag {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::filesBelow;
using testing::linesOf;
using testing::readAll;
using testing::Reports;
using testing::ScratchDir;

// Numbered lines let each test check order, gaps and the exact first and last line in the written
// file.
std::string lineNo(int i) { return "line " + std::to_string(i) + "\n"; }

// Aims the writer at one fixed directory and routes its failure reports into reports, so each test
// can count them.
LogWriterOptions optionsFor(const std::string& dir, Reports& reports) {
  LogWriterOptions o;
  o.dir = [dir] { return dir; };
  o.report = reports.sink();
  return o;
}

// lstat describes a link itself rather than its target. The mask keeps the permission bits plus
// setuid, setgid and sticky, and -1 means the path is missing.
int modeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// With the timer pushed far off, 101 puts trigger exactly one write-out of 100 lines, and the
// 101st stays pending until flush. The sleep gives any second write-out time to appear, so the
// size check shows that none happened.
TEST(LogWriter, TheLineAfterAFullBatchWritesOutTheBatchAndWaitsForTheNext) {
  ScratchDir tmp;
  Reports reports;
  LogWriterOptions o = optionsFor(tmp.dir(), reports);
  o.flushFreq = 60s;  // only the count may trigger a write-out
  LogWriter w(std::move(o));
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(w.put(lineNo(i)));
  ASSERT_TRUE(eventually([&] { return !readAll(tmp.path()).empty(); }));
  std::this_thread::sleep_for(50ms);
  auto lines = linesOf(readAll(tmp.path()));
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 100");
  ASSERT_TRUE(w.flush(5s));
  lines = linesOf(readAll(tmp.path()));
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines.back(), "line 101");
  EXPECT_TRUE(reports.all().empty());
}

// Neither directory level exists beforehand. Each level the writer creates must end up 0700 and
// the file 0600, named with the dm_go_ prefix and the .log suffix.
TEST(LogWriter, FilesAreExclusiveOwnerOnlyAndDirectoriesAreMadeOwnerOnly) {
  ScratchDir tmp;
  Reports reports;
  LogWriter w(optionsFor(tmp.dir("new/deeper"), reports));
  w.put("secret sql\n");
  ASSERT_TRUE(w.flush(5s));
  const auto files = filesBelow(tmp.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(modeOf(files[0]), 0600);
  EXPECT_EQ(modeOf(tmp.path() / "new"), 0700);
  EXPECT_EQ(modeOf(tmp.path() / "new/deeper"), 0700);
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("dm_go_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".log") << name;
}

// The link sits at exactly the name the writer derives from the fixed clock. Opening must fail
// with "File exists" instead of writing through the link, the victim must keep its text, and the
// failure is reported once.
TEST(LogWriter, APlantedLinkAtTheFileNameIsNeitherFollowedNorTruncated) {
  ScratchDir tmp;
  Reports reports;
  const auto fixed = std::chrono::system_clock::time_point(1709618828123456789ns);
  const std::string victim = (tmp.path() / "victim.txt").string();
  std::ofstream(victim) << "someone else's data";
  std::filesystem::create_directories(tmp.path() / "logs");
  // The last part of the name is the nanosecond fraction of fixed, 123456789, joined to its local
  // date.
  const auto planted = tmp.path() / "logs" / ("dm_go_" + localDate(fixed) + "_123456789.log");
  std::filesystem::create_symlink(victim, planted);

  LogWriterOptions o = optionsFor(tmp.dir("logs"), reports);
  o.now = [fixed] { return fixed; };
  LogWriter w(std::move(o));
  w.put("select secret\n");
  w.flush(5s);
  EXPECT_EQ(testing::readFile(victim), "someone else's data");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  const auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("File exists"), std::string::npos) << got[0];
}

// Each step of day moves the clock by a whole day plus one nanosecond. That changes both the date
// and the nanosecond suffix of the next file name, and the two files keep one line each.
TEST(LogWriter, ANewDayOrATooLargeFileStartsANewFile) {
  ScratchDir tmp;
  Reports reports;
  std::atomic<std::int64_t> day{0};
  const auto base = std::chrono::system_clock::time_point(1709618828000000000ns);
  LogWriterOptions o = optionsFor(tmp.dir(), reports);
  o.now = [&] {
    return base + std::chrono::hours(24) * day.load() + std::chrono::nanoseconds(day);
  };
  o.maxFileSize = 1 << 20;
  {
    LogWriter w(std::move(o));
    w.put("day one\n");
    ASSERT_TRUE(w.flush(5s));
    day = 1;
    w.put("day two\n");
    ASSERT_TRUE(w.flush(5s));
  }
  auto files = filesBelow(tmp.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(testing::readFile(files[0]), "day one\n");
  EXPECT_EQ(testing::readFile(files[1]), "day two\n");
  EXPECT_NE(files[0].filename().string().find(localDate(base)), std::string::npos);

  ScratchDir sized;
  LogWriterOptions s = optionsFor(sized.dir(), reports);
  // The second half checks size rotation: a limit of 20 bytes against 16-byte lines.
  s.maxFileSize = 20;
  LogWriter w(std::move(s));
  const std::string line(15, 'x');
  for (int i = 0; i < 3; ++i) {
    w.put(line + "\n");
    ASSERT_TRUE(w.flush(5s));
    std::this_thread::sleep_for(1ms);  // distinct nanosecond names
  }
  // 16 bytes, then 32 (> 20: the next goes elsewhere), then 16.
  files = filesBelow(sized.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(files[0]) + std::filesystem::file_size(files[1]), 48u);
}

TEST(LogWriter, ADeadWriterDropsLinesWithoutMakingCallersWait) {
  ScratchDir tmp;
  Reports reports;
  LogWriterOptions o = optionsFor(tmp.dir(), reports);
  o.flushFreq = 60s;
  o.maxPutWait = 60s;  // a caller that waited on the dead writer would hang the test
  std::atomic<int> taken{0};
  o.beforeLine = [&] {
    if (++taken == 3) throw std::runtime_error("writer killed");
  };
  LogWriter w(std::move(o));
  w.put(lineNo(1));
  w.put(lineNo(2));
  w.put(lineNo(3));
  ASSERT_TRUE(eventually([&] { return !w.running(); }));
  const auto start = std::chrono::steady_clock::now();
  int dropped = 0;
  for (int i = 4; i <= 400; ++i) dropped += w.put(lineNo(i)) ? 0 : 1;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(dropped, 397);
  EXPECT_EQ(w.droppedLines(), 397u);
  EXPECT_TRUE(w.flush(1s));
  // The lines taken before the end were written out as it ended.
  EXPECT_EQ(readAll(tmp.path()), lineNo(1) + lineNo(2));
  const auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("stopped"), std::string::npos) << got[0];
}

// The directory sits below a regular file, so creating it fails with "Not a directory" on every
// try. The 10-slot queue and 1000-byte pending cap bound memory, and the failure is reported only
// once.
TEST(LogWriter, WithNoFileToOpenMemoryStaysCappedAndTheFailureIsReportedOnce) {
  ScratchDir tmp;
  Reports reports;
  std::ofstream(tmp.path() / "plain") << "x";
  // A directory below a regular file can never be made, whoever runs this.
  LogWriterOptions o = optionsFor(tmp.dir("plain/logs"), reports);
  o.pendingCap = 1000;
  o.queueSize = 10;
  LogWriter w(std::move(o));
  // 49 bytes plus the newline make 50, so a 1000-byte cap keeps at most 20 of the 500 lines.
  const std::string line = std::string(49, 'y') + "\n";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 500; ++i) w.put(line);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  w.flush(5s);
  // At most 1000 bytes (20 lines) are kept; every other line was dropped.
  EXPECT_GE(w.droppedLines(), 480u);
  // filesBelow finds only the plain file, so no log directory or file appeared.
  EXPECT_EQ(filesBelow(tmp.path()).size(), 1u) << "nothing but the plain file";
  const auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("Not a directory"), std::string::npos) << got[0];
}

// Every open yields a descriptor to /dev/full, where writes fail with "No space left". The writer
// must keep that one descriptor for all five rounds, drop each failed batch of 10 lines (50 in
// all) and report once.
TEST(LogWriter, AFullDiskDropsTheBatchOnceReportedAndKeepsOneFile) {
  ScratchDir tmp;
  Reports reports;
  std::atomic<int> opens{0};
  LogWriterOptions o = optionsFor(tmp.dir(), reports);
  o.open = [&](const std::string&) {
    ++opens;
    return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  };
  LogWriter w(std::move(o));
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 10; ++i) w.put(lineNo(i));
    ASSERT_TRUE(w.flush(5s));
  }
  EXPECT_EQ(w.droppedLines(), 50u);
  EXPECT_EQ(opens.load(), 1) << "a failed write must not start file after file";
  const auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("No space left"), std::string::npos) << got[0];
}

// Four threads put 500 lines each at the same time. Every written line must parse whole, and each
// thread's numbers must arrive in order 0 to 499 with none dropped.
TEST(LogWriter, LinesOfManyThreadsArriveWholeAndAllOfThem) {
  ScratchDir tmp;
  Reports reports;
  LogWriter w(optionsFor(tmp.dir(), reports));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < 500; ++i) {
        w.put("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(w.flush(5s));
  const auto lines = linesOf(readAll(tmp.path()));
  ASSERT_EQ(lines.size(), 2000u);
  std::vector<int> next(4, 0);
  for (const auto& l : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "thread %d line %d", &t, &i), 2) << l;
    // next[t] holds the index expected next from thread t.
    ASSERT_EQ(i, next[t]++) << "order of one thread's lines";
  }
  EXPECT_EQ(w.droppedLines(), 0u);
}

// With level zero the line goes nowhere: even after a successful flush no file exists.
TEST(LogWriter, LevelZeroDropsLines) {
  ScratchDir tmp;
  Reports reports;
  LogWriterOptions o = optionsFor(tmp.dir(), reports);
  o.level = [] { return std::int64_t{0}; };
  LogWriter w(std::move(o));
  w.put("nothing\n");
  ASSERT_TRUE(w.flush(5s));
  EXPECT_TRUE(filesBelow(tmp.path()).empty());
}

}  // namespace
}  // namespace dm::diag
