#include "dm/errors/dm_error.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fmt/core.h>
#include <memory>

#include "sqldb/text_escape.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/locale.h"

#if defined(DM_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#endif

namespace dm {

namespace {

constexpr int kMaxFrames = 32;

// Records at most kMaxFrames return addresses starting with `caller`, the
// return address into the function that raised the error. The raising
// operation's own frames, and any a sanitizer's interceptor adds around
// backtrace(), are found by looking for `caller` rather than by counting.
std::vector<void*> captureStack(void* caller) {
  constexpr int kSlack = 8;  // room for the frames above `caller`
  void* frames[kMaxFrames + kSlack];
  int n = ::backtrace(frames, kMaxFrames + kSlack);
  int first = 0;
  while (first < n && frames[first] != caller) ++first;
  if (first == n) return {caller};
  return std::vector<void*>(frames + first, frames + std::min(n, first + kMaxFrames));
}

std::string demangle(const char* name) {
  if (name[0] != '_' || name[1] != 'Z') return name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

#if defined(DM_HAVE_LIBBACKTRACE)

backtrace_state* symbolState() {
  // Created once and kept for the process: libbacktrace caches the parsed
  // debug information in it, and it is safe to use from many threads.
  static backtrace_state* state = backtrace_create_state(
      nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

bool resolveFromDebugInfo(std::uintptr_t pc, Frame& frame) {
  backtrace_state* state = symbolState();
  if (state == nullptr) return false;
  backtrace_pcinfo(
      state, pc,
      [](void* data, std::uintptr_t, const char* file, int line, const char* function) -> int {
        if (function == nullptr) return 0;
        auto* f = static_cast<Frame*>(data);
        f->function = demangle(function);
        f->file = file != nullptr ? file : "";
        f->line = line;
        return 1;  // the innermost (possibly inlined) function holds the call
      },
      [](void*, const char*, int) {}, &frame);
  if (!frame.function.empty()) return true;
  backtrace_syminfo(
      state, pc,
      [](void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
        if (symbol != nullptr) static_cast<Frame*>(data)->function = demangle(symbol);
      },
      [](void*, const char*, int) {}, &frame);
  return !frame.function.empty();
}

#else

bool resolveFromDebugInfo(std::uintptr_t, Frame&) { return false; }

#endif

// Resolves the call site just before `returnAddress`; false when no function
// contains it.
bool resolve(void* returnAddress, Frame& frame) {
  auto pc = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
  bool found = resolveFromDebugInfo(pc, frame);
  Dl_info info{};
  bool inModule = ::dladdr(reinterpret_cast<void*>(pc), &info) != 0;
  if (!found && inModule && info.dli_sname != nullptr) {
    frame.function = demangle(info.dli_sname);
    found = true;
  }
  if (!found) return false;
  // Without line information, name the module the code lives in.
  if (frame.file.empty()) frame.file = inModule && info.dli_fname ? info.dli_fname : "??";
  return true;
}

}  // namespace

std::string DmError::Error() const {
  return Head() + Detail() + "\nstack info:\n" + FormatStack();
}

std::string DmError::brief() const {
  return Head() + detail + (detailCause ? detailCause->brief_text() : std::string());
}

std::string DmError::Head() const {
  return fmt::format("Error {}: {}", ErrCode, i18n::Get(ErrText, i18n::Locale.load()));
}

std::string DmError::Detail() const { return detailCause ? detail + detailCause->text() : detail; }

std::string DmError::FormatStack() const {
  std::string out;
  int written = 0;
  for (void* address : stack) {
    Frame frame;
    if (!resolve(address, frame)) continue;
    ++written;
    out +=
        fmt::format("   {}).  {}\n    \t{}:{}\n", written, frame.function, frame.file, frame.line);
  }
  return out;
}

namespace {

sqldb::Error attach(std::int32_t code, std::string text, std::string detail,
                    std::vector<void*> stack, sqldb::Marker marker,
                    std::shared_ptr<const sqldb::Error> detailCause = nullptr) {
  auto err = std::make_shared<DmError>();
  err->ErrCode = code;
  err->ErrText = std::move(text);
  err->detail = std::move(detail);
  err->detailCause = std::move(detailCause);
  err->stack = std::move(stack);
  return sqldb::Error::with_payload(std::move(err), marker);
}

}  // namespace

__attribute__((noinline)) sqldb::Error raise(const ErrorTemplate& tmpl, std::string detail,
                                             sqldb::Marker marker) {
  std::vector<void*> stack = captureStack(__builtin_return_address(0));
  return attach(tmpl.code, std::string(tmpl.catalog_id), std::move(detail), std::move(stack),
                marker);
}

__attribute__((noinline)) sqldb::Error raise_wrapping(const ErrorTemplate& tmpl, std::string prefix,
                                                      const sqldb::Error& cause,
                                                      sqldb::Marker marker) {
  std::vector<void*> stack = captureStack(__builtin_return_address(0));
  return attach(tmpl.code, std::string(tmpl.catalog_id), std::move(prefix), std::move(stack),
                marker, std::make_shared<const sqldb::Error>(cause));
}

__attribute__((noinline)) sqldb::Error raise_server(std::int32_t code, std::string text,
                                                    sqldb::Marker marker) {
  std::vector<void*> stack = captureStack(__builtin_return_address(0));
  // The text reaches logs and terminals: quoted on one line, a hostile
  // server's line feeds and escape sequences cannot forge lines there.
  return attach(code, sqldb::escape_controls(text, sqldb::LineFeeds::escape), {}, std::move(stack),
                marker);
}

}  // namespace dm
