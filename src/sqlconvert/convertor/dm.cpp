/*
 * Translates MySQL statement text into DM statements one at a time. DM::next creates the parser on
 * its first call, reads the next statement, fills a StatementResult and sends the statement by
 * kind to a conversion function; the result is then translated, skipped, failed or passed through
 * as written. ExecEach collects every result, and Exec joins the translated texts into one script
 * that stops at the first failure. The key lookups given at construction are consulted only for
 * INSERT ... ON DUPLICATE KEY UPDATE and INSERT IGNORE, which need the table's primary or unique
 * key columns.
 */
#include "sqlconvert/convertor/dm.h"

#include <fmt/format.h>

#include "ddl_elements.h"
#include "other_statements.h"
#include "query_convert.h"
#include "schema_change.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"
#include "translation_context.h"
#include "upsert.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

// A function-local static, so every caller gets the same error object and it is built once, on the
// first call.
const sqldb::Error& ErrUnsupportedAlterOperation() {
  static const sqldb::Error err("unsupported ALTER operation type");
  return err;
}

// Holds the parser over text_; next creates it once and keeps it, so each call carries on from
// where the previous statement ended.
struct DM::ParserHolder {
  explicit ParserHolder(std::string_view text) : parser(text) {}
  Parser parser;
};

namespace {

// Adapts a table-only lookup to the schema-and-table form by dropping the schema. An empty
// function stays empty, so lookupKeys in next can still tell that no lookup was given.
SchemaKeyLookup ignoreSchema(KeyLookup f) {
  if (!f) return nullptr;
  return [f = std::move(f)](const std::string&, const std::string& table) { return f(table); };
}

// Strips spaces, tabs, newlines and carriage returns from both ends; for example " IGNORE\n"
// becomes "IGNORE".
std::string trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Case-insensitive substring test that tries every start position; a word longer than the text is
// rejected at once.
bool containsNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// _binary 'x' makes MySQL compare bytes; DM has no such string, and the
// plain literal would compare differently. Returns the literal's position.
std::optional<uint32_t> binaryIntroducer(const Statement& s) {
  // A cheap textual test on the source, so the tree is walked only when "_binary" appears
  // somewhere in it.
  if (!containsNoCase(s.source, "_binary")) return std::nullopt;
  std::optional<uint32_t> found;
  // The printer visits each node; only the first literal whose charset is "binary" records its
  // position, because later ones see found already set.
  print(s, noEscapeFormat(), [&](const Node& n, Printer&) {
    if (auto* l = as<Literal>(&n); l != nullptr && !found && iequals(l->charset, "binary"))
      found = l->pos;
    return false;
  });
  return found;
}

}  // namespace

// Delegates to the schema-aware constructor with both lookups wrapped so that they ignore the
// schema.
DM::DM(std::string_view text, KeyLookup primaryKeyFunc, KeyLookup uniqueKeyFunc)
    : DM(text, ignoreSchema(std::move(primaryKeyFunc)), ignoreSchema(std::move(uniqueKeyFunc))) {}

// Returns false only once the parser reports no further statement. Every other case, a parse error
// included, returns true with *out filled, and *out is reset first so nothing carries over from
// the previous call.
bool DM::next(StatementResult* out) {
  if (!parser_) parser_ = std::make_shared<ParserHolder>(text_);
  *out = StatementResult{};
  auto parsed = parser_->parser.next();
  // On a parse error whose info carries a position, the line and up to 200 characters of text
  // starting at the error offset become the reported source.
  if (!parsed) {
    out->outcome = Outcome::failed;
    out->reason = parsed.error().text();
    if (const auto* info = parsed.error().as<ParseErrorInfo>()) {
      out->line = info->line;
      out->source = std::string(text_.substr(info->offset, 200));
    }
    out->error = parsed.error();
    return true;
  }
  // A successful parse that yields no statement marks the end of the text.
  if (!*parsed) return false;
  StmtPtr stmt = std::move(*parsed);
  out->source = stmt->source;
  out->line = line_and_column(text_, stmt->offset).first;

  // Translators append statements that must follow the main text to deferred through ctx; done
  // trims it and stores it separately.
  std::string deferred;
  TranslationContext ctx{text_, options_, &out->warnings, &deferred};
  auto fail = [&](sqldb::Error e) {
    out->outcome = Outcome::failed;
    out->reason = e.text();
    out->error = std::move(e);
    return true;
  };
  auto done = [&](std::string text) {
    out->text = std::move(text);
    out->deferred = trim(deferred);
    return true;
  };
  // A translator that succeeds with empty text means nothing needs running in DM. The statement is
  // skipped, with the first warning as the reason if there is one.
  auto render = [&](sqldb::Result<std::string> r) {
    if (!r) return fail(r.error());
    if (r->empty()) {
      out->outcome = Outcome::skipped;
      out->reason = out->warnings.empty() ? "nothing for DM to do" : out->warnings.front();
      return true;
    }
    return done(std::move(*r));
  };
  // Both lookups must be present. Keys are looked up by the insert's schema and table, and a table
  // with neither a primary nor a unique key is a failure, since the upsert rewrite needs at least
  // one key.
  auto lookupKeys = [&](Insert& ins, std::vector<std::string>* pk,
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

  // Runs before the dispatch, so a _binary literal fails a statement of any kind.
  if (auto pos = binaryIntroducer(*stmt)) {
    return fail(ctx.refuse(*pos, "the character set introducer _binary"));
  }
  switch (stmt->kind) {
    case NodeKind::union_stmt: return done(convertUnionStmtToString(static_cast<Union&>(*stmt)));
    case NodeKind::select: {
      auto& sel = static_cast<Select&>(*stmt);
      // A SELECT with an INTO target is refused rather than translated.
      if (!sel.into.empty()) return fail(ctx.refuse(sel.pos, "SELECT ... INTO a user variable"));
      return done(convertSelectStmtToString(sel));
    }
    case NodeKind::paren_select: {
      auto& p = static_cast<ParenSelect&>(*stmt);
      // convertQueryExpr rewrites the query in place; the changed tree is then printed.
      convertQueryExpr(p);
      return done(print(p, noEscapeFormat()));
    }
    case NodeKind::update: return done(convertUpdateStmtToString(static_cast<Update&>(*stmt)));
    case NodeKind::delete_stmt: return done(convertDeleteStmtToString(static_cast<Delete&>(*stmt)));
    case NodeKind::insert: {
      auto& ins = static_cast<Insert&>(*stmt);
      // The insert's expressions are converted in place before any branch. ON DUPLICATE KEY UPDATE
      // is checked before IGNORE, so a statement with both takes the upsert path.
      convertInsertExpr(ins);
      std::vector<std::string> pk, uk;
      if (!ins.on_duplicate.empty()) {
        if (auto r = lookupKeys(ins, &pk, &uk); !r) return fail(r.error());
        return render(convertInsertToDm(ins, pk, uk));
      }
      // The IGNORE text is trimmed and lower-cased before comparing, so "IGNORE " and "ignore"
      // both match.
      if (trim(to_lower(ins.ignore)) == "ignore") {
        if (auto r = lookupKeys(ins, &pk, &uk); !r) return fail(r.error());
        return render(convertInsertIgnoreToDm(ins, pk, uk));
      }
      return done(print(ins, noEscapeFormat()));
    }
    case NodeKind::show: {
      // An error fails the statement, a value becomes the translation, and an empty optional
      // passes the SHOW through unchanged with a reason naming its type.
      auto r = translateShow(static_cast<Show&>(*stmt), ctx);
      if (!r) return fail(r.error());
      if (*r) return done(std::move(**r));
      out->outcome = Outcome::passed_through;
      out->reason = "SHOW " + static_cast<Show&>(*stmt).type + " has no DM translation";
      out->text = out->source;
      return true;
    }
    case NodeKind::drop_table: {
      // The element takes ownership, so the statement is moved out of stmt and released into a
      // unique_ptr of the concrete type; the static_cast holds because the kind was checked.
      StmtPtr owned = std::move(stmt);
      return render(newDmdbDropTableIfExists(
                        std::unique_ptr<DropTable>(static_cast<DropTable*>(owned.release())))
                        ->Format());
    }
    case NodeKind::create_table: {
      StmtPtr owned = std::move(stmt);
      return render(
          newDmdbCreateTable(
              std::unique_ptr<CreateTable>(static_cast<CreateTable*>(owned.release())), ctx)
              ->Format());
    }
    // These translators return a Result and go through render, so empty text becomes a skip; DROP
    // VIEW and TRUNCATE below always produce text and go straight to done.
    case NodeKind::alter_table:
      return render(translateAlterTable(static_cast<AlterTable&>(*stmt), ctx));
    case NodeKind::create_index:
      return render(translateCreateIndex(static_cast<CreateIndex&>(*stmt), ctx));
    case NodeKind::drop_index:
      return render(translateDropIndex(static_cast<DropIndex&>(*stmt), ctx));
    case NodeKind::create_view:
      return render(translateCreateView(static_cast<CreateView&>(*stmt), ctx));
    case NodeKind::drop_view: return done(translateDropView(static_cast<DropView&>(*stmt)));
    case NodeKind::rename_table:
      return render(translateRenameTable(static_cast<RenameTable&>(*stmt), ctx));
    case NodeKind::truncate: return done(translateTruncate(static_cast<Truncate&>(*stmt)));
    // classifyOther sets the outcome and reason; the source is copied to the output only when it
    // is passed through.
    case NodeKind::other: {
      Disposition d = classifyOther(static_cast<OtherStmt&>(*stmt));
      out->outcome = d.outcome;
      out->reason = std::move(d.reason);
      if (d.outcome == Outcome::passed_through) out->text = out->source;
      return true;
    }
    // Any other kind is passed through as written.
    default:
      out->outcome = Outcome::passed_through;
      out->reason = "no DM translation";
      out->text = out->source;
      return true;
  }
}

// Keeps failed and skipped results as well; r can be reused after the move because next resets it.
std::vector<StatementResult> DM::ExecEach() {
  std::vector<StatementResult> out;
  StatementResult r;
  while (next(&r)) out.push_back(std::move(r));
  return out;
}

// The first failure aborts the whole run with that statement's error, and skipped statements
// contribute nothing. Passed-through statements are included as their source. Each deferred text
// follows its own statement, so "A" with deferred "D" and then "B" gives "A\nD\nB".
sqldb::Result<std::string> DM::Exec() {
  std::string out;
  StatementResult r;
  while (next(&r)) {
    if (r.outcome == Outcome::failed) return sqldb::fail(*r.error);
    if (r.outcome == Outcome::skipped) continue;
    if (!out.empty()) out += "\n";
    out += r.text;
    if (!r.deferred.empty()) out += "\n" + r.deferred;
  }
  return out;
}

}  // namespace sqlconvert::convertor
