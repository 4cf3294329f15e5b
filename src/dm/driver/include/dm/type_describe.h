#pragma once
// User-defined types described by name: the server's SF_DESCRIBE_TYPE
// function, called in the anonymous block
//
//   BEGIN ? = SF_DESCRIBE_TYPE(?); END;
//
// with an output argument for the result (a BLOB holding the type's received
// description) and the full type name as text. Every call asks the server
// anew: a type redeclared since is seen at once, at the cost of one
// statement execution per described value.
//
// A DmArray or DmStruct bound as an argument with a `typeName` is described
// this way before it is encoded, and its members are built from its
// `elements` (bindByName).

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dm/types/object_value.h"
#include "dm/types/type_descriptor.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm {

class DmConnection;

inline constexpr std::string_view kDescribeTypeSql = "BEGIN ? = SF_DESCRIBE_TYPE(?); END;";

struct ArrayDescriptor {
  std::shared_ptr<const types::TypeDescriptor> m_typeDesc;
};
struct StructDescriptor {
  std::shared_ptr<const types::TypeDescriptor> m_typeDesc;
};

// The description of `fulName` (ECGO_INVALID_COMPLEX_TYPE_NAME when empty;
// the errors of the call and of reading its BLOB unchanged; a NULL result
// is ECGO_INVALID_COMPLEX_TYPE_NAME too). The node's m_fulName is the name
// given and its m_serverEncoding the connection's.
sqldb::Result<std::shared_ptr<types::TypeDescriptor>> parseDescByName(DmConnection& conn,
                                                                      std::string_view fulName);
sqldb::Result<ArrayDescriptor> newArrayDescriptor(std::string_view fulName, DmConnection& conn);
sqldb::Result<StructDescriptor> newStructDescriptor(std::string_view fulName, DmConnection& conn);

// `value` made ready to bind: a DmArray or DmStruct with a type name is
// copied, described by that name and built from its elements
// (`create`); any other value is returned as it is.
sqldb::Result<sqldb::Value> bindByName(DmConnection& conn, const sqldb::Value& value);
// `args` with bindByName applied to each value; the copies are kept in
// `storage` when any value named its type, else `args` itself is returned.
sqldb::Result<std::span<const sqldb::NamedValue>> bindAllByName(
    DmConnection& conn, std::span<const sqldb::NamedValue> args,
    std::vector<sqldb::NamedValue>& storage);

}  // namespace dm
