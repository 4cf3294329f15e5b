#pragma once
// Anonymous blocks: "BEGIN stmt; stmt; ... END;" (an optional closing "/"
// line after it). dmsim runs the statements of a block in order, and every
// one of them that is a query hands back a result of its own: the first
// with the execution, the others on request for more results.

#include <optional>
#include <string_view>

namespace dmserver {

// The statements between BEGIN and the closing END of an anonymous block;
// nullopt when `dm_sql` is not one (a bare "BEGIN" opens a transaction).
std::optional<std::string_view> block_body(std::string_view dm_sql);

}  // namespace dmserver
