#pragma once
// The process-wide "-DM_HOME" command-line option: the DM installation
// directory, read when a TLS connection is asked for without certificate
// paths.
//
// This module owns the option's definition and value; the program's option
// parser defines it on the process-wide option set at start-up from
// DmHomeOption() and hands the parsed value back through its `set`
// function. The value is process-wide and safe to read and set from any
// thread.

#include <string>
#include <string_view>

namespace dm::security {

struct StringOption {
  std::string_view name;   // without the leading dash
  std::string_view usage;  // help text shown in the usage listing
  std::string_view defaultValue;
  void (*set)(std::string_view value);
};

// {"DM_HOME", "Where DMDB installed", "", SetDmHome}
const StringOption& DmHomeOption();

void SetDmHome(std::string_view value);
std::string DmHome();

}  // namespace dm::security
