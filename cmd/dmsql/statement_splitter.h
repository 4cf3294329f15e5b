#pragma once
// Splits a script of MySQL-dialect statements the way the mysql client does.
//
// Statements end at the delimiter (";" until a DELIMITER line changes it)
// when it stands outside string literals, quoted identifiers and comments
// ("-- ", "#", "/* */"). Each statement's text runs from its first token to
// the end of its last one, so comments around it are dropped; a statement
// with no tokens (only white space or comments) is skipped. The contents of
// versioned comments ("/*!40101 ... */") count as SQL, as the server reads
// them. A line "DELIMITER xx" at the start of a statement sets the delimiter
// for the rest of the script and is not itself a statement.
//
// Blocks are kept whole. A stored program (CREATE PROCEDURE, FUNCTION,
// TRIGGER, EVENT) or an anonymous block (BEGIN ... END, DECLARE ...) holds
// ";" of its own: under ";" it ends at the first ";" outside every BEGIN
// or CASE ... END (and after DM's AS/IS or DECLARE declarations), or at a
// "/" alone on a line, DM's end of a block. A ";" followed by such a line
// stays in the block's text ("... END;"), as DM reads it; the "/" line is
// not a statement. CREATE PACKAGE and CREATE TYPE end only at a "/" line.
// BEGIN followed by ";" or WORK is MySQL's transaction start, not a block.

#include <string_view>
#include <vector>

#include "sqldb/result.h"

namespace dmsql {

// The statements as views into `script`, which must outlive them. Fails
// only on a DELIMITER line without a delimiter. An unterminated string or
// comment is left in the last statement for the server to refuse.
sqldb::Result<std::vector<std::string_view>> split_statements(std::string_view script);

}  // namespace dmsql
