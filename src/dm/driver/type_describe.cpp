/*
 * Asks the server to describe a named complex type and turns that description into an array or
 * struct descriptor. It then rebuilds array and struct arguments that carry only a type name.
 * callDescribe runs kDescribeTypeSql with an output slot and the name. parseDescByName reads the
 * returned blob and unpacks it with the connection's charset, and the two new*Descriptor functions
 * wrap the result. bindByName builds a fresh value from that descriptor, and bindAllByName applies
 * it across an argument list.
 */
#include "dm/type_describe.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dm/binding.h"
#include "dm/dm_connection.h"
#include "dm/dm_out.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/types/dm_lob.h"

namespace dm {
namespace {

// Runs the describe block for `fulName`; the function's result.
sqldb::Result<sqldb::Value> callDescribe(DmConnection& conn, std::string_view fulName) {
  // Shared so that DmOut::value can write the output parameter back into it while the statement
  // executes.
  auto result = std::make_shared<sqldb::Value>();
  // Parameter 1 receives the description and parameter 2 carries the type name.
  const std::vector<sqldb::NamedValue> args = {{1, "", DmOut::value(result)},
                                               {2, "", std::string(fulName)}};
  // Not a query of the application's: sent as written, never translated.
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(conn, std::string(kDescribeTypeSql)));
  stmt->innerUsed = true;
  auto ran = stmt->executeInner(args);
  // Close runs even when execution failed, so the statement is not left open; the execution error
  // is reported ahead of any close error.
  auto closed = stmt->close();
  if (!ran) return sqldb::fail(ran.error());
  if (!closed) return sqldb::fail(closed.error());
  return std::move(*result);
}

// True only for a DmArray or DmStruct with a non-empty typeName; every other value is passed
// through unchanged.
bool namesItsType(const sqldb::Value& value) {
  if (const auto* a = sqldb::custom_as<types::DmArray>(value)) return !a->typeName.empty();
  if (const auto* o = sqldb::custom_as<types::DmStruct>(value)) return !o->typeName.empty();
  return false;
}

}  // namespace

sqldb::Result<std::shared_ptr<types::TypeDescriptor>> parseDescByName(DmConnection& conn,
                                                                      std::string_view fulName) {
  // An empty name is rejected before any round trip to the server.
  if (fulName.empty()) return sqldb::fail(dm::raise(ECGO_INVALID_COMPLEX_TYPE_NAME));
  SQLDB_ASSIGN_OR_RETURN(sqldb::Value result, callDescribe(conn, fulName));
  const auto* blob = sqldb::custom_as<types::DmBlob>(result);
  // Any output that is not a blob, a null for example, means no type was described.
  if (blob == nullptr) {
    return sqldb::fail(dm::raise(ECGO_INVALID_COMPLEX_TYPE_NAME,
                                 fmt::format("\t{}: the server described no type", fulName)));
  }
  SQLDB_ASSIGN_OR_RETURN(std::int64_t length, blob->GetLength());
  // getBytes takes an int32 length, so a negative length or one beyond that range is refused, with
  // the length given in the detail.
  if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) {
    return sqldb::fail(
        dm::raise(ECGO_INVALID_LENGTH_OR_OFFSET, fmt::format("\tdescription of {} bytes", length)));
  }
  // Reads the whole description, starting at position 1.
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes bytes, blob->getBytes(1, static_cast<std::int32_t>(length)));
  // The same charset both decodes the description and is recorded on the node.
  const std::string encoding = conn.textCodec().charset;
  SQLDB_ASSIGN_OR_RETURN(auto node, types::unpackTypeDescriptor(bytes, encoding));
  node->m_fulName = std::string(fulName);
  node->m_serverEncoding = encoding;
  return node;
}

sqldb::Result<ArrayDescriptor> newArrayDescriptor(std::string_view fulName, DmConnection& conn) {
  SQLDB_ASSIGN_OR_RETURN(auto node, parseDescByName(conn, fulName));
  return ArrayDescriptor{std::move(node)};
}

sqldb::Result<StructDescriptor> newStructDescriptor(std::string_view fulName, DmConnection& conn) {
  SQLDB_ASSIGN_OR_RETURN(auto node, parseDescByName(conn, fulName));
  return StructDescriptor{std::move(node)};
}

sqldb::Result<sqldb::Value> bindByName(DmConnection& conn, const sqldb::Value& value) {
  // Values without a type name come back as they are, with no server call.
  if (!namesItsType(value)) return value;
  const TextCodec codec = conn.textCodec();
  const types::ValueSettings settings = valueSettings(codec);
  if (const auto* a = sqldb::custom_as<types::DmArray>(value)) {
    SQLDB_ASSIGN_OR_RETURN(ArrayDescriptor desc, newArrayDescriptor(a->typeName, conn));
    // The argument is copied, so the caller's value is left untouched.
    auto built = std::make_shared<types::DmArray>(*a);
    SQLDB_RETURN_IF_ERROR(built->createByArrayDescriptor(desc.m_typeDesc, settings));
    return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(std::move(built)));
  }
  // This is non-null here, since namesItsType held and the value is not an array.
  const auto* o = sqldb::custom_as<types::DmStruct>(value);
  SQLDB_ASSIGN_OR_RETURN(StructDescriptor desc, newStructDescriptor(o->typeName, conn));
  auto built = std::make_shared<types::DmStruct>(*o);
  SQLDB_RETURN_IF_ERROR(built->createByStructDescriptor(desc.m_typeDesc, settings));
  return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(std::move(built)));
}

sqldb::Result<std::span<const sqldb::NamedValue>> bindAllByName(
    DmConnection& conn, std::span<const sqldb::NamedValue> args,
    std::vector<sqldb::NamedValue>& storage) {
  // If no argument names a type, the caller's own span is returned and `storage` is left
  // untouched.
  if (std::none_of(args.begin(), args.end(),
                   [](const sqldb::NamedValue& a) { return namesItsType(a.value); }))
    return args;
  // Otherwise the returned span points into `storage`, which must outlive its use; the first
  // failing argument ends the call with `storage` only partly rebuilt.
  storage.assign(args.begin(), args.end());
  for (auto& a : storage) {
    SQLDB_ASSIGN_OR_RETURN(a.value, bindByName(conn, a.value));
  }
  return std::span<const sqldb::NamedValue>(storage);
}

}  // namespace dm
