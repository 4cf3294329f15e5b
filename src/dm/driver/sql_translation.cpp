/*
 * Keeps process-wide translator hooks behind a mutex, starting from defaultTranslatorHooks. Each
 * translation copies the hooks once, tries the translator, then the special-format patch, and
 * otherwise returns the text unchanged. Translation for prepare also tries the fallback translator
 * and takes the first text it returns.
 */
#include "dm/sql_translation.h"

#include <mutex>

#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/format_special_sql.h"
#include "sqlconvert/convertor2/converter.h"

namespace dm {
namespace {

struct Installed {
  std::mutex mu;
  TranslatorHooks hooks = defaultTranslatorHooks();  // guarded by mu
};

Installed& installed() {
  static Installed i;
  return i;
}

// Returns a copy, so a concurrent setTranslatorHooks cannot change the hooks during one
// translation.
TranslatorHooks currentHooks() {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  return i.hooks;
}

std::pair<bool, std::string> patch(const TranslatorHooks& hooks, std::string_view sql) {
  // Without a patch hook, the text is returned unchanged and reported as unchanged.
  if (!hooks.formatSpecial) return {false, std::string(sql)};
  return hooks.formatSpecial(sql);
}

sqldb::Result<std::string> translate(const TranslatorHooks& hooks, std::string_view sql,
                                     const KeyLookups& keys) {
  if (!hooks.translate) return sqldb::fail(sqldb::Error("no translator installed"));
  return hooks.translate(sql, keys);
}

}  // namespace

TranslatorHooks defaultTranslatorHooks() {
  TranslatorHooks hooks;
  hooks.translate = [](std::string_view sql, const KeyLookups& keys) {
    // An empty lookup becomes nullptr, so the translator receives no lookup at all rather than an
    // empty function.
    auto bind = [](const KeyLookupFn& f) -> sqlconvert::convertor::SchemaKeyLookup {
      if (!f) return nullptr;
      return [f](const std::string& schema, const std::string& table) { return f(schema, table); };
    };
    return sqlconvert::convertor::DM(sql, bind(keys.primaryKey), bind(keys.uniqueKey)).Exec();
  };
  hooks.formatSpecial = [](std::string_view sql) {
    auto r = sqlconvert::convertor::formatSpecialSQL(sql);
    return std::pair<bool, std::string>(r.changed, std::move(r.text));
  };
  // The fallback translator looks keys up by table alone: the session's
  // schema applies.
  hooks.fallback = [](std::string_view sql, const KeyLookups& keys) {
    sqlconvert::convertor2::Converter converter;
    if (keys.primaryKey) {
      converter.primaryKeyFunc = [f = keys.primaryKey](const std::string& table) {
        return f("", table);
      };
    }
    if (keys.uniqueKey) {
      converter.uniqueKeyFunc = [f = keys.uniqueKey](const std::string& table) {
        return f("", table);
      };
    }
    return converter.Convert(sql);
  };
  return hooks;
}

void setTranslatorHooks(TranslatorHooks hooks) {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  i.hooks = std::move(hooks);
}

std::string translateForQuery(std::string_view sql, const KeyLookups& keys) {
  const auto hooks = currentHooks();
  auto translated = translate(hooks, sql, keys);
  // A translator error is not returned; the text falls through to the patch, and then to the
  // original text.
  if (translated) return std::move(*translated);
  auto [changed, patched] = patch(hooks, sql);
  if (changed) return patched;
  return std::string(sql);
}

std::string translateForPrepare(std::string_view sql, const KeyLookups& keys) {
  const auto hooks = currentHooks();
  auto translated = translate(hooks, sql, keys);
  if (translated) return std::move(*translated);
  auto [changed, patched] = patch(hooks, sql);
  if (changed) return patched;
  // Only the prepare path has this third step.
  if (hooks.fallback) {
    auto texts = hooks.fallback(sql, keys);
    // A failed or empty fallback result leaves the text as it was given.
    if (texts && !texts->empty()) return std::move(texts->front());
  }
  return std::string(sql);
}

}  // namespace dm
