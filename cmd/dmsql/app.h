#pragma once
// The dmsql run: options, the script (from -e or `in`), one connection
// through the driver registered as "dm", the statements, the exit status.
// The driver must be registered, and -DM_HOME defined on `flags` if the
// driver's login security is linked in, before run() is called.

#include <cstdio>

#include "cli/flag_set.h"

namespace dmsql {

// Results go to `out`, errors and notes to `err`. Returns 0 when every
// statement ran, 1 when one failed or the connection or input could not be
// had, 2 on a malformed command line, 0 for -h/--help and -version (the
// text on `out`), 130 after an interrupt (see interrupt.h).
int run(cli::FlagSet& flags, int argc, const char* const* argv, std::FILE* in, std::FILE* out,
        std::FILE* err);

}  // namespace dmsql
