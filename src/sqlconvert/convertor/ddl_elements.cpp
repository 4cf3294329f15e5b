/*
 * Translates parsed MySQL CREATE TABLE and DROP TABLE statements into DM SQL text.
 * DmdbCreateTable::Format refuses features it cannot carry and walks the columns once to gather
 * their types, column-level keys, references, CHECKs, ON UPDATE columns and comments. It then
 * gives primary and unique keys to TableIndexes before the other indexes, so duplicates and names
 * are settled in that order. Column types come from a fixed MySQL-to-DM mapping in
 * formatColumnType, which can turn an over-long varchar into text and reports that through a flag
 * the caller turns into a warning. Statements in the output are separated by "-- split line"
 * marker lines, and free functions build key, index and trigger names, split table option text and
 * render single columns or index lists outside CREATE TABLE.
 */
#include "sqlconvert/convertor/ddl_elements.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include <algorithm>

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor/query_convert.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

sqldb::Error error(std::string text) { return sqldb::Error(std::move(text)); }

// How formatColumnType completes the mapped DM name: length_x3 triples the declared length, length
// and fraction copy it, decimal copies precision and scale, fixed appends TypeMapping::fixed,
// enum_check, set_check and json add a size or a CHECK, and none adds nothing.
enum class Suffix : uint8_t {
  none,
  length_x3,
  length,
  decimal,
  fixed,
  fraction,  // the fractional-second digits, when given
  enum_check,
  set_check,
  json
};

// dm is the DM type name; fixed is read only for Suffix::fixed.
struct TypeMapping {
  const char* dm;
  Suffix suffix;
  const char* fixed = "";
};

const std::unordered_map<std::string_view, TypeMapping>& mysqlWithDMDatatypeMapping() {
  // Keys are lower-case MySQL spellings, synonyms included; formatColumnType matches type.name
  // exactly, so any other spelling is reported as unmapped.
  static const std::unordered_map<std::string_view, TypeMapping> m = {
      {"varchar", {"varchar2", Suffix::length_x3}},
      {"varbinary", {"VARBINARY", Suffix::length}},
      {"char", {"char", Suffix::length}},
      {"binary", {"binary", Suffix::length}},
      // DM has no bare varchar2 of unbounded length; 255 bytes hold any tinytext
      {"tinytext", {"varchar2", Suffix::fixed, "(255)"}},
      {"int", {"bigint", Suffix::none}},
      {"integer", {"bigint", Suffix::none}},
      {"bigint", {"bigint", Suffix::none}},
      {"tinyint", {"smallint", Suffix::none}},
      {"smallint", {"int", Suffix::none}},
      {"mediumint", {"int", Suffix::none}},
      {"bit", {"bit", Suffix::none}},
      {"bool", {"bit", Suffix::none}},
      {"boolean", {"bit", Suffix::none}},
      {"decimal", {"decimal", Suffix::decimal}},
      {"dec", {"dec", Suffix::decimal}},
      {"float", {"float", Suffix::none}},
      {"double", {"double", Suffix::none}},
      {"text", {"text", Suffix::none}},
      {"longtext", {"text", Suffix::none}},
      {"mediumtext", {"text", Suffix::none}},
      {"tinyblob", {"blob", Suffix::fixed, "(255)"}},
      {"blob", {"blob", Suffix::none}},
      {"mediumblob", {"blob", Suffix::fixed, "(16777215)"}},
      {"longblob", {"blob", Suffix::fixed, "(2147483647)"}},
      {"year", {"number", Suffix::fixed, "(4)"}},
      {"date", {"date", Suffix::none}},
      // The fractional-second digits go along: DM's TIME keeps none by default,
      // so TIME(3) written as TIME would drop every value's milliseconds.
      {"time", {"time", Suffix::fraction}},
      {"datetime", {"timestamp", Suffix::fraction}},
      {"timestamp", {"timestamp", Suffix::fraction}},
      {"enum", {"varchar2", Suffix::enum_check}},
      {"set", {"varchar2", Suffix::set_check}},
      {"json", {"text", Suffix::json}},
      // the synonyms MySQL reads as the types above
      {"int1", {"smallint", Suffix::none}},
      {"int2", {"int", Suffix::none}},
      {"int3", {"int", Suffix::none}},
      {"middleint", {"int", Suffix::none}},
      {"int4", {"bigint", Suffix::none}},
      {"int8", {"bigint", Suffix::none}},
      {"float4", {"float", Suffix::none}},
      {"float8", {"double", Suffix::none}},
      {"double precision", {"double", Suffix::none}},
      {"real", {"double", Suffix::none}},
      {"numeric", {"decimal", Suffix::decimal}},
      {"fixed", {"decimal", Suffix::decimal}},
      {"character", {"char", Suffix::length}},
      {"nchar", {"char", Suffix::length}},
      {"national char", {"char", Suffix::length}},
      {"national character", {"char", Suffix::length}},
      {"character varying", {"varchar2", Suffix::length_x3}},
      {"char varying", {"varchar2", Suffix::length_x3}},
      {"nvarchar", {"varchar2", Suffix::length_x3}},
      {"nchar varchar", {"varchar2", Suffix::length_x3}},
      {"nchar varying", {"varchar2", Suffix::length_x3}},
      {"national varchar", {"varchar2", Suffix::length_x3}},
      {"national character varying", {"varchar2", Suffix::length_x3}},
      {"long varchar", {"text", Suffix::none}},
      {"long", {"text", Suffix::none}},
      {"long varbinary", {"blob", Suffix::none}},
  };
  return m;
}

// Type names DM cannot index; TableIndexes drops any index on such a column. The argument must
// already be lower case.
bool isMediaType(std::string_view lowerType) {
  static const std::unordered_set<std::string_view> media = {
      "longtext", "text", "tinyblob",     "blob", "mediumblob",    "mediumtext",
      "longblob", "json", "long varchar", "long", "long varbinary"};
  return media.contains(lowerType);
}

// The exchange below lets only the first JSON column formatted in the process, across threads,
// carry the ensure_json name, until resetJsonConstraintForTest clears it.
std::atomic<bool> g_jsonConstraintUsed{false};

// The longest varchar2 DM creates, in bytes.
constexpr long long kMaxVarcharLength = 32767;

// Accepts 1 to 18 decimal digits; 18 digits stay below the long long limit, so v never overflows.
// "255" gives 255, while "", "-1" and "12a" fail. The loop keeps scanning after a bad character
// but stops adding digits.
sqldb::Result<long long> parseLength(std::string_view text) {
  long long v = 0;
  bool ok = !text.empty() && text.size() < 19;
  for (char c : text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) v = v * 10 + (c - '0');
  }
  if (!ok) return sqldb::fail(error(fmt::format("invalid length val: {} {}", "integer", text)));
  return v;
}

// Each value goes through single_quoted and the results are joined with sep; an empty list gives
// "".
std::string joinQuoted(const std::vector<std::string>& values, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += sep;
    out += single_quoted(values[i]);
  }
  return out;
}

// A string literal is re-quoted, NULL becomes null and a CURRENT_TIMESTAMP call becomes
// SYSTIMESTAMP; anything else is printed with ? placeholders and no escaping.
std::string defaultText(const Expr& e) {
  if (auto* lit = as<Literal>(&e)) {
    if (lit->lit == LiteralKind::string) return single_quoted(lit->text);
    if (lit->lit == LiteralKind::null_value) return "null";
  }
  if (auto* f = as<FuncCall>(&e); f != nullptr && to_lower(f->name) == "current_timestamp")
    return "SYSTIMESTAMP";
  PrintSettings s = noEscapeFormat();
  s.params = ParamStyle::question;
  return print(e, s);
}

// A named column gives its name, an expression part its printed text, and a part with neither an
// empty string.
std::string indexColumnName(const IndexColumn& c) {
  if (!c.name.empty()) return c.name;
  PrintSettings s = noEscapeFormat();
  return c.expr ? print(*c.expr, s) : std::string();
}

// True only for a string literal that starts with 0000-00-00 and holds nothing but zeros, dashes,
// colons, spaces and dots: "0000-00-00 00:00:00.000" is one, "0000-00-00 12:00" is not.
bool isZeroDate(const Expr& e) {
  auto* lit = as<Literal>(&e);
  if (lit == nullptr || lit->lit != LiteralKind::string) return false;
  if (!lit->text.starts_with("0000-00-00")) return false;
  for (char c : lit->text) {
    if (c != '0' && c != '-' && c != ':' && c != ' ' && c != '.') return false;
  }
  return true;
}

// Renders one column line; it keeps a reference to the ColumnDef, which must outlive it.
class DmdbTableColumn : public Element {
 public:
  DmdbTableColumn(const ColumnDef& def, std::string seed, bool keepDefault, std::string check)
      : def_(def),
        autoIncrementSeed_(std::move(seed)),
        keepDefault_(keepDefault),
        check_(std::move(check)) {}

  // Pieces come in the order name, type, IDENTITY, NOT NULL, DEFAULT, CHECK, each followed by a
  // space, so the text ends in a space that renderColumnDefinition trims.
  sqldb::Result<std::string> Format() override {
    const std::string name = KeywordConvert(def_.name);
    SQLDB_ASSIGN_OR_RETURN(std::string type, formatColumnType(def_.type, name, &widened));
    std::string out = name + " " + type + " ";
    if (def_.auto_increment())
      out += "IDENTITY(" + (autoIncrementSeed_.empty() ? "1" : autoIncrementSeed_) + ",1) ";
    if (def_.not_null()) out += "NOT NULL ";
    if (const ColumnOption* d = def_.option(ColumnOptionKind::default_value);
        keepDefault_ && d != nullptr && d->expr) {
      out += "DEFAULT " + defaultText(*d->expr) + " ";
    }
    if (!check_.empty()) out += "CHECK (" + check_ + ") ";
    return out;
  }

 private:
  const ColumnDef& def_;
  std::string autoIncrementSeed_;
  bool keepDefault_;
  std::string check_;

 public:
  // Set by formatColumnType during Format when a varchar became text; callers read it afterwards
  // to warn.
  bool widened = false;
};

// The DM text of a CHECK expression: names as the query translation writes them.
std::string checkText(Expr& e) {
  // convertExpr rewrites the expression in place, so the parsed statement itself changes.
  convertExpr(&e);
  return print(e, noEscapeFormat());
}

// raw receives the unconverted names, used for dedup keys and built names; the return value holds
// their KeywordConvert form joined by ", ".
std::string indexColumnList(const IndexDef& def, std::vector<std::string>* raw) {
  std::string cols;
  for (const auto& c : def.columns) {
    raw->push_back(indexColumnName(c));
    if (!cols.empty()) cols += ", ";
    cols += KeywordConvert(raw->back());
  }
  return cols;
}

// "ON DELETE CASCADE ON UPDATE NO ACTION" from the parsed actions; MySQL's
// RESTRICT is checked at once, which is what DM's NO ACTION does.
std::string foreignKeyActions(std::string_view actions, std::string* dropped) {
  // Words are split on single spaces. Example: "on delete restrict on update set null" gives " ON
  // DELETE NO ACTION ON UPDATE SET NULL", since set and no take one more word; "match full" goes
  // to dropped as "MATCH full" and adds nothing here.
  std::string out;
  std::vector<std::string> words;
  for (size_t i = 0; i < actions.size();) {
    size_t j = actions.find(' ', i);
    if (j == std::string_view::npos) j = actions.size();
    words.emplace_back(actions.substr(i, j - i));
    i = j + 1;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "match" && i + 1 < words.size()) {
      *dropped += (dropped->empty() ? "" : ", ") + ("MATCH " + words[i + 1]);
      ++i;
      continue;
    }
    // An "on" not followed by two more words is skipped.
    if (words[i] != "on" || i + 2 >= words.size()) continue;
    std::string act = words[i + 2];
    size_t used = 3;
    if ((act == "set" || act == "no") && i + 3 < words.size()) {
      act += " " + words[i + 3];
      used = 4;
    }
    if (act == "restrict") act = "no action";
    out += " ON " + words[i + 1] + " " + act;
    // Skips the words consumed; the loop's own ++i moves past the last one.
    i += used - 1;
  }
  // Each clause starts with a space, so the result appends straight after REFERENCES t(c); no
  // actions give "".
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The index statements of one table. An index whose column list the table
// already has, or whose name it already uses, is not written twice; what DM
// cannot keep is named in a warning.
class TableIndexes {
 public:
  // types maps lower-case column names to MySQL type names and is held by reference, as is ctx;
  // both must outlive this object. sep follows each statement written to out_.
  TableIndexes(const TranslationContext& ctx, std::string schema, std::string table,
               const std::unordered_map<std::string, std::string>& types,
               std::string separator = "\n-- split line\n")
      : ctx_(ctx),
        schema_(std::move(schema)),
        tableName_(std::move(table)),
        types_(types),
        sep_(std::move(separator)) {}

  // CHECK constraints are written at once; other kinds are dropped if they touch a media column,
  // foreign keys either leave this text or become plain indexes, and then duplicates are skipped
  // before the statement is written. Both callers pass primary and unique keys first, so a plain
  // index repeating a key's columns is dropped.
  sqldb::Result<void> add(IndexDef& def) {
    const std::string table = fullTableName(schema_, tableName_);
    const std::string label = indexLabel(def);
    if (def.kind == IndexKind::check) {
      if (std::find(def.options.begin(), def.options.end(), "not enforced") != def.options.end()) {
        ctx_.warn(fmt::format("table {}: {} is NOT ENFORCED and is left out", tableName_, label));
        return sqldb::ok();
      }
      std::string name = def.constraint_name.empty() ? def.name : def.constraint_name;
      // CHECK constraints skip dedup and naming; a missing expression is written as 1=1.
      out_ += fmt::format("ALTER TABLE {} ADD {}CHECK ({});{}", table,
                          name.empty() ? "" : "CONSTRAINT " + KeywordConvert(name) + " ",
                          def.check ? checkText(*def.check) : std::string("1=1"), sep_);
      return sqldb::ok();
    }
    std::vector<std::string> raw;
    const std::string cols = indexColumnList(def, &raw);
    for (const auto& c : def.columns) {
      // Looked up by name, so an expression part never matches a type.
      auto it = types_.find(to_lower(c.name));
      if (it != types_.end() && isMediaType(to_lower(it->second))) {
        ctx_.warn(fmt::format("table {}: {} is left out: DM cannot index the {} column {}",
                              tableName_, label, it->second, c.name));
        return sqldb::ok();
      }
      // DM gets the whole column, so a prefix length is only warned about.
      if (!c.length.empty()) {
        ctx_.warn(fmt::format("table {}: {} covers the whole column {}, not its first {}",
                              tableName_, label, c.name, c.length));
      }
    }
    if (def.kind == IndexKind::foreign) {
      std::string dropped;
      const std::string actions = foreignKeyActions(def.ref_actions, &dropped);
      // The constraint goes to ctx_.deferred instead of this table's text, and is written only
      // when deferred is set. An unnamed one is called fk_ plus the table and raw columns: table
      // orders on user_id gives fk_orders_user_id.
      if (ctx_.options.keepForeignKeys) {
        if (!dropped.empty())
          ctx_.warn(fmt::format("table {}: {} loses {}", tableName_, label, dropped));
        std::string name = def.constraint_name.empty() ? def.name : def.constraint_name;
        if (name.empty()) name = "fk_" + tableName_ + "_" + joinRaw(raw);
        std::string refCols;
        for (const auto& c : def.ref_columns)
          refCols += (refCols.empty() ? "" : ", ") + KeywordConvert(c);
        if (ctx_.deferred != nullptr) {
          *ctx_.deferred += fmt::format(
              "ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {}({}){};\n", table,
              KeywordConvert(name), cols, fullTableName(def.ref_table.schema, def.ref_table.name),
              refCols, actions);
        }
        return sqldb::ok();
      }
      // Without keepForeignKeys the key falls through and is written as a plain index, losing its
      // actions.
      ctx_.warn(fmt::format("table {}: {} becomes a plain index{}", tableName_, label,
                            actions.empty() ? "" : "; its" + actions + " is lost"));
    } else if (def.kind == IndexKind::fulltext || def.kind == IndexKind::spatial) {
      ctx_.warn(fmt::format("table {}: {} becomes a plain index", tableName_, label));
    }
    // Lower-case raw names joined by "_": columns (A, b) give "a_b".
    std::string key = to_lower(joinRaw(raw));
    // A plain, fulltext, spatial or demoted foreign key is skipped once any index covers the same
    // list, and a unique key only once a primary or unique key does; a primary key is never
    // skipped here.
    if (def.kind != IndexKind::primary && def.kind != IndexKind::unique && indexed_.contains(key))
      return sqldb::ok();  // the table has an index on these columns already
    if (def.kind == IndexKind::unique && uniqueOn_.contains(key)) return sqldb::ok();
    // An index without a name is named after its first column, as MySQL does.
    std::string name = def.name.empty() ? def.constraint_name : def.name;
    if (name.empty() && !raw.empty()) name = raw.front();
    std::string text;
    switch (def.kind) {
      case IndexKind::primary:
        // A second primary key fails the whole table rather than being dropped.
        if (hasPrimary_) {
          return sqldb::fail(ctx_.refuse(def.pos, "a second PRIMARY KEY on table " + tableName_));
        }
        hasPrimary_ = true;
        uniqueOn_.insert(key);
        // The primary key name comes from buildPKName and is not entered in names_.
        text = fmt::format("ALTER TABLE {} ADD CONSTRAINT {} PRIMARY KEY ({});", table,
                           KeywordConvert(buildPKName(schema_, tableName_, raw)), cols);
        break;
      case IndexKind::unique:
        uniqueOn_.insert(key);
        text = fmt::format("CREATE UNIQUE INDEX {} ON {}({});",
                           KeywordConvert(freeName("unq_", name)), table, cols);
        break;
      default:
        text = fmt::format("CREATE INDEX {} ON {}({});", KeywordConvert(freeName("idx_", name)),
                           table, cols);
        break;
    }
    // Every kind written here marks its column list as indexed.
    indexed_.insert(key);
    out_ += text + sep_;
    return sqldb::ok();
  }

  const std::string& text() const { return out_; }

 private:
  // Example: {"a", "b"} gives "a_b".
  static std::string joinRaw(const std::vector<std::string>& raw) {
    std::string out;
    for (const auto& r : raw) out += (out.empty() ? "" : "_") + r;
    return out;
  }
  // Label for warnings: "UNIQUE key uk_x" when named, "index (a, b)" when not.
  static std::string indexLabel(const IndexDef& def) {
    const char* kind = "index";
    switch (def.kind) {
      case IndexKind::primary: kind = "PRIMARY KEY"; break;
      case IndexKind::unique: kind = "UNIQUE key"; break;
      case IndexKind::fulltext: kind = "FULLTEXT index"; break;
      case IndexKind::spatial: kind = "SPATIAL index"; break;
      case IndexKind::foreign: kind = "FOREIGN KEY"; break;
      case IndexKind::check: kind = "CHECK constraint"; break;
      default: break;
    }
    std::string name = def.name.empty() ? def.constraint_name : def.name;
    if (name.empty()) {
      std::string cols;
      for (const auto& c : def.columns) cols += (cols.empty() ? "" : ", ") + indexColumnName(c);
      return fmt::format("{} ({})", kind, cols);
    }
    return std::string(kind) + " " + name;
  }
  // The built index name, with "_2", "_3" ... when the table uses it already.
  std::string freeName(std::string_view prefix, const std::string& name) {
    // Example: buildIdxName gives idx_t_a; if that is taken it tries idx_t_a_2, then idx_t_a_3.
    // Names are compared in lower case.
    std::string built = buildIdxName(prefix, schema_, tableName_, name);
    std::string candidate = built;
    for (int n = 2; names_.contains(to_lower(candidate)); ++n)
      candidate = built + "_" + std::to_string(n);
    names_.insert(to_lower(candidate));
    return candidate;
  }

  const TranslationContext& ctx_;
  std::string schema_;
  std::string tableName_;
  const std::unordered_map<std::string, std::string>& types_;
  std::unordered_set<std::string> indexed_;   // column lists with an index
  std::unordered_set<std::string> uniqueOn_;  // column lists with a primary or unique key
  // Lower-case index names freeName has handed out.
  std::unordered_set<std::string> names_;
  std::string sep_;
  bool hasPrimary_ = false;
  std::string out_;
};

// One trigger per table sets every ON UPDATE column; its name is built
// from the bare table name so that a reserved table name stays parseable.
class DmdbTrigger : public Element {
 public:
  DmdbTrigger(std::string schema, std::string table)
      : schema_(std::move(schema)), tableName_(std::move(table)) {}
  // Keeps a pointer, so the ColumnDef must outlive the trigger.
  void addColumn(const ColumnDef& def) { columns_.push_back(&def); }

  sqldb::Result<std::string> Format() override {
    // Built with an empty column, so a table t gets the single name t_auto_update_timestamp.
    return onUpdateTrigger(onUpdateTriggerName(schema_, tableName_, {}), schema_, tableName_,
                           columns_);
  }

 private:
  std::string schema_;
  std::string tableName_;
  std::vector<const ColumnDef*> columns_;
};

// Writes COMMENT ON COLUMN for one column; with no comment option the text is an empty literal,
// but DmdbCreateTable adds this element only when one exists.
class DmdbColumnComment : public Element {
 public:
  DmdbColumnComment(std::string schema, std::string table, const ColumnDef& def)
      : schema_(std::move(schema)), tableName_(std::move(table)), def_(def) {}

  sqldb::Result<std::string> Format() override {
    const ColumnOption* c = def_.option(ColumnOptionKind::comment);
    return fmt::format("COMMENT ON COLUMN {}.{} IS {};", fullTableName(schema_, tableName_),
                       KeywordConvert(def_.name), single_quoted(c ? c->text : std::string()));
  }

 private:
  std::string schema_;
  std::string tableName_;
  const ColumnDef& def_;
};

// Scans the space-separated words of the option text for the key auto_increment in any case and
// returns what follows its first "=" up to any next "=". "ENGINE=InnoDB AUTO_INCREMENT=100" gives
// "100"; no such word gives "".
std::string autoIncrementSeed(std::string_view options) {
  size_t start = 0;
  while (start <= options.size()) {
    size_t end = options.find(' ', start);
    std::string_view part =
        options.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && to_lower(part.substr(0, eq)) == "auto_increment") {
      std::string_view rest = part.substr(eq + 1);
      return std::string(rest.substr(0, rest.find('=')));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// A table option value as the parser keeps it ('it''s') back to its text.
std::string optionText(std::string_view v) {
  // Unquoted values come back unchanged. Example: 'it''s' gives it's; a doubled backslash also
  // collapses to one.
  if (v.size() < 2 || v.front() != '\'' || v.back() != '\'') return std::string(v);
  std::string out;
  v = v.substr(1, v.size() - 2);
  for (size_t i = 0; i < v.size(); ++i) {
    out += v[i];
    if ((v[i] == '\'' || v[i] == '\\') && i + 1 < v.size() && v[i + 1] == v[i]) ++i;
  }
  return out;
}

// Owns the parsed statement; the column and comment elements built by Format refer into it, so it
// lives as long as they do.
class DmdbCreateTable : public Element {
 public:
  DmdbCreateTable(std::unique_ptr<CreateTable> ddl, TranslationContext ctx)
      : DDL(std::move(ddl)), ctx_(ctx) {
    // Columns are joined by ",\n" with none after the last; each comment and trigger ends with a
    // split marker, triggers with a "/" line first to close their block.
    columnContainer.lineSuffix = ",\n";
    columnContainer.ignoreLastLineSuffix = true;
    columnCommentsContainer.lineSuffix = "\n-- split line\n";
    triggerContainer.lineSuffix = "\n/\n-- split line\n";
  }

  sqldb::Result<std::string> Format() override {
    const std::string& schema = DDL->table.schema;
    const std::string& tableName = DDL->table.name;
    const std::string table = fullTableName(schema, tableName);
    const std::string ifNotExists = DDL->if_not_exists ? "IF NOT EXISTS " : "";
    // These checks run before anything is built; LIKE and AS SELECT then return at once, with no
    // indexes, triggers or comments.
    if (!DDL->partition.empty()) {
      return sqldb::fail(ctx_.refuse(DDL->offset, "PARTITION BY of table " + tableName));
    }
    if (DDL->temporary && !DDL->has_spec) {
      return sqldb::fail(ctx_.refuse(DDL->offset, "CREATE TEMPORARY TABLE without columns"));
    }
    if (!DDL->like.empty()) {
      return fmt::format("CREATE TABLE {}{} LIKE {};", ifNotExists, table,
                         fullTableName(DDL->like.schema, DDL->like.name));
    }
    if (DDL->select) {
      if (DDL->has_spec) {
        return sqldb::fail(ctx_.refuse(DDL->offset, "CREATE TABLE with columns and a SELECT"));
      }
      convertQueryExpr(*DDL->select);
      return fmt::format("CREATE TABLE {}{} AS {};", ifNotExists, table,
                         print(*DDL->select, noEscapeFormat()));
    }
    if (!DDL->has_spec)
      return sqldb::fail(ctx_.refuse(DDL->offset, "CREATE TABLE without columns (syntax error)"));
    const std::string options = DDL->options_text();
    // One seed for the table, given below to every auto_increment column.
    const std::string seed = autoIncrementSeed(options);

    std::unordered_map<std::string, std::string> types;  // lower-case column name -> type
    std::vector<IndexDef*> keys;                         // primary and unique first
    std::vector<IndexDef*> others;
    std::vector<IndexDef*> columnReferences;  // after the table's own indexes, which name better
    DmdbTrigger* trigger = nullptr;
    for (const auto& col : DDL->columns) {
      // Keyed in lower case, as TableIndexes looks it up.
      types[to_lower(col->name)] = col->type.name;
      if (col->option(ColumnOptionKind::generated) != nullptr) {
        return sqldb::fail(ctx_.refuse(col->pos, "generated column " + col->name));
      }
      std::string check;
      for (auto& o : col->options) {
        switch (o.kind) {
          case ColumnOptionKind::primary_key:
          case ColumnOptionKind::unique: {
            // A column-level PRIMARY KEY or UNIQUE becomes an IndexDef like a table-level one;
            // columnKeys_ owns it so the pointer in keys stays valid. A unique key is named after
            // its column.
            auto d = std::make_unique<IndexDef>();
            d->pos = col->pos;
            d->kind =
                o.kind == ColumnOptionKind::primary_key ? IndexKind::primary : IndexKind::unique;
            if (d->kind == IndexKind::unique) d->name = col->name;
            d->columns.push_back(IndexColumn{col->name, {}, nullptr, OrderItem::Dir::none});
            keys.push_back(d.get());
            columnKeys_.push_back(std::move(d));
            break;
          }
          case ColumnOptionKind::references:
            if (o.reference) columnReferences.push_back(o.reference.get());
            break;
          case ColumnOptionKind::check:
            // Several checks build "a > 0) AND (a < 9", which the parentheses of DmdbTableColumn
            // close into CHECK (a > 0) AND (a < 9).
            if (o.expr) check += (check.empty() ? "" : ") AND (") + checkText(*o.expr);
            break;
          default: break;
        }
      }
      if (col->option(ColumnOptionKind::on_update) != nullptr) {
        // The first ON UPDATE column creates the table's trigger; later ones join it.
        if (trigger == nullptr) {
          auto t = std::make_unique<DmdbTrigger>(schema, tableName);
          trigger = t.get();
          triggerContainer.list.push_back(std::move(t));
        }
        trigger->addColumn(*col);
      }
      bool keepDefault = true;
      // A zero-date default is dropped with a warning while the rest of the column is kept.
      if (const ColumnOption* d = col->option(ColumnOptionKind::default_value);
          d != nullptr && d->expr && isZeroDate(*d->expr)) {
        keepDefault = false;
        ctx_.warn(fmt::format("table {}: the zero date default of column {} is left out", tableName,
                              col->name));
      }
      columnContainer.list.push_back(std::make_unique<DmdbTableColumn>(
          *col, col->auto_increment() ? seed : std::string(), keepDefault, std::move(check)));
      if (col->option(ColumnOptionKind::comment) != nullptr) {
        columnCommentsContainer.list.push_back(
            std::make_unique<DmdbColumnComment>(schema, tableName, *col));
      }
    }
    // keys holds column keys in column order, then table-level primary and unique keys; others
    // holds the remaining table indexes, then column REFERENCES.
    for (const auto& idx : DDL->indexes) {
      if (idx->kind == IndexKind::primary || idx->kind == IndexKind::unique)
        keys.push_back(idx.get());
      else others.push_back(idx.get());
    }
    others.insert(others.end(), columnReferences.begin(), columnReferences.end());
    TableIndexes indexes(ctx_, schema, tableName, types);
    for (IndexDef* d : keys) SQLDB_RETURN_IF_ERROR(indexes.add(*d));
    for (IndexDef* d : others) SQLDB_RETURN_IF_ERROR(indexes.add(*d));

    std::string out = "-- split line\n";
    if (DDL->temporary) {
      ctx_.warn(
          fmt::format("table {}: the temporary table becomes a DM global temporary table "
                      "(rows private to each session, the definition stays)",
                      tableName));
      out += fmt::format("CREATE GLOBAL TEMPORARY TABLE {}{} (\n", ifNotExists, table);
    } else {
      out += fmt::format("CREATE TABLE {}{} (\n", ifNotExists, table);
    }
    SQLDB_ASSIGN_OR_RETURN(std::string cols, columnContainer.Render());
    out += cols;
    // One DmdbTableColumn was pushed per column in order, so entry i of the container is column i
    // and the static_cast holds.
    for (size_t i = 0; i < columnContainer.list.size(); ++i) {
      if (static_cast<DmdbTableColumn&>(*columnContainer.list[i]).widened) {
        ctx_.warn(fmt::format("table {}: column {} is longer than any DM varchar2 and becomes text",
                              tableName, DDL->columns[i]->name));
      }
    }
    // ON COMMIT PRESERVE ROWS keeps rows across commits within a session.
    out += DDL->temporary ? ") ON COMMIT PRESERVE ROWS;\n-- split line\n" : ");\n-- split line\n";
    // After the table come its indexes, the table comment, the ON UPDATE triggers and the column
    // comments, in that order.
    out += indexes.text();
    // Only the comment option is carried over; every other table option is dropped here.
    for (const auto& o : DDL->options) {
      if (o.key == "comment") {
        out += fmt::format("COMMENT ON TABLE {} IS {};\n-- split line\n", table,
                           single_quoted(optionText(o.value)));
      }
    }
    SQLDB_ASSIGN_OR_RETURN(std::string triggers, triggerContainer.Render());
    out += triggers;
    SQLDB_ASSIGN_OR_RETURN(std::string comments, columnCommentsContainer.Render());
    out += comments;
    return out;
  }

 private:
  std::unique_ptr<CreateTable> DDL;
  TranslationContext ctx_;
  std::vector<std::unique_ptr<IndexDef>> columnKeys_;
  Container columnContainer;
  Container columnCommentsContainer;
  Container triggerContainer;
};

// One statement per listed table, separated by newlines. IF EXISTS becomes an anonymous block that
// runs the DROP dynamically and ignores any error it raises.
class DmdbDropTableIfExists : public Element {
 public:
  explicit DmdbDropTableIfExists(std::unique_ptr<DropTable> ddl) : DDL(std::move(ddl)) {}

  sqldb::Result<std::string> Format() override {
    std::string out;
    for (const auto& t : DDL->tables) {
      // A name without a schema is passed only through KeywordConvert.
      const std::string name =
          t.schema.empty() ? KeywordConvert(t.name) : fullTableName(t.schema, t.name);
      if (!out.empty()) out += "\n";
      if (DDL->if_exists) {
        out += fmt::format(
            "BEGIN\n   EXECUTE IMMEDIATE 'DROP TABLE {}';\nEXCEPTION\n   WHEN OTHERS THEN "
            "NULL;\nEND;\n/",
            replaceQuote(name));
      } else {
        out += fmt::format("DROP TABLE {};", name);
      }
    }
    return out;
  }

 private:
  // The name sits inside a string literal of the block.
  static std::string replaceQuote(const std::string& name) {
    // Doubles each single quote: O'X becomes O''X.
    std::string out;
    for (char c : name) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out;
  }
  std::unique_ptr<DropTable> DDL;
};

// Decodes one UTF-8 code point at `i`; returns its length (1 for bad bytes).
size_t codePoint(std::string_view s, size_t i, char32_t* cp) {
  auto b = static_cast<unsigned char>(s[i]);
  // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4,
  // anything else 1. Continuation bytes are not checked.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the string is taken one byte at a time.
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    *cp = b;
    return 1;
  }
  // 0x7F >> n keeps the lead byte's payload bits: 5 for n=2, 4 for n=3, 3 for n=4. Example: C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t v = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *cp = v;
  return n;
}

// ASCII quotes and Unicode quotation marks; any of them opens a quoted run in
// parseMysqlTableOptions.
bool isQuotationMark(char32_t c) {
  switch (c) {
    case 0x22:
    case 0x27:
    case 0xAB:
    case 0xBB:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2039:
    case 0x203A:
    case 0x2E42:
    case 0x300C:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x301D:
    case 0x301E:
    case 0x301F:
    case 0xFE41:
    case 0xFE42:
    case 0xFE43:
    case 0xFE44:
    case 0xFF02:
    case 0xFF07:
    case 0xFF62:
    case 0xFF63: return true;
    default: return false;
  }
}

// The six C whitespace characters, independent of locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Splits the trimmed text into fields at whitespace outside quotes, then each field at its first
// "=" into key and value, stripping double and then single quotes from the value's ends. Example:
// ENGINE=InnoDB COMMENT='a b' gives ENGINE -> InnoDB and COMMENT -> a b. A field without "=" maps
// to "", and a repeated key keeps its last value.
TableOptions parseMysqlTableOptions(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::vector<std::string> fields;
  std::string cur;
  char32_t open = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = codePoint(text, i, &cp);
    // Only single-byte whitespace splits; a quoted run is closed only by the same code point that
    // opened it.
    if (open == 0 && n == 1 && isSpace(text[i])) {
      if (!cur.empty()) fields.push_back(std::move(cur));
      cur.clear();
    } else {
      if (open == 0 && isQuotationMark(cp)) {
        open = cp;
      } else if (open != 0 && cp == open) {
        open = 0;
      }
      cur.append(text.substr(i, n));
    }
    i += n;
  }
  if (!cur.empty()) fields.push_back(std::move(cur));
  TableOptions out;
  for (const auto& f : fields) {
    size_t eq = f.find('=');
    if (eq == std::string::npos) {
      out.options[f] = "";
      continue;
    }
    std::string_view v = std::string_view(f).substr(eq + 1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    out.options[f.substr(0, eq)] = std::string(v);
  }
  return out;
}

// The shared generator is guarded by mu and reseeded on every call, so equal nonzero seeds give
// equal strings, and seed 0 takes the clock. max limits the draw to the alphabet's first max
// characters: 36 means digits and upper-case letters, while 0 or more than 64 means all 64.
std::string randomString(size_t size, size_t max, uint64_t seed) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVXWYZabcdefghijklmnopqrstuvxwyz-*";
  static std::mutex mu;
  static std::mt19937_64 gen;
  if (seed == 0)
    seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  if (max == 0 || max > kAlphabet.size()) max = kAlphabet.size();
  std::lock_guard lock(mu);
  gen.seed(seed);
  std::uniform_int_distribution<size_t> pick(0, max - 1);
  std::string out;
  for (size_t i = 0; i < size; ++i) out += kAlphabet[pick(gen)];
  return out;
}

std::string buildPKName(std::string_view schema, std::string_view tableName,
                        const std::vector<std::string>& columns) {
  // pk_, then schema_ when given, then table_ and the column names joined by "_"; returned
  // unchanged when under 128 characters.
  std::string name = "pk_";
  if (!schema.empty()) name.append(schema).append("_");
  name.append(tableName).append("_");
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) name += "_";
    name += columns[i];
  }
  if (name.size() < 128) return name;
  // A longer name is cut to 80 characters and every occurrence of characters 50 to 79 in that head
  // is replaced by 20 random digits and upper-case letters seeded from the clock, so the result is
  // at most 70 characters and varies between calls.
  std::string head = name.substr(0, 80);
  const std::string middle = head.substr(50, 30);
  const std::string repl = randomString(20, 36, 0);
  std::string out;
  for (size_t pos = 0;;) {
    size_t hit = head.find(middle, pos);
    if (hit == std::string::npos) {
      out += head.substr(pos);
      break;
    }
    out += head.substr(pos, hit - pos) + repl;
    pos = hit + middle.size();
  }
  return out;
}

std::string buildIdxName(std::string_view prefix, std::string_view schema,
                         std::string_view tableName, std::string_view indexName) {
  // Example: ("idx_", "", "t", "a") gives idx_t_a; a schema s makes it idx_s_t_a.
  std::string out(prefix);
  if (!schema.empty()) out.append(schema).append("_");
  out.append(tableName).append("_").append(indexName);
  return out;
}

sqldb::Result<std::string> formatColumnType(const ColumnType& type, std::string_view quotedName,
                                            bool* widened) {
  // quotedName goes into the enum and JSON checks; widened may be null.
  const auto& table = mysqlWithDMDatatypeMapping();
  auto it = table.find(type.name);
  if (it == table.end()) {
    return sqldb::fail(
        error(fmt::format("the mysql column type '{}' mapping was not found", type.name)));
  }
  const TypeMapping& m = it->second;
  std::string out = m.dm;
  switch (m.suffix) {
    case Suffix::none: break;
    case Suffix::fixed: out += m.fixed; break;
    case Suffix::length_x3:
    case Suffix::length:
      if (!type.length.empty()) {
        SQLDB_ASSIGN_OR_RETURN(long long n, parseLength(type.length));
        // The character length is tripled and compared with the byte limit: varchar(100) gives
        // varchar2(300), while varchar(20000) gives 60000 and becomes text. Only the tripled kinds
        // widen, so char(40000) stays char(40000).
        if (m.suffix == Suffix::length_x3) n *= 3;
        if (n > kMaxVarcharLength && m.suffix == Suffix::length_x3) {
          // longer than any DM varchar2: the text type holds it
          if (widened != nullptr) *widened = true;
          return std::string("text");
        }
        out += fmt::format("({})", n);
      }
      break;
    case Suffix::fraction:
      if (!type.length.empty()) {
        SQLDB_ASSIGN_OR_RETURN(long long digits, parseLength(type.length));
        out += fmt::format("({})", digits);
      }
      break;
    case Suffix::decimal:
      if (!type.length.empty() || !type.scale.empty()) {
        // Precision and scale are copied as written: decimal(10,2) stays decimal(10,2).
        out += "(" + type.length;
        if (!type.scale.empty()) out += "," + type.scale;
        out += ")";
      }
      break;
    case Suffix::enum_check:
      // A fixed 64-character column constrained to the listed values.
      out += fmt::format("(64) CHECK({} IN ({}))", quotedName, joinQuoted(type.values, ", "));
      break;
    case Suffix::set_check: {
      // A SET value is any combination of its members joined by ",".
      size_t len = 0;
      // Room for every member plus a comma after each: members a and bc give 1+1+2+1 = 5, less the
      // last comma 4, the length of "a,bc"; no members give 1.
      for (const auto& v : type.values) len += v.size() + 1;
      out += fmt::format("({})", len > 1 ? len - 1 : 1);
      break;
    }
    case Suffix::json:
      // Only the first JSON column formatted in the process gets the constraint name.
      if (!g_jsonConstraintUsed.exchange(true)) out += " CONSTRAINT ensure_json";
      out += fmt::format(" CHECK ({} IS JSON)", quotedName);
      break;
  }
  return out;
}

void resetJsonConstraintForTest() { g_jsonConstraintUsed = false; }

// Renders one column on its own with the same warnings as CREATE TABLE, but with no table seed (so
// IDENTITY(1,1)), keys, references or ON UPDATE trigger; trailing spaces are trimmed.
sqldb::Result<std::string> renderColumnDefinition(ColumnDef& def, const TranslationContext& ctx,
                                                  std::string_view tableName) {
  if (def.option(ColumnOptionKind::generated) != nullptr)
    return sqldb::fail(ctx.refuse(def.pos, "generated column " + def.name));
  std::string check;
  for (auto& o : def.options) {
    if (o.kind == ColumnOptionKind::check && o.expr)
      check += (check.empty() ? "" : ") AND (") + checkText(*o.expr);
  }
  bool keepDefault = true;
  if (const ColumnOption* d = def.option(ColumnOptionKind::default_value);
      d != nullptr && d->expr && isZeroDate(*d->expr)) {
    keepDefault = false;
    ctx.warn(fmt::format("table {}: the zero date default of column {} is left out", tableName,
                         def.name));
  }
  DmdbTableColumn column(def, "", keepDefault, std::move(check));
  SQLDB_ASSIGN_OR_RETURN(std::string text, column.Format());
  if (column.widened) {
    ctx.warn(fmt::format("table {}: column {} is longer than any DM varchar2 and becomes text",
                         tableName, def.name));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

sqldb::Result<std::string> renderIndexes(const TranslationContext& ctx, const std::string& schema,
                                         const std::string& tableName,
                                         const std::vector<IndexDef*>& defs) {
  static const std::unordered_map<std::string, std::string> kNoTypes;
  // A fresh TableIndexes with no column types, so no index is dropped for a media column and dedup
  // runs only among defs; statements end in "\n". Keys go first, as in DmdbCreateTable.
  TableIndexes indexes(ctx, schema, tableName, kNoTypes, "\n");
  for (IndexDef* d : defs) {
    if (d->kind == IndexKind::primary || d->kind == IndexKind::unique)
      SQLDB_RETURN_IF_ERROR(indexes.add(*d));
  }
  for (IndexDef* d : defs) {
    if (d->kind != IndexKind::primary && d->kind != IndexKind::unique)
      SQLDB_RETURN_IF_ERROR(indexes.add(*d));
  }
  return indexes.text();
}

std::string onUpdateTriggerName(std::string_view schema, std::string_view tableName,
                                std::string_view column) {
  // Schema s, table t and no column give s.t_auto_update_timestamp, with each part passed through
  // KeywordConvert; a column c makes it t_c_auto_update_timestamp.
  std::string name = std::string(tableName) + "_";
  if (!column.empty()) name += std::string(column) + "_";
  name = KeywordConvert(name + "auto_update_timestamp");
  if (!schema.empty()) name = KeywordConvert(schema) + "." + name;
  return name;
}

std::string onUpdateTrigger(std::string_view name, std::string_view schema,
                            std::string_view tableName,
                            const std::vector<const ColumnDef*>& columns) {
  // A BEFORE UPDATE row trigger assigning SYSTIMESTAMP to each column, so every update overwrites
  // them even when the statement sets them itself.
  std::string body;
  for (const ColumnDef* c : columns)
    body += "\t:NEW." + KeywordConvert(c->name) + " :=SYSTIMESTAMP;\n";
  return fmt::format(
      "CREATE OR REPLACE TRIGGER {}\nBEFORE UPDATE ON {}\nFOR EACH ROW\nBEGIN\n{}END;", name,
      fullTableName(std::string(schema), std::string(tableName)), body);
}

std::unique_ptr<Element> newDmdbCreateTable(std::unique_ptr<CreateTable> stmt,
                                            const TranslationContext& ctx) {
  // The element keeps its own copy of ctx.
  return std::make_unique<DmdbCreateTable>(std::move(stmt), ctx);
}

std::unique_ptr<Element> newDmdbDropTableIfExists(std::unique_ptr<DropTable> stmt) {
  return std::make_unique<DmdbDropTableIfExists>(std::move(stmt));
}

}  // namespace sqlconvert::convertor
