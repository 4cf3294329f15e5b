#pragma once
// Element and Container: ordered pieces of a translation joined into one text.

#include <memory>
#include <string>
#include <vector>

#include "sqldb/result.h"

namespace sqlconvert::convertor {

// One piece of a translation that renders itself.
class Element {
 public:
  virtual ~Element() = default;
  virtual sqldb::Result<std::string> Format() = 0;
};

// An element holding a text already made.
class TextElement : public Element {
 public:
  explicit TextElement(std::string text) : text_(std::move(text)) {}
  sqldb::Result<std::string> Format() override { return text_; }

 private:
  std::string text_;
};

// Elements joined in order: each element's text followed by lineSuffix,
// except after the last one when ignoreLastLineSuffix is set.
struct Container {
  std::vector<std::unique_ptr<Element>> list;
  std::string lineSuffix;
  bool ignoreLastLineSuffix = false;

  // The joined text; the first element error is returned with no text.
  sqldb::Result<std::string> Render() const;
};

}  // namespace sqlconvert::convertor
