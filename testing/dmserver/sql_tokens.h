#pragma once
// A cursor over statement text for the few statements dmsim reads itself:
// words, quoted names, markers and punctuation, with blanks and comments
// between them skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dmserver {

class SqlTokens {
 public:
  explicit SqlTokens(std::string_view s) : s_(s) {}

  // The word `word` (upper case), not followed by more of a name.
  bool keyword(std::string_view word);
  bool punct(char c);
  // A name as SQLite reads it: a quoted one without its quotes, a bare one
  // as written.
  std::optional<std::string> name();
  // The marker "?N".
  std::optional<int> marker();
  // Ends the statement at its ";" (or the end of the text); false when
  // anything else follows first. `consumed`, when given, gets the length
  // read.
  bool end(std::size_t* consumed = nullptr);

 private:
  std::size_t word_end(std::size_t i) const;

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace dmserver
