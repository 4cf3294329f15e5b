/*
 * Renders a Container by calling Format on each element in list order and appending lineSuffix by
 * the header's rule; ignoreLastLineSuffix matters only when lineSuffix is non-empty.
 */
#include "sqlconvert/convertor/container.h"

namespace sqlconvert::convertor {

sqldb::Result<std::string> Container::Render() const {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    SQLDB_ASSIGN_OR_RETURN(std::string text, list[i]->Format());
    if (out.empty()) out = std::move(text);  // the common single piece: no copy
    else out += text;
    if (!lineSuffix.empty() && !(ignoreLastLineSuffix && i + 1 == list.size())) out += lineSuffix;
  }
  return out;
}

}  // namespace sqlconvert::convertor
