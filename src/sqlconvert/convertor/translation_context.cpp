/*
 * Builds the refusal error by turning a node's offset into a line and column of the parsed text;
 * an offset past the end is clamped to the end.
 */
#include "translation_context.h"

#include <fmt/format.h>

#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

sqldb::Error TranslationContext::refuse(uint32_t pos, std::string_view what) const {
  if (pos > text.size()) pos = static_cast<uint32_t>(text.size());
  auto [line, column] = mysql::line_and_column(text, pos);
  return sqldb::Error(fmt::format("{} has no DM form (line {}, column {})", what, line, column));
}

}  // namespace sqlconvert::convertor
