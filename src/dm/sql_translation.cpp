/*
 * Keeps one process-wide set of translator hooks behind a mutex and rewrites SQL text through
 * them. Both entry points copy the hooks under the lock and call them unlocked. When the translate
 * hook is missing or fails, a fixed set of keyword quotings is tried. For prepare only, the
 * fallback hook's first text comes next, and otherwise the SQL is returned unchanged.
 */
#include "dm/sql_translation.h"

#include <array>
#include <mutex>

namespace dm {
namespace {

struct Installed {
  std::mutex mu;
  TranslatorHooks hooks;  // guarded by mu
};

Installed& installed() {
  static Installed i;
  return i;
}

// Returns a copy, so the hooks run without the lock held, and a setTranslatorHooks call made
// meanwhile does not touch the copy in use.
TranslatorHooks currentHooks() {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  return i.hooks;
}

// For example, "\t x y \n" gives "x y"; input made only of these whitespace characters gives an
// empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Matches are taken left to right without overlap, and inserted text is never searched again. The
// result is built aside and swapped in only when something matched.
bool replaceAll(std::string& s, std::string_view from, std::string_view to) {
  bool changed = false;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, pos)) {
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    changed = true;
  }
  if (!changed) return false;
  out.append(s, pos);
  s = std::move(out);
  return true;
}

sqldb::Result<std::string> translate(const TranslatorHooks& hooks, std::string_view sql,
                                     const KeyLookups& keys) {
  if (!hooks.translate) return sqldb::fail(sqldb::Error("no translator installed"));
  return hooks.translate(sql, keys);
}

}  // namespace

void setTranslatorHooks(TranslatorHooks hooks) {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  i.hooks = std::move(hooks);
}

std::pair<bool, std::string> formatSpecialSQL(std::string_view text) {
  const std::string_view trimmed = trim(text);
  // A MERGE INTO statement comes back trimmed and flagged as changed, so callers use it without
  // patching. The prefix check is case-sensitive.
  if (trimmed.starts_with("MERGE INTO")) return {true, std::string(trimmed)};
  // Each pattern quotes key or distinct only between the given space or comma neighbours, applied
  // in order to the previous result. For example, "select a,key from t" matches ",key " and
  // becomes "select a,\"key\" from t".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPatches = {{
      {" key=", "\"key\"="},
      {",key=", ",\"key\"="},
      {" key ", " \"key\" "},
      {",key ", ",\"key\" "},
      {",key,", ",\"key\","},
      {" key,", " \"key\","},
      {" distinct,", " \"distinct\","},
      {",distinct,", ",\"distinct\","},
  }};
  std::string out(trimmed);
  bool changed = false;
  for (const auto& [from, to] : kPatches) changed |= replaceAll(out, from, to);
  return {changed, std::string(trim(out))};
}

std::string translateForQuery(std::string_view sql, const KeyLookups& keys) {
  auto translated = translate(currentHooks(), sql, keys);
  if (translated) return std::move(*translated);
  auto [changed, patched] = formatSpecialSQL(sql);
  // Text that no pattern changed is returned exactly as given, untrimmed.
  if (changed) return patched;
  return std::string(sql);
}

std::string translateForPrepare(std::string_view sql, const KeyLookups& keys) {
  const auto hooks = currentHooks();
  auto translated = translate(hooks, sql, keys);
  if (translated) return std::move(*translated);
  auto [changed, patched] = formatSpecialSQL(sql);
  if (changed) return patched;
  // Reached only when translation failed and no pattern applied. A failed or empty fallback result
  // falls through to the unchanged SQL.
  if (hooks.fallback) {
    auto texts = hooks.fallback(sql, keys);
    if (texts && !texts->empty()) return std::move(texts->front());
  }
  return std::string(sql);
}

}  // namespace dm
