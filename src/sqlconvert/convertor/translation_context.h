#pragma once
// What the translation of one statement needs besides its tree: the options,
// where warnings and deferred texts go, and how a refusal names its place.

#include <string>
#include <string_view>
#include <vector>

#include "sqldb/error.h"
#include "sqlconvert/convertor/dm.h"

namespace sqlconvert::convertor {

struct TranslationContext {
  std::string_view text;  // the whole parsed text; node positions point into it
  TranslateOptions options;
  std::vector<std::string>* warnings = nullptr;
  // Texts that must run after every statement of the text (foreign keys,
  // which may name tables created further on).
  std::string* deferred = nullptr;

  void warn(std::string warning) const {
    if (warnings != nullptr) warnings->push_back(std::move(warning));
  }
  // "<what> has no DM form (line L, column C)"
  sqldb::Error refuse(uint32_t pos, std::string_view what) const;
};

}  // namespace sqlconvert::convertor
