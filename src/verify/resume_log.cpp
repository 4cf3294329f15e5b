/*
 * Keeps a run's resume state in an append-only text file and in maps mirrored from it. open()
 * reads every complete line, checks the header's magic, version and options digest, and loads
 * range, table, counts and bounds records into the maps; a later record under the same key
 * replaces an earlier one. Each *_found or *_done call appends one line and syncs it before
 * updating its map under mu_, so a map never holds what the file lacks. A line is tab-separated
 * fields, with %, tab, CR and LF written as %XX. Results go through encode() and decode(), and
 * boundary values carry a type tag.
 */
#include "verify/resume_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "verify/digest.h"
#include "verify/table_check.h"

namespace verify {
namespace {

using sqldb::Error;
using sqldb::fail;

constexpr std::string_view kMagic = "rowtally-resume";
constexpr std::string_view kVersion = "1";

// % itself is escaped so that unescaping cannot misread text: "a\tb%" becomes "a%09b%25".
std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    unsigned v = 0;
    // Fewer than two characters follow the %.
    if (i + 2 >= s.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

// Splits on raw tabs only, since escaped tabs are part of a field. An empty line gives one empty
// field, and a bad escape in any field fails the whole line.
std::optional<std::vector<std::string>> split_line(std::string_view line) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t tab = line.find('\t');
    auto f = unescaped(line.substr(0, tab));
    if (!f) return std::nullopt;
    out.push_back(std::move(*f));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

Error io_error(const std::string& what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// Reads fields in order; any shortfall or malformed number marks the
// whole reader bad.
class Fields {
 public:
  // Holds a reference to the fields, which must outlive the reader. Reading past the end yields
  // empty text and marks the reader bad.
  Fields(const std::vector<std::string>& f, std::size_t at) : f_(f), at_(at) {}
  std::string text() { return at_ < f_.size() ? f_[at_++] : (bad_ = true, std::string()); }
  std::uint64_t number() {
    const std::string t = text();
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) bad_ = true;
    return n;
  }
  // A count of items still to come, bounded by the fields left, so that a
  // damaged count cannot ask for a huge allocation.
  std::size_t count() {
    const std::uint64_t n = number();
    if (n > f_.size() - std::min(at_, f_.size())) bad_ = true;
    return bad_ ? 0 : static_cast<std::size_t>(n);
  }
  // Every field must have been consumed, so trailing fields fail the record too.
  bool ok() const { return !bad_ && at_ == f_.size(); }

 private:
  const std::vector<std::string>& f_;
  std::size_t at_;
  bool bad_ = false;
};

// The whole text must parse: "12x" and "" both give nothing.
template <typename N>
std::optional<N> parsed(std::string_view t) {
  N n{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

// A boundary value as its type and text, or nothing for a driver's own kind.
std::optional<std::pair<std::string, std::string>> value_fields(const sqldb::Value& v) {
  using R = std::pair<std::string, std::string>;
  if (std::holds_alternative<sqldb::Null>(v)) return R{"null", ""};
  if (auto* n = std::get_if<std::int64_t>(&v)) return R{"int", std::to_string(*n)};
  if (auto* x = std::get_if<double>(&v)) {
    char buf[64];
    // The shortest text that reads back as the same double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *x);
    if (ec != std::errc()) return std::nullopt;
    return R{"double", std::string(buf, end)};
  }
  if (auto* b = std::get_if<bool>(&v)) return R{"bool", *b ? "1" : "0"};
  if (auto* s = std::get_if<std::string>(&v)) return R{"text", *s};
  if (auto* b = std::get_if<sqldb::Bytes>(&v)) {
    return R{"bytes", hex(*b)};
  }
  if (auto* t = std::get_if<sqldb::Timestamp>(&v)) {
    // The tick count of utc since the epoch, then the offset in seconds, comma-separated;
    // value_of() reads the ticks back as nanoseconds.
    return R{"time", fmt::format("{},{}", t->utc.time_since_epoch().count(), t->offset_seconds)};
  }
  return std::nullopt;
}

// The inverse of value_fields(). "null" needs empty text and "bytes" needs an even count of hex
// digits; an unknown type or text that does not parse gives nothing.
std::optional<sqldb::Value> value_of(const std::string& type, std::string_view text) {
  if (type == "null" && text.empty()) return sqldb::Value(sqldb::Null{});
  if (type == "int") {
    if (auto n = parsed<std::int64_t>(text)) return sqldb::Value(*n);
  } else if (type == "double") {
    if (auto x = parsed<double>(text)) return sqldb::Value(*x);
  } else if (type == "bool" && (text == "0" || text == "1")) {
    return sqldb::Value(text == "1");
  } else if (type == "text") {
    return sqldb::Value(std::string(text));
  } else if (type == "bytes" && text.size() % 2 == 0) {
    sqldb::Bytes b;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      std::uint8_t h = 0;
      auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, h, 16);
      if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
      b.push_back(h);
    }
    return sqldb::Value(std::move(b));
  } else if (type == "time") {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto ns = parsed<std::int64_t>(text.substr(0, comma));
    auto offset = parsed<std::int32_t>(text.substr(comma + 1));
    if (!ns || !offset) return std::nullopt;
    sqldb::Timestamp t;
    t.utc = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(*ns));
    t.offset_seconds = *offset;
    return sqldb::Value(t);
  }
  return std::nullopt;
}

// The fields of a bounds line from `from` on: count, width, typed values.
std::optional<KeyBounds> bounds_of(const std::vector<std::string>& f, std::size_t from) {
  // Layout: bound count, width, then count × width pairs of type and text. Two one-column bounds
  // read "2","1","int","5","int","9": values=4, which is even, and 4/2 equals 2×1. Width 0 is
  // rejected.
  if (f.size() < from + 2) return std::nullopt;
  auto n = parsed<std::size_t>(f[from]);
  auto width = parsed<std::size_t>(f[from + 1]);
  const std::size_t values = f.size() - from - 2;
  if (!n || !width || *width == 0 || values % 2 != 0 || values / 2 != *n * *width) {
    return std::nullopt;
  }
  KeyBounds out(*n);
  std::size_t at = from + 2;
  for (auto& bound : out) {
    for (std::size_t i = 0; i < *width; ++i, at += 2) {
      auto v = value_of(f[at], f[at + 1]);
      if (!v) return std::nullopt;
      bound.push_back(std::move(*v));
    }
  }
  return out;
}

}  // namespace

// The field order decode() reads back: keyed or multiset, the four counters, then a count and the
// key names, a count and the skipped entries, a count of diffs. Each diff is its kind, key, column
// count, and (column, dm, mysql) triples.
std::vector<std::string> ResumeLog::encode(const ContentResult& r) {
  std::vector<std::string> f{r.keyed ? "keyed" : "multiset", std::to_string(r.rows_compared),
                             std::to_string(r.missing_on_dm), std::to_string(r.missing_on_mysql),
                             std::to_string(r.changed)};
  f.push_back(std::to_string(r.key.size()));
  f.insert(f.end(), r.key.begin(), r.key.end());
  f.push_back(std::to_string(r.skipped.size()));
  f.insert(f.end(), r.skipped.begin(), r.skipped.end());
  f.push_back(std::to_string(r.diffs.size()));
  for (const RowDiff& d : r.diffs) {
    f.push_back(d.kind == RowDiff::Kind::missing_on_dm      ? "missing_dm"
                : d.kind == RowDiff::Kind::missing_on_mysql ? "missing_mysql"
                                                            : "changed");
    f.push_back(d.key);
    f.push_back(std::to_string(d.columns.size()));
    for (const ColumnDiff& c : d.columns) {
      f.push_back(c.column);
      f.push_back(c.dm);
      f.push_back(c.mysql);
    }
  }
  return f;
}

sqldb::Result<ContentResult> ResumeLog::decode(const std::vector<std::string>& fields,
                                               std::size_t from) {
  Fields in(fields, from);
  ContentResult r;
  const std::string keyed = in.text();
  r.keyed = keyed == "keyed";
  bool bad = !r.keyed && keyed != "multiset";
  r.rows_compared = in.number();
  r.missing_on_dm = in.number();
  r.missing_on_mysql = in.number();
  r.changed = in.number();
  for (std::size_t n = in.count(); n > 0; --n) r.key.push_back(in.text());
  for (std::size_t n = in.count(); n > 0; --n) r.skipped.push_back(in.text());
  for (std::size_t n = in.count(); n > 0; --n) {
    RowDiff d;
    const std::string kind = in.text();
    if (kind == "missing_dm") {
      d.kind = RowDiff::Kind::missing_on_dm;
    } else if (kind == "missing_mysql") {
      d.kind = RowDiff::Kind::missing_on_mysql;
    } else {
      // An unknown kind still reads on, so later fields keep their positions, but the record fails
      // at the end.
      bad = bad || kind != "changed";
    }
    d.key = in.text();
    for (std::size_t c = in.count(); c > 0; --c) {
      ColumnDiff col;
      col.column = in.text();
      col.dm = in.text();
      col.mysql = in.text();
      d.columns.push_back(std::move(col));
    }
    r.diffs.push_back(std::move(d));
  }
  if (bad || !in.ok()) return fail(Error("malformed result"));
  return r;
}

sqldb::Result<std::unique_ptr<ResumeLog>> ResumeLog::open(const std::string& path,
                                                          const std::string& options_digest) {
  // O_APPEND puts every write at the end of the file; mode 0600 lets only the owner read and write
  // it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_error("无法打开续传状态文件 " + path));
  std::unique_ptr<ResumeLog> log(new ResumeLog(fd));
  std::string data;
  char buf[65536];
  for (;;) {
    // Reads the whole file into memory, each pread starting where the text read so far ends.
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(data.size()));
    if (n < 0) return fail(io_error("无法读取续传状态文件 " + path));
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t complete = data.rfind('\n');
  // Without any newline the file is either new or holds a header cut short; it is emptied and a
  // fresh header written.
  if (complete == std::string::npos) {
    // New, or only a header a kill cut short: start afresh.
    if (::ftruncate(fd, 0) != 0) return fail(io_error("无法写入续传状态文件 " + path));
    SQLDB_RETURN_IF_ERROR(
        log->append({std::string(kMagic), std::string(kVersion), options_digest}));
    return log;
  }
  // Drops a partial last line left by a kill, so the next append starts on a line of its own.
  if (complete + 1 != data.size() && ::ftruncate(fd, static_cast<off_t>(complete + 1)) != 0) {
    return fail(io_error("无法写入续传状态文件 " + path));
  }
  std::size_t line_no = 0;
  std::string_view rest(data.data(), complete + 1);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    ++line_no;
    auto damaged = [&] {
      return fail(Error(fmt::format("续传状态文件 {} 第 {} 行已损坏", path, line_no)));
    };
    auto f = split_line(line);
    if (!f) return damaged();
    // The header must be exactly magic, version and digest. A digest mismatch gets an error of its
    // own, so state from a run with other options is never reused.
    if (line_no == 1) {
      if (f->size() != 3 || (*f)[0] != kMagic || (*f)[1] != kVersion) return damaged();
      if ((*f)[2] != options_digest) {
        return fail(Error(fmt::format("续传状态文件 {} 由不同的选项写入，不能用于本次运行", path)));
      }
      continue;
    }
    // Layout: "range", owner, table, index, range name, then the encoded result from field 5.
    if (f->size() >= 6 && (*f)[0] == "range") {
      std::size_t index = 0;
      const std::string& i = (*f)[3];
      auto [end, ec] = std::from_chars(i.data(), i.data() + i.size(), index);
      if (ec != std::errc() || end != i.data() + i.size()) return damaged();
      auto r = decode(*f, 5);
      if (!r) return damaged();
      log->ranges_[{(*f)[1], (*f)[2], index, (*f)[4]}] = std::move(*r);
    } else if (f->size() >= 4 && (*f)[0] == "table") {
      auto r = decode(*f, 3);
      if (!r) return damaged();
      log->tables_[{(*f)[1], (*f)[2]}] = std::move(*r);
    } else if (f->size() == 5 && (*f)[0] == "counts") {
      auto dm = parsed<std::int64_t>((*f)[3]);
      auto my = parsed<std::int64_t>((*f)[4]);
      if (!dm || !my) return damaged();
      log->counts_[{(*f)[1], (*f)[2]}] = TableCounts{*dm, *my};
    } else if (f->size() >= 3 && (*f)[0] == "bounds") {
      auto b = bounds_of(*f, 3);
      if (!b) return damaged();
      log->bounds_[{(*f)[1], (*f)[2]}] = std::move(*b);
    } else {
      return damaged();
    }
  }
  return log;
}

ResumeLog::~ResumeLog() { ::close(fd_); }

// Returns a copy, so the caller holds nothing that mu_ guards.
std::optional<ContentResult> ResumeLog::table(const TableRef& t) const {
  std::lock_guard lock(mu_);
  auto it = tables_.find({t.owner, t.table});
  if (it == tables_.end()) return std::nullopt;
  return it->second;
}

std::optional<ContentResult> ResumeLog::range(const TableRef& t, std::size_t index,
                                              const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = ranges_.find({t.owner, t.table, index, name});
  if (it == ranges_.end()) return std::nullopt;
  return it->second;
}

std::optional<TableCounts> ResumeLog::counts(const TableRef& t) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find({t.owner, t.table});
  if (it == counts_.end()) return std::nullopt;
  return it->second;
}

std::optional<KeyBounds> ResumeLog::bounds(const TableRef& t) const {
  std::lock_guard lock(mu_);
  auto it = bounds_.find({t.owner, t.table});
  if (it == bounds_.end()) return std::nullopt;
  return it->second;
}

sqldb::Result<void> ResumeLog::counts_found(const TableRef& t, const TableCounts& c) {
  std::vector<std::string> f{"counts", t.owner, t.table, std::to_string(c.dm),
                             std::to_string(c.mysql)};
  std::lock_guard lock(mu_);
  SQLDB_RETURN_IF_ERROR(append(f));
  counts_[{t.owner, t.table}] = c;
  return sqldb::ok();
}

sqldb::Result<void> ResumeLog::bounds_found(const TableRef& t, const KeyBounds& b) {
  // The width comes from the first bound. An empty list writes width 1, since bounds_of() rejects
  // width 0; zero values then match 0 × 1.
  const std::size_t width = b.empty() ? 1 : b.front().size();
  std::vector<std::string> f{"bounds", t.owner, t.table, std::to_string(b.size()),
                             std::to_string(width)};
  for (const auto& bound : b) {
    // Bounds of uneven width, or a value with no text form, are not written, and the call still
    // succeeds; the table then has no recorded bounds.
    if (bound.size() != width) return sqldb::ok();
    for (const sqldb::Value& v : bound) {
      auto typed = value_fields(v);
      if (!typed) return sqldb::ok();
      f.push_back(std::move(typed->first));
      f.push_back(std::move(typed->second));
    }
  }
  // The append runs under mu_, so lines from several threads never interleave and the file's order
  // matches the maps' order.
  std::lock_guard lock(mu_);
  SQLDB_RETURN_IF_ERROR(append(f));
  bounds_[{t.owner, t.table}] = b;
  return sqldb::ok();
}

sqldb::Result<void> ResumeLog::table_done(const TableRef& t, const ContentResult& r) {
  std::vector<std::string> f{"table", t.owner, t.table};
  for (auto& x : encode(r)) f.push_back(std::move(x));
  std::lock_guard lock(mu_);
  SQLDB_RETURN_IF_ERROR(append(f));
  tables_[{t.owner, t.table}] = r;
  return sqldb::ok();
}

sqldb::Result<void> ResumeLog::range_done(const TableRef& t, std::size_t index,
                                          const std::string& name, const ContentResult& r) {
  std::vector<std::string> f{"range", t.owner, t.table, std::to_string(index), name};
  for (auto& x : encode(r)) f.push_back(std::move(x));
  std::lock_guard lock(mu_);
  SQLDB_RETURN_IF_ERROR(append(f));
  ranges_[{t.owner, t.table, index, name}] = r;
  return sqldb::ok();
}

// The loop resumes after a partial write and retries on EINTR. fdatasync runs before the caller's
// map is updated, so a record reported as done is on disk.
sqldb::Result<void> ResumeLog::append(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += escaped(fields[i]);
  }
  line += '\n';
  // One write of the whole line: with O_APPEND a kill leaves at most its
  // tail missing, which the next open drops.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("无法写入续传状态文件"));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd_) != 0) return fail(io_error("无法写入续传状态文件"));
  return sqldb::ok();
}

// Each option goes in behind its length as eight raw bytes, so {"ab","c"} and {"a","bc"} digest
// apart.
std::string options_digest(const std::vector<std::string>& options) {
  Digester dg;
  for (const std::string& o : options) {
    const std::uint64_t n = o.size();
    dg.update(std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    dg.update(o);
  }
  return hex(dg.finish());
}

}  // namespace verify
