#include "sqlconvert/convertor/ddl_elements.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor/query_convert.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

sqldb::Error error(std::string text) { return sqldb::Error(std::move(text)); }

enum class Suffix : uint8_t {
  none,
  length_x3,
  length,
  decimal,
  fixed,
  enum_check,
  set_check,
  json
};

struct TypeMapping {
  const char* dm;
  Suffix suffix;
  const char* fixed = "";
};

const std::unordered_map<std::string_view, TypeMapping>& mysqlWithDMDatatypeMapping() {
  static const std::unordered_map<std::string_view, TypeMapping> m = {
      {"varchar", {"varchar2", Suffix::length_x3}},
      {"varbinary", {"VARBINARY", Suffix::length}},
      {"char", {"char", Suffix::length}},
      {"binary", {"binary", Suffix::length}},
      {"tinytext", {"varchar2", Suffix::length}},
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
      {"time", {"time", Suffix::none}},
      {"datetime", {"timestamp", Suffix::none}},
      {"timestamp", {"timestamp", Suffix::none}},
      {"enum", {"varchar2", Suffix::enum_check}},
      {"set", {"varchar2", Suffix::set_check}},
      {"json", {"text", Suffix::json}},
  };
  return m;
}

bool isMediaType(std::string_view lowerType) {
  static const std::unordered_set<std::string_view> media = {
      "longtext", "text", "tinyblob", "blob", "mediumblob", "mediumtext", "longblob", "json"};
  return media.contains(lowerType);
}

std::atomic<bool> g_jsonConstraintUsed{false};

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

std::string joinQuoted(const std::vector<std::string>& values, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += sep;
    out += single_quoted(values[i]);
  }
  return out;
}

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

std::string indexColumnName(const IndexColumn& c) {
  if (!c.name.empty()) return c.name;
  PrintSettings s = noEscapeFormat();
  return c.expr ? print(*c.expr, s) : std::string();
}

class DmdbTableColumn : public Element {
 public:
  DmdbTableColumn(const ColumnDef& def, std::string seed)
      : def_(def), autoIncrementSeed_(std::move(seed)) {}

  sqldb::Result<std::string> Format() override {
    const std::string name = KeywordConvert(def_.name);
    SQLDB_ASSIGN_OR_RETURN(std::string type, formatColumnType(def_.type, name));
    std::string out = name + " " + type + " ";
    if (def_.auto_increment())
      out += "IDENTITY(" + (autoIncrementSeed_.empty() ? "1" : autoIncrementSeed_) + ",1) ";
    if (def_.not_null()) out += "NOT NULL ";
    if (const ColumnOption* d = def_.option(ColumnOptionKind::default_value);
        d != nullptr && d->expr) {
      out += "DEFAULT " + defaultText(*d->expr) + " ";
    }
    return out;
  }

 private:
  const ColumnDef& def_;
  std::string autoIncrementSeed_;
};

class DmdbTableIndex : public Element {
 public:
  DmdbTableIndex(std::string schema, std::string table, const IndexDef& def)
      : schema_(std::move(schema)), tableName_(std::move(table)), def_(def) {}

  sqldb::Result<std::string> Format() override {
    std::vector<std::string> raw;
    std::string cols;
    for (const auto& c : def_.columns) {
      raw.push_back(indexColumnName(c));
      if (!cols.empty()) cols += ", ";
      cols += KeywordConvert(raw.back());
    }
    const std::string table = fullTableName(schema_, tableName_);
    // An index without a name is named after its first column, as MySQL does.
    std::string name = def_.name.empty() ? def_.constraint_name : def_.name;
    if (name.empty() && !raw.empty()) name = raw.front();
    // Built names hold the names as written, so one built from a name with a
    // blank in it must be delimited like that name.
    switch (def_.kind) {
      case IndexKind::primary:
        return fmt::format("ALTER TABLE {} ADD CONSTRAINT {} PRIMARY KEY ({});", table,
                           KeywordConvert(buildPKName(schema_, tableName_, raw)), cols);
      case IndexKind::unique:
        return fmt::format("CREATE UNIQUE INDEX {} ON {}({});",
                           KeywordConvert(buildIdxName("unq_", schema_, tableName_, name)), table,
                           cols);
      default:
        return fmt::format("CREATE INDEX {} ON {}({});",
                           KeywordConvert(buildIdxName("idx_", schema_, tableName_, name)), table,
                           cols);
    }
  }

 private:
  std::string schema_;
  std::string tableName_;
  const IndexDef& def_;
};

// One trigger per table sets every ON UPDATE column; its name is built
// from the bare table name so that a reserved table name stays parseable.
class DmdbTrigger : public Element {
 public:
  DmdbTrigger(std::string schema, std::string table)
      : schema_(std::move(schema)), tableName_(std::move(table)) {}
  void addColumn(const ColumnDef& def) { columns_.push_back(&def); }

  sqldb::Result<std::string> Format() override {
    std::string name = KeywordConvert(tableName_ + "_auto_update_timestamp");
    if (!schema_.empty()) name = KeywordConvert(schema_) + "." + name;
    std::string body;
    for (const ColumnDef* c : columns_)
      body += "\t:NEW." + KeywordConvert(c->name) + " :=SYSTIMESTAMP;\n";
    return fmt::format(
        "CREATE OR REPLACE TRIGGER {}\nBEFORE UPDATE ON {}\nFOR EACH ROW\nBEGIN\n{}END;", name,
        fullTableName(schema_, tableName_), body);
  }

 private:
  std::string schema_;
  std::string tableName_;
  std::vector<const ColumnDef*> columns_;
};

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

class DmdbCreateTable : public Element {
 public:
  explicit DmdbCreateTable(std::unique_ptr<CreateTable> ddl) : DDL(std::move(ddl)) {
    columnContainer.lineSuffix = ",\n";
    columnContainer.ignoreLastLineSuffix = true;
    columnCommentsContainer.lineSuffix = "\n-- split line\n";
    indexContainer.lineSuffix = "\n-- split line\n";
    triggerContainer.lineSuffix = "\n/\n-- split line\n";
  }

  sqldb::Result<std::string> Format() override {
    if (!DDL->has_spec) return sqldb::fail(error("syntax error"));
    const std::string& schema = DDL->table.schema;
    const std::string& tableName = DDL->table.name;
    const std::string options = DDL->options_text();
    const std::string seed = autoIncrementSeed(options);

    std::unordered_map<std::string, std::string> types;  // lower-case column name -> type
    DmdbTrigger* trigger = nullptr;
    for (const auto& col : DDL->columns) {
      types[to_lower(col->name)] = col->type.name;
      if (col->option(ColumnOptionKind::on_update) != nullptr) {
        if (trigger == nullptr) {
          auto t = std::make_unique<DmdbTrigger>(schema, tableName);
          trigger = t.get();
          triggerContainer.list.push_back(std::move(t));
        }
        trigger->addColumn(*col);
      }
      columnContainer.list.push_back(
          std::make_unique<DmdbTableColumn>(*col, col->auto_increment() ? seed : std::string()));
      if (col->option(ColumnOptionKind::comment) != nullptr) {
        columnCommentsContainer.list.push_back(
            std::make_unique<DmdbColumnComment>(schema, tableName, *col));
      }
    }
    for (const auto& idx : DDL->indexes) {
      if (idx->kind == IndexKind::check) continue;  // no columns to index
      bool media = false;
      for (const auto& c : idx->columns) {
        auto it = types.find(to_lower(c.name));
        if (it != types.end() && isMediaType(to_lower(it->second))) media = true;
      }
      if (media) continue;  // DM cannot index these; the other indexes still apply
      indexContainer.list.push_back(std::make_unique<DmdbTableIndex>(schema, tableName, *idx));
    }

    const std::string table = fullTableName(schema, tableName);
    std::string out = "-- split line\n";
    out += fmt::format("CREATE TABLE {} (\n", table);
    SQLDB_ASSIGN_OR_RETURN(std::string cols, columnContainer.Render());
    out += cols;
    out += ");\n-- split line\n";
    SQLDB_ASSIGN_OR_RETURN(std::string indexes, indexContainer.Render());
    out += indexes;
    TableOptions opts = parseMysqlTableOptions(options);
    if (auto it = opts.options.find("comment"); it != opts.options.end()) {
      out += fmt::format("COMMENT ON TABLE {} IS '{}';\n-- split line\n", table, it->second);
    }
    SQLDB_ASSIGN_OR_RETURN(std::string triggers, triggerContainer.Render());
    out += triggers;
    SQLDB_ASSIGN_OR_RETURN(std::string comments, columnCommentsContainer.Render());
    out += comments;
    return out;
  }

 private:
  std::unique_ptr<CreateTable> DDL;
  Container columnContainer;
  Container columnCommentsContainer;
  Container indexContainer;
  Container triggerContainer;
};

class DmdbDropTableIfExists : public Element {
 public:
  explicit DmdbDropTableIfExists(std::unique_ptr<DropTable> ddl) : DDL(std::move(ddl)) {}

  sqldb::Result<std::string> Format() override {
    std::string out;
    for (const auto& t : DDL->tables) {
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
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    *cp = b;
    return 1;
  }
  char32_t v = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *cp = v;
  return n;
}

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

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

TableOptions parseMysqlTableOptions(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::vector<std::string> fields;
  std::string cur;
  char32_t open = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = codePoint(text, i, &cp);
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
  std::string name = "pk_";
  if (!schema.empty()) name.append(schema).append("_");
  name.append(tableName).append("_");
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) name += "_";
    name += columns[i];
  }
  if (name.size() < 128) return name;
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
  std::string out(prefix);
  if (!schema.empty()) out.append(schema).append("_");
  out.append(tableName).append("_").append(indexName);
  return out;
}

sqldb::Result<std::string> formatColumnType(const ColumnType& type, std::string_view quotedName) {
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
        out += fmt::format("({})", m.suffix == Suffix::length_x3 ? n * 3 : n);
      }
      break;
    case Suffix::decimal:
      if (!type.length.empty() || !type.scale.empty()) {
        out += "(" + type.length;
        if (!type.scale.empty()) out += "," + type.scale;
        out += ")";
      }
      break;
    case Suffix::enum_check:
      out += fmt::format("(64) CHECK({} IN ({}))", quotedName, joinQuoted(type.values, ", "));
      break;
    case Suffix::set_check: {
      // A SET value is any combination of its members joined by ",".
      size_t len = 0;
      for (const auto& v : type.values) len += v.size() + 1;
      out += fmt::format("({})", len > 1 ? len - 1 : 1);
      break;
    }
    case Suffix::json:
      if (!g_jsonConstraintUsed.exchange(true)) out += " CONSTRAINT ensure_json";
      out += fmt::format(" CHECK ({} IS JSON)", quotedName);
      break;
  }
  return out;
}

void resetJsonConstraintForTest() { g_jsonConstraintUsed = false; }

std::unique_ptr<Element> newDmdbCreateTable(std::unique_ptr<CreateTable> stmt) {
  return std::make_unique<DmdbCreateTable>(std::move(stmt));
}

std::unique_ptr<Element> newDmdbDropTableIfExists(std::unique_ptr<DropTable> stmt) {
  return std::make_unique<DmdbDropTableIfExists>(std::move(stmt));
}

}  // namespace sqlconvert::convertor
