#include "verify/resume_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    if (i + 2 >= s.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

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
  bool ok() const { return !bad_ && at_ == f_.size(); }

 private:
  const std::vector<std::string>& f_;
  std::size_t at_;
  bool bad_ = false;
};

}  // namespace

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
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_error("无法打开续传状态文件 " + path));
  std::unique_ptr<ResumeLog> log(new ResumeLog(fd));
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(data.size()));
    if (n < 0) return fail(io_error("无法读取续传状态文件 " + path));
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t complete = data.rfind('\n');
  if (complete == std::string::npos) {
    // New, or only a header a kill cut short: start afresh.
    if (::ftruncate(fd, 0) != 0) return fail(io_error("无法写入续传状态文件 " + path));
    SQLDB_RETURN_IF_ERROR(
        log->append({std::string(kMagic), std::string(kVersion), options_digest}));
    return log;
  }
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
    if (line_no == 1) {
      if (f->size() != 3 || (*f)[0] != kMagic || (*f)[1] != kVersion) return damaged();
      if ((*f)[2] != options_digest) {
        return fail(Error(fmt::format("续传状态文件 {} 由不同的选项写入，不能用于本次运行", path)));
      }
      continue;
    }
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
    } else {
      return damaged();
    }
  }
  return log;
}

ResumeLog::~ResumeLog() { ::close(fd_); }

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
