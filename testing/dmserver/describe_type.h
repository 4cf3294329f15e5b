#pragma once
// The server function SF_DESCRIBE_TYPE, as clients call it to learn the
// layout of a user-defined type by its name:
//
//   BEGIN ? = SF_DESCRIBE_TYPE(?); END;
//
// (any case and spacing). Marker 1 is an output-only BLOB that receives the
// type's received description (user_types.h), marker 2 the type's name as
// text; a name with a schema in front ("SCH.T") names the type T, as
// dmsim's types belong to no schema. An unknown name is the server's error
// -2106 with the text "无效的对象名[NAME]" (the same code as for an unknown
// table: dmsim's catalogue does not tell objects apart by kind).

#include <string>
#include <string_view>
#include <vector>

#include "dm/session/descriptor_wire.h"
#include "dmserver/server_error.h"

namespace dmserver {

bool is_describe_type_call(std::string_view sql);

// The block's parameter descriptors, as its prepare response carries them.
std::vector<dm::session::ServerParamDesc> describe_type_params();

// The received description of the type `name` (UTF-8) names.
SimResult<std::string> describe_type(std::string_view name);

}  // namespace dmserver
