#pragma once
// Which filters a chain gets; they always run in the order log, statistics,
// reconnect, read/write split.

namespace dm {

enum class FilterKind { log, stat, reconnect, rw };

struct FilterSwitches {
  bool log = false;
  bool stat = false;
  bool reconnect = false;
  bool rw = false;
  bool operator==(const FilterSwitches&) const = default;
};

}  // namespace dm
