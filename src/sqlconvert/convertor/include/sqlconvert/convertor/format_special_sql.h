#pragma once
// Textual patches for statement texts that the translator could not read.

#include <string>
#include <string_view>

namespace sqlconvert::convertor {

struct SpecialSQL {
  bool changed = false;
  std::string text;
};

// Trims the text; a text starting with "MERGE INTO" comes back at once as
// changed. Otherwise eight case-sensitive patterns that write the names key
// and distinct bare (" key=", ",key=", " key ", ",key ", ",key,", " key,",
// " distinct,", ",distinct,") get the name double-quoted; " key=" loses its
// leading blank. Patches apply only outside string literals ('...'),
// double-quoted texts and back-quoted names, so that data is never changed.
SpecialSQL formatSpecialSQL(std::string_view text);

}  // namespace sqlconvert::convertor
