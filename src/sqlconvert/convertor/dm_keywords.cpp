/*
 * Decides how an identifier must be written in DM and renders it. kWords lists the reserved words,
 * and dmKeywords builds a hash set from them once. isDmKeyword folds a name to upper case and
 * looks it up in that set. KeywordConvert puts a reserved word in double quotes and keeps its
 * case; KeywordConvertToLower lower-cases its ASCII letters first. A name that is not reserved but
 * cannot stand bare is quoted with its case kept, and one already in double quotes is left alone.
 * fullTableName and convertColName apply these rules to table names and column references.
 */
#include "sqlconvert/convertor/dm_keywords.h"

#include <array>
#include <optional>

#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

namespace {

// The DM reserved words, upper case, in the order DM documents them.
constexpr std::array<std::string_view, 719> kWords = {
    "KEYWORD", "ABORT", "ABSOLUTE", "ABSTRACT", "ACCESSED", "ACCOUNT", "ACROSS", "ACTION", "ADD",
    "ADMIN", "ADVANCED", "AFTER", "AGGREGATE", "ALL", "ALLOW_DATETIME", "ALLOW_IP", "ALTER",
    "ANALYZE", "AND", "ANY", "APR", "ARCHIVE", "ARCHIVEDIR", "ARCHIVELOG", "ARCHIVESTYLE", "ARRAY",
    "ARRAYLEN", "AS", "ASC", "ASCII", "ASENSITIVE", "ASSIGN", "ASYNCHRONOUS", "AT", "ATTACH",
    "AUDIT", "AUG", "AUTHID", "AUTHORIZATION", "AUTO", "AUTOEXTEND", "AUTONOMOUS_TRANSACTION",
    "AVG", "BACKED", "BACKUP", "BACKUPDIR", "BACKUPINFO", "BACKUPSET", "BADFILE", "BAKFILE", "BASE",
    "BATCH", "BEFORE", "BEGIN", "BETWEEN", "BIGDATEDIFF", "BIGINT", "BINARY", "BIT", "BITMAP",
    "BLOB", "BLOCK", "BOOL", "BOOLEAN", "BOTH", "BRANCH", "BREADTH", "BREAK", "BSTRING", "BTREE",
    "BUFFER", "BUILD", "BULK", "BY", "BYDAY", "BYHOUR", "BYMINUTE", "BYMONTH", "BYMONTHDAY",
    "BYSECOND", "BYTE", "BYWEEKNO", "BYYEARDAY", "CACHE", "CALCULATE", "CALL", "CASCADE",
    "CASCADED", "CASE", "CAST", "CATALOG", "CATCH", "CHAIN", "CHAR", "CHARACTER", "CHARACTERISTICS",
    "CHECK", "CIPHER", "CLASS", "CLOB", "CLOSE", "CLUSTER", "CLUSTERBTR", "COLLATE", "COLLATION",
    "COLLECT", "COLUMN", "COLUMNS", "COMMENT", "COMMIT", "COMMITTED", "COMMITWORK", "COMPILE",
    "COMPLETE", "COMPRESS", "COMPRESSED", "CONDITIONAL", "CONNECT", "CONNECT_BY_ISCYCLE",
    "CONNECT_BY_ISLEAF", "CONNECT_BY_ROOT", "CONNECT_IDLE_TIME", "CONNECT_TIME", "CONST",
    "CONSTANT", "CONSTRAINT", "CONSTRAINTS", "CONSTRUCTOR", "CONTAINS", "CONTEXT", "CONTINUE",
    "CONVERT", "COPY", "CORRESPONDING", "CORRUPT", "COUNT", "COUNTER", "CPU_PER_CALL",
    "CPU_PER_SESSION", "CREATE", "CROSS", "CRYPTO", "CTLFILE", "CUBE", "CUMULATIVE", "CURRENT",
    "CURRENT_SCHEMA", "CURRENT_USER", "CURSOR", "CYCLE", "DAILY", "DANGLING", "DATA", "DATABASE",
    "DATAFILE", "DATE", "DATEADD", "DATEDIFF", "DATEPART", "DATETIME", "DAY", "DBFILE", "DDL",
    "DDL_CLONE", "DEBUG", "DEC", "DECIMAL", "DECLARE", "DECODE", "DEFAULT", "DEFERRABLE",
    "DEFERRED", "DEFINER", "DELETE", "DELETING", "DELIMITED", "DELTA", "DEMAND", "DENSE_RANK",
    "DEPTH", "DEREF", "DESC", "DETACH", "DETERMINISTIC", "DEVICE", "DIAGNOSTICS", "DICTIONARY",
    "DIRECTORY", "DISABLE", "DISCONNECT", "DISKSPACE", "DISTINCT", "DISTRIBUTED", "DO", "DOMAIN",
    "DOUBLE", "DOWN", "DROP", "DUMP", "EACH", "EDITIONABLE", "ELSE", "ELSEIF", "ELSIF", "EMPTY",
    "ENABLE", "ENCRYPT", "ENCRYPTION", "END", "EQU", "ERROR", "ERRORS", "ESCAPE", "EVENTINFO",
    "EVENTS", "EXCEPT", "EXCEPTION", "EXCEPTIONS", "EXCEPTION_INIT", "EXCHANGE", "EXCLUDE",
    "EXCLUDING", "EXCLUSIVE", "EXEC", "EXECUTE", "EXISTS", "EXIT", "EXPLAIN", "EXTENDS", "EXTERN",
    "EXTERNAL", "EXTERNALLY", "EXTRACT", "FAILED_LOGIN_ATTEMPS", "FAST", "FEB", "FETCH", "FIELDS",
    "FILE", "FILEGROUP", "FILESIZE", "FILLFACTOR", "FINAL", "FINALLY", "FIRST", "FLOAT",
    "FOLLOWING", "FOR", "FORALL", "FORCE", "FOREIGN", "FORMAT", "FREQ", "FREQUENCE", "FRI", "FROM",
    "FULL", "FULLY", "FUNCTION", "GET", "GLOBAL", "GLOBALLY", "GOTO", "GRANT", "GREAT", "GROUP",
    "GROUPING", "HASH", "HASHPARTMAP", "HAVING", "HEXTORAW", "HOLD", "HOUR", "HOURLY", "HUGE",
    "IDENTIFIED", "IDENTITY", "IDENTITY_INSERT", "IF", "IFNULL", "IGNORE_ROW_ON_DUPKEY_INDEX",
    "IMAGE", "IMMEDIATE", "IN", "INCLUDE", "INCLUDING", "INCREASE", "INCREMENT", "INDEX", "INDEXES",
    "INDICES", "INITIAL", "INITIALIZED", "INITIALLY", "INLINE", "INNER", "INNERID", "INPUT",
    "INSENSITIVE", "INSERT", "INSERTING", "INSTANCE", "INSTANTIABLE", "INSTEAD", "INT", "INTEGER",
    "INTENT", "INTERSECT", "INTERVAL", "INTO", "INVISIBLE", "IS", "ISOLATION", "JAN", "JAVA", "JOB",
    "JOIN", "JSON", "JUL", "JUN", "KEEP", "KEY", "KEYS", "LABEL", "LARGE", "LAST", "LAX", "LEADING",
    "LEFT", "LESS", "LEVEL", "LEXER", "LIKE", "LIMIT", "LINK", "LIST", "LNNVL", "LOB", "LOCAL",
    "LOCALLY", "LOCAL_OBJECT", "LOCATION", "LOCK", "LOCKED", "LOG", "LOGFILE", "LOGGING", "LOGIN",
    "LOGOFF", "LOGON", "LOGOUT", "LONG", "LONGVARBINARY", "LONGVARCHAR", "LOOP", "LSN", "MANUAL",
    "MAP", "MAPPED", "MAR", "MATCH", "MATCHED", "MATERIALIZED", "MAX", "MAXPIECESIZE", "MAXSIZE",
    "MAXVALUE", "MAX_RUN_DURATION", "MAY", "MEMBER", "MEMORY", "MEM_SPACE", "MERGE", "MICRO", "MIN",
    "MINEXTENTS", "MINUS", "MINUTE", "MINUTELY", "MINVALUE", "MIRROR", "MOD", "MODE", "MODIFY",
    "MON", "MONEY", "MONITORING", "MONTH", "MONTHLY", "MOUNT", "MOVE", "MOVEMENT", "MULTISET",
    "NATIONAL", "NATURAL", "NCHAR", "NCHARACTER", "NEVER", "NEW", "NEXT", "NO", "NOARCHIVELOG",
    "NOAUDIT", "NOBRANCH", "NOCACHE", "NOCOPY", "NOCYCLE", "NODE", "NOLOGGING", "NOMAXVALUE",
    "NOMINVALUE", "NOMONITORING", "NONE", "NONEDITIONABLE", "NOORDER", "NORMAL",
    "NOROWDEPENDENCIES", "NOSORT", "NOT", "NOT_ALLOW_DATETIME", "NOT_ALLOW_IP", "NOV", "NOWAIT",
    "NULL", "NULLS", "NUMBER", "NUMERIC", "OBJECT", "OCT", "OF", "OFF", "OFFLINE", "OFFSET", "OLD",
    "ON", "ONCE", "ONLINE", "ONLY", "OPEN", "OPTIMIZE", "OPTION", "OR", "ORDER", "OUT", "OUTER",
    "OVER", "OVERLAPS", "OVERLAY", "OVERRIDE", "OVERRIDING", "PACKAGE", "PAD", "PAGE", "PARALLEL",
    "PARALLEL_ENABLE", "PARMS", "PARTIAL", "PARTITION", "PARTITIONS", "PASSING",
    "PASSWORD_GRACE_TIME", "PASSWORD_LIFE_TIME", "PASSWORD_LOCK_TIME", "PASSWORD_POLICY",
    "PASSWORD_REUSE_MAX", "PASSWORD_REUSE_TIME", "PATH", "PENDANT", "PERCENT", "PIPE", "PIPELINED",
    "PIVOT", "PLACING", "PLS_INTEGER", "PRAGMA", "PRECEDING", "PRECISION", "PRESERVE", "PRETTY",
    "PRIMARY", "PRINT", "PRIOR", "PRIVATE", "PRIVILEGE", "PRIVILEGES", "PROCEDURE", "PROFILE",
    "PROTECTED", "PUBLIC", "PURGE", "QUERY_REWRITE_INTEGRITY", "RAISE", "RANDOMLY", "RANGE",
    "RAWTOHEX", "READ", "READONLY", "READ_PER_CALL", "READ_PER_SESSION", "REAL", "REBUILD",
    "RECORD", "RECORDS", "REF", "REFERENCE", "REFERENCES", "REFERENCING", "REFRESH", "REJECT",
    "RELATED", "RELATIVE", "RENAME", "REPEAT", "REPEATABLE", "REPLACE", "REPLAY", "REPLICATE",
    "RESIZE", "RESTORE", "RESTRICT", "RESTRICT_REFERENCES", "RESULT", "RESULT_CACHE", "RETURN",
    "RETURNING", "REVERSE", "REVOKE", "RIGHT", "ROLE", "ROLLBACK", "ROLLFILE", "ROLLUP", "ROOT",
    "ROW", "ROWCOUNT", "ROWDEPENDENCIES", "ROWID", "ROWNUM", "ROWS", "RULE", "SALT", "SAMPLE",
    "SAT", "SAVE", "SAVEPOINT", "SBYTE", "SCHEMA", "SCOPE", "SCROLL", "SEALED", "SEARCH", "SECOND",
    "SECONDLY", "SECTION", "SEED", "SELECT", "SELF", "SENSITIVE", "SEP", "SEQUENCE", "SERERR",
    "SERIALIZABLE", "SERVER", "SESSION", "SESSION_PER_USER", "SET", "SETS", "SHARE", "SHORT",
    "SHUTDOWN", "SIBLINGS", "SIMPLE", "SINCE", "SIZE", "SIZEOF", "SKIP", "SMALLINT", "SNAPSHOT",
    "SOME", "SOUND", "SPACE", "SPAN", "SPATIAL", "SPEED", "SPFILE", "SPLIT", "SQL", "STANDBY",
    "STARTUP", "STAT", "STATEMENT", "STATIC", "STDDEV", "STOP", "STORAGE", "STORE", "STRICT",
    "STRING", "STRUCT", "STYLE", "SUBPARTITION", "SUBPARTITIONS", "SUBSTRING", "SUBTYPE",
    "SUCCESSFUL", "SUM", "SUN", "SUSPEND", "SWITCH", "SYNC", "SYNCHRONOUS", "SYNONYM", "SYSTEM",
    "SYS_CONNECT_BY_PATH", "TABLE", "TABLESPACE", "TASK", "TEMPLATE", "TEMPORARY", "TEXT", "THAN",
    "THEN", "THREAD", "THROUGH", "THROW", "THU", "TIES", "TIME", "TIMER", "TIMES", "TIMESTAMP",
    "TIMESTAMPADD", "TIMESTAMPDIFF", "TIME_ZONE", "TINYINT", "TO", "TOP", "TRACE", "TRAILING",
    "TRANSACTION", "TRANSACTIONAL", "TRIGGER", "TRIGGERS", "TRIM", "TRUNCATE", "TRUNCSIZE", "TRXID",
    "TRY", "TUE", "TYPE", "TYPEDEF", "TYPEOF", "UINT", "ULONG", "UNBOUNDED", "UNCOMMITTED",
    "UNCONDITIONAL", "UNDER", "UNION", "UNIQUE", "UNLIMITED", "UNLOCK", "UNPIVOT", "UNTIL",
    "UNUSABLE", "UP", "UPDATE", "UPDATING", "USAGE", "USER", "USE_HASH", "USE_MERGE", "USE_NL",
    "USE_NL_WITH_INDEX", "USHORT", "USING", "VALUE", "VALUES", "VARBINARY", "VARCHAR", "VARCHAR2",
    "VARIANCE", "VARRAY", "VARYING", "VERIFY", "VERSIONS", "VERSIONS_ENDTIME", "VERSIONS_ENDTRXID",
    "VERSIONS_OPERATION", "VERSIONS_STARTTIME", "VERSIONS_STARTTRXID", "VERTICAL", "VIEW",
    "VIRTUAL", "VISIBLE", "VOID", "VSIZE", "WAIT", "WED", "WEEK", "WEEKLY", "WHEN", "WHENEVER",
    "WHERE", "WHILE", "WITH", "WITHIN", "WITHOUT", "WORK", "WRAPPED", "WRAPPER", "WRITE", "XML",
    "XMLAGG", "XMLPARSE", "XMLTABLE", "YEAR", "YEARLY", "ZONE",
};
// Upper case as DM compares names. Besides ASCII, the two Latin letters whose
// upper case is ASCII (dotless i, long s) are mapped so that "ſize" is
// recognised as SIZE; other characters never occur in a reserved word.
std::string upper_for_lookup(std::string_view name, bool* ascii_only) {
  // ASCII lower-case letters are raised and other ASCII bytes are kept. The UTF-8 pairs C4 B1 and
  // C5 BF become 'I' and 'S', so "ſize" (C5 BF 'i' 'z' 'e') yields "SIZE". Any other non-ASCII
  // byte returns an empty string at once, which isDmKeyword takes as not a keyword.
  std::string out;
  out.reserve(name.size());
  *ascii_only = true;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c));
      continue;
    }
    *ascii_only = false;
    if (c == 0xC4 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xB1) {
      out.push_back('I');  // U+0131
      ++i;
    } else if (c == 0xC5 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBF) {
      out.push_back('S');  // U+017F
      ++i;
    } else {
      return {};  // cannot be a member
    }
  }
  return out;
}

// Only 'A'..'Z' are changed; non-ASCII bytes pass through untouched.
std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Builds the quoted form with append_double_quoted, the same helper the MySQL printer side uses.
std::string double_quoted(std::string_view inner) {
  std::string out;
  sqlconvert::mysql::append_double_quoted(out, inner);
  return out;
}

// A name that is not a reserved word but cannot stand bare either keeps its
// case and goes in double quotes; one already quoted is left as it is, so
// converting twice changes nothing.
std::optional<std::string> delimitedIfNeeded(std::string_view name) {
  // Returns nothing when the name can stand bare or is already double-quoted, so callers fall back
  // to the name as given.
  if (sqlconvert::mysql::stands_bare(name) || sqlconvert::mysql::is_double_quoted(name)) return std::nullopt;
  return double_quoted(name);
}

}  // namespace

// Built on first use. The string_views point at the array's string literals, which live for the
// whole program.
const std::unordered_set<std::string_view>& dmKeywords() {
  static const std::unordered_set<std::string_view> set(kWords.begin(), kWords.end());
  return set;
}

// Empty names and names over 64 bytes are rejected before any upper-case copy is built. An empty
// result from the folding means the name held a non-ASCII character outside the two mapped
// letters.
bool isDmKeyword(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  bool ascii = true;
  std::string upper = upper_for_lookup(name, &ascii);
  if (upper.empty()) return false;
  return dmKeywords().contains(upper);
}

// A reserved word keeps its case inside the quotes: "Order" becomes "\"Order\"". A name that can
// stand bare comes back unchanged.
std::string KeywordConvert(std::string_view name) {
  if (isDmKeyword(name)) return double_quoted(name);
  return delimitedIfNeeded(name).value_or(std::string(name));
}

// Same as KeywordConvert except that reserved words are lower-cased before quoting: "Order"
// becomes "\"order\"". Other names keep their case.
std::string KeywordConvertToLower(std::string_view name) {
  if (isDmKeyword(name)) return double_quoted(lower_ascii(name));
  return delimitedIfNeeded(name).value_or(std::string(name));
}

// Schema and table are converted separately and joined with a dot; an empty schema gives the table
// alone, so "user" becomes "\"user\"".
std::string fullTableName(std::string_view schema, std::string_view table) {
  if (schema.empty()) return KeywordConvert(table);
  return KeywordConvert(schema) + "." + KeywordConvert(table);
}

// Rewrites the reference in place with lower-cased reserved words; the table qualifier is
// converted only when present.
void convertColName(mysql::ColumnRef& column) {
  column.name = KeywordConvertToLower(column.name);
  if (!column.table.empty()) column.table = KeywordConvertToLower(column.table);
}

}  // namespace sqlconvert::convertor
