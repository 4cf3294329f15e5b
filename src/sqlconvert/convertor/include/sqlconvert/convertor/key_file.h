#pragma once
// Key lookups answered from a text file instead of a DM catalog, for the
// mysql2dm command and for tests.
//
// One key column list per line: table name, a tab, "primary" or "unique", a
// tab, the column names separated by commas. Empty lines and lines starting
// with "#" are skipped. Table names match without regard to case or to
// double quotes around them ("user", User and USER are one table). A table
// name may carry its schema ("shop.cart"); such an entry answers statements
// that name that schema, ahead of an entry for the bare table name.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/convertor/dm.h"

namespace sqlconvert::convertor {

class KeyFile {
 public:
  // Errors name the line: "key file line 3: expected 3 tab-separated fields".
  static sqldb::Result<KeyFile> parse(std::string_view text);

  // Lookups bound to this object, which must outlive them.
  KeyLookup primary() const;
  KeyLookup unique() const;
  SchemaKeyLookup primaryIn() const;
  SchemaKeyLookup uniqueIn() const;

 private:
  static std::string normalise(std::string_view table);
  static std::vector<std::string> find(const std::map<std::string, std::vector<std::string>>& m,
                                       const std::string& schema, const std::string& table);
  std::map<std::string, std::vector<std::string>> primary_;
  std::map<std::string, std::vector<std::string>> unique_;
};

}  // namespace sqlconvert::convertor
