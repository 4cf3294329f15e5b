#pragma once
// The rowtally run: options, both pools, the comparison, the report, the
// summary and the exit status. The drivers it needs ("dm", "mysql") must be
// registered before run() is called.

namespace rowtally {

// Returns 0 when every table matches; ends the process itself with status
// 1 on differences or a fatal error and with status 2 on a malformed command
// line.
int run(int argc, const char* const* argv);

}  // namespace rowtally
