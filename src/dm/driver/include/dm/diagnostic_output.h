#pragma once
// Where the driver writes the diagnostic lines of a failing query (the
// "query ctx error sql" and "query error" blocks): standard output unless
// the application says otherwise, for example to keep standard output for
// a document of its own.
//
// The setting is process-wide and may be changed from any thread; a block
// already being written finishes on the stream it started on.

#include <cstdio>
#include <string_view>

namespace dm {

// `out` must stay open for as long as the driver may write to it; nullptr
// restores standard output.
void setDiagnosticOutput(std::FILE* out);
std::FILE* diagnosticOutput();

// Writes one diagnostic block to the current output and flushes it.
void writeDiagnostic(std::string_view block);

}  // namespace dm
