#include "sqlconvert/convertor/dm.h"

#include <fmt/format.h>

#include "sqlconvert/convertor/container.h"
#include "sqlconvert/convertor/ddl_elements.h"
#include "sqlconvert/convertor/query_convert.h"
#include "sqlconvert/convertor/upsert.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

const sqldb::Error& ErrUnsupportedAlterOperation() {
  static const sqldb::Error err("unsupported ALTER operation type");
  return err;
}

namespace {

SchemaKeyLookup ignoreSchema(KeyLookup f) {
  if (!f) return nullptr;
  return [f = std::move(f)](const std::string&, const std::string& table) { return f(table); };
}

std::string trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

DM::DM(std::string_view text, KeyLookup primaryKeyFunc, KeyLookup uniqueKeyFunc)
    : DM(text, ignoreSchema(std::move(primaryKeyFunc)), ignoreSchema(std::move(uniqueKeyFunc))) {}

sqldb::Result<std::string> DM::Exec() {
  Container top;
  top.lineSuffix = "\n";
  top.ignoreLastLineSuffix = true;
  auto add_text = [&](std::string text) {
    if (!text.empty()) top.list.push_back(std::make_unique<TextElement>(std::move(text)));
  };
  auto lookup_keys = [&](Insert& ins, std::vector<std::string>* pk,
                         std::vector<std::string>* uk) -> sqldb::Result<void> {
    if (!primaryKeyFunc_ || !uniqueKeyFunc_)
      return sqldb::fail(sqldb::Error("no key lookup is available"));
    SQLDB_ASSIGN_OR_RETURN(*pk, primaryKeyFunc_(ins.table.schema, ins.table.name));
    SQLDB_ASSIGN_OR_RETURN(*uk, uniqueKeyFunc_(ins.table.schema, ins.table.name));
    if (pk->empty() && uk->empty()) {
      return sqldb::fail(
          sqldb::Error(fmt::format("table {} has no primary key or unique", ins.table.name)));
    }
    return sqldb::ok();
  };

  Parser parser(text_);
  for (;;) {
    SQLDB_ASSIGN_OR_RETURN(StmtPtr stmt, parser.next());
    if (!stmt) return top.Render();
    switch (stmt->kind) {
      case NodeKind::union_stmt:
        add_text(convertUnionStmtToString(static_cast<Union&>(*stmt)));
        break;
      case NodeKind::select:
        add_text(convertSelectStmtToString(static_cast<Select&>(*stmt)));
        break;
      case NodeKind::paren_select: {
        auto& p = static_cast<ParenSelect&>(*stmt);
        convertQueryExpr(p);
        add_text(print(p, noEscapeFormat()));
        break;
      }
      case NodeKind::update:
        add_text(convertUpdateStmtToString(static_cast<Update&>(*stmt)));
        break;
      case NodeKind::delete_stmt:
        add_text(convertDeleteStmtToString(static_cast<Delete&>(*stmt)));
        break;
      case NodeKind::insert: {
        auto& ins = static_cast<Insert&>(*stmt);
        convertInsertExpr(ins);
        std::vector<std::string> pk, uk;
        if (!ins.on_duplicate.empty()) {
          SQLDB_RETURN_IF_ERROR(lookup_keys(ins, &pk, &uk));
          SQLDB_ASSIGN_OR_RETURN(std::string merge, convertInsertToDm(ins, pk, uk));
          add_text(std::move(merge));
        } else if (trim(to_lower(ins.ignore)) == "ignore") {
          SQLDB_RETURN_IF_ERROR(lookup_keys(ins, &pk, &uk));
          SQLDB_ASSIGN_OR_RETURN(std::string merge, convertInsertIgnoreToDm(ins, pk, uk));
          add_text(std::move(merge));
        } else {
          add_text(print(ins, noEscapeFormat()));
        }
        break;
      }
      case NodeKind::show:
        if (static_cast<Show&>(*stmt).type == "tables")
          add_text("select table_name from user_tables;");
        break;
      case NodeKind::drop_table: {
        StmtPtr owned = std::move(stmt);
        top.list.push_back(newDmdbDropTableIfExists(
            std::unique_ptr<DropTable>(static_cast<DropTable*>(owned.release()))));
        break;
      }
      case NodeKind::create_table: {
        StmtPtr owned = std::move(stmt);
        top.list.push_back(newDmdbCreateTable(
            std::unique_ptr<CreateTable>(static_cast<CreateTable*>(owned.release()))));
        break;
      }
      case NodeKind::alter_table:
      case NodeKind::create_index: return sqldb::fail(ErrUnsupportedAlterOperation());
      default: break;  // other kinds contribute nothing
    }
  }
}

}  // namespace sqlconvert::convertor
