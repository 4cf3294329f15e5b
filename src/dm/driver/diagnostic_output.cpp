/*
 * Holds one process-wide diagnostic stream in an atomic, falling back to stdout while none is set.
 * Each block is written to that stream in one call and flushed at once.
 */
#include "dm/diagnostic_output.h"

#include <atomic>

namespace dm {
namespace {

std::atomic<std::FILE*>& output() {
  static std::atomic<std::FILE*> out{nullptr};
  return out;
}

}  // namespace

void setDiagnosticOutput(std::FILE* out) { output().store(out); }

std::FILE* diagnosticOutput() {
  std::FILE* out = output().load();
  return out != nullptr ? out : stdout;
}

void writeDiagnostic(std::string_view block) {
  std::FILE* out = diagnosticOutput();
  std::fwrite(block.data(), 1, block.size(), out);
  std::fflush(out);
}

}  // namespace dm
