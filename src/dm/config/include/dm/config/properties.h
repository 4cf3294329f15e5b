#pragma once
// Properties: a text key/value set whose keys are compared without regard to
// case (every key is lower-cased when stored and when looked up). DSN query
// parameters, the service file's global and group settings, and the merged
// settings of a connector all travel in it.
//
// Not synchronised: a set is owned by one thread at a time (the process-wide
// sets are guarded by the connector-creation lock).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dm::config {

class Properties {
 public:
  // The value if the key is present and its value is not empty, else `def`.
  std::string GetString(std::string_view key, std::string_view def) const;
  // As GetString, with leading and trailing white space removed from a
  // present value.
  std::string GetTrimString(std::string_view key, std::string_view def) const;
  // The value read as a signed decimal integer (optional sign, digits only)
  // when present, well formed and within min..max inclusive; else `def`.
  // Out-of-range values are not clamped.
  std::int64_t GetInt(std::string_view key, std::int64_t def, std::int64_t min,
                      std::int64_t max) const;
  // "1", "t", "T", "true", "TRUE", "True" are true; "0", "f", "F", "false",
  // "FALSE", "False" are false; anything else, empty or missing gives `def`.
  bool GetBool(std::string_view key, bool def) const;
  // The value split at every comma when the key is present (an empty value
  // gives one empty element); else `def`.
  std::vector<std::string> GetStringArray(std::string_view key, std::vector<std::string> def) const;

  // The raw value, present or not (an empty value is present).
  std::optional<std::string> Get(std::string_view key) const;
  bool Has(std::string_view key) const;

  // Stores the pair, replacing an existing value.
  void Set(std::string_view key, std::string_view value);
  // Stores the pair only when the key is absent.
  void SetIfNotExist(std::string_view key, std::string_view value);
  // Copies every pair of `other` whose key is absent here.
  void SetDiffProperties(const Properties& other);
  // Copies every pair of `other`, replacing existing pairs.
  void SetProperties(const Properties& other);

  std::size_t Len() const { return pairs_.size(); }
  // The pairs, keys lower-cased, in key order.
  const std::map<std::string, std::string, std::less<>>& pairs() const { return pairs_; }

 private:
  const std::string* find(std::string_view key) const;

  std::map<std::string, std::string, std::less<>> pairs_;
};

}  // namespace dm::config
