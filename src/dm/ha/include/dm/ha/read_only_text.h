#pragma once
// Which statement texts a read/write pair may send to a standby.

#include <string_view>

namespace dm::ha {

// True when `text` only reads: SELECT, or WITH … SELECT, without FOR UPDATE.
// Every other text writes or may change the session (INSERT however it is
// spaced, MERGE, GRANT, COMMENT, CALL, an anonymous block, SET…) and
// belongs on the primary. With `ignoreSql` every text counts as a read; an
// empty text reads nothing and counts as a read.
bool textOnlyReads(std::string_view text, bool ignoreSql);

// True when the first word is `name` (any case), the word ending at white
// space or "(" (SP_SET_PARA_VALUE(...)).
bool firstWordIs(std::string_view text, std::string_view name);

}  // namespace dm::ha
