/*
 * Turns the schema-change statements into DM text. An ALTER TABLE goes through AlterWriter, which
 * handles its specs in order and appends each produced statement to one buffer; the first spec
 * that fails ends the run with its error, and the buffer is dropped. Column and key work reuses
 * renderColumnDefinition and renderIndexes with a copied context whose deferred text is a local
 * string, so foreign-key text comes straight after the index text. Statements that may fail at run
 * time because an object may be missing go inside anonymous blocks built on EXECUTE IMMEDIATE,
 * with their quotes doubled by inLiteral.
 */
#include "schema_change.h"

#include <fmt/format.h>

#include "ddl_elements.h"
#include "query_convert.h"
#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/mysql/lexer.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

// The name inside a string literal of a block.
std::string inLiteral(std::string_view text) {
  // Doubles each single quote and copies every other byte, so it's becomes it''s and the statement
  // stays one string literal inside EXECUTE IMMEDIATE '...'.
  std::string out;
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// Builds the name from the prefix, schema, table and MySQL index name through buildIdxName and
// converts it with KeywordConvert. The converted schema and a dot go in front only when the table
// names a schema; an unqualified table gives a bare name.
std::string indexName(std::string_view prefix, const TableName& table, std::string_view name) {
  std::string built = buildIdxName(prefix, table.schema, table.name, name);
  std::string out = KeywordConvert(built);
  if (!table.schema.empty()) out = KeywordConvert(table.schema) + "." + out;
  return out;
}

// CREATE TABLE names an index idx_... or unq_... by its kind, which DROP
// INDEX does not say: the block drops whichever exists, and fails when
// neither does.
std::string dropIndexBlock(const TableName& table, std::string_view name) {
  // The first DROP uses the idx_ name. WHEN OTHERS catches its failure and runs the unq_ name, and
  // a failure there is not caught, so it fails the block.
  return fmt::format(
      "BEGIN\n   EXECUTE IMMEDIATE 'DROP INDEX {}';\nEXCEPTION\n   WHEN OTHERS THEN\n"
      "   EXECUTE IMMEDIATE 'DROP INDEX {}';\nEND;\n/",
      inLiteral(indexName("idx_", table, name)), inLiteral(indexName("unq_", table, name)));
}

std::string commentOn(std::string_view what, std::string_view target, std::string_view text) {
  // In this file, what is TABLE or COLUMN. The comment text is quoted by single_quoted, so callers
  // pass it unquoted.
  return fmt::format("COMMENT ON {} {} IS {};", what, target, single_quoted(text));
}

// Table options that only choose storage or the MySQL client's character
// handling; DM keeps the data the same without them.
bool isStorageOption(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"engine",
                                               "type",
                                               "charset",
                                               "character set",
                                               "default charset",
                                               "default character set",
                                               "collate",
                                               "default collate",
                                               "row_format",
                                               "checksum",
                                               "pack_keys",
                                               "stats_persistent",
                                               "stats_auto_recalc",
                                               "stats_sample_pages",
                                               "key_block_size",
                                               "avg_row_length",
                                               "min_rows",
                                               "max_rows",
                                               "delay_key_write",
                                               "algorithm",
                                               "lock",
                                               "compression",
                                               "insert_method"};
  // The comparison is exact and case-sensitive. Only a key spelt as in this list, lower case with
  // single spaces, counts as a storage option; any other key reaches the refusal in the
  // table_options case.
  for (auto k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

// One writer serves one ALTER TABLE. It keeps references to the statement and the context, so both
// must outlive it, and it changes the statement's column definitions while it works.
class AlterWriter {
 public:
  AlterWriter(AlterTable& alter, const TranslationContext& ctx)
      : alter_(alter), ctx_(ctx), table_(fullTableName(alter.table.schema, alter.table.name)) {}

  // Runs the specs in their written order. An error returns at once, and the text gathered so far
  // is discarded.
  sqldb::Result<std::string> run() {
    for (auto& sp : alter_.specs) SQLDB_RETURN_IF_ERROR(spec(sp));
    return out_;
  }

 private:
  // Skips empty text so a spec that produces nothing leaves no blank line; statements are joined
  // by single newlines, with none after the last.
  void emit(const std::string& statement) {
    if (statement.empty()) return;
    out_ += (out_.empty() ? "" : "\n") + statement;
  }
  const std::string& tableName() const { return alter_.table.name; }

  // Emits the column statement first, then an ON UPDATE trigger, then the column's inline keys,
  // then its comment; each later statement names the column, which the first one creates or
  // changes.
  sqldb::Result<void> column(ColumnDef& def, std::string_view verb, const AlterSpec& sp) {
    // MySQL's MODIFY and CHANGE restate the whole column, where DM's MODIFY
    // keeps what it does not name: a column restated without a default has
    // none (DEFAULT NULL is DM's "none"), and without NOT NULL it may hold
    // nulls again.
    if (verb == "MODIFY" && def.option(ColumnOptionKind::default_value) == nullptr &&
        !def.auto_increment()) {
      // This pushes the option into the statement's own tree, so the column definition keeps
      // DEFAULT NULL after this call.
      def.options.push_back(ColumnOption{ColumnOptionKind::default_value,
                                         std::make_unique<Literal>(LiteralKind::null_value, "null"),
                                         {},
                                         nullptr});
    }
    SQLDB_ASSIGN_OR_RETURN(std::string text, renderColumnDefinition(def, ctx_, tableName()));
    // CHANGE also arrives here with the verb MODIFY, so it gets the same explicit NULL; ADD COLUMN
    // gets no suffix.
    if (verb == "MODIFY" && !def.not_null()) text += " NULL";
    emit(fmt::format("ALTER TABLE {} {} {};", table_, verb, text));
    if (def.option(ColumnOptionKind::on_update) != nullptr) {
      // The trigger covers only this column. It is followed by a "/" line because it is a block.
      const std::string trigger = onUpdateTriggerName(alter_.table.schema, tableName(), def.name);
      emit(onUpdateTrigger(trigger, alter_.table.schema, tableName(), {&def}) + "\n/");
    }
    // The emitted statement carries no position, so only a warning records the requested place:
    // "first", or "after" and the named column for any other position.
    if (!sp.position.empty()) {
      ctx_.warn(fmt::format("table {}: column {} is added at the end, not {}", tableName(),
                            def.name,
                            sp.position == "first" ? "first" : "after " + sp.after_column));
    }
    // Inline PRIMARY KEY and UNIQUE options become single-column IndexDefs held in owned, which
    // keeps them alive until indexes() returns. The unique key takes the column's name, and the
    // primary key has none. A REFERENCES option lends its own IndexDef instead.
    std::vector<IndexDef*> keys;
    std::vector<std::unique_ptr<IndexDef>> owned;
    for (auto& o : def.options) {
      if (o.kind == ColumnOptionKind::primary_key || o.kind == ColumnOptionKind::unique) {
        auto d = std::make_unique<IndexDef>();
        d->pos = def.pos;
        d->kind = o.kind == ColumnOptionKind::primary_key ? IndexKind::primary : IndexKind::unique;
        if (d->kind == IndexKind::unique) d->name = def.name;
        d->columns.push_back(IndexColumn{def.name, {}, nullptr, OrderItem::Dir::none});
        keys.push_back(d.get());
        owned.push_back(std::move(d));
      } else if (o.kind == ColumnOptionKind::references && o.reference) {
        keys.push_back(o.reference.get());
      }
    }
    SQLDB_RETURN_IF_ERROR(indexes(keys));
    if (const ColumnOption* c = def.option(ColumnOptionKind::comment)) {
      emit(commentOn("COLUMN", table_ + "." + KeywordConvert(def.name), c->text));
    }
    return sqldb::ok();
  }

  // Renders through a copied context whose deferred points at a local string, so the foreign-key
  // text that renderIndexes would hold back comes back here. Trailing newlines of both texts are
  // cut so that emit's separator supplies the line breaks, with the index text placed before the
  // foreign-key text.
  sqldb::Result<void> indexes(const std::vector<IndexDef*>& defs) {
    if (defs.empty()) return sqldb::ok();
    // foreign keys of an existing table go in at once
    std::string deferred;
    // A copy, because ctx_ is const and the caller's deferred must not receive this text; warnings
    // still reach the caller's list through the copied pointer.
    TranslationContext ctx = ctx_;
    ctx.deferred = &deferred;
    SQLDB_ASSIGN_OR_RETURN(std::string text,
                           renderIndexes(ctx, alter_.table.schema, tableName(), defs));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    while (!deferred.empty() && deferred.back() == '\n') deferred.pop_back();
    emit(text);
    emit(deferred);
    return sqldb::ok();
  }

  sqldb::Result<void> spec(AlterSpec& sp) {
    switch (sp.kind) {
      case AlterKind::add_column:
        for (auto& c : sp.columns) SQLDB_RETURN_IF_ERROR(column(*c, "ADD COLUMN", sp));
        return sqldb::ok();
      case AlterKind::modify_column:
        for (auto& c : sp.columns) SQLDB_RETURN_IF_ERROR(column(*c, "MODIFY", sp));
        return sqldb::ok();
      // The rename comes first so the following MODIFY can name the column by its new name.
      // Example: CHANGE a b INT gives RENAME COLUMN a TO b, then MODIFY b INT with DEFAULT NULL
      // added and NULL appended, as for MODIFY.
      case AlterKind::change_column:
        for (auto& c : sp.columns) {
          if (c->name != sp.name) {
            emit(fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {};", table_,
                             KeywordConvert(sp.name), KeywordConvert(c->name)));
          }
          SQLDB_RETURN_IF_ERROR(column(*c, "MODIFY", sp));
        }
        return sqldb::ok();
      case AlterKind::drop_column:
        emit(fmt::format("ALTER TABLE {} DROP COLUMN {};", table_, KeywordConvert(sp.name)));
        return sqldb::ok();
      case AlterKind::rename_column:
        emit(fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {};", table_, KeywordConvert(sp.name),
                         KeywordConvert(sp.new_name)));
        return sqldb::ok();
      case AlterKind::alter_column: {
        std::string action = sp.text;
        // Only text that begins with lower-case "set default " is read as a new default, taken
        // from byte 12 on; any other text becomes DROP DEFAULT. Example: set default now() becomes
        // SET DEFAULT SYSTIMESTAMP, and set default 5 becomes SET DEFAULT 5.
        if (action.starts_with("set default ")) {
          std::string value = action.substr(12);
          if (iequals(value, "current_timestamp") || iequals(value, "current_timestamp()") ||
              iequals(value, "now()"))
            value = "SYSTIMESTAMP";
          action = "SET DEFAULT " + value;
        } else {
          action = "DROP DEFAULT";
        }
        emit(fmt::format("ALTER TABLE {} ALTER COLUMN {} {};", table_, KeywordConvert(sp.name),
                         action));
        return sqldb::ok();
      }
      case AlterKind::add_index:
        // An ADD INDEX spec without an index definition emits nothing.
        if (sp.index) SQLDB_RETURN_IF_ERROR(indexes({sp.index.get()}));
        return sqldb::ok();
      case AlterKind::drop_index: emit(dropIndexBlock(alter_.table, sp.name)); return sqldb::ok();
      case AlterKind::drop_primary_key:
        emit(fmt::format("ALTER TABLE {} DROP PRIMARY KEY;", table_));
        return sqldb::ok();
      case AlterKind::drop_foreign_key:
        // keepForeignKeys decides what the key became. If it became a named constraint, it is
        // dropped by name. Otherwise it became an idx_ index, which is dropped inside
        // ignoreFailureBlock so that a missing index is no error.
        if (ctx_.options.keepForeignKeys) {
          emit(fmt::format("ALTER TABLE {} DROP CONSTRAINT {};", table_, KeywordConvert(sp.name)));
        } else {
          // the key became a plain index, unless the table had one on its columns already
          ctx_.warn(
              fmt::format("table {}: FOREIGN KEY {} was a plain index; its index is dropped "
                          "if it exists",
                          tableName(), sp.name));
          emit(ignoreFailureBlock("DROP INDEX " + indexName("idx_", alter_.table, sp.name)));
        }
        return sqldb::ok();
      case AlterKind::rename_table:
        // A target with no schema, or with the same schema, is renamed in place under the
        // converted bare name. Any other schema refuses the whole ALTER TABLE.
        if (!sp.new_table.schema.empty() && sp.new_table.schema != alter_.table.schema) {
          return sqldb::fail(ctx_.refuse(sp.pos, "RENAME TO another schema"));
        }
        emit(
            fmt::format("ALTER TABLE {} RENAME TO {};", table_, KeywordConvert(sp.new_table.name)));
        return sqldb::ok();
      case AlterKind::table_options:
        for (const auto& o : sp.options) {
          // A quoted comment is unquoted before commentOn quotes it again: the outer quotes are
          // removed, and a doubled quote or backslash counts once. Example: 'it''s' gives it's.
          if (o.key == "comment") {
            std::string v = o.value;
            if (v.size() >= 2 && v.front() == '\'') {
              std::string text;
              for (size_t i = 1; i + 1 < v.size(); ++i) {
                text += v[i];
                if ((v[i] == '\'' || v[i] == '\\') && v[i + 1] == v[i]) ++i;
              }
              v = text;
            }
            emit(commentOn("TABLE", table_, v));
          } else if (isStorageOption(o.key)) {
            ctx_.warn(fmt::format("table {}: the storage option {} is left out", tableName(),
                                  to_upper_words(o.key)));
          } else {
            // An option that is neither comment nor a storage option refuses the whole statement.
            // Any comment already emitted for an earlier option is lost with the discarded text.
            return sqldb::fail(ctx_.refuse(sp.pos, "ALTER TABLE option " + to_upper_words(o.key)));
          }
        }
        return sqldb::ok();
      case AlterKind::other: {
        // The spec text is compared in lower case. These four forms leave the statement with no DM
        // text and only a warning.
        std::string words = to_lower(sp.text);
        if (words == "disable keys" || words == "enable keys" || words == "force" ||
            words.starts_with("order by")) {
          ctx_.warn(
              fmt::format("table {}: {} changes only how MySQL stores the table and is left "
                          "out",
                          tableName(), to_upper_words(words)));
          return sqldb::ok();
        }
        // The refusal names the first two words of the spec, upper-cased. Example: add partition
        // (...) gives ALTER TABLE ADD PARTITION; a one-word spec gives just that word.
        std::string what = sp.text.substr(0, sp.text.find_first_of(" (\t\n"));
        size_t second = sp.text.find_first_not_of(" \t\n", what.size());
        if (second != std::string::npos) {
          std::string rest = sp.text.substr(second);
          what += " " + rest.substr(0, rest.find_first_of(" (\t\n"));
        }
        return sqldb::fail(ctx_.refuse(sp.pos, "ALTER TABLE " + to_upper_words(what)));
      }
    }
    // Reached only by an AlterKind value that no case above handles.
    return sqldb::ok();
  }

  // Upper-cases byte by byte; the unsigned char cast keeps bytes above 127 valid input for
  // std::toupper.
  static std::string to_upper_words(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }

  // Not const, because column() adds DEFAULT NULL options to its column definitions.
  AlterTable& alter_;
  const TranslationContext& ctx_;
  // The qualified name from fullTableName, used by every emitted ALTER TABLE.
  std::string table_;
  // The statements emitted so far, separated by newlines.
  std::string out_;
};

}  // namespace

// WHEN OTHERS THEN NULL swallows every error of the statement, so dropping a missing object does
// nothing. The statement's quotes are doubled first.
std::string ignoreFailureBlock(std::string_view statement) {
  return fmt::format(
      "BEGIN\n   EXECUTE IMMEDIATE '{}';\nEXCEPTION\n   WHEN OTHERS THEN NULL;\nEND;\n/",
      inLiteral(statement));
}

// A fresh writer for each statement, since its buffer and references belong to that statement.
sqldb::Result<std::string> translateAlterTable(AlterTable& alter, const TranslationContext& ctx) {
  return AlterWriter(alter, ctx).run();
}

// Wraps the CREATE INDEX in a one-element IndexDef list so it renders like an index of CREATE
// TABLE or ALTER TABLE ADD INDEX. Kind words other than unique, fulltext and spatial give a plain
// index.
sqldb::Result<std::string> translateCreateIndex(CreateIndex& create,
                                                const TranslationContext& ctx) {
  IndexDef def;
  def.pos = create.pos;
  def.name = create.name;
  def.kind = create.kind_word == "unique"     ? IndexKind::unique
             : create.kind_word == "fulltext" ? IndexKind::fulltext
             : create.kind_word == "spatial"  ? IndexKind::spatial
                                              : IndexKind::index;
  // The columns are moved, not copied, into the temporary definition.
  def.columns = std::move(create.columns);
  SQLDB_ASSIGN_OR_RETURN(std::string text,
                         renderIndexes(ctx, create.table.schema, create.table.name, {&def}));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // After a successful render, the columns go back to the statement's tree.
  create.columns = std::move(def.columns);
  return text;
}

sqldb::Result<std::string> translateDropIndex(const DropIndex& drop, const TranslationContext&) {
  // DROP INDEX shares the two-name block of ALTER TABLE DROP INDEX; the context is not needed.
  return dropIndexBlock(drop.table, drop.name);
}

sqldb::Result<std::string> translateCreateView(CreateView& view, const TranslationContext& ctx) {
  if (!view.algorithm.empty()) {
    ctx.warn(fmt::format("view {}: ALGORITHM={} only steers MySQL's plan and is left out",
                         view.name.name, view.algorithm));
  }
  if (!view.definer.empty() || !view.security.empty()) {
    ctx.warn(
        fmt::format("view {}: DEFINER and SQL SECURITY are left out; the view runs with "
                    "its owner's rights",
                    view.name.name));
  }
  if (!view.query) return sqldb::fail(ctx.refuse(view.offset, "CREATE VIEW without a query"));
  // Converts the query tree in place, so it is printed with noEscapeFormat in its converted form.
  convertQueryExpr(*view.query);
  std::string cols;
  // Each view column is converted and joined with ", ": columns a and b give (a, b), and an empty
  // list prints nothing.
  for (const auto& c : view.columns) cols += (cols.empty() ? "" : ", ") + KeywordConvert(c);
  std::string check = view.check_option;
  // The check option is written upper-cased after the query, preceded by a space.
  for (auto& c : check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return fmt::format("CREATE {}VIEW {}{} AS {}{};", view.or_replace ? "OR REPLACE " : "",
                     fullTableName(view.name.schema, view.name.name),
                     cols.empty() ? "" : "(" + cols + ")", print(*view.query, noEscapeFormat()),
                     check.empty() ? "" : " " + check);
}

std::string translateDropView(const DropView& drop) {
  std::string out;
  // Each view gets its own statement, so with IF EXISTS a missing view fails only its own block; a
  // list with no views gives the empty text.
  for (const auto& v : drop.views) {
    std::string statement = "DROP VIEW " + fullTableName(v.schema, v.name);
    out += (out.empty() ? "" : "\n") +
           (drop.if_exists ? ignoreFailureBlock(statement) : statement + ";");
  }
  return out;
}

sqldb::Result<std::string> translateRenameTable(const RenameTable& rename,
                                                const TranslationContext& ctx) {
  std::string out;
  // Pairs keep their written order, one ALTER TABLE each. A pair that moves a table to another
  // schema refuses the whole statement, including the pairs already written.
  for (const auto& [from, to] : rename.renames) {
    if (!to.schema.empty() && to.schema != from.schema) {
      return sqldb::fail(ctx.refuse(rename.offset, "RENAME TABLE into another schema"));
    }
    out += (out.empty() ? "" : "\n") + fmt::format("ALTER TABLE {} RENAME TO {};",
                                                   fullTableName(from.schema, from.name),
                                                   KeywordConvert(to.name));
  }
  return out;
}

std::string translateTruncate(const Truncate& truncate) {
  // Only the name changes form, qualified through fullTableName.
  return fmt::format("TRUNCATE TABLE {};",
                     fullTableName(truncate.table.schema, truncate.table.name));
}

}  // namespace sqlconvert::convertor
